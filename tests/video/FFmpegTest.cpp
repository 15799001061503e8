// FFmpeg opened at run time, and decoded frames converted only when taken.
#include "video/FFmpeg.h"
#include "video/VideoFrame.h"

#include "DecodeStreams.h"

#include <QColor>
#include <QPainter>

#include <gtest/gtest.h>

using namespace zf;

using zf::test::quadrants;

namespace {

// Scaling and colour conversion shift values a little, so colours are compared with a tolerance of
// 24.
bool near(QColor got, QColor want)
{
    return zf::test::nearColor(got, want, 24);
}

} // namespace

TEST(FFmpegTest, LoadsTheSystemLibrariesOfTheHeadersVersions)
{
    const FFmpeg::Libraries system = FFmpeg::systemLibraries();
    ASSERT_EQ(system.avcodec.size(), 1u);
    EXPECT_EQ(system.avcodec[0], "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
    EXPECT_EQ(system.swscale[0], "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR));
    EXPECT_EQ(system.avutil[0], "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR));

    // A marker text shows that a successful load leaves the caller's string alone instead of
    // clearing it.
    QString problem = QStringLiteral("untouched");
    const auto table = FFmpeg::load(system, &problem);
    ASSERT_NE(table, nullptr) << problem.toStdString();
    EXPECT_EQ(problem, QStringLiteral("untouched"));
    // avcodec_version() packs major, minor and micro into one number with the major from bit 16
    // up. Only the major has to match the headers.
    EXPECT_EQ(table->avcodec_version() >> 16, unsigned(LIBAVCODEC_VERSION_MAJOR));
    EXPECT_NE(table->avcodec_find_decoder(AV_CODEC_ID_H264), nullptr);

    // The process's own table is the same libraries, loaded once.
    const FFmpeg* shared = FFmpeg::shared();
    ASSERT_NE(shared, nullptr);
    // A second call must return the same table, not load another.
    EXPECT_EQ(FFmpeg::shared(), shared);
    EXPECT_TRUE(FFmpeg::sharedProblem().isEmpty());
}

TEST(FFmpegTest, AMissingOrWrongLibraryGivesOneLineForTheUser)
{
    const FFmpeg::Libraries system = FFmpeg::systemLibraries();
    // A name that no installed library should have, so opening it fails.
    const std::string nowhere = "libzanfrey-absent.so.1";
    // Each entry of `libraries` is a list of file names tried in order, given as libavcodec,
    // libswscale, libavutil.
    struct Case {
        const char* name;
        FFmpeg::Libraries libraries;
        const char* problem; // empty: loads
    };
    // With several libraries missing, only one is reported: three empty lists name libavcodec. In
    // the wrong-library case libavutil does open, but it lacks libavcodec's functions, which calls
    // for a different message than a missing file. The ZF_NEEDS_ entries exist themselves but
    // depend on something absent, and the message has to name that dependency.
    const Case cases[] = {
        {"no libavcodec",
         {{nowhere}, system.swscale, system.avutil},
         "Can't show live video: FFmpeg's libavcodec isn't installed on this computer."},
        {"no libswscale",
         {system.avcodec, {nowhere}, system.avutil},
         "Can't show live video: FFmpeg's libswscale isn't installed on this computer."},
        {"no libavutil",
         {system.avcodec, system.swscale, {nowhere}},
         "Can't show live video: FFmpeg's libavutil isn't installed on this computer."},
        {"nothing at all",
         {{}, {}, {}},
         "Can't show live video: FFmpeg's libavcodec isn't installed on this computer."},
        {"another library in libavcodec's place",
         {system.avutil, system.swscale, system.avutil},
         "Can't show live video: FFmpeg's libavcodec on this computer doesn't work with Zanfrey."},
        // Only a library that an installed one needs is missing: that one is named.
        {"libavcodec there, the libavutil it needs missing",
         {{ZF_NEEDS_AVUTIL}, system.swscale, {nowhere}},
         "Can't show live video: FFmpeg's libavutil isn't installed on this computer."},
        {"libswscale there, the libavutil it needs missing",
         {system.avcodec, {ZF_NEEDS_AVUTIL}, system.avutil},
         "Can't show live video: FFmpeg's libavutil isn't installed on this computer."},
        {"libavcodec there, the libswresample it needs missing",
         {{ZF_NEEDS_SWRESAMPLE}, system.swscale, system.avutil},
         "Can't show live video: FFmpeg's libswresample isn't installed on this computer."},
        {"libavcodec there, a library from elsewhere it needs missing",
         {{ZF_NEEDS_ZFCODEC}, system.swscale, system.avutil},
         "Can't show live video: libzfcodec, which FFmpeg's libavcodec needs, isn't installed on "
         "this computer."},
        {"a missing dependency is named also when a later name is missing itself",
         {{ZF_NEEDS_AVUTIL, nowhere}, system.swscale, system.avutil},
         "Can't show live video: FFmpeg's libavutil isn't installed on this computer."},
        {"a later name is tried when the first is missing",
         {{nowhere, system.avcodec[0]}, system.swscale, system.avutil},
         ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        QString problem;
        const auto table = FFmpeg::load(tc.libraries, &problem);
        EXPECT_EQ(problem, QString::fromUtf8(tc.problem));
        // A table and a message exclude each other: a null table comes with a text, a loaded one
        // with none.
        EXPECT_EQ(table == nullptr, !problem.isEmpty());
    }
}

TEST(VideoFrameTest, ConvertsStretchedToTheSizeAsked)
{
    const VideoFrame frame = VideoFrame::fromImage(quadrants(1920, 1080));
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), QSize(1920, 1080));

    // The counter is shared by all frames and other tests may have raised it, so only the
    // difference is checked.
    const std::uint64_t before = VideoFrame::conversions();
    const QImage small = frame.toImage(QSize(200, 100));
    EXPECT_EQ(VideoFrame::conversions(), before + 1);
    ASSERT_EQ(small.size(), QSize(200, 100));
    EXPECT_EQ(small.format(), QImage::Format_ARGB32);
    // Each axis on its own: the quadrants fill the picture, no bars.
    EXPECT_TRUE(near(small.pixelColor(2, 2), Qt::red));
    // The samples lie 2 pixels from the corners. Keeping 16:9 within 200 x 100 would make the
    // picture about 178 wide with bars of 11 pixels at the sides, and these points would fall into
    // them.
    EXPECT_TRUE(near(small.pixelColor(197, 2), Qt::green));
    EXPECT_TRUE(near(small.pixelColor(2, 97), Qt::blue));
    EXPECT_TRUE(near(small.pixelColor(197, 97), Qt::white));
    EXPECT_EQ(qAlpha(small.pixel(100, 50)), 255);

    // At its own size the pixels come back unchanged.
    const QImage full = frame.toImage();
    // Compared exactly, without the tolerance used above: with no scaling, nothing may be lost.
    EXPECT_EQ(full, quadrants(1920, 1080));
}

TEST(VideoFrameTest, NothingForEmptyOrImpossibleSizes)
{
    const VideoFrame frame = VideoFrame::fromImage(quadrants(64, 48));
    const std::uint64_t before = VideoFrame::conversions();
    // Zero, negative and oversized sides give a null image. The last size is one above the limit,
    // so it is the smallest width that must be refused.
    for (const QSize size :
         {QSize(0, 10), QSize(10, 0), QSize(-4, 10), QSize(VideoFrame::largestSide + 1, 10)})
        EXPECT_TRUE(frame.toImage(size).isNull()) << size.width() << "x" << size.height();
    EXPECT_TRUE(VideoFrame().toImage(QSize(10, 10)).isNull());
    EXPECT_TRUE(VideoFrame::fromImage(QImage()).isNull());
    // None of the refused calls may count as a conversion, including those on a null frame.
    EXPECT_EQ(VideoFrame::conversions(), before);
}

TEST(VideoFrameTest, CopiesShareOnePicture)
{
    const VideoFrame frame = VideoFrame::fromImage(quadrants(32, 32));
    const VideoFrame copy = frame;
    EXPECT_EQ(copy, frame);
    // Same pixels, but a separate picture: equality asks whether two frames share one picture, not
    // whether they look alike. Two null frames do count as equal.
    EXPECT_FALSE(VideoFrame::fromImage(quadrants(32, 32)) == frame);
    EXPECT_TRUE(VideoFrame() == VideoFrame());
}
