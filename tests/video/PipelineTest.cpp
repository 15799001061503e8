#include "DecodeStreams.h"
#include "ManualClock.h"
#include "PacingPackets.h"
#include "PacingUdpReceiver.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "video/TSPacket.h"
#include "video/TSPacketSync.h"
#include "video/TSVideoPipeline.h"
#include "video/VideoLayer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <optional>
#include <random>

using namespace zf;
using zf::test::pacingBytes;
using zf::test::pacingPacket;
using zf::test::pacingTag;
using zf::test::PacingUdpReceiver;

namespace {

constexpr std::uint64_t P0 = 1'000'000'000;
constexpr std::uint64_t kSecond = 27'000'000;

// Waits until `packets` have been released and every access unit they completed is decoded.
bool releasedAndDecoded(const TSVideoPipeline& pipeline, std::uint64_t packets)
{
    return zf::test::waitUntil(
        [&] { return pipeline.releasedPackets() == packets && pipeline.decodeBacklog() == 0; });
}

std::vector<std::uint32_t> tagsOf(const std::vector<QByteArray>& datagrams)
{
    std::vector<std::uint32_t> tags;
    for (const QByteArray& d : datagrams)
        for (qsizetype pos = 0; pos + 188 <= d.size(); pos += 188)
            tags.push_back(pacingTag(reinterpret_cast<const std::uint8_t*>(d.constData() + pos)));
    return tags;
}

} // namespace

TEST(PipelineTest, StartsWithItsDocumentedState)
{
    zf::test::ManualClock clock;
    auto pipeline = TSVideoPipeline::create(clock);
    const zf::test::StopOnExit stopOnExit(pipeline);
    EXPECT_EQ(pipeline->delay(), 1.0);
    EXPECT_TRUE(pipeline->isRunning());
    EXPECT_FALSE(pipeline->hasBase());
    EXPECT_EQ(pipeline->lastFeed().date().year(), 1);
    EXPECT_EQ(pipeline->takeFrameCounts(), (TSVideoPipeline::FrameCounts{0, 0}));
    EXPECT_FALSE(pipeline->takeLatest().has_value());
    ASSERT_TRUE(pipeline->layer());
    EXPECT_TRUE(pipeline->layer()->frame().isNull());
    EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
}

TEST(PipelineTest, FeedStampsLastFeedEvenWhenEmpty)
{
    zf::test::ManualClock clock;
    auto pipeline = TSVideoPipeline::create(clock);
    const zf::test::StopOnExit stopOnExit(pipeline);
    pipeline->feed(QByteArray());
    EXPECT_EQ(pipeline->lastFeed(), clock.now());
    clock.advance(12.5);
    pipeline->feed(QByteArray(50, 0x47));
    EXPECT_EQ(pipeline->lastFeed(), clock.now());
    EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
}

// Decoded frames of a real stream land in the frame fields and on the layer.
TEST(PipelineTest, DecodedFramesReachTheFrameFields)
{
    const QByteArray ts = zf::test::testData(QStringLiteral("pacing-320x240-2s.ts"));
    zf::test::ManualClock clock;
    auto pipeline = TSVideoPipeline::create(clock);
    const zf::test::StopOnExit stopOnExit(pipeline);
    pipeline->setDelay(0);
    pipeline->feed(ts);
    const auto packets = std::uint64_t(ts.size() / 188);
    ASSERT_TRUE(releasedAndDecoded(*pipeline, packets));

    // 50 pictures; the last PES is decoded only when a next one begins.
    const int total = pipeline->totalFrames();
    EXPECT_EQ(total, 49);
    EXPECT_EQ(pipeline->takeFrameCounts(), (TSVideoPipeline::FrameCounts{total, total}));
    EXPECT_EQ(pipeline->takeFrameCounts(), (TSVideoPipeline::FrameCounts{0, total}));
    EXPECT_EQ(pipeline->layer()->presented(), std::uint64_t(total));
    EXPECT_FALSE(pipeline->layer()->frame().isNull());
    EXPECT_EQ(pipeline->droppedUnits(), 0u);

    const auto latest = pipeline->takeLatest();
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->size(), QSize(320, 240));
    EXPECT_EQ(latest->toImage().format(), QImage::Format_ARGB32);
    EXPECT_FALSE(pipeline->takeLatest().has_value());

    // Reset drops the picture but not the decoder: the next pass decodes again, the held PES of
    // the first pass included.
    pipeline->reset();
    EXPECT_FALSE(pipeline->takeLatest().has_value());
    EXPECT_TRUE(pipeline->layer()->frame().isNull());
    pipeline->feed(ts);
    ASSERT_TRUE(releasedAndDecoded(*pipeline, 2 * packets));
    EXPECT_EQ(pipeline->totalFrames(), 2 * 50 - 1);
    EXPECT_TRUE(pipeline->takeLatest().has_value());
    EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
}

