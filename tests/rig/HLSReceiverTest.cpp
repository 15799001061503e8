// HLSReceiver against a real HLS camera on 10.5.5.9:8080 (test network namespace only), through
// the real HTTP access; the pauses between passes run on the manual scheduler.
#include "rig/HLSReceiver.h"

#include "FakeHlsCamera.h"
#include "ManualClock.h"
#include "ManualScheduler.h"
#include "PacingPackets.h"
#include "TestSupport.h"
#include "video/TSVideoPipeline.h"

#include <gtest/gtest.h>
#include <memory>

using namespace zf;
using zf::test::FakeCamera;
using zf::test::FakeHlsCamera;

namespace {

constexpr int segments = 6;

class HLSReceiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipeline = TSVideoPipeline::create(clock);
        // Released as soon as fed, so what was fed can be counted at once.
        pipeline->setDelay(0);
        ASSERT_TRUE(camera.http().isListening());
    }
    void TearDown() override
    {
        receiver.reset();
        EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
    }

    // The receiver's HTTP access carries `token`, so its use count shows whether the receiver's
    // state (and with it the task) is still alive.
    HLSReceiver& make()
    {
        CameraGet get = [inner = defaultCameraGet(), token = token](QUrl url, double timeout) {
            return inner(std::move(url), timeout);
        };
        receiver = std::make_unique<HLSReceiver>(pipeline, std::move(get), scheduler);
        return *receiver;
    }
    bool taskAlive() const { return token.use_count() > 1; }
    // A pass has ended once the task pauses on the scheduler.
    bool passDone(int ceilingMs = 10000)
    {
        return zf::test::waitUntil([&] { return scheduler.pending() == 1; }, ceilingMs);
    }
    bool nextPass(int ceilingMs = 10000)
    {
        scheduler.advance(HLSReceiver::pollSeconds);
        return passDone(ceilingMs);
    }
    static std::uint64_t packetsOf(const QByteArray& bytes)
    {
        return std::uint64_t(bytes.size() / 188);
    }
    bool fedPackets(std::uint64_t count)
    {
        return zf::test::waitUntil([&] { return pipeline->releasedPackets() == count; });
    }

    zf::test::ManualClock clock;
    zf::test::ManualScheduler scheduler{clock};
    std::shared_ptr<TSVideoPipeline> pipeline;
    FakeHlsCamera camera{zf::test::testData(QStringLiteral("decode-320x240.ts")), segments};
    std::unique_ptr<HLSReceiver> receiver;
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

QStringList live(std::initializer_list<int> numbers)
{
    QStringList paths;
    for (const int n : numbers)
        paths << QStringLiteral("/live/") + FakeHlsCamera::segmentName(n);
    return paths;
}

} // namespace

// The first pass starts at the newest segment; later passes fetch only segments not seen before,
// each fed whole; tags and blank lines are never fetched.
TEST_F(HLSReceiverTest, StartsAtTheNewestSegmentThenFeedsEachNewOne)
{
    camera.list(1, 3);
    make().start();
    ASSERT_TRUE(passDone());
    EXPECT_EQ(camera.playlistRequests(), 1);
    EXPECT_EQ(camera.segmentRequests(), live({3}));
    ASSERT_TRUE(fedPackets(packetsOf(camera.segment(3))));

    camera.list(2, 4);
    ASSERT_TRUE(nextPass());
    EXPECT_EQ(camera.segmentRequests(), live({3, 4}));
    ASSERT_TRUE(fedPackets(packetsOf(camera.segment(3) + camera.segment(4))));

    // Nothing new: only the playlist.
    ASSERT_TRUE(nextPass());
    EXPECT_EQ(camera.playlistRequests(), 3);
    EXPECT_EQ(camera.segmentRequests(), live({3, 4}));

    camera.list(3, 6);
    ASSERT_TRUE(nextPass());
    EXPECT_EQ(camera.segmentRequests(), live({3, 4, 5, 6}));
    ASSERT_TRUE(fedPackets(
        packetsOf(camera.segment(3) + camera.segment(4) + camera.segment(5) + camera.segment(6))));
}

