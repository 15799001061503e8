#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <vector>

namespace zf {

// Cuts the bytes of a relay board's link into text lines and "TS <n>" transport-stream blocks.
// Pure and single-threaded: the serial reader feeds it. Buffers are reused, so steady block
// traffic allocates nothing.
class SerialFraming {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        // A decoded, trimmed, non-empty line without control characters (tabs allowed).
        virtual void line(const QString& text) = 0;
        // A complete block of whole 188-byte packets; the view is valid during the call only.
        virtual void block(QByteArrayView bytes) = 0;
    };

    explicit SerialFraming(Sink& sink);

    // Frames the next bytes of the link.
    void feed(const char* data, std::size_t size);
    // Forgets any partial line and block (a new connection); the damaged count stays.
    void reset();

    int badChunks() const { return m_badChunks; }
    int takeBadChunks();
    // Unframed bytes held (a partial line).
    std::size_t buffered() const { return m_buffer.size(); }
    // Bytes still expected of the block being collected; 0 in line mode.
    int binaryLeft() const { return m_binaryLeft; }

private:
    void lineBytes(const char* data, std::size_t size);
    void endBlock(const char* data, std::size_t size);

    Sink& m_sink;
    std::vector<char> m_buffer; // partial line
    std::vector<char> m_binary; // block collected so far
    int m_binaryLeft = 0;
    int m_badChunks = 0;
};

} // namespace zf
