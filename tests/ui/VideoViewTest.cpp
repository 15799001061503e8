/*
 * Checks how VideoView paints the newest frame of a shared VideoLayer. The fit table tests the
 * rectangle arithmetic alone; the letterbox and black-picture tests render a view into an image
 * and compare pixels. The threaded tests call present() from a second thread while the GUI thread
 * paints, counting repaints or destroying views meanwhile. The last test follows the conversion
 * counter to show that work is done only for painting. Tests hand frames to the layer and never to
 * the view, so setLayer() has to come before a view can show one.
 */
#include "ui/VideoView.h"

#include "TestSupport.h"

#include <QEvent>
#include <QImage>

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace zf;

namespace {

// The format matches that of rendered(), because comparing two QImages with == also compares their
// formats.
QImage solidImage(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

VideoFrame solid(QSize size, QColor color)
{
    return VideoFrame::fromImage(solidImage(size, color));
}

// Scaled pictures go through the decoder's colour model: a level may come back a few off.
bool near(QRgb got, QRgb want)
{
    // Each colour channel may differ by up to 4, so 180 accepts 176 to 184, but alpha must match
    // exactly.
    return std::abs(qRed(got) - qRed(want)) <= 4 && std::abs(qGreen(got) - qGreen(want)) <= 4 &&
           std::abs(qBlue(got) - qBlue(want)) <= 4 && qAlpha(got) == qAlpha(want);
}

QImage rendered(VideoView& view)
{
    QImage out(view.size(), QImage::Format_ARGB32);
    // Magenta is in none of the expected pictures, so a pixel the view fails to paint shows up as
    // a mismatch.
    out.fill(Qt::magenta);
    view.render(&out);
    return out;
}

class PaintCounter final : public QObject {
public:
    std::atomic<int> paints{0};
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the view still paints while it is being counted.
        return false;
    }
};

struct FitCase {
    // Becomes the test name's suffix, so it must be unique within its table and hold only letters,
    // digits or underscores.
    const char* name;
    QSize frame;
    QRect area;
    QRect expected;
};

} // namespace

class VideoViewFit : public testing::TestWithParam<FitCase> {};

TEST_P(VideoViewFit, FitsWholeFrameCentred)
{
    EXPECT_EQ(VideoView::fitted(GetParam().frame, GetParam().area), GetParam().expected);
}

// In tallInWide the height limits the size: 180 * 480 / 640 gives a width of 135, and the left bar
// is (320 - 135) / 2 = 92.5, expected as 92.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoViewFit,
    testing::Values(
        FitCase{"wideInSquare", QSize(1920, 1080), QRect(0, 0, 320, 320), QRect(0, 70, 320, 180)},
        FitCase{"tallInWide", QSize(480, 640), QRect(0, 0, 320, 180), QRect(92, 0, 135, 180)},
        FitCase{"sameAspect", QSize(1280, 720), QRect(0, 0, 640, 360), QRect(0, 0, 640, 360)},
        FitCase{"upscaled", QSize(160, 90), QRect(0, 0, 640, 480), QRect(0, 60, 640, 360)},
        FitCase{"offsetArea", QSize(100, 100), QRect(10, 20, 200, 100), QRect(60, 20, 100, 100)},
        FitCase{"noFrame", QSize(), QRect(0, 0, 640, 360), QRect()},
        FitCase{"noArea", QSize(160, 90), QRect(0, 0, 0, 0), QRect()}),
    [](const auto& row) { return row.param.name; });

struct LetterboxCase {
    const char* name;
    QSize frame;
    QSize view;
    QRect picture; // where the frame must show
};

class VideoViewLetterbox : public testing::TestWithParam<LetterboxCase> {};

