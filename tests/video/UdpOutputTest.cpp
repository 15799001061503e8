#include "ManualClock.h"
#include "PacingPackets.h"
#include "PacingShapedLoopback.h"
#include "PacingUdpReceiver.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "video/TSVideoPipeline.h"

#include <QDir>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

using namespace zf;
using zf::test::pacingBytes;
using zf::test::pacingPacket;
using zf::test::PacingUdpReceiver;

namespace {

constexpr std::uint64_t P0 = 1'000'000'000;

std::vector<int> sizesOf(const std::vector<QByteArray>& datagrams)
{
    std::vector<int> sizes;
    for (const QByteArray& d : datagrams)
        sizes.push_back(int(d.size()));
    return sizes;
}

// Open socket descriptors of this process: descriptor → its link ("socket:[inode]").
std::map<int, std::string> openSockets()
{
    std::map<int, std::string> sockets;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return sockets;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == own)
            continue;
        char link[256];
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n > 0 && std::string_view(link, std::size_t(n)).starts_with("socket:"))
            sockets.emplace(fd, std::string(link, std::size_t(n)));
    }
    ::closedir(dir);
    return sockets;
}

// Sockets in `now` that were not open in `before` (sockets closed meanwhile do not count).
std::map<int, std::string> added(const std::map<int, std::string>& now,
                                 const std::map<int, std::string>& before)
{
    std::map<int, std::string> result;
    for (const auto& [fd, link] : now) {
        const auto it = before.find(fd);
        if (it == before.end() || it->second != link)
            result.emplace(fd, link);
    }
    return result;
}

// A pipeline sending to a receiver over a loopback of their own, shaped by a token bucket.
struct ShapedOutput {
    std::unique_ptr<PacingUdpReceiver> receiver;
    std::shared_ptr<TSVideoPipeline> pipeline;
    const zf::test::StopOnExit stopOnExit{pipeline};
    std::string skipped; // why the shaped loopback could not be made

    ShapedOutput(const Clock& clock, const std::string& tbf, double delay)
    {
        skipped = zf::test::onShapedLoopback(tbf, [&] {
            receiver = std::make_unique<PacingUdpReceiver>();
            pipeline = TSVideoPipeline::create(clock);
            pipeline->setDelay(delay);
            pipeline->setOutput(true, QString(), receiver->port());
        });
    }
    // Collects what arrives until `size` bytes are there or `timeoutMs` pass.
    QByteArray receive(qsizetype size, int timeoutMs)
    {
        QByteArray received;
        zf::test::waitUntil(
            [&] {
                for (const QByteArray& d : receiver->drain())
                    received += d;
                return received.size() >= size;
            },
            timeoutMs);
        return received;
    }
};

std::vector<TSPacket> numbered(std::uint32_t count)
{
    std::vector<TSPacket> packets;
    for (std::uint32_t i = 0; i < count; ++i)
        packets.push_back(pacingPacket(i));
    return packets;
}

} // namespace

// A batch released together goes out in groups of 7 packets; the groups restart every batch.
TEST(UdpOutputTest, BatchIsSentInDatagramsOfSevenPackets)
{
    std::vector<int> keyframeSizes(57, 1316); // a keyframe's packets, more than one send's worth
    keyframeSizes.push_back(188);
    const std::pair<std::size_t, std::vector<int>> cases[] = {{1, {188}},
                                                               {7, {1316}},
                                                               {9, {1316, 376}},
                                                               {15, {1316, 1316, 188}},
                                                               {400, keyframeSizes}};
    for (const auto& [count, sizes] : cases) {
        SCOPED_TRACE(count);
        PacingUdpReceiver receiver;
        ASSERT_TRUE(receiver.isOpen());
        zf::test::ManualClock clock(1000.0);
        auto pipeline = TSVideoPipeline::create(clock);
        const zf::test::StopOnExit stopOnExit(pipeline);
        pipeline->setOutput(true, QStringLiteral("127.0.0.1"), receiver.port());
        pipeline->setDelay(1.0);

        // Packets without PCR wait for the first PCR packet and share its release time, so
        // all of them are due at once.
        std::vector<TSPacket> packets;
        for (std::size_t i = 0; i + 1 < count; ++i)
            packets.push_back(pacingPacket(std::uint32_t(i)));
        packets.push_back(pacingPacket(std::uint32_t(count), P0));
        const QByteArray bytes = pacingBytes(packets);
        pipeline->feed(bytes);

        clock.advance(1.0);
        ASSERT_TRUE(zf::test::waitUntil([&] { return pipeline->releasedPackets() == count; }));
        const auto datagrams = receiver.drain();
        EXPECT_EQ(sizesOf(datagrams), sizes);
        QByteArray received;
        for (const QByteArray& d : datagrams)
            received += d;
        EXPECT_EQ(received, bytes);
        EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
    }
}

