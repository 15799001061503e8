/*
 * Parses an HTTP answer incrementally, so its bytes may be cut at any point between calls. A phase
 * says what is expected next: head and chunk framing are gathered into whole lines and passed to a
 * handler that picks the following phase, while body bytes are copied straight through. Every
 * ending passes through one function that fixes the verdict, after which further input changes
 * nothing. The owner feeds bytes while the state is reading and reports the end of the connection,
 * since some bodies end only there.
 */
#include "wifi/HttpAnswer.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace zf {

namespace {

constexpr QByteArrayView httpPrefix("HTTP/");

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A decimal length; -1 when it is not one, -2 when it is too long to matter (far over any limit).
qint64 decimal(QByteArrayView text)
{
    if (text.isEmpty())
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (!isDigit(c))
            return -1;
        // Checking before multiplying keeps the value from overflowing: at most 2^50 is multiplied
        // by ten, well within 64 bits.
        if (value > (qint64(1) << 50))
            return -2;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

HttpAnswer::HttpAnswer(qint64 maxBody, qsizetype maxHead) : m_maxBody(maxBody), m_maxHead(maxHead)
{}

// Leaves the buffer untouched until a line feed is there. The line feed is removed along with an
// optional carriage return, so both line endings are accepted.
bool HttpAnswer::readLine(QByteArray& line)
{
    const qsizetype lf = m_pending.indexOf('\n');
    if (lf < 0)
        return false;
    line = m_pending.left(lf);
    m_pending.remove(0, lf + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

// Each round handles one run of body bytes or at most one line, because a line may change the
// phase and thus how the next byte must be read.
HttpAnswer::State HttpAnswer::feed(QByteArrayView bytes)
{
    qsizetype pos = 0;
    while (m_state == State::reading && pos < bytes.size()) {
        const QByteArrayView rest = bytes.sliced(pos);
        switch (m_phase) {
        case Phase::fixedBody:
        case Phase::chunkData: {
            const qsizetype n = qsizetype(std::min<qint64>(m_left, rest.size()));
            pos += n;
            m_left -= n;
            // Going over the limit has already ended the answer, so the phase must not be moved on
            // afterwards.
            if (append(rest.first(n)) != State::reading)
                break;
            if (m_left == 0) {
                if (m_phase == Phase::fixedBody)
                    finish(State::complete);
                else
                    m_phase = Phase::chunkEnd;
            }
            break;
        }
        case Phase::bodyToClose:
            pos += rest.size();
            append(rest);
            break;
        case Phase::done:
            return m_state;
        case Phase::statusLine:
        case Phase::headers:
        case Phase::chunkSize:
        case Phase::chunkEnd:
        case Phase::trailers: {
            // Line by line: take up to the next line feed.
            const char* lf =
                static_cast<const char*>(std::memchr(rest.data(), '\n', std::size_t(rest.size())));
            // Stopping just past the line feed keeps body bytes out of the line buffer; without
            // one, everything is kept for the next call.
            const qsizetype n = lf ? qsizetype(lf - rest.data()) + 1 : rest.size();
            pos += n;
            m_pending.append(rest.first(n));
            const bool head = m_phase == Phase::statusLine || m_phase == Phase::headers ||
                              m_phase == Phase::trailers;
            if (head)
                m_headSize += n;
            // Compares as many bytes as have arrived, up to five, so "HT" may still go on but
            // "SSH" is refused at once, without waiting for a line feed.
            if (m_phase == Phase::statusLine &&
                !httpPrefix.startsWith(QByteArrayView(m_pending).first(
                    std::min(m_pending.size(), httpPrefix.size())))) {
                finish(State::notHttp);
                break;
            }
            if (m_phase == Phase::statusLine && m_headSize > m_maxHead) {
                finish(State::notHttp); // no status line is that long
                break;
            }
            // The count adds up status line, headers and trailers, including those of interim
            // answers. The status is already known here, so the answer is too large rather than
            // not HTTP.
            if (head && m_headSize > m_maxHead) {
                finish(State::tooLarge);
                break;
            }
            // Chunk framing is left out of the head count, since a long body may have many chunks;
            // each such line is limited by itself.
            if (!head && m_pending.size() > m_maxHead) {
                finish(State::notHttp);
                break;
            }
            QByteArray line;
            if (!readLine(line))
                break;
            switch (m_phase) {
            case Phase::statusLine:
                statusLine(line);
                break;
            case Phase::headers:
                header(line);
                break;
            case Phase::chunkSize:
                chunkSize(line);
                break;
            case Phase::chunkEnd:
                // The data of a chunk must be followed by an empty line. Anything else means the
                // stated size didn't match the data.
                if (line.isEmpty())
                    m_phase = Phase::chunkSize;
                else
                    finish(State::notHttp);
                break;
            case Phase::trailers:
                if (line.isEmpty())
                    finish(State::complete);
                break;
            default:
                break;
            }
            break;
        }
        }
    }
    return m_state;
}

HttpAnswer::State HttpAnswer::close()
{
    if (m_state != State::reading)
        return m_state;
    // Only a body without a known length may end this way. Closing in any other unfinished phase,
    // even before the first byte, means broken.
    return finish(m_phase == Phase::bodyToClose ? State::complete : State::broken);
}

// The length test comes first because the fixed positions after it rely on twelve characters. A
// leading zero is refused, so codes run from 100 to 999.
HttpAnswer::State HttpAnswer::statusLine(const QByteArray& line)
{
    // "HTTP/1.1 200 OK": version, a blank, three digits, then a blank and the reason or nothing.
    const bool valid = line.size() >= 12 && line.startsWith(httpPrefix) && isDigit(line[5]) &&
                       line[6] == '.' && isDigit(line[7]) && line[8] == ' ' && isDigit(line[9]) &&
                       isDigit(line[10]) && isDigit(line[11]) && line[9] != '0' &&
                       (line.size() == 12 || line[12] == ' ');
    if (!valid)
        return finish(State::notHttp);
    m_status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    m_phase = Phase::headers;
    return m_state;
}

HttpAnswer::State HttpAnswer::header(const QByteArray& line)
{
    if (line.isEmpty())
        return headersDone();
    if (line.startsWith(' ') || line.startsWith('\t'))
        return m_state; // an old-style continuation line; nothing we use spans lines
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return finish(State::notHttp);
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        for (const QByteArray& item : value.split(',')) {
            const qint64 length = decimal(item.trimmed());
            // Repeated lengths must agree, within one header or across several: "5, 5" is taken as
            // 5, while "5, 6" is refused because the end of the body would be ambiguous.
            if (length == -1 || (m_length != -1 && length != m_length))
                return finish(State::notHttp);
            m_length = length;
        }
    } else if (name == "transfer-encoding") {
        // The last coding decides the framing, so "gzip, chunked" is read as chunks and the stored
        // body stays compressed. A later header of this name replaces the earlier result.
        const QByteArray last = value.split(',').last().trimmed().toLower();
        m_chunked = last == "chunked";
        m_otherCoding = !m_chunked && !last.isEmpty();
    }
    return m_state;
}

HttpAnswer::State HttpAnswer::headersDone()
{
    if (m_status >= 100 && m_status < 200 && m_status != 101) {
        // An interim answer; the real one follows on the same connection.
        m_status = 0;
        // Framing from the interim head must not leak into the real answer. The head count is
        // deliberately not among the resets, so repeated interim answers share one limit.
        m_length = -1;
        m_chunked = m_otherCoding = false;
        m_phase = Phase::statusLine;
        return m_state;
    }
    // These statuses carry no body whatever their headers say, so waiting for one could hang.
    if (m_status == 101 || m_status == 204 || m_status == 304)
        return finish(State::complete);
    // A transfer coding takes precedence over Content-Length, which is why the length is examined
    // only after both coding cases.
    if (m_chunked) {
        m_phase = Phase::chunkSize;
    } else if (m_otherCoding || m_length == -1) {
        m_phase = Phase::bodyToClose;
    } else if (m_length == -2 || m_length > m_maxBody) {
        return finish(State::tooLarge);
    } else if (m_length == 0) {
        // An empty body must finish here, because the loop in feed runs only when more bytes
        // arrive.
        return finish(State::complete);
    } else {
        m_left = m_length;
        m_phase = Phase::fixedBody;
    }
    return m_state;
}

HttpAnswer::State HttpAnswer::chunkSize(const QByteArray& line)
{
    qsizetype end = line.indexOf(';');
    // Anything after ';' is a chunk extension and is ignored: "1A;x=y" gives 1 * 16 + 10 = 26.
    const QByteArray digits = (end < 0 ? line : line.left(end)).trimmed();
    if (digits.isEmpty())
        return finish(State::notHttp);
    qint64 size = 0;
    for (const char c : digits) {
        const int v = hexValue(c);
        if (v < 0)
            return finish(State::notHttp);
        if (size > m_maxBody)
            return finish(State::tooLarge);
        size = size * 16 + v;
    }
    // Compares with the room left, before any data arrives. With a limit of 100 and 90 bytes
    // stored, a chunk of "10", which is 16 bytes, is refused.
    if (size > m_maxBody - m_body.size())
        return finish(State::tooLarge);
    if (size == 0) {
        m_phase = Phase::trailers;
    } else {
        m_left = size;
        m_phase = Phase::chunkData;
    }
    return m_state;
}

HttpAnswer::State HttpAnswer::append(QByteArrayView bytes)
{
    // Tested before storing, so the body never exceeds the limit. This is the main guard for
    // bodies that run to the close, which announce no size.
    if (m_body.size() + bytes.size() > m_maxBody)
        return finish(State::tooLarge);
    m_body.append(bytes);
    return m_state;
}

// The status survives a too large or broken answer so callers can still report it, but a partial
// body is dropped and can't be mistaken for a whole one.
HttpAnswer::State HttpAnswer::finish(State state)
{
    m_state = state;
    m_phase = Phase::done;
    m_pending.clear();
    if (state == State::notHttp)
        m_status = 0;
    if (state != State::complete)
        m_body = QByteArray();
    return m_state;
}

} // namespace zf