// Decoding on its own thread loses nothing at a change of picture size after B-frames: every
// picture ffprobe counts becomes a frame.
TEST(PipelineTest, EveryFrameAcrossAParameterSetChange)
{
    const QByteArray ts = zf::test::testData(QStringLiteral("decode-bframes.ts")) +
                          zf::test::testData(QStringLiteral("decode-176x144.ts"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("stream.ts")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(ts), ts.size());
    file.close();
    const int expected = zf::test::ffprobeFrameCount(file.fileName());
    ASSERT_EQ(expected, 60);

    zf::test::ManualClock clock;
    auto pipeline = TSVideoPipeline::create(clock);
    const zf::test::StopOnExit stopOnExit(pipeline);
    pipeline->setDelay(0);
    // The opening of one more PES completes the last one.
    const QByteArray closing = zf::test::pesStart(0x100);
    pipeline->feed(ts + closing);
    ASSERT_TRUE(releasedAndDecoded(*pipeline, std::uint64_t((ts.size() + closing.size()) / 188)));
    EXPECT_EQ(pipeline->totalFrames(), expected);
    const auto latest = pipeline->takeLatest();
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->size(), QSize(176, 144));
    EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
}

// Ten copies of a stream, two seconds of the pipeline's clock apart but fed as fast as they go:
// the decoder falls behind by that clock. Whatever the hand-off drops, every access unit is either
// decoded into a frame or counted as dropped, and the newest pictures are shown.
TEST(PipelineTest, DecoderFarBehindDropsWholeUnits)
{
    const QByteArray ts = zf::test::testData(QStringLiteral("decode-320x240.ts"));
    QByteArray burst;
    zf::test::ManualClock clock;
    auto pipeline = TSVideoPipeline::create(clock);
    const zf::test::StopOnExit stopOnExit(pipeline);
    pipeline->setDelay(0);
    for (int i = 0; i < 10; ++i) {
        burst += ts;
        pipeline->feed(ts);
        clock.advance(2.0);
    }
    ASSERT_TRUE(releasedAndDecoded(*pipeline, std::uint64_t(burst.size() / 188)));
    // 600 pictures, one a unit (no B-frames); the last PES waits for the next one.
    EXPECT_EQ(std::uint64_t(pipeline->totalFrames()) + pipeline->droppedUnits(), 599u);
    EXPECT_GE(pipeline->totalFrames(), 30);

    // The newest frame is the last decodable picture: picture 59 of the last copy.
    const QByteArray pictures = zf::test::ffmpegBGRA(ZF_TEST_DATA "/decode-320x240.ts", 59);
    ASSERT_EQ(pictures.size(), 59 * 320 * 240 * 4);
    const auto latest = pipeline->takeLatest();
    ASSERT_TRUE(latest.has_value());
    ASSERT_EQ(latest->size(), QSize(320, 240));
    const auto* want =
        reinterpret_cast<const std::uint8_t*>(pictures.constData()) + 58 * 320 * 240 * 4;
    const QImage picture = latest->toImage();
    long long difference = 0;
    for (int y = 0; y < 240; ++y) {
        const std::uint8_t* got = picture.constScanLine(y);
        for (int x = 0; x < 320 * 4; ++x)
            difference += std::abs(int(got[x]) - int(want[y * 320 * 4 + x]));
    }
    EXPECT_LT(double(difference) / (320.0 * 240 * 4), 1.0);
    EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
}