// Segments fed in order from the start of the stream decode to frames.
TEST_F(HLSReceiverTest, FedSegmentsDecodeToFrames)
{
    camera.list(1, 1);
    make().start();
    ASSERT_TRUE(passDone());
    camera.list(1, segments);
    ASSERT_TRUE(nextPass());
    EXPECT_EQ(camera.segmentRequests(), live({1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(zf::test::waitUntil([&] { return pipeline->totalFrames() >= 55; }));
    const auto frame = pipeline->takeLatest();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->size(), QSize(320, 240));
}

TEST_F(HLSReceiverTest, CarriageReturnLineEndsAreHandled)
{
    camera.list(1, 2, "\r\n");
    make().start();
    ASSERT_TRUE(passDone());
    camera.list(1, 3, "\r\n");
    ASSERT_TRUE(nextPass());
    EXPECT_EQ(camera.segmentRequests(), live({2, 3}));
}

// Complete addresses are fetched as they stand when they name the playlist's scheme, host and
// port and lie below "/live/"; every other line, whether it names another host, another port of
// the camera or a camera command, or climbs out of "/live/", is skipped with nothing sent.
TEST_F(HLSReceiverTest, OnlyFetchesTheCamerasPreviewSegments)
{
    FakeCamera elsewhere(QHostAddress(QHostAddress::LocalHost), {8080});
    ASSERT_TRUE(elsewhere.isListening());
    FakeCamera otherPorts(QHostAddress(QStringLiteral("10.5.5.9")), {80, 8081, 9999});
    ASSERT_TRUE(otherPorts.isListening());
    camera.serve(QStringLiteral("/other/seg2.ts"), FakeCamera::Reply::ok(camera.segment(2)));

    camera.setPlaylistText("seg1.ts\n");
    make().start();
    ASSERT_TRUE(passDone());
    // Passes of a few new lines each, so every line is tried (a pass takes the newest few).
    const QList<QByteArray> passes[] = {
        {"http://127.0.0.1:8080/live/seg2.ts",
         "http://10.5.5.9:8080/gp/gpControl/command/shutter?p=1",
         "http://10.5.5.9:8080/other/seg2.ts",
         "http://10.5.5.9:9999/live/../../bacpac/PW?t=x&p=%01",
         "http://10.5.5.9:8080/live/../../bacpac/PW?t=x&p=%01",
         "http://10.5.5.9:8080/live/%2e%2e/camera/SH?t=x&p=%01"},
        {"http://10.5.5.9/live/seg2.ts", "http://10.5.5.9:80/live/seg2.ts",
         "http://10.5.5.9:8081/live/seg2.ts", "https://10.5.5.9:8080/live/seg2.ts",
         "http://user:pw@10.5.5.9:8080/live/seg2.ts"},
        {"../amba.m3u8", "../../etc/passwd", "../../bacpac/PW?t=x&p=%01", "%2e%2e/secret.ts",
         "sub/../../secret.ts", "/live/seg3.ts", "//10.5.5.9:9999/live/seg3.ts"},
        {"http://10.5.5.9:8080/live/seg2.ts"},
    };
    for (const QList<QByteArray>& lines : passes) {
        static_assert(HLSReceiver::maxSegmentsPerPass >= 7);
        camera.setPlaylistText("#EXTM3U\n" + lines.join('\n') + '\n');
        ASSERT_TRUE(nextPass());
    }
    EXPECT_EQ(camera.playlistRequests(), 5);
    EXPECT_EQ(camera.segmentRequests(),
              QStringList({QStringLiteral("/live/seg1.ts"), QStringLiteral("/live/seg2.ts")}));
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_EQ(otherPorts.connections(), 0u);
    ASSERT_TRUE(fedPackets(packetsOf(camera.segment(1) + camera.segment(2))));
}

// A segment name that merely begins with "http" is a name in the playlist's folder, not an
// address.
TEST_F(HLSReceiverTest, SegmentNamesBeginningWithHttpAreFetched)
{
    camera.serve(QStringLiteral("/live/http_seg6.ts"), FakeCamera::Reply::ok(camera.segment(6)));
    camera.setPlaylistText("#EXTM3U\n#EXTINF:0.5,\nhttp_seg6.ts\n");
    make().start();
    ASSERT_TRUE(passDone());
    EXPECT_EQ(camera.segmentRequests(), QStringList({QStringLiteral("/live/http_seg6.ts")}));
    ASSERT_TRUE(fedPackets(packetsOf(camera.segment(6))));
}

// A huge playlist costs one bounded pass: the first fetches only the newest line, a later one with
// every line new only the newest few.
TEST_F(HLSReceiverTest, HugePlaylistIsBounded)
{
    const auto playlist = [](char prefix) {
        QByteArray text = "#EXTM3U\n";
        for (int n = 0; n < 100000; ++n)
            text += "#EXTINF:0.5,\n" + QByteArray(1, prefix) + QByteArray::number(n) + ".ts\n";
        return text;
    };
    // Each pass reads the whole list; a sanitized build on a loaded machine takes a while.
    constexpr int longPass = 60000;
    camera.setPlaylistText(playlist('a'));
    make().start();
    ASSERT_TRUE(passDone(longPass));
    EXPECT_EQ(camera.segmentRequests(), QStringList({QStringLiteral("/live/a99999.ts")}));

    camera.setPlaylistText(playlist('b'));
    ASSERT_TRUE(nextPass(longPass));
    QStringList expected{QStringLiteral("/live/a99999.ts")};
    for (int n = 100000 - int(HLSReceiver::maxSegmentsPerPass); n < 100000; ++n)
        expected << QStringLiteral("/live/b%1.ts").arg(n);
    EXPECT_EQ(camera.segmentRequests(), expected);

    // All of them count as seen now.
    ASSERT_TRUE(nextPass(longPass));
    EXPECT_EQ(camera.segmentRequests().size(), expected.size());
}

// A segment that is not a transport stream is fed like any other; the pipeline finds no packets
// in it and the stream goes on.
TEST_F(HLSReceiverTest, SegmentThatIsNotVideoIsFedHarmlessly)
{
    camera.serve(
        QStringLiteral("/live/note.txt"),
        FakeCamera::Reply::ok(QByteArray("this is not a transport stream\n").repeated(40)));
    camera.setPlaylistText("note.txt\n");
    make().start();
    ASSERT_TRUE(passDone());
    EXPECT_EQ(camera.segmentRequests(), QStringList({QStringLiteral("/live/note.txt")}));
    EXPECT_GT(pipeline->lastFeed().date().year(), 1);
    EXPECT_EQ(pipeline->releasedPackets(), 0u);

    camera.setPlaylistText("note.txt\nseg1.ts\n");
    ASSERT_TRUE(nextPass());
    ASSERT_TRUE(fedPackets(packetsOf(camera.segment(1))));
}

// A failed segment stays seen; a failed or unreadable playlist leaves the state as it was,
// including the first-pass rule.
TEST_F(HLSReceiverTest, FailuresKeepTheState)
{
    camera.setPlaylist(FakeCamera::Reply::code(404));
    make().start();
    ASSERT_TRUE(passDone());
    EXPECT_TRUE(camera.segmentRequests().isEmpty());

    camera.serve(QStringLiteral("/live/seg3.ts"), FakeCamera::Reply::code(500));
    camera.list(1, 3);
    ASSERT_TRUE(nextPass());
    EXPECT_EQ(camera.segmentRequests(), live({3}));
    EXPECT_EQ(pipeline->lastFeed().date().year(), 1);

    camera.setPlaylistText("seg4.ts\n\xff\xfe not text\n");
    ASSERT_TRUE(nextPass());
    camera.setPlaylist(FakeCamera::Reply::of(FakeCamera::Reply::Kind::close));
    ASSERT_TRUE(nextPass());
    EXPECT_EQ(camera.segmentRequests(), live({3}));

    camera.list(2, 4);
    ASSERT_TRUE(nextPass());
    EXPECT_EQ(camera.segmentRequests(), live({3, 4}));
}

// Cancelling during the pause ends the task at once: its timer is gone and nothing more is asked
// for.
TEST_F(HLSReceiverTest, CancelDuringThePauseEndsAtOnce)
{
    camera.list(1, 2);
    make().start();
    ASSERT_TRUE(passDone());
    receiver->cancel();
    EXPECT_EQ(scheduler.pending(), 0u);
    receiver.reset();
    EXPECT_FALSE(taskAlive());

    camera.list(1, 3);
    scheduler.advance(5.0);
    zf::test::pump(200);
    EXPECT_EQ(camera.playlistRequests(), 1);
    EXPECT_EQ(camera.segmentRequests(), live({2}));
}

// Dropping the receiver while its request is under way: the answer arrives, nothing is fed or
// fetched, and the task lets go of everything.
TEST_F(HLSReceiverTest, DroppedDuringARequestFeedsNothing)
{
    camera.list(1, 2);
    make().start();
    receiver.reset();
    EXPECT_TRUE(taskAlive());
    ASSERT_TRUE(zf::test::waitUntil([&] { return !taskAlive(); }));
    EXPECT_EQ(camera.playlistRequests(), 1);
    EXPECT_TRUE(camera.segmentRequests().isEmpty());
    EXPECT_EQ(scheduler.pending(), 0u);
    EXPECT_EQ(pipeline->lastFeed().date().year(), 1);
}
