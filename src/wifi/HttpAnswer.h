#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace zf {

// Reads one HTTP/1.x answer from the bytes of a connection as they arrive: status line, headers,
// and a body framed by Content-Length, chunked transfer coding or the end of the connection.
// Nothing it holds grows past the limits it is given.
class HttpAnswer {
public:
    enum class State {
        reading,  // more bytes are needed
        complete, // `status()` and `body()` hold the answer
        notHttp,  // the peer answered with something that is not an HTTP answer
        tooLarge, // a valid answer (its status known) whose body or head is over the limit
        broken,   // the connection ended before the answer was whole
    };

    static constexpr qsizetype defaultMaxHead = 64 * 1024;

    explicit HttpAnswer(qint64 maxBody, qsizetype maxHead = defaultMaxHead);

    // Takes the next bytes of the connection. Bytes after the end of the answer are ignored.
    State feed(QByteArrayView bytes);
    // The peer closed the connection: ends a body that runs to the close.
    State close();

    State state() const { return m_state; }
    // The status code of the (final) answer; 0 until its status line has been read.
    int status() const { return m_status; }
    const QByteArray& body() const { return m_body; }

private:
    enum class Phase {
        statusLine,
        headers,
        fixedBody,
        chunkSize,
        chunkData,
        chunkEnd,
        trailers,
        bodyToClose,
        done
    };

    bool readLine(QByteArray& line);
    State statusLine(const QByteArray& line);
    State header(const QByteArray& line);
    State headersDone();
    State chunkSize(const QByteArray& line);
    State append(QByteArrayView bytes);
    State finish(State state);

    const qint64 m_maxBody;
    const qsizetype m_maxHead;
    State m_state = State::reading;
    Phase m_phase = Phase::statusLine;
    QByteArray m_pending; // bytes of an unfinished line
    qsizetype m_headSize = 0;
    int m_status = 0;
    qint64 m_length = -1; // Content-Length, -1 when none was given
    bool m_chunked = false;
    bool m_otherCoding = false; // a transfer coding other than chunked: the body runs to the close
    qint64 m_left = 0;          // bytes left of the fixed body or of the current chunk
    QByteArray m_body;
};

} // namespace zf