// With no delay, the packets of one incoming chunk are handed over together and leave as one
// batch rather than one small datagram each.
TEST(UdpOutputTest, ChunkFedWithoutDelayLeavesAsOneBatch)
{
    PacingUdpReceiver receiver;
    zf::test::ManualClock clock(1000.0);
    auto pipeline = TSVideoPipeline::create(clock);
    const zf::test::StopOnExit stopOnExit(pipeline);
    pipeline->setOutput(true, QString(), receiver.port());
    pipeline->setDelay(0);
    zf::test::pump(20); // the release thread is idle, waiting for packets
    std::vector<TSPacket> packets;
    for (std::uint32_t i = 0; i < 15; ++i)
        packets.push_back(pacingPacket(i, i % 4 == 0 ? std::optional(P0 + i) : std::nullopt));
    pipeline->feed(pacingBytes(packets));
    ASSERT_TRUE(zf::test::waitUntil([&] { return pipeline->releasedPackets() == 15; }));
    EXPECT_EQ(sizesOf(receiver.drain()), (std::vector<int>{1316, 1316, 188}));
    EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
}

TEST(UdpOutputTest, DestinationRules)
{
    struct Case {
        const char* name;
        bool enabled;
        QString host;
        int port; // -1: the receiver's port
        bool arrives;
    };
    // Port 70000 would be clamped to 65535, where the receiver listens.
    PacingUdpReceiver receiver(65535);
    ASSERT_TRUE(receiver.isOpen());
    const Case cases[] = {
        {"dotted address", true, QStringLiteral("127.0.0.1"), -1, true},
        {"empty host means 127.0.0.1", true, QString(), -1, true},
        {"output off", false, QStringLiteral("127.0.0.1"), -1, false},
        {"port 0", true, QStringLiteral("127.0.0.1"), 0, false},
        {"port 70000", true, QStringLiteral("127.0.0.1"), 70000, false},
        {"negative port", true, QStringLiteral("127.0.0.1"), -5, false},
        {"a name is not looked up", true, QStringLiteral("localhost"), -1, false},
        {"garbage host", true, QStringLiteral("127.0.0.1; rm -rf /"), -1, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        zf::test::ManualClock clock(1000.0);
        auto pipeline = TSVideoPipeline::create(clock);
        const zf::test::StopOnExit stopOnExit(pipeline);
        pipeline->setDelay(0);
        pipeline->setOutput(tc.enabled, tc.host, tc.port == -1 ? receiver.port() : tc.port);
        pipeline->feed(pacingBytes({pacingPacket(1), pacingPacket(2), pacingPacket(3)}));
        ASSERT_TRUE(zf::test::waitUntil([&] { return pipeline->releasedPackets() == 3; }));
        // Loopback sends are queued on the receiver before the send call returns.
        const auto datagrams = receiver.drain();
        EXPECT_EQ(!datagrams.empty(), tc.arrives);
        EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
    }
}

// The test programs run side by side: a receiver's free port may have just been given up by
// another program whose output still sends there, and a pipeline of an earlier test may still be
// closing its socket on its own thread. So the pipeline's socket is told apart by its descriptor
// and inode, and its datagrams by the port they come from.
TEST(UdpOutputTest, ChangingTheDestinationKeepsOneSocket)
{
    PacingUdpReceiver first;
    PacingUdpReceiver second;
    zf::test::ManualClock clock(1000.0);
    auto pipeline = TSVideoPipeline::create(clock);
    const zf::test::StopOnExit stopOnExit(pipeline);
    pipeline->setDelay(0);
    const auto before = openSockets();
    pipeline->setOutput(true, QString(), first.port());
    const auto made = added(openSockets(), before);
    ASSERT_EQ(made.size(), 1u);
    const int fd = made.begin()->first;

    pipeline->setOutput(false, QString(), first.port());
    pipeline->setOutput(true, QString(), second.port());
    EXPECT_EQ(added(openSockets(), before), made);

    pipeline->feed(pacingBytes({pacingPacket(7)}));
    ASSERT_TRUE(zf::test::waitUntil([&] { return pipeline->releasedPackets() == 1; }));
    // Loopback sends are queued on the receiver before the send returns.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length), 0);
    const std::uint16_t from = ntohs(local.sin_port);
    ASSERT_NE(from, 0);
    auto fromPipeline = [from](std::vector<PacingUdpReceiver::Datagram> datagrams) {
        std::vector<QByteArray> ours;
        for (auto& d : datagrams)
            if (d.fromPort == from)
                ours.push_back(std::move(d.bytes));
        return ours;
    };
    EXPECT_TRUE(fromPipeline(first.drainWithSenders()).empty());
    EXPECT_EQ(fromPipeline(second.drainWithSenders()),
              std::vector<QByteArray>{pacingBytes({pacingPacket(7)})});
    EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
    // The last owner may still be inside the destructor, on the pipeline's own thread.
    EXPECT_TRUE(zf::test::waitUntil([&] { return added(openSockets(), before).empty(); }, 5000));
}

// The re-sent stream of a real H.264 transport stream, paced on the real clock, reaches the
// receiver byte for byte.
TEST(UdpOutputTest, ResentStreamEqualsTheInput)
{
    const QByteArray ts = zf::test::testData(QStringLiteral("pacing-320x240-2s.ts"));
    ASSERT_EQ(ts.size() % 188, 0);
    struct Case {
        const char* name;
        qsizetype chunk;
        double delay;
    };
    const Case cases[] = {
        {"chunks as a relay board delivers them", 1000, 0.2},
        {"a whole segment at once", ts.size(), 0.2},
        {"no smoothing", 1000, 0.0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        PacingUdpReceiver receiver;
        SystemClock clock;
        auto pipeline = TSVideoPipeline::create(clock);
        const zf::test::StopOnExit stopOnExit(pipeline);
        pipeline->setDelay(tc.delay);
        pipeline->setOutput(true, QString(), receiver.port());
        for (qsizetype pos = 0; pos < ts.size(); pos += tc.chunk)
            pipeline->feed(ts.mid(pos, tc.chunk));
        // Packets after the last PCR wait for the next one.
        const QByteArray closing = pacingBytes({pacingPacket(0, P0)});
        pipeline->feed(closing);

        const auto total = std::uint64_t(ts.size() / 188 + 1);
        ASSERT_TRUE(
            zf::test::waitUntil([&] { return pipeline->releasedPackets() == total; }, 10000));
        QByteArray received;
        for (const QByteArray& d : receiver.drain()) {
            EXPECT_LE(d.size(), 1316);
            EXPECT_EQ(d.size() % 188, 0);
            received += d;
        }
        EXPECT_EQ(received, ts + closing);
        EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
    }
}

// A real client (ffprobe) reading the output identifies the H.264 stream.
TEST(UdpOutputTest, FfprobeIdentifiesTheResentStream)
{
    const QByteArray ts = zf::test::testData(QStringLiteral("pacing-320x240-2s.ts"));
    std::uint16_t port;
    {
        PacingUdpReceiver probe; // find a free port, then hand it to ffprobe
        port = probe.port();
    }
    SystemClock clock;
    auto pipeline = TSVideoPipeline::create(clock);
    const zf::test::StopOnExit stopOnExit(pipeline);
    pipeline->setDelay(0.1);
    pipeline->setOutput(true, QStringLiteral("127.0.0.1"), port);

    QProcess ffprobe;
    ffprobe.setProcessChannelMode(QProcess::MergedChannels);
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_type,codec_name,width,height"),
                   QStringLiteral("-of"), QStringLiteral("default=nw=1"),
                   QStringLiteral("udp://127.0.0.1:%1?timeout=15000000").arg(port)});
    ASSERT_TRUE(ffprobe.waitForStarted(zf::test::ceiling(10000)));

    // Keep the stream coming until ffprobe has seen enough; it may bind after the first bytes.
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] { pipeline->feed(ts); });
    feeder.start(500);
    pipeline->feed(ts);
    const bool finished =
        zf::test::waitUntil([&] { return ffprobe.state() == QProcess::NotRunning; }, 20000);
    feeder.stop();
    if (!finished) {
        ffprobe.kill();
        ffprobe.waitForFinished(2000);
    }
    const QString out = QString::fromUtf8(ffprobe.readAll());
    ASSERT_TRUE(finished) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("codec_name=h264"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("width=320"))) << out.toStdString();
    EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
}