TEST_P(VideoViewLetterbox, FrameOnBlackBars)
{
    const auto& row = GetParam();
    auto layer = std::make_shared<VideoLayer>();
    layer->present(solid(row.frame, Qt::red));
    VideoView view;
    view.resize(row.view);
    view.setLayer(layer);
    const QImage out = rendered(view);

    // Wrong pixels are counted so that a bad picture gives one failure instead of thousands.
    int wrong = 0;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QPoint p(x, y);
            // Allow the one-pixel seam where smooth scaling blends frame and bar.
            if (row.picture.adjusted(-1, -1, 1, 1).contains(p) &&
                !row.picture.adjusted(1, 1, -1, -1).contains(p))
                continue;
            const QRgb want = row.picture.contains(p) ? qRgb(255, 0, 0) : qRgb(0, 0, 0);
            if (!near(out.pixel(p), want))
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// In barsLeftAndRight the width is 180 * 90 / 160 = 101.25, expected as 101, which leaves 109 on
// the left.
INSTANTIATE_TEST_SUITE_P(Cases, VideoViewLetterbox,
                         testing::Values(LetterboxCase{"barsAboveAndBelow", QSize(160, 90),
                                                       QSize(320, 240), QRect(0, 30, 320, 180)},
                                         LetterboxCase{"barsLeftAndRight", QSize(90, 160),
                                                       QSize(320, 180), QRect(109, 0, 101, 180)},
                                         LetterboxCase{"exactFit", QSize(1920, 1080),
                                                       QSize(320, 180), QRect(0, 0, 320, 180)}),
                         [](const auto& row) { return row.param.name; });

TEST(VideoView, BlackWithoutLayerOrFrameAndAfterClear)
{
    VideoView view;
    view.resize(64, 48);
    const QImage black = solidImage(QSize(64, 48), Qt::black);
    EXPECT_EQ(rendered(view), black);

    auto layer = std::make_shared<VideoLayer>();
    view.setLayer(layer);
    EXPECT_EQ(rendered(view), black);

    layer->present(solid(QSize(64, 48), Qt::green));
    EXPECT_EQ(rendered(view), solidImage(QSize(64, 48), Qt::green));
    // The view keeps its layer here; only the layer's frame goes, and the next paint must be black
    // again.
    layer->clear();
    EXPECT_EQ(rendered(view), black);
}

TEST(VideoView, FramesFromAnotherThreadRepaintWithoutFlooding)
{
    auto layer = std::make_shared<VideoLayer>();
    VideoView view;
    view.resize(160, 90);
    view.setLayer(layer);
    PaintCounter counter;
    view.installEventFilter(&counter);
    view.show();
    // The first showing has been painted before the count starts.
    ASSERT_TRUE(test::waitUntil([&] { return counter.paints > 0; }));
    test::pump();
    counter.paints = 0;

    std::thread decoder([&] {
        for (int i = 0; i < 500; ++i)
            layer->present(solid(QSize(16, 9), QColor(i % 256, 0, 0)));
    });
    // Joining blocks the GUI thread, so no paint event can be handled until all 500 frames are in.
    decoder.join();
    ASSERT_TRUE(test::waitUntil([&] { return counter.paints > 0; }));
    // Everything the frames posted went before a call posted now.
    bool drained = false;
    QMetaObject::invokeMethod(&view, [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(test::waitUntil([&] { return drained; }));
    test::pump();
    // 500 frames arrived before the GUI ran: they were coalesced into very few repaints.
    EXPECT_LE(counter.paints.load(), 3);
    // Frames count as presented even when no paint ever showed them.
    EXPECT_EQ(layer->presented(), 500u);
    // The last frame has i = 499, so its red level is 499 - 256 = 243; an older frame left on
    // screen would fail here.
    EXPECT_TRUE(near(view.grab().toImage().pixel(80, 45), qRgb(499 % 256, 0, 0)));
}

TEST(VideoView, ViewsComeAndGoWhileFramesArrive)
{
    auto layer = std::make_shared<VideoLayer>();
    std::atomic<bool> stop{false};
    std::thread decoder([&] {
        for (int i = 0; !stop; ++i)
            layer->present(solid(QSize(32, 18), QColor(0, 0, i % 256)));
    });
    // Each round destroys its view while the decoder may be in the middle of present(), so the
    // layer must cope with a view leaving at any moment.
    for (int round = 0; round < 50; ++round) {
        auto view = std::make_unique<VideoView>();
        view->resize(64, 36);
        view->setLayer(layer);
        view->show();
        test::pump(2);
    }
    // Must be set before the join, since the decoder loops until it sees it.
    stop = true;
    decoder.join();
    test::pump(10);
    // A view made later still shows the newest frame at once.
    VideoView late;
    late.resize(32, 18);
    late.setLayer(layer);
    // With the decoder ended, the layer's frame can no longer change between the two sides. The
    // view has the frame's own size, so exact equality is expected.
    EXPECT_EQ(rendered(late), layer->frame().toImage());
}

// A frame is converted when it is painted, once, at the size painted; frames nobody paints cost
// no conversion at all.
TEST(VideoView, ConvertsEachFrameOnceAtThePaintedSize)
{
    auto layer = std::make_shared<VideoLayer>();
    VideoView view;
    view.resize(256, 144);
    view.setLayer(layer);
    // The counter is static and other tests add to it, so only differences from this value mean
    // anything.
    const std::uint64_t before = VideoFrame::conversions();
    for (int i = 0; i < 10; ++i)
        layer->present(solid(QSize(1280, 720), QColor(0, 0, 20 * i)));
    EXPECT_EQ(VideoFrame::conversions(), before);

    const QImage first = rendered(view);
    // The last of the ten frames has blue 20 * 9 = 180.
    EXPECT_TRUE(near(first.pixel(128, 72), qRgb(0, 0, 180)));
    rendered(view);
    rendered(view);
    // Three paints at one size cost one conversion: the later two must reuse the first one's
    // picture.
    EXPECT_EQ(VideoFrame::conversions(), before + 1);

    // The same frame at a new size needs a second conversion.
    view.resize(128, 72);
    EXPECT_TRUE(near(rendered(view).pixel(64, 36), qRgb(0, 0, 180)));
    EXPECT_EQ(VideoFrame::conversions(), before + 2);

    // A new frame at an unchanged size must also replace the kept picture, which makes three
    // conversions in all.
    layer->present(solid(QSize(1280, 720), Qt::green));
    EXPECT_TRUE(near(rendered(view).pixel(64, 36), qRgb(0, 255, 0)));
    EXPECT_EQ(VideoFrame::conversions(), before + 3);
}
