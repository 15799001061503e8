// Hero7Receiver on the real UDP port 8554 against a streaming camera on 10.5.5.9 (test network
// namespace only).
#include "rig/Hero7Receiver.h"

#include "FakeStreamCamera.h"
#include "ManualClock.h"
#include "PacingPackets.h"
#include "TestSupport.h"
#include "video/TSVideoPipeline.h"

#include <QElapsedTimer>
#include <QUdpSocket>

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zf;
using zf::test::FakeStreamCamera;

namespace {

const QString busyText =
    QStringLiteral("UDP port 8554 is busy — close VLC or any other app using it");

// decode-320x240.ts holds 60 frames; the last one is decoded only when a next picture begins.
constexpr int streamFrames = 60;
constexpr int decodedAtLeast = 55;

// A plain socket on port 8554 without any reuse option: binds only while no other socket holds
// the port on an overlapping address, and keeps everyone else out while it does. The loopback
// address overlaps the receiver's 0.0.0.0 but not the fake camera's 10.5.5.9.
class PlainPort {
public:
    explicit PlainPort(in_addr_t host = INADDR_LOOPBACK)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(host);
        address.sin_port = htons(8554);
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~PlainPort() { ::close(m_fd); }
    PlainPort(const PlainPort&) = delete;
    PlainPort& operator=(const PlainPort&) = delete;

    bool bound() const { return m_bound; }

private:
    int m_fd = -1;
    bool m_bound = false;
};

class Hero7ReceiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipeline = TSVideoPipeline::create(clock);
        // Released as soon as fed, so decoding needs no clock steps.
        pipeline->setDelay(0);
    }
    void TearDown() override { EXPECT_TRUE(zf::test::stopAndRelease(pipeline)); }

    static QByteArray stream() { return zf::test::testData(QStringLiteral("decode-320x240.ts")); }

    zf::test::ManualClock clock;
    std::shared_ptr<TSVideoPipeline> pipeline;
};

} // namespace

// The camera streams once it hears the first keep-alive; every datagram reaches the pipeline and
// its frames are decoded.
TEST_F(Hero7ReceiverTest, CameraStreamIsDecoded)
{
    FakeStreamCamera camera(stream());
    ASSERT_TRUE(camera.isListening());
    camera.setStreamOnKeepAlive(true);

    auto receiver = std::make_shared<Hero7Receiver>(pipeline);
    EXPECT_EQ(receiver->start(), std::nullopt);
    EXPECT_TRUE(receiver->isRunning());
    ASSERT_TRUE(
        zf::test::waitUntil([&] { return pipeline->totalFrames() >= decodedAtLeast; }, 10000));
    EXPECT_EQ(camera.streamsSent(), 1);
    EXPECT_LE(pipeline->totalFrames(), streamFrames);
    const auto frame = pipeline->takeLatest();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->size(), QSize(320, 240));

    receiver->stop();
    EXPECT_FALSE(receiver->isRunning());
}

// The first keep-alive goes out at once, the next ones every 2.5 s, each the exact datagram from
// the stream port; after stop() no more are sent.
TEST_F(Hero7ReceiverTest, KeepAliveAtOnceThenEveryTwoAndAHalfSeconds)
{
    FakeStreamCamera camera(stream());
    Hero7Receiver receiver(pipeline);
    QElapsedTimer since;
    since.start();
    ASSERT_EQ(receiver.start(), std::nullopt);
    // Never more than the immediate one and one per interval gone by: a burst fails this, a
    // machine that runs the test late does not.
    const auto paced = [&] {
        const int seen = camera.keepAlives();
        return seen <= 1 + int(double(since.elapsed()) / (Hero7Receiver::keepAliveSeconds * 1000));
    };

    ASSERT_TRUE(zf::test::waitUntil([&] { return camera.keepAlives() >= 1; }));
    EXPECT_TRUE(paced());
    ASSERT_TRUE(zf::test::waitUntil([&] { return camera.keepAlives() >= 3; }, 20000));
    EXPECT_TRUE(paced());

    receiver.stop();
    // On loopback a datagram is queued when it is sent, so one sent after stop() returned comes
    // behind every keep-alive sent before.
    const QByteArray marker("marker");
    QUdpSocket other;
    ASSERT_EQ(other.writeDatagram(marker, QHostAddress(QStringLiteral("10.5.5.9")), 8554),
              marker.size());
    const auto markerSeen = [&] {
        return std::ranges::any_of(camera.received(),
                                   [&](const auto& datagram) { return datagram.data == marker; });
    };
    ASSERT_TRUE(zf::test::waitUntil(markerSeen));
    const int sent = camera.keepAlives();
    zf::test::pump(3000); // longer than the interval: a keep-alive still running would show
    EXPECT_EQ(camera.keepAlives(), sent);

    ASSERT_EQ(camera.received().size(), std::size_t(sent) + 1);
    for (const auto& datagram : camera.received()) {
        if (datagram.data == marker)
            continue;
        EXPECT_EQ(datagram.data, QByteArray("_GPHD_:0:0:2:0.000000\n"));
        EXPECT_EQ(datagram.data.size(), 22);
        EXPECT_EQ(datagram.fromPort, 8554);
    }
}