namespace {

// The transport packets of `bytes`, sorted: what arrived, whatever its order.
std::vector<QByteArray> sortedPackets(const QByteArray& bytes)
{
    std::vector<QByteArray> packets;
    for (qsizetype at = 0; at + 188 <= bytes.size(); at += 188)
        packets.push_back(bytes.mid(at, 188));
    std::sort(packets.begin(), packets.end());
    return packets;
}

} // namespace

// Bursts far larger than the socket's send buffer on a link slower than loopback (50 Mbit/s): the
// sends wait for the link, so every packet arrives exactly once. Not necessarily in order: on a
// loaded machine the kernel can hand the shaped loopback's datagrams to the receiver out of order
// (those let through on different processors wait in different queues); the order of the sends
// is checked on the plain loopback above.
TEST(UdpOutputTest, SlowLinkLosesNothing)
{
    const QByteArray ts = zf::test::testData(QStringLiteral("pacing-320x240-2s.ts"));
    struct Case {
        const char* name;
        double delay;
        QByteArray bytes;
    };
    const Case cases[] = {
        // Held until the 4,001st packet, then released at once.
        {"backlog of a stream without PCR", 1.0, pacingBytes(numbered(6000))},
        {"whole segments without smoothing", 0.0, ts + ts + ts + ts},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        SystemClock clock;
        ShapedOutput output(clock, "rate 50mbit burst 32kbit latency 1000ms", tc.delay);
        if (!output.skipped.empty())
            GTEST_SKIP() << output.skipped;
        output.pipeline->feed(tc.bytes);
        const QByteArray received = output.receive(tc.bytes.size(), 20000);
        EXPECT_EQ(received.size(), tc.bytes.size());
        EXPECT_TRUE(sortedPackets(received) == sortedPackets(tc.bytes));
        EXPECT_TRUE(zf::test::stopAndRelease(output.pipeline));
    }
}

