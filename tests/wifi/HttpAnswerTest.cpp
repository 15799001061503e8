// The HTTP answer reader, fed whole and one byte at a time.
#include "wifi/HttpAnswer.h"

#include <gtest/gtest.h>

using namespace zf;
using State = HttpAnswer::State;

namespace {

// Largest body, in bytes, that the readers here accept. The rows sit on both sides of the edge:
// 100 bytes complete, 101 are tooLarge. For chunks the sum counts: sizes are hexadecimal, so 32
// and 33 mean 50 + 51 = 101, and that row expects tooLarge before any byte of the second chunk
// arrives.
constexpr qint64 limit = 100;

// One row of the table: the bytes to feed and what the reader must report afterwards. Rows are
// filled by position, so a new or moved field means changing every row.
struct Case {
    const char* name;
    // Built from a string literal, this ends at the first zero byte, so a row that needs one must
    // pass an explicit size.
    QByteArray bytes;
    // Decides how a body without a length ends: with the close it is complete, without it the
    // reader stays in reading and already shows the part received.
    bool closeAfter; // the peer closes the connection after the bytes
    State state;
    // 0 until a status line has been read, and 0 again for notHttp, even when the fault comes
    // later, as in a bad length after a valid 200. The tooLarge rows keep the status.
    int status;
    // Empty for each row that ends in notHttp, tooLarge or broken, even if body bytes had arrived:
    // "hel" out of 5 announced bytes gives an empty body.
    QByteArray body;
};

// clang-format off
const Case cases[] = {
    {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::complete, 200, "hello"},
    {"bytes after the answer are ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", false, State::complete, 200, "he"},
    {"no reason, bare line feeds", "HTTP/1.0 404\nContent-Length: 0\n\n", false, State::complete, 404, ""},
    {"header names in any case", "HTTP/1.1 200 OK\r\ncOnTeNt-LeNgTh:   3  \r\n\r\nabc", false, State::complete, 200, "abc"},
    {"repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3, 3\r\nContent-Length: 3\r\n\r\nabc", false, State::complete, 200, "abc"},
    {"empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, State::complete, 200, ""},
    {"no length: body to the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"a\":1}", true, State::complete, 200, "{\"a\":1}"},
    {"no length, still open", "HTTP/1.1 200 OK\r\n\r\n{\"a\"", false, State::reading, 200, "{\"a\""},
    {"other coding: body to the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 1\r\n\r\nxyz", true, State::complete, 200, "xyz"},
    {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nA;x=y\r\n, world!!!\r\n0\r\nTrailer: 1\r\n\r\n", false, State::complete, 200, "hello, world!!!"},
    {"chunked wins over a length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false, State::complete, 200, "abc"},
    {"interim answer skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 500 Oops\r\nContent-Length: 1\r\n\r\nx", false, State::complete, 500, "x"},
    {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", false, State::complete, 204, ""},
    {"redirect is an answer", "HTTP/1.1 302 Found\r\nLocation: http://192.0.2.1/\r\nContent-Length: 0\r\n\r\n", false, State::complete, 302, ""},

    {"not HTTP at once", "SSH-2.0-x", false, State::notHttp, 0, ""},
    {"not HTTP from the first byte", "{", false, State::notHttp, 0, ""},
    {"lower-case protocol", "http/1.1 200 OK\r\n\r\n", false, State::notHttp, 0, ""},
    {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", false, State::notHttp, 0, ""},
    {"status below 100", "HTTP/1.1 099 Hm\r\n\r\n", false, State::notHttp, 0, ""},
    {"status glued to the reason", "HTTP/1.1 200OK\r\n\r\n", false, State::notHttp, 0, ""},
    {"header without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", false, State::notHttp, 0, ""},
    {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", false, State::notHttp, 0, ""},
    {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, State::notHttp, 0, ""},
    {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", false, State::notHttp, 0, ""},
    {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::notHttp, 0, ""},
    {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", false, State::notHttp, 0, ""},

    {"announced length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n", false, State::tooLarge, 200, ""},
    {"huge announced length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", false, State::tooLarge, 200, ""},
    {"length at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + QByteArray(100, 'x'), false, State::complete, 200, QByteArray(100, 'x')},
    {"body to the close over the limit", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(101, 'x'), false, State::tooLarge, 200, ""},
    {"chunks over the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n32\r\n" + QByteArray(50, 'x') + "\r\n33\r\n", false, State::tooLarge, 200, ""},
    {"huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffffff\r\n", false, State::tooLarge, 200, ""},
    {"non-200 over the limit keeps its status", "HTTP/1.1 500 Oops\r\nContent-Length: 1000\r\n\r\n", false, State::tooLarge, 500, ""},
    {"endless headers", "HTTP/1.1 200 OK\r\n" + QByteArray(300, 'x'), false, State::tooLarge, 200, ""},
    {"endless status line", "HTTP/1.1 200 " + QByteArray(300, 'x'), false, State::notHttp, 0, ""},

    {"closed without a word", "", true, State::broken, 0, ""},
    {"closed within the status line", "HTTP/1.", true, State::broken, 0, ""},
    {"closed within the headers", "HTTP/1.1 200 OK\r\nContent-", true, State::broken, 200, ""},
    {"closed short of the length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true, State::broken, 200, ""},
    {"closed within the chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true, State::broken, 200, ""},
};
// clang-format on

void check(const Case& c, HttpAnswer& answer)
{
    // Must come before the checks, as closing can change the state, for example from reading to
    // complete or broken.
    if (c.closeAfter)
        answer.close();
    // EXPECT rather than ASSERT, so that one failing row shows all its mismatches and the
    // following rows still run.
    EXPECT_EQ(answer.state(), c.state);
    EXPECT_EQ(answer.status(), c.status);
    EXPECT_EQ(answer.body(), c.body);
}

// Runs each row twice, because the result must not depend on how the network splits the bytes.
// Byte by byte, every line end, chunk size and header name is cut at each possible place.
TEST(HttpAnswer, ReadsAnswersWholeAndBytewise)
{
    for (const Case& c : cases) {
        // The checks sit in a shared helper, so a failure's line number is the same for all rows;
        // the traces tell which row and which pass failed.
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("whole");
            // A fresh reader for each pass, since an ended one takes no further answer. The second
            // argument is 256, which the 300-byte endless rows are built to exceed.
            HttpAnswer answer(limit, 256);
            answer.feed(c.bytes);
            check(c, answer);
        }
        {
            SCOPED_TRACE("bytewise");
            HttpAnswer answer(limit, 256);
            // Feeding goes on after the reader has ended, so this also checks that later bytes
            // change nothing. For the row without bytes the loop never runs, and close() alone
            // must give broken.
            for (const char byte : c.bytes)
                answer.feed(QByteArrayView(&byte, 1));
            check(c, answer);
        }
    }
}

// Checks that an end state is final, both for a complete answer and for one cut off at the limit.
TEST(HttpAnswer, EndsOnceAndStaysEnded)
{
    HttpAnswer answer(limit);
    EXPECT_EQ(answer.feed("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na"), State::complete);
    // A second, valid answer with another status must leave the first one's 200 and "a" in place.
    EXPECT_EQ(answer.feed("HTTP/1.1 500 No\r\n\r\n"), State::complete);
    EXPECT_EQ(answer.close(), State::complete);
    EXPECT_EQ(answer.status(), 200);
    EXPECT_EQ(answer.body(), "a");

    // 200 bytes against a limit of 100, with no length announced. Closing would normally complete
    // such a body, so this shows that close() does not turn tooLarge into complete.
    HttpAnswer cut(limit);
    EXPECT_EQ(cut.feed("HTTP/1.1 200 OK\r\n\r\n" + QByteArray(200, 'x')), State::tooLarge);
    EXPECT_EQ(cut.close(), State::tooLarge);
    EXPECT_TRUE(cut.body().isEmpty());
}

} // namespace
