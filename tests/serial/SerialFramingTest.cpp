/*
 * Feeds byte streams to SerialFraming and compares what its sink receives with the lines and
 * blocks expected, in order. A table of streams is replayed with several read sizes, so a result
 * that depends on where a read ends shows up as a failure. Two further tests push unended text and
 * seeded noise to check that buffered data stays within 4,000,000 bytes and that a later line
 * still comes through. The last one checks what reset() drops and what it keeps.
 */
#include "serial/SerialFraming.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace zf {
namespace {

// Lines and blocks share one type so that one vector keeps their relative order; equality includes
// the kind.
struct Event {
    bool block = false;
    QByteArray bytes; // a block's bytes or a line's UTF-8
    bool operator==(const Event&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Event.
// A block prints as its size because its bytes are binary; different blocks of equal size look
// alike in a failure message.
void PrintTo(const Event& e, std::ostream* os)
{
    *os << (e.block ? "block(" + std::to_string(e.bytes.size()) + ")"
                    : "line(" + e.bytes.left(60).toStdString() + ")");
}

class Recorder final : public SerialFraming::Sink {
public:
    std::vector<Event> events;
    void line(const QString& text) override { events.push_back({false, text.toUtf8()}); }
    void block(QByteArrayView bytes) override { events.push_back({true, bytes.toByteArray()}); }
};

Event line(const char* text)
{
    return {false, QByteArray(text)};
}

// `count` transport packets, each starting with the sync byte and filled with `fill` (which may
// well be a line feed: inside a block it means nothing).
QByteArray packets(int count, char fill = '\n')
{
    QByteArray bytes(count * 188, fill);
    for (int i = 0; i < count; ++i)
        bytes[i * 188] = 0x47;
    return bytes;
}

Event block(const QByteArray& bytes)
{
    return {true, bytes};
}

// The number counts the payload alone: packets(2) gives "TS 376" and a line feed, then 376 bytes.
// No line feed follows the payload, so whatever comes next in the stream starts right behind it.
QByteArray announce(const QByteArray& payload)
{
    return "TS " + QByteArray::number(payload.size()) + "\n" + payload;
}

struct Case {
    const char* name;
    QByteArray stream;
    std::vector<Event> events;
    int badChunks = 0;
    std::size_t leftOver = 0; // unframed bytes at the end
};

std::vector<Case> cases()
{
    const QByteArray two = packets(2);
    QByteArray badSync = packets(2);
    badSync[188] = 0x48;
    const QByteArray seven = packets(7, 'x');
    // The stream with a NUL needs its length spelled out, as a plain string would end there. 65536
    // is accepted as an announcement but is 348 packets and 112 bytes over, so its payload is
    // swallowed and counted once as damage, while 65537 is too large and comes through as a line.
    // The cut-off block leaves 0 buffered: its 100 bytes do not count as unframed.
    return {
        {"lines", "hello\nS WIFI=1 CAM=0\n", {line("hello"), line("S WIFI=1 CAM=0")}},
        {"crlf", "STATUS ok\r\n", {line("STATUS ok")}},
        {"blank lines dropped", "\n   \n\t\r\n\r\n", {}},
        {"tab kept inside, trimmed at ends", "\ta\tb \t\n", {line("a\tb")}},
        {"control characters are damage",
         QByteArray("a\0b\n", 4) + "esc\x1b[0m\nmid\rcr\nbell\a\n",
         {},
         4},
        {"invalid utf-8 dropped uncounted", "\xff\xfe\n\xc0\xaf\ncaf\xc3\n\xed\xa0\x80\n", {}, 0},
        {"valid utf-8 kept", "caf\xc3\xa9 \xe2\x9c\x93\n", {line("caf\xc3\xa9 \xe2\x9c\x93")}},
        {"partial line waits", "done\nhalf a li", {line("done")}, 0, 9},
        {"block then lines", announce(two) + "after\n", {block(two), line("after")}},
        {"block not whole packets",
         "TS 200\n" + QByteArray(200, '\n') + "next\n",
         {line("next")},
         1},
        {"block with a bad sync byte", announce(badSync) + "next\n", {line("next")}, 1},
        {"largest block starts a block",
         "TS 65536\n" + QByteArray(65536, '\n') + "ok\n",
         {line("ok")},
         1},
        {"not announcements",
         "TS 0\nTS 65537\nTS abc\nTS -5\nTS\nTS 12 34\nTS 99999999999999999999999\nTS  188\n",
         {line("TS 0"), line("TS 65537"), line("TS abc"), line("TS -5"), line("TS"),
          line("TS 12 34"), line("TS 99999999999999999999999"), line("TS  188")}},
        {"announcement with sign, blanks and CR", " TS +0376 \r\n" + two, {block(two)}},
        {"announcement after unicode blank", "\xc2\xa0TS 376\n" + two, {block(two)}},
        {"interleaved lines and blocks",
         "S REC=1\n" + announce(seven) + announce(two) + "LOG hi\n" + announce(seven) + "x\n",
         {line("S REC=1"), block(seven), block(two), line("LOG hi"), block(seven), line("x")}},
        {"block waits for its bytes", "TS 376\n" + two.left(100), {}, 0, 0},
        {"garbage between blocks",
         QByteArray("\x01\x02\x03\n\xff\n", 6) + announce(two),
         {block(two)},
         1},
    };
}

// Every stream gives the same result however the link happens to cut it into reads.
class SerialFramingCase : public ::testing::TestWithParam<Case> {};

TEST_P(SerialFramingCase, SameResultForEveryCut)
{
    const Case& c = GetParam();
    for (const int readSize : {0, 1, 7, 188, 4096}) {
        SCOPED_TRACE("read size " + std::to_string(readSize));
        Recorder recorder;
        SerialFraming framing(recorder);
        const auto size = static_cast<std::size_t>(c.stream.size());
        // Zero stands for the whole stream in one read; size 1 cuts inside every CR LF pair, UTF-8
        // sequence and announcement.
        const std::size_t step = readSize == 0 ? size : static_cast<std::size_t>(readSize);
        for (std::size_t at = 0; at < size; at += step)
            framing.feed(c.stream.constData() + at, std::min(step, size - at));
        EXPECT_EQ(recorder.events, c.events);
        EXPECT_EQ(framing.badChunks(), c.badChunks);
        EXPECT_EQ(framing.buffered(), c.leftOver);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, SerialFramingCase, ::testing::ValuesIn(cases()),
                         [](const auto& param) {
                             // Test names may hold only letters, digits and underscores, and must
                             // still differ after the replacement: "partial line waits" becomes
                             // partial_line_waits.
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

TEST(SerialFraming, UnendedLineIsCappedAndFramingRecovers)
{
    // The rows sit on both sides of the limit: 4,000,000 bytes without a line feed are held, one
    // more empties the buffer.
    struct {
        std::size_t bytes;
        std::size_t kept;
    } const rows[] = {{4000000, 4000000}, {4000001, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        Recorder recorder;
        SerialFraming framing(recorder);
        const std::vector<char> noise(65536, 'x');
        for (std::size_t sent = 0; sent < row.bytes;) {
            // After 61 full chunks, 3,997,696 bytes, the last feed brings 2,304 bytes in the first
            // row and 2,305 in the second, so the very last byte crosses the limit.
            const std::size_t n = std::min(noise.size(), row.bytes - sent);
            framing.feed(noise.data(), n);
            sent += n;
            EXPECT_LE(framing.buffered(), 4000000u); // bounded all along
        }
        EXPECT_EQ(framing.buffered(), row.kept);
        if (row.kept == 0) {
            // Bytes after the overflow start a new line; they are not skipped up to the next line
            // feed.
            framing.feed("hello\n", 6);
            EXPECT_EQ(recorder.events, std::vector<Event>{line("hello")});
        }
    }
}

TEST(SerialFraming, BinaryNoiseStaysBoundedAndFramingRecovers)
{
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Recorder recorder;
        SerialFraming framing(recorder);
        std::vector<char> chunk(65536);
        for (int read = 0; read < 64; ++read) {
            const auto size = std::uniform_int_distribution<std::size_t>(1, chunk.size())(random);
            for (std::size_t i = 0; i < size; ++i)
                chunk[i] = static_cast<char>(random());
            framing.feed(chunk.data(), size);
            ASSERT_LE(framing.buffered(), 4000000u);
        }
        // A block that noise happened to announce ends within 64 KiB; then lines come through.
        const QByteArray tail = QByteArray(65536, '\n') + "hello\n";
        // Line feeds that no block takes end the pending noise and then count as blank lines,
        // which give no event.
        framing.feed(tail.constData(), static_cast<std::size_t>(tail.size()));
        ASSERT_FALSE(recorder.events.empty());
        // Noise can form valid lines of its own, so just the last event is compared.
        EXPECT_EQ(recorder.events.back(), line("hello"));
    }
}

TEST(SerialFraming, ResetForgetsPartialDataButKeepsDamageCount)
{
    Recorder recorder;
    SerialFraming framing(recorder);
    const QByteArray stream = QByteArray("bad\x01\n", 5) + "TS 376\n" + packets(1);
    framing.feed(stream.constData(), static_cast<std::size_t>(stream.size()));
    // 376 bytes were announced and 188 have arrived.
    EXPECT_EQ(framing.binaryLeft(), 188);
    framing.reset();
    EXPECT_EQ(framing.binaryLeft(), 0);

    framing.feed("partial", 7);
    EXPECT_EQ(framing.buffered(), 7u);
    framing.reset();
    EXPECT_EQ(framing.buffered(), 0u);

    framing.feed("fresh\n", 6);
    EXPECT_EQ(recorder.events, std::vector<Event>{line("fresh")});
    // The damaged line came before both resets, and taking the count sets it back to zero.
    EXPECT_EQ(framing.takeBadChunks(), 1);
    EXPECT_EQ(framing.takeBadChunks(), 0);
}

} // namespace
} // namespace zf