// Where the route refuses segmented sends (here a loopback whose MTU is below a whole datagram:
// each is cut into IP fragments and put together again), the datagrams go one by one and arrive
// the same, batch after batch.
TEST(UdpOutputTest, RouteWithoutSegmentationGetsTheSameDatagrams)
{
    std::unique_ptr<PacingUdpReceiver> receiver;
    std::shared_ptr<TSVideoPipeline> pipeline;
    zf::test::ManualClock clock(1000.0);
    const zf::test::StopOnExit stopOnExit(pipeline);
    const std::string skipped = zf::test::onLoopbackWithMtu(1200, [&] {
        receiver = std::make_unique<PacingUdpReceiver>();
        pipeline = TSVideoPipeline::create(clock);
        pipeline->setDelay(1.0);
        pipeline->setOutput(true, QString(), receiver->port());
    });
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
    ASSERT_TRUE(receiver->isOpen());

    std::vector<int> sizes(57, 1316);
    sizes.push_back(188);
    for (std::uint32_t batch = 0; batch < 2; ++batch) {
        SCOPED_TRACE(batch);
        // 400 packets due at once: the last carries the PCR the others wait for.
        std::vector<TSPacket> packets;
        for (std::uint32_t i = 0; i < 399; ++i)
            packets.push_back(pacingPacket(batch * 1000 + i));
        packets.push_back(pacingPacket(batch * 1000 + 399, P0 + batch * 27'000'000));
        const QByteArray bytes = pacingBytes(packets);
        pipeline->feed(bytes);
        clock.advance(1.0);
        ASSERT_TRUE(zf::test::waitUntil(
            [&] { return pipeline->releasedPackets() == 400 * (batch + 1); }));
        std::vector<QByteArray> datagrams;
        zf::test::waitUntil([&] {
            for (QByteArray& d : receiver->drain())
                datagrams.push_back(std::move(d));
            return datagrams.size() >= sizes.size();
        });
        EXPECT_EQ(sizesOf(datagrams), sizes);
        QByteArray received;
        for (const QByteArray& d : datagrams)
            received += d;
        EXPECT_TRUE(received == bytes);
    }
    EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
}

// At 100 kbit/s the batch would take about a minute to send; stop() does not wait for it.
TEST(UdpOutputTest, StopEndsASendWaitingForTheLink)
{
    SystemClock clock;
    ShapedOutput output(clock, "rate 100kbit burst 32kbit latency 100s", 0.0);
    if (!output.skipped.empty())
        GTEST_SKIP() << output.skipped;
    output.pipeline->feed(pacingBytes(numbered(4000)));
    // The first datagrams pass; the rest wait behind them.
    ASSERT_FALSE(output.receive(1, 5000).isEmpty());
    EXPECT_LT(output.pipeline->releasedPackets(), 4000u);
    EXPECT_TRUE(zf::test::stopAndRelease(output.pipeline));
}

// A link that takes nothing for a while (1 kB/s, a datagram every 1.3 s) loses the rest of the
// batch, and the release goes on with the next one.
TEST(UdpOutputTest, StalledLinkLosesDatagramsNotTheRelease)
{
    SystemClock clock;
    ShapedOutput output(clock, "rate 8kbit burst 32kbit limit 10mb", 0.0);
    if (!output.skipped.empty())
        GTEST_SKIP() << output.skipped;
    output.pipeline->feed(pacingBytes(numbered(2000)));
    ASSERT_TRUE(
        zf::test::waitUntil([&] { return output.pipeline->releasedPackets() == 2000; }, 10000));
    output.pipeline->feed(pacingBytes(numbered(7)));
    EXPECT_TRUE(
        zf::test::waitUntil([&] { return output.pipeline->releasedPackets() == 2007; }, 10000));
    EXPECT_TRUE(zf::test::stopAndRelease(output.pipeline));
}