// Another program holding the port without port reuse: the busy text, and no socket of ours is
// left on the port.
TEST_F(Hero7ReceiverTest, BusyPortIsReportedAndNothingStaysBound)
{
    {
        PlainPort other(INADDR_ANY);
        ASSERT_TRUE(other.bound());
        Hero7Receiver receiver(pipeline);
        EXPECT_EQ(receiver.start(), std::optional<QString>(busyText));
        EXPECT_FALSE(receiver.isRunning());
    }
    EXPECT_TRUE(PlainPort(INADDR_ANY).bound());
}

// Port reuse lets a new receiver bind while the old one is still open; a stopped receiver starts
// again; stop() has closed the socket by the time it returns.
TEST_F(Hero7ReceiverTest, StartsAgainAfterStopAndBesideAnOpenReceiver)
{
    // A pipeline takes one source: the second receiver is another session's.
    auto other = TSVideoPipeline::create(clock);
    const zf::test::StopOnExit stopOther(other);
    Hero7Receiver first(pipeline);
    Hero7Receiver second(other);
    ASSERT_EQ(first.start(), std::nullopt);
    EXPECT_EQ(second.start(), std::nullopt);
    EXPECT_EQ(first.start(), std::nullopt); // already running: nothing changes
    second.stop();
    first.stop();
    EXPECT_TRUE(PlainPort().bound());

    ASSERT_EQ(first.start(), std::nullopt);
    EXPECT_FALSE(PlainPort().bound());
    first.stop();
    EXPECT_TRUE(PlainPort().bound());
}

// Only the camera's datagrams are video: a stream sent to the port by anyone else is dropped.
TEST_F(Hero7ReceiverTest, DatagramsFromOtherSendersAreNotFed)
{
    FakeStreamCamera camera(stream());
    Hero7Receiver receiver(pipeline);
    ASSERT_EQ(receiver.start(), std::nullopt);
    ASSERT_TRUE(zf::test::waitUntil([&] { return camera.keepAlives() >= 1; }));

    // Another picture size, so its frames would show.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const QByteArray other = zf::test::testData(QStringLiteral("decode-176x144.ts"));
    for (qsizetype at = 0; at < other.size(); at += FakeStreamCamera::datagramSize)
        stranger.writeDatagram(other.mid(at, FakeStreamCamera::datagramSize),
                               QHostAddress(QHostAddress::LocalHost), 8554);

    // Datagrams on one socket are read in order: once the camera's stream is through, the
    // stranger's came and went before it.
    camera.sendStream();
    const auto packets = std::uint64_t(stream().size() / 188);
    ASSERT_TRUE(zf::test::waitUntil(
        [&] {
            return pipeline->releasedPackets() >= packets &&
                   pipeline->totalFrames() >= decodedAtLeast;
        },
        10000));
    EXPECT_EQ(pipeline->releasedPackets(), packets);
    EXPECT_LE(pipeline->totalFrames(), streamFrames);
    const auto frame = pipeline->takeLatest();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->size(), QSize(320, 240));
    receiver.stop();
}

// A receiver may be dropped right after stop(), or while it is streaming, without stopping it
// first: its threads end and the port is free again at once.
TEST_F(Hero7ReceiverTest, DroppedRightAfterStopOrWhileStreaming)
{
    FakeStreamCamera camera(stream());
    camera.setStreamOnKeepAlive(true);
    {
        auto receiver = std::make_shared<Hero7Receiver>(pipeline);
        ASSERT_EQ(receiver->start(), std::nullopt);
        receiver->stop();
    }
    EXPECT_TRUE(PlainPort().bound());
    {
        auto receiver = std::make_shared<Hero7Receiver>(pipeline);
        ASSERT_EQ(receiver->start(), std::nullopt);
        ASSERT_TRUE(zf::test::waitUntil([&] { return camera.streamsSent() == 1; }));
        camera.sendStream();
    }
    EXPECT_TRUE(PlainPort().bound());
}
