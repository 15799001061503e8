#include "DecodeStreams.h"
#include "TestSupport.h"
#include "video/H264Decoder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <ostream>
#include <random>

using namespace zf;
using namespace zf::test;

namespace {

struct Decoded {
    std::vector<VideoFrame> frames;
    std::vector<int> perCall; // frames out of each decode() call
    int builds = 0;
};

// Demultiplexes and decodes a whole stream, then opens one more PES so the last one is decoded
// as well.
Decoded decodeStream(const QByteArray& ts)
{
    Decoded run;
    H264Decoder decoder([&run](const VideoFrame& frame) { run.frames.push_back(frame); });
    TSDemuxer demux(
        [&](const TSDemuxer::AccessUnit& au) { run.perCall.push_back(decoder.decode(au)); });
    forEachPacket(ts, [&](const std::uint8_t* p) { demux.push(p); });
    const QByteArray end = pesStart(demux.videoPID());
    demux.push(reinterpret_cast<const std::uint8_t*>(end.constData()));
    run.builds = decoder.builds();
    return run;
}

QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    return path;
}

struct StreamCase {
    const char* name;
    std::function<QByteArray()> make;
    std::vector<std::pair<QSize, int>> sizes; // frame size and how many frames in a row
    int builds;
    // Frames out of each decode() call, as runs of (frames, calls). A B-frame stream holds frames
    // back for reordering; a new parameter set lets the old decoder's held frames out first.
    std::vector<std::pair<int, int>> perCall;
    // Frames still held for reordering when the stream ends: a live decoder is never drained.
    int heldAtEnd;

    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

QByteArray fixture(const char* name)
{
    return testData(name);
}

} // namespace

class DecodeStream : public testing::TestWithParam<StreamCase> {};

TEST_P(DecodeStream, DecodesEveryFrameFfprobeCounts)
{
    const auto& param = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray ts = param.make();
    const QString path = writeTemp(dir, "stream.ts", ts);
    const int expected = ffprobeFrameCount(path);
    ASSERT_GT(expected, 0) << "ffprobe failed on " << path.toStdString();

    const Decoded run = decodeStream(ts);
    EXPECT_EQ(int(run.frames.size()), expected - param.heldAtEnd);
    EXPECT_EQ(run.builds, param.builds);

    std::size_t at = 0;
    for (const auto& [size, count] : param.sizes) {
        for (int i = 0; i < count && at < run.frames.size(); ++i, ++at) {
            EXPECT_EQ(run.frames[at].size(), size) << "frame " << at;
            EXPECT_EQ(run.frames[at].toImage().format(), QImage::Format_ARGB32);
        }
    }
    EXPECT_EQ(at, run.frames.size());

    std::vector<int> perCall;
    for (const auto& [frames, calls] : param.perCall)
        perCall.insert(perCall.end(), std::size_t(calls), frames);
    ASSERT_EQ(int(perCall.size()), expected) << "one call per access unit";
    EXPECT_EQ(run.perCall, perCall);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecodeStream,
    testing::Values(
        StreamCase{"slicedNoBFrames",
                   [] { return fixture("decode-320x240.ts"); },
                   {{QSize(320, 240), 60}},
                   1,
                   {{1, 60}},
                   0},
        StreamCase{"bFrames",
                   [] { return fixture("decode-bframes.ts"); },
                   {{QSize(320, 240), 28}},
                   1,
                   {{0, 2}, {1, 28}},
                   2},
        StreamCase{"aacListedFirst",
                   [] { return fixture("decode-aac-first.ts"); },
                   {{QSize(320, 240), 30}},
                   1,
                   {{1, 30}},
                   0},
        StreamCase{"withoutPCR",
                   [] { return withoutPCR(fixture("decode-320x240.ts")); },
                   {{QSize(320, 240), 60}},
                   1,
                   {{1, 60}},
                   0},
        StreamCase{
            "pcrJump",
            [] { return withPCRJump(fixture("decode-320x240.ts"), 200, 27'000'000ull * 10); },
            {{QSize(320, 240), 60}},
            1,
            {{1, 60}},
            0},
        // A new SPS mid-stream (another picture size) rebuilds the decoder.
        StreamCase{"sizeChange",
                   [] { return fixture("decode-320x240.ts") + fixture("decode-176x144.ts"); },
                   {{QSize(320, 240), 60}, {QSize(176, 144), 30}},
                   2,
                   {{1, 90}},
                   0},
        // The B-frame decoder's last two pictures come out with the first picture of the new size,
        // so nothing is lost at the change.
        StreamCase{"sizeChangeAfterBFrames",
                   [] { return fixture("decode-bframes.ts") + fixture("decode-176x144.ts"); },
                   {{QSize(320, 240), 30}, {QSize(176, 144), 30}},
                   2,
                   {{0, 2}, {1, 28}, {3, 1}, {1, 29}},
                   0},
        // Another quality setting changes only the PPS; the new decoder holds back two again.
        StreamCase{"ppsChangeBetweenBFrameStreams",
                   [] { return fixture("decode-bframes.ts") + fixture("decode-bframes-crf20.ts"); },
                   {{QSize(320, 240), 58}},
                   2,
                   {{0, 2}, {1, 28}, {2, 1}, {0, 1}, {1, 28}},
                   2}),
    [](const auto& row) { return row.param.name; });

