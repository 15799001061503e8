/*
 * Splits a stream of serial bytes into text lines and binary blocks and hands both to a sink.
 * m_binaryLeft selects the mode: above zero, bytes belong to a block, and at zero they are
 * searched for a line end. A "TS <n>" line switches to block mode, and the finished block is
 * checked before it is passed on. Partial data is kept between calls to feed(), so reads may cut
 * the stream anywhere.
 */
#include "serial/SerialFraming.h"

#include "serial/SerialPort.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <utility>

namespace zf {

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// "TS <n>" with an optional sign and decimal digits only; the announced size when 1 ≤ n ≤ 65,536.
template <typename Char> int blockSize(const Char* s, std::size_t size)
{
    // The shortest header is "TS 1", four characters; this also makes reading s[3] valid.
    if (size < 4 || s[0] != 'T' || s[1] != 'S' || s[2] != ' ')
        return 0;
    std::size_t i = 3;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    if (i == size)
        return 0;
    long long value = 0;
    for (; i < size; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return 0;
        value = value * 10 + (s[i] - '0');
        if (value > SerialPort::largestBlock)
            return 0; // also keeps huge numbers from overflowing
    }
    if (negative || value < 1)
        return 0;
    return static_cast<int>(value);
}

} // namespace

SerialFraming::SerialFraming(Sink& sink) : m_sink(sink)
{
    // Room for the largest block a header can announce, so collecting one never reallocates.
    m_binary.reserve(SerialPort::largestBlock);
}

void SerialFraming::feed(const char* data, std::size_t size)
{
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        const auto avail = static_cast<std::size_t>(end - p);
        if (m_binaryLeft > 0) {
            const auto left = static_cast<std::size_t>(m_binaryLeft);
            // Only possible while nothing is collected, or the block's earlier bytes would be
            // lost. For a 376-byte block read as 200 and 300 bytes, the first read leaves 176 to
            // come; the second supplies them and its last 124 bytes are treated as lines.
            if (m_binary.empty() && avail >= left) {
                // The whole block is in this read: hand it over without copying.
                m_binaryLeft = 0;
                endBlock(p, left);
                p += left;
                continue;
            }
            const std::size_t k = std::min(left, avail);
            m_binary.insert(m_binary.end(), p, p + k);
            p += k;
            m_binaryLeft -= static_cast<int>(k);
            if (m_binaryLeft == 0) {
                endBlock(m_binary.data(), m_binary.size());
                m_binary.clear();
            }
            continue;
        }
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', avail));
        if (!lf) {
            m_buffer.insert(m_buffer.end(), p, end);
            break;
        }
        if (m_buffer.empty()) {
            lineBytes(p, static_cast<std::size_t>(lf - p));
        } else {
            m_buffer.insert(m_buffer.end(), p, lf);
            lineBytes(m_buffer.data(), m_buffer.size());
            // Cleared only after lineBytes() returns, since it reads straight from this buffer.
            m_buffer.clear();
        }
        p = lf + 1;
    }
    // Swapping with an empty vector releases the memory, which clear() would keep.
    if (m_buffer.size() > static_cast<std::size_t>(SerialPort::bufferCap))
        std::vector<char>().swap(m_buffer); // a board that never ends its line keeps no memory
}

void SerialFraming::reset()
{
    m_buffer.clear();
    m_binary.clear();
    m_binaryLeft = 0;
}

int SerialFraming::takeBadChunks()
{
    return std::exchange(m_badChunks, 0);
}

// Handles one line without its line feed: a header starts a block, text goes to the sink. Blank
// lines and invalid UTF-8 are dropped without being counted as damaged.
void SerialFraming::lineBytes(const char* data, std::size_t size)
{
    // Block headers are plain ASCII: recognise them without decoding.
    const char* s = data;
    const char* e = data + size;
    while (s < e && isAsciiSpace(*s))
        ++s;
    while (e > s && isAsciiSpace(e[-1]))
        --e;
    if (const int n = blockSize(s, static_cast<std::size_t>(e - s)); n > 0) {
        m_binaryLeft = n;
        return;
    }

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(data, static_cast<qsizetype>(size)));
    if (decoder.hasError())
        return;
    text = std::move(text).trimmed();
    if (text.isEmpty())
        return;
    // Tested again because trimmed() also removes Unicode spaces, such as a no-break space before
    // "TS 188", which the byte test leaves in place.
    if (const int n = blockSize(reinterpret_cast<const char16_t*>(text.utf16()),
                                static_cast<std::size_t>(text.size()));
        n > 0) {
        m_binaryLeft = n;
        return;
    }
    const bool damaged = std::any_of(text.cbegin(), text.cend(),
                                     [](QChar c) { return c.unicode() < 0x20 && c != u'\t'; });
    if (damaged) {
        ++m_badChunks;
        return;
    }
    m_sink.line(text);
}

// Each packet must begin with the sync byte: for 376 bytes, offsets 0 and 188 are checked. A bad
// block is dropped whole and counts once, however many packets are wrong.
void SerialFraming::endBlock(const char* data, std::size_t size)
{
    bool valid = size % SerialPort::packetSize == 0;
    for (std::size_t i = 0; valid && i < size; i += SerialPort::packetSize)
        valid = data[i] == SerialPort::packetSync;
    if (!valid) {
        ++m_badChunks;
        return;
    }
    m_sink.block(QByteArrayView(data, static_cast<qsizetype>(size)));
}

} // namespace zf
