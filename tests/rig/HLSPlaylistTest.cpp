// The HLS playlist reading: line splitting and where each line is fetched from.
#include "rig/HLSReceiver.h"

#include <gtest/gtest.h>

using namespace zf;

namespace {

// One playlist text and the lines that must be left of it.
struct LinesCase {
    const char* name;
    QString text;
    QStringList lines;
};

// Takes UTF-16 literals, so separators such as U+0085 and U+2028 can be written as escapes and
// reach the string as single characters. The text ends at its first zero.
QString u(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// Has to stay above the table that copies it: objects in one source file are initialised in the
// order they are defined.
const QStringList abc{QStringLiteral("a.ts"), QStringLiteral("b.ts"), QStringLiteral("c.ts")};

// Each break ends a line, and empty pieces are dropped, so a carriage return with a line feed
// counts the same whether taken as one break or two. Only spaces and tabs are trimmed; a no-break
// space stays part of the name. A hash marks a comment only as the first character left after
// trimming, so "  #EXTINF" goes while "a.ts#frag" stays.
const std::vector<LinesCase> linesCases = {
    {"line feed", u(u"a.ts\nb.ts\nc.ts\n"), abc},
    {"carriage return and line feed", u(u"a.ts\r\nb.ts\r\nc.ts"), abc},
    {"carriage return", u(u"a.ts\rb.ts\rc.ts\r"), abc},
    {"vertical tab", u(u"a.ts\vb.ts\vc.ts"), abc},
    {"form feed", u(u"a.ts\fb.ts\fc.ts"), abc},
    {"next line", u(u"a.ts\u0085b.ts\u0085c.ts"), abc},
    {"line separator", u(u"a.ts\u2028b.ts\u2028c.ts"), abc},
    {"paragraph separator", u(u"a.ts\u2029b.ts\u2029c.ts"), abc},
    {"mixed, with empty pieces", u(u"\n\na.ts\r\r\nb.ts\n\r\u2028\fc.ts\n\n"), abc},
    {"spaces and tabs trimmed", u(u"  a.ts\t\n\t b.ts \n c.ts"), abc},
    {"blank lines dropped", u(u"a.ts\n   \n\t\nb.ts\n \t \nc.ts"), abc},
    {"comments dropped, also indented",
     u(u"#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\na.ts\n  #EXTINF:0.5,\nb.ts\n\t#x\nc.ts"),
     abc},
    {"a hash inside a line is kept", u(u"a.ts#frag"), {QStringLiteral("a.ts#frag")}},
    {"other white space is part of the line", u(u"\u00a0a.ts\u00a0"), {u(u"\u00a0a.ts\u00a0")}},
    {"inner spaces kept", u(u" seg 1.ts "), {QStringLiteral("seg 1.ts")}},
    {"absolute addresses kept as they stand",
     u(u"http://10.5.5.9/x.ts\n"),
     {QStringLiteral("http://10.5.5.9/x.ts")}},
    {"duplicates kept in order",
     u(u"a.ts\nb.ts\na.ts"),
     {QStringLiteral("a.ts"), QStringLiteral("b.ts"), QStringLiteral("a.ts")}},
    {"empty text", QString(), {}},
    {"only comments and breaks", u(u"#EXTM3U\r\n\r\n#EXT-X-ENDLIST\r\n"), {}},
};

struct UrlCase {
    const char* line;
    const char* url; // empty: refused
};

// A plain name is placed under /live/, and a full address must already point there on the same
// host and port. Addresses are judged by meaning, not spelling: HTTP in capitals, port 08080 and
// %6cive for "live" are accepted and come out in their normal form. The same holds for refusals:
// "%2e%2e" counts as two dots and "%2f" as a slash. Dots within a name, as in seg..1.ts, are
// harmless. A name needs more than a query or fragment, so "?list" gives nothing.
const std::vector<UrlCase> urlCases = {
    {"seg1.ts", "http://10.5.5.9:8080/live/seg1.ts"},
    {"sub/seg1.ts", "http://10.5.5.9:8080/live/sub/seg1.ts"},
    {"seg1.ts?t=5", "http://10.5.5.9:8080/live/seg1.ts?t=5"},
    {"seg..1.ts", "http://10.5.5.9:8080/live/seg..1.ts"},
    {"seg%201.ts", "http://10.5.5.9:8080/live/seg%201.ts"},
    {"a.ts#frag", "http://10.5.5.9:8080/live/a.ts#frag"},
    {"http://10.5.5.9:8080/live/seg1.ts", "http://10.5.5.9:8080/live/seg1.ts"},
    {"http://10.5.5.9:8080/live/sub/seg1.ts?a=b", "http://10.5.5.9:8080/live/sub/seg1.ts?a=b"},
    {"http://10.5.5.9:8080/live/seg%201.ts", "http://10.5.5.9:8080/live/seg%201.ts"},
    // Another host, or no host at all.
    {"http://127.0.0.1:8080/live/seg1.ts", ""},
    {"http://10.5.5.90:8080/live/seg1.ts", ""},
    {"http://10.5.5.9.example.com:8080/live/seg1.ts", ""},
    {"http://example.com:8080/10.5.5.9/seg1.ts", ""},
    {"http://user@10.5.5.9:8080/live/seg1.ts", ""},
    {"http:seg1.ts", ""},
    {"http:/live/seg1.ts", ""},
    // A line is an address only when it opens with a scheme and a colon; names that merely
    // begin with "http" are names.
    {"http_seg6.ts", "http://10.5.5.9:8080/live/http_seg6.ts"},
    {"httpseg1.ts", "http://10.5.5.9:8080/live/httpseg1.ts"},
    {"https-seg1.ts", "http://10.5.5.9:8080/live/https-seg1.ts"},
    {"http.ts", "http://10.5.5.9:8080/live/http.ts"},
    {"http", "http://10.5.5.9:8080/live/http"},
    {"sub/http://x.ts", ""},
    {"1http://10.5.5.9:8080/live/seg1.ts", ""},
    {"_http://10.5.5.9:8080/live/seg1.ts", ""},
    {"HTTP://10.5.5.9:8080/live/seg1.ts", "http://10.5.5.9:8080/live/seg1.ts"},
    {"Http://127.0.0.1:8080/live/seg1.ts", ""},
    {"HTTP://10.5.5.9:8080/gp/gpControl/command/shutter?p=1", ""},
    {"seg:1.ts", ""},
    {"h+t.t-p://10.5.5.9:8080/live/seg1.ts", ""},
    {"file:///live/seg1.ts", ""},
    {"javascript:alert(1)", ""},
    // Another scheme or port.
    {"https://10.5.5.9:8080/live/seg1.ts", ""},
    {"ftp://10.5.5.9:8080/live/seg1.ts", ""},
    {"http://10.5.5.9/live/seg1.ts", ""},
    {"http://10.5.5.9:80/live/seg1.ts", ""},
    {"http://10.5.5.9:9999/live/seg1.ts", ""},
    {"http://10.5.5.9:08080/live/seg1.ts", "http://10.5.5.9:8080/live/seg1.ts"},
    // Absolute paths outside "/live/".
    {"http://10.5.5.9:8080/gp/gpControl/command/shutter?p=1", ""},
    {"http://10.5.5.9:8080/other/seg1.ts", ""},
    {"http://10.5.5.9:8080/live", ""},
    {"http://10.5.5.9:8080/live/", ""},
    {"http://10.5.5.9:8080/lives/seg1.ts", ""},
    {"http://10.5.5.9:8080/live/../bacpac/PW?t=x&p=%01", ""},
    {"http://10.5.5.9:8080/live/../../bacpac/PW?t=x&p=%01", ""},
    {"http://10.5.5.9:8080/live/./seg1.ts", ""},
    {"http://10.5.5.9:8080/live//seg1.ts", ""},
    {"http://10.5.5.9:8080/live/%2e%2e/camera/PV", ""},
    {"http://10.5.5.9:8080/live/%2E%2E/camera/PV", ""},
    {"http://10.5.5.9:8080/live/..%2fcamera%2fPV", ""},
    {"http://10.5.5.9:8080/live/sub%2F..%2F..%2Fcamera", ""},
    {"http://10.5.5.9:8080/live/..%5Ccamera", ""},
    {"http://10.5.5.9:8080/%6cive/seg1.ts", "http://10.5.5.9:8080/live/seg1.ts"},
    {"http://10.5.5.9:8080", ""},
    // Names that would leave the folder.
    {"../seg1.ts", ""},
    {"../../etc/passwd", ""},
    {"../../bacpac/PW?t=x&p=%01", ""},
    {"sub/../../seg1.ts", ""},
    {"sub/..", ""},
    {"./seg1.ts", ""},
    {"%2e%2e/seg1.ts", ""},
    {"%2E%2E/seg1.ts", ""},
    {"..%2fseg1.ts", ""},
    {"sub%2F..%2F..%2Fseg1.ts", ""},
    {"..\\seg1.ts", ""},
    {"sub\\seg1.ts", ""},
    {"/etc/passwd", ""},
    {"//example.com/seg1.ts", ""},
    {"sub//seg1.ts", ""},
    {"sub/", ""},
    {"?list", ""},
    {"#frag", ""},
    // Addresses that cannot be formed.
    {"seg 1.ts", ""},
    {"seg1.ts%", ""},
};

} // namespace

TEST(HLSPlaylistTest, LinesAtEveryBreakTrimmedWithoutBlanksAndComments)
{
    for (const LinesCase& row : linesCases) {
        // Names the row in a failure, as all rows share the one check below.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HLSReceiver::playlistLines(row.text), row.lines);
    }
}

TEST(HLSPlaylistTest, NewestLinesOnly)
{
    // Three real lines, with comments and a blank among them. The limit counts only real lines: 2
    // gives b.ts and c.ts although a comment stands between them.
    const QString text = QStringLiteral("#EXTM3U\na.ts\nb.ts\n#EXTINF:1,\nc.ts\n\n");
    EXPECT_EQ(HLSReceiver::playlistLines(text, 2),
              QStringList({QStringLiteral("b.ts"), QStringLiteral("c.ts")}));
    // A limit above the number of lines returns them all, and a limit of zero returns none.
    EXPECT_EQ(HLSReceiver::playlistLines(text, 5), abc);
    EXPECT_TRUE(HLSReceiver::playlistLines(text, 0).isEmpty());

    // Builds 100000 names, s0.ts to s99999.ts, each after a comment line. Without a limit all of
    // them must come back.
    QString huge;
    for (int n = 0; n < 100000; ++n)
        huge += QStringLiteral("#EXTINF:0.5,\r\ns%1.ts\r\n").arg(n);
    EXPECT_EQ(HLSReceiver::playlistLines(huge).size(), 100000);
    const QStringList newest = HLSReceiver::playlistLines(huge, HLSReceiver::maxLines);
    // Stops the test on a wrong count, before front() and back() are called on a list that might
    // be empty.
    ASSERT_EQ(newest.size(), HLSReceiver::maxLines);
    // The kept lines are the last ones, still in playlist order. With a limit of 5 the first would
    // be s99995.ts.
    EXPECT_EQ(newest.front(), QStringLiteral("s%1.ts").arg(100000 - HLSReceiver::maxLines));
    EXPECT_EQ(newest.back(), QStringLiteral("s99999.ts"));
}

TEST(HLSPlaylistTest, SegmentAddresses)
{
    const QString host = QStringLiteral("10.5.5.9");
    for (const UrlCase& row : urlCases) {
        SCOPED_TRACE(row.line);
        // Host and port are those of the camera being read, passed apart from the line, so the
        // line's own host can be checked against them.
        const QUrl url = HLSReceiver::segmentUrl(QString::fromUtf8(row.line), host, 8080);
        // Looks at the first character of the expected address: an empty string stands for a
        // refusal.
        if (*row.url) {
            ASSERT_TRUE(url.isValid());
            // Fully encoded, so that "%20" is compared as it stands; the default form would show
            // it as a space.
            EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(row.url));
        } else {
            // A refused line gives an empty address, not just an invalid one, and a failure prints
            // what came back instead.
            EXPECT_TRUE(url.isEmpty()) << qPrintable(url.toString());
        }
    }
}