TEST(Decode, PixelsMatchFfmpegsBGRA)
{
    const QString path = ZF_TEST_DATA "/decode-320x240.ts";
    const int compared = 3;
    const QByteArray reference = ffmpegBGRA(path, compared);
    ASSERT_EQ(reference.size(), compared * 320 * 240 * 4);

    // All frames are held while the rest decode: held frames must not be written over.
    const Decoded run = decodeStream(testData("decode-320x240.ts"));
    ASSERT_GE(run.frames.size(), std::size_t(compared));
    for (int f = 0; f < compared; ++f) {
        const QImage frame = run.frames[f].toImage();
        const auto* want = reinterpret_cast<const std::uint8_t*>(reference.constData()) +
                           std::size_t(f) * 320 * 240 * 4;
        long long total = 0;
        int worst = 0;
        for (int y = 0; y < 240; ++y) {
            const std::uint8_t* got = frame.constScanLine(y);
            for (int x = 0; x < 320 * 4; ++x) {
                const int d = std::abs(int(got[x]) - int(want[y * 320 * 4 + x]));
                total += d;
                worst = std::max(worst, d);
            }
        }
        // Same conversion up to rounding; alpha is opaque.
        EXPECT_LT(double(total) / (320.0 * 240 * 4), 1.0) << "frame " << f;
        EXPECT_LE(worst, 8) << "frame " << f;
        EXPECT_EQ(qAlpha(frame.pixel(17, 33)), 255);
    }
}

// Decoded frames stay as the decoder made them: nothing is converted until someone takes one.
TEST(Decode, DecodingConvertsNothing)
{
    const std::uint64_t before = VideoFrame::conversions();
    const Decoded run = decodeStream(testData("decode-320x240.ts"));
    EXPECT_EQ(run.frames.size(), 60u);
    EXPECT_EQ(VideoFrame::conversions(), before);
}

TEST(Decode, NothingBeforeBothParameterSets)
{
    int frames = 0;
    H264Decoder decoder([&](const VideoFrame&) { ++frames; });
    std::vector<std::uint8_t> sps;
    std::vector<std::uint8_t> pps;
    std::vector<std::vector<std::uint8_t>> units;
    TSDemuxer demux([&](const TSDemuxer::AccessUnit& au) {
        sps.assign(au.sps.begin(), au.sps.end());
        pps.assign(au.pps.begin(), au.pps.end());
        units.emplace_back(au.data.begin(), au.data.end());
    });
    forEachPacket(testData("decode-320x240.ts"), [&](const std::uint8_t* p) { demux.push(p); });
    ASSERT_FALSE(units.empty());
    const std::vector<std::uint8_t> none;
    EXPECT_EQ(decoder.decode({sps, none, units[0]}), 0);
    EXPECT_EQ(decoder.decode({none, pps, units[0]}), 0);
    EXPECT_EQ(decoder.decode({sps, pps, none}), 0);
    EXPECT_EQ(decoder.builds(), 0);
    EXPECT_EQ(decoder.decode({sps, pps, units[0]}), 1);
    EXPECT_EQ(frames, 1);
}

TEST(Decode, DamagedStreamNeitherCrashesNorInventsFrames)
{
    const QByteArray clean = testData("decode-320x240.ts");
    const int cleanFrames = int(decodeStream(clean).frames.size());
    std::mt19937 random(7);
    for (const int damageEvery : {997, 101, 13}) {
        QByteArray ts = clean;
        // Damage bytes past each packet header (payloads, adaptation fields, PES headers).
        for (qsizetype at = 0; at < ts.size(); at += damageEvery) {
            if (at % tsPacketSize >= 4)
                ts[at] = char(random());
        }
        const Decoded run = decodeStream(ts);
        EXPECT_LE(int(run.frames.size()), cleanFrames) << damageEvery;
    }
}

TEST(Decode, GarbageParameterSetsAndUnits)
{
    std::mt19937 random(11);
    int frames = 0;
    H264Decoder decoder([&](const VideoFrame& f) {
        ++frames;
        EXPECT_FALSE(f.isNull());
    });
    for (int n = 0; n < 300; ++n) {
        auto noise = [&](std::size_t size, std::uint8_t first) {
            std::vector<std::uint8_t> b(size);
            for (auto& x : b)
                x = std::uint8_t(random());
            b[0] = first;
            return b;
        };
        const auto sps = noise(4 + random() % 40, 0x67);
        const auto pps = noise(2 + random() % 10, 0x68);
        auto unit = noise(5 + random() % 5000, 0);
        unit[0] = 0, unit[1] = 0, unit[2] = 0, unit[3] = 1, unit[4] = std::uint8_t(0x65 | (n & 1));
        decoder.decode({sps, pps, unit});
    }
    SUCCEED() << frames << " frames from noise";
}