// reset() drops what is scheduled and the clock base; the next PCR packet starts a new base.
// Far more pictures than a second's worth released at once: a stream without clock references is
// held until its 4,001st packet and then let go in one piece, and a camera may deliver seconds of
// video in one go. A decoder that keeps up decodes every picture of it.
TEST(PipelineTest, EveryPictureOfABurstIsDecodedWhenTheDecoderKeepsUp)
{
    const QByteArray ts = zf::test::ffmpegStream(640, 480, 6);
    ASSERT_FALSE(ts.isEmpty());
    ASSERT_EQ(ts.size() % 188, 0);
    constexpr int kPictures = 180;
    // The opening of one more PES completes the last one.
    const QByteArray closing = zf::test::pesStart(0x100);

    // The packet where the stream's fourth second begins, by its clock references.
    qsizetype threeSeconds = -1;
    std::optional<std::uint64_t> firstPCR;
    for (qsizetype pos = 0; pos < ts.size() && threeSeconds < 0; pos += 188) {
        const auto pcr = tsPacketPCR(reinterpret_cast<const std::uint8_t*>(ts.constData() + pos));
        if (pcr && !firstPCR)
            firstPCR = pcr;
        else if (pcr && *pcr - *firstPCR >= 3 * kSecond)
            threeSeconds = pos;
    }
    ASSERT_GT(threeSeconds, 0);

    struct Case {
        const char* name;
        double delay;
        std::vector<QByteArray> bursts;
    };
    const Case cases[] = {
        {"no clock references, delay 1 s", 1.0, {zf::test::withoutPCR(ts) + closing}},
        {"3 s bursts, delay 0", 0.0, {ts.left(threeSeconds), ts.mid(threeSeconds) + closing}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        zf::test::ManualClock clock;
        auto pipeline = TSVideoPipeline::create(clock);
        const zf::test::StopOnExit stopOnExit(pipeline);
        pipeline->setDelay(tc.delay);
        std::uint64_t fed = 0;
        for (const QByteArray& burst : tc.bursts) {
            // In datagram-sized chunks, all at the same instant.
            for (qsizetype pos = 0; pos < burst.size(); pos += 1316)
                pipeline->feed(burst.mid(pos, 1316));
            fed += std::uint64_t(burst.size() / 188);
            ASSERT_TRUE(releasedAndDecoded(*pipeline, fed));
            clock.advance(3.0);
        }
        EXPECT_EQ(pipeline->droppedUnits(), 0u);
        EXPECT_EQ(pipeline->totalFrames(), kPictures);
        EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
    }
}

TEST(PipelineTest, ResetDropsScheduleAndClockBase)
{
    PacingUdpReceiver receiver;
    zf::test::ManualClock clock(1000.0);
    auto pipeline = TSVideoPipeline::create(clock);
    const zf::test::StopOnExit stopOnExit(pipeline);
    pipeline->setOutput(true, QString(), receiver.port());
    pipeline->setDelay(1.0);
    pipeline->feed(
        pacingBytes({pacingPacket(1, P0), pacingPacket(2), pacingPacket(3, P0 + kSecond)}));
    EXPECT_TRUE(pipeline->hasBase());

    pipeline->reset();
    EXPECT_FALSE(pipeline->hasBase());
    // Without the reset this PCR would be timed on the old base (1002.5); now it is due at
    // arrival + delay.
    clock.advance(0.5);
    pipeline->feed(pacingBytes({pacingPacket(4, P0 + kSecond * 3 / 2)}));
    EXPECT_TRUE(pipeline->hasBase());
    clock.advance(1.0);
    ASSERT_TRUE(zf::test::waitUntil([&] { return pipeline->releasedPackets() == 1; }));
    EXPECT_EQ(tagsOf(receiver.drain()), std::vector<std::uint32_t>{4});
    EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
}

TEST(PipelineTest, DelayStepClearsTheClockBase)
{
    const std::pair<double, double> cases[] = {{2.0, 2.0}, {-1.0, 0.0}, {std::nan(""), 0.0}};
    for (const auto& [smoothing, delay] : cases) {
        SCOPED_TRACE(smoothing);
        zf::test::ManualClock clock;
        auto pipeline = TSVideoPipeline::create(clock);
        const zf::test::StopOnExit stopOnExit(pipeline);
        pipeline->feed(pacingBytes({pacingPacket(1, P0)}));
        EXPECT_TRUE(pipeline->hasBase());
        pipeline->setDelay(smoothing);
        EXPECT_EQ(pipeline->delay(), delay);
        EXPECT_FALSE(pipeline->hasBase());
        EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
    }
}

// The release thread keeps the pipeline alive while its loop runs, and lets go once stopped.
TEST(PipelineTest, ReleaseThreadHoldsThePipelineUntilStopped)
{
    zf::test::ManualClock clock;
    auto pipeline = TSVideoPipeline::create(clock);
    const zf::test::StopOnExit stopOnExit(pipeline);
    std::weak_ptr<TSVideoPipeline> weak = pipeline;
    // Let the thread reach its loop, then drop the owner's reference.
    ASSERT_TRUE(zf::test::waitUntil([&] { return weak.use_count() == 2; }, 5000));
    pipeline.reset();
    zf::test::pump(50);
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(weak.lock()->isRunning());

    weak.lock()->stop();
    EXPECT_TRUE(zf::test::waitUntil([&] { return weak.expired(); }, 5000));
}

// A source may go on feeding for a moment after the owner stopped the pipeline: with no release
// thread left, nothing of it may pile up, whatever the delay.
TEST(PipelineTest, StoppedPipelineDropsWhatItIsFed)
{
    for (const double delay : {0.0, 1.0}) {
        SCOPED_TRACE(delay);
        zf::test::ManualClock clock;
        auto pipeline = TSVideoPipeline::create(clock);
        const zf::test::StopOnExit stopOnExit(pipeline);
        pipeline->setDelay(delay);
        // The clock stands still: with a delay, both are still scheduled when the pipeline stops.
        pipeline->feed(pacingBytes({pacingPacket(1, P0), pacingPacket(2, P0 + 1000)}));
        if (delay > 0) {
            EXPECT_EQ(pipeline->heldPackets(), 2u);
        } else {
            EXPECT_TRUE(zf::test::waitUntil([&] { return pipeline->releasedPackets() == 2; }));
        }
        pipeline->stop();
        EXPECT_EQ(pipeline->heldPackets(), 0u);

        std::vector<TSPacket> packets;
        for (std::uint32_t i = 0; i < 5000; ++i)
            packets.push_back(pacingPacket(i, i % 100 == 0 ? std::optional(P0 + i * 5400)
                                                            : std::nullopt));
        const QByteArray bytes = pacingBytes(packets);
        for (int pass = 0; pass < 4; ++pass)
            pipeline->feed(bytes);
        EXPECT_EQ(pipeline->heldPackets(), 0u);
        // Still stamped: the watchdog reads when bytes last came.
        EXPECT_EQ(pipeline->lastFeed(), clock.now());
        EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
    }
}

// Random bytes, truncated packets and absurd adaptation fields: everything that looks like a
// packet is released, the thread never stalls, and real video afterwards still decodes.
TEST(PipelineTest, SurvivesGarbageInput)
{
    std::mt19937 rng(99);
    std::vector<QByteArray> chunks;
    for (int i = 0; i < 3000; ++i) {
        QByteArray chunk(int(rng() % 1500), Qt::Uninitialized);
        for (char& c : chunk) {
            const auto r = rng();
            c = char(r % 13 == 0 ? 0x47 : r >> 8);
        }
        if (i % 3 == 0 && chunk.size() > 12) {
            chunk[0] = 0x47;
            chunk[3] = char(0x30);
            chunk[4] = char(0xFF); // adaptation length far past the packet
            chunk[5] = char(0x10);
        }
        chunks.push_back(chunk);
    }
    // Zero bytes flush whatever torn packet the carry holds.
    chunks.push_back(QByteArray(2 * 188, 0));
    TSPacketSync reference;
    std::vector<TSPacket> expected;
    for (const QByteArray& c : chunks)
        reference.feed(reinterpret_cast<const std::uint8_t*>(c.constData()), std::size_t(c.size()),
                       expected);

    SystemClock clock;
    auto pipeline = TSVideoPipeline::create(clock);
    const zf::test::StopOnExit stopOnExit(pipeline);
    pipeline->setDelay(0.05);
    for (const QByteArray& c : chunks)
        pipeline->feed(c);
    // A PCR packet ends the wait of the packets after the last PCR. Release times stay within
    // 3 x delay + 1 s of arrival.
    pipeline->feed(pacingBytes({pacingPacket(0, P0)}));
    ASSERT_TRUE(zf::test::waitUntil(
        [&] { return pipeline->releasedPackets() == expected.size() + 1; }, 10000))
        << pipeline->releasedPackets() << " of " << expected.size() + 1;

    // Real video afterwards still decodes.
    pipeline->setDelay(0);
    const QByteArray ts = zf::test::testData(QStringLiteral("pacing-320x240-2s.ts"));
    pipeline->feed(ts);
    pipeline->feed(ts);
    EXPECT_TRUE(zf::test::waitUntil([&] { return pipeline->totalFrames() > 0; }, 10000));
    EXPECT_TRUE(zf::test::stopAndRelease(pipeline));
}
