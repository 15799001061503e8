// The camera HTTP access against a real HTTP camera on 10.5.5.9 (test network namespace only).
#include "rig/HttpGet.h"

#include "FakeCamera.h"
#include "TestSupport.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace zf;
using zf::test::FakeCamera;
using Reply = FakeCamera::Reply;

namespace {

HttpAnswer getNow(const QString& url, double timeout = 1.0)
{
    return QCoro::waitFor(defaultHttpGet()(QUrl(url), timeout));
}

const QString base = QStringLiteral("http://10.5.5.9:8080");

class HttpGetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(camera.isListening()); }

    FakeCamera camera;
};

} // namespace

TEST_F(HttpGetTest, AnswerWithStatusAndBody)
{
    camera.route(8080, QStringLiteral("/live/amba.m3u8"), Reply::ok("#EXTM3U\nseg1.ts\n"));
    camera.route(80, QStringLiteral("/camera/PV?t=pw&p=%02"), Reply::ok("on"));
    camera.route(8080, QStringLiteral("/missing"), Reply::code(404));

    const HttpAnswer playlist = getNow(base + QStringLiteral("/live/amba.m3u8"));
    EXPECT_EQ(playlist.status, 200);
    EXPECT_EQ(playlist.body, QByteArray("#EXTM3U\nseg1.ts\n"));

    const HttpAnswer preview = getNow(QStringLiteral("http://10.5.5.9/camera/PV?t=pw&p=%02"));
    EXPECT_EQ(preview.status, 200);

    // Any HTTP answer is an answer, whatever its status.
    EXPECT_EQ(getNow(base + QStringLiteral("/missing")).status, 404);
    EXPECT_EQ(camera.paths(),
              QStringList({QStringLiteral("/live/amba.m3u8"),
                           QStringLiteral("/camera/PV?t=pw&p=%02"), QStringLiteral("/missing")}));
}

// A redirect is an answer, never followed elsewhere.
TEST_F(HttpGetTest, RedirectIsNotFollowed)
{
    camera.route(8080, QStringLiteral("/a"), Reply::redirect("http://10.5.5.9:8080/b"));
    const HttpAnswer answer = getNow(base + QStringLiteral("/a"));
    EXPECT_EQ(answer.status, 302);
    zf::test::pump(100);
    EXPECT_EQ(camera.paths(), QStringList({QStringLiteral("/a")}));
}

// No HTTP answer gives status 0: silence past the time-out, a dropped connection, something that
// is not HTTP, a body that keeps trickling, an answer over the size cap, nobody listening, and
// addresses that cannot be asked.
TEST_F(HttpGetTest, NoAnswerGivesStatusZero)
{
    camera.route(8080, QStringLiteral("/silent"), Reply::of(Reply::Kind::silent));
    camera.route(8080, QStringLiteral("/close"), Reply::of(Reply::Kind::close));
    camera.route(8080, QStringLiteral("/garbage"), Reply::of(Reply::Kind::garbage));
    camera.route(8080, QStringLiteral("/trickle"), Reply::of(Reply::Kind::trickle));
    camera.route(8080, QStringLiteral("/huge"), Reply::ok(QByteArray(4 * 1024 * 1024 + 1, 'x')));
    camera.route(8080, QStringLiteral("/cap"), Reply::ok(QByteArray(4 * 1024 * 1024, 'x')));

    for (const char* path : {"/silent", "/close", "/garbage", "/trickle", "/huge"}) {
        SCOPED_TRACE(path);
        const HttpAnswer answer = getNow(base + QLatin1String(path), 0.3);
        EXPECT_EQ(answer.status, 0);
        EXPECT_TRUE(answer.body.isEmpty());
    }
    // Asked once even when given up on; a dropped connection may still be asked again by the
    // underlying HTTP stack, so those two are not counted here.
    for (const char* path : {"/silent", "/trickle", "/huge"})
        EXPECT_EQ(camera.paths().count(QLatin1String(path)), 1) << path;
    EXPECT_EQ(getNow(base + QStringLiteral("/cap")).body.size(), 4 * 1024 * 1024);

    EXPECT_EQ(getNow(QStringLiteral("http://10.5.5.9:8081/x"), 0.3).status, 0);
    EXPECT_EQ(getNow(QStringLiteral("not an address")).status, 0);
    EXPECT_EQ(getNow(QStringLiteral("file:///etc/hostname")).status, 0);
    EXPECT_EQ(getNow(QString()).status, 0);
}

// Each call is one request on a connection of its own.
TEST_F(HttpGetTest, OneRequestPerCall)
{
    camera.route(8080, QStringLiteral("/x"), Reply::ok("1"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(getNow(base + QStringLiteral("/x")).status, 200);
    EXPECT_EQ(camera.paths().size(), 5);
}
