/*
 * Draws a PartPreview into an image and samples its pixels, and checks the size rules behind the
 * drawing through static functions that need no widget. A part is described in the board's screen
 * pixels and scaled by a factor, mostly 2 here, so coordinates in the image are twice those of the
 * part. Colours are compared with a tolerance, since smoothed edges and rounding shift them a
 * little.
 */
#include "editor/PartPreview.h"

#include "style/ViewStyle.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace zf;
using Kind = LayoutPart::Kind;

namespace {

// The preview placed as the canvas places it, drawn into an image.
QImage draw(PartPreview& preview, const LayoutPart& part, const QString& name, double scale,
            bool selected = false)
{
    // sizeHint follows from the part and the scale, so setPart has to come before resize. Leaving
    // the window background out of the render flags keeps the black fill wherever the preview
    // paints nothing, which the empty text part relies on.
    preview.setPart(part, name, scale);
    preview.setSelected(selected);
    preview.resize(preview.sizeHint());
    QImage image(preview.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    preview.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool near(QColor a, QColor b)
{
    // Each channel may differ by at most 11. A grey of 0.12, for example, is about 31 of 255, so
    // values from 20 to 42 pass.
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

// The row is counted in image pixels, after scaling. Blended pixels at an edge can fall outside
// the tolerance, so a count may come out slightly below the drawn width.
int countInRow(const QImage& image, int y, const QColor& color)
{
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
        count += near(image.pixelColor(x, y), color) ? 1 : 0;
    return count;
}

TEST(PartPreview, TextSizesStepWithTheHeight)
{
    // The steps fit a division by 9 held between 1 and 4: 17 / 9 gives 1, 18 / 9 gives 2, 35 / 9
    // gives 3, and 400 stops at 4. The pairs sit on both sides of each step.
    const std::pair<qint64, int> rows[] = {{0, 1},  {8, 1},  {9, 1},  {17, 1}, {18, 2},
                                           {26, 2}, {27, 3}, {35, 3}, {36, 4}, {400, 4}};
    for (const auto& [pixels, k] : rows)
        EXPECT_EQ(PartPreview::textMultiplier(pixels), k) << pixels;
    // The size is the multiplier times 8, times the scale, times 0.9. A height of 16 gives 1 * 8 *
    // 2 * 0.9 = 14.4, and 28 gives 3 * 8 * 2 * 0.9 = 43.2.
    EXPECT_DOUBLE_EQ(PartPreview::fontSize(16, 2), 14.4);
    EXPECT_DOUBLE_EQ(PartPreview::fontSize(24 + 4, 2), 43.2);
    EXPECT_DOUBLE_EQ(PartPreview::fontSize(40, 1.6), 4 * 8 * 1.6 * 0.9);
}

TEST(PartPreview, ShownTexts)
{
    struct Row {
        Kind kind;
        const char* text;
        const char* name;
        const char* shown;
    };
    // An empty header falls back to a fixed title and a name part without a camera name to CAM,
    // while an empty text part stays empty. A name part ignores its own text, and a status part
    // shows none.
    const Row rows[] = {
        {Kind::header, "", "", "GoPro Status"},
        {Kind::header, "Hi", "", "Hi"},
        {Kind::name, "", "", "CAM"},
        {Kind::name, "x", "?", "?"},
        {Kind::name, "", "Left", "Left"},
        {Kind::text, "", "", ""},
        {Kind::text, "Label", "", "Label"},
        {Kind::status, "x", "A", ""},
    };
    PartPreview preview;
    for (const Row& r : rows) {
        preview.setPart(
            LayoutPart::make(r.kind, std::nullopt, 0, 0, 50, 16, QString::fromUtf8(r.text)),
            QString::fromUtf8(r.name), 2);
        EXPECT_EQ(preview.shownText(), QString::fromUtf8(r.shown));
    }
}

TEST(PartPreview, PictureCaptionNeedsMoreThanFortyPixels)
{
    PartPreview preview;
    // These heights are the part's own, before scaling; at scale 2 the preview itself is 80 and 82
    // pixels high.
    for (const auto& [h, shown] : {std::pair{40, false}, std::pair{41, true}}) {
        preview.setPart(LayoutPart::make(Kind::picture, "A", 0, 0, 100, h), "A", 2);
        EXPECT_EQ(preview.showsCaption(), shown) << h;
    }
}

TEST(PartPreview, SignalBars)
{
    // The figures relate as 32 - 2 * 2 = 28 for the height, 28 / 4 = 7 for a bar and 7 / 2 = 3.5
    // for the gap. At a width of 60 the same height leaves no room for the strength figure.
    const PartPreview::Signal wide = PartPreview::signal(88, 32, 2);
    EXPECT_DOUBLE_EQ(wide.barHeight, 28);
    EXPECT_DOUBLE_EQ(wide.barWidth, 7);
    EXPECT_DOUBLE_EQ(wide.gap, 3.5);
    EXPECT_TRUE(wide.showsStrength);
    EXPECT_DOUBLE_EQ(wide.strengthFontSize, 24);
    EXPECT_FALSE(PartPreview::signal(60, 32, 2).showsStrength);
    // Tiny parts still get visible bars.
    const PartPreview::Signal tiny = PartPreview::signal(6.4, 6.4, 1.6);
    // By the relation of the wide case the height would be 6.4 - 2 * 1.6 = 3.2, so 4 is a lower
    // bound. The bar and the gap stop at 2 and 1 times the scale.
    EXPECT_DOUBLE_EQ(tiny.barHeight, 4);
    EXPECT_DOUBLE_EQ(tiny.barWidth, 3.2);
    EXPECT_DOUBLE_EQ(tiny.gap, 1.6);
}

TEST(PartPreview, DrawsEachKindInItsColours)
{
    PartPreview preview;
    const QImage header = draw(preview, LayoutPart::make(Kind::header, {}, 0, 0, 320, 24), "", 2);
    EXPECT_EQ(header.size(), QSize(640, 48));
    EXPECT_TRUE(near(header.pixelColor(2, 2), QColor::fromRgbF(0, 0, 0.5)));
    EXPECT_GT(countInRow(header, 24, PartPreview::screenGreen()),
              10);                                         // the status light at the right
    EXPECT_GT(countInRow(header, 24, Qt::white), 0);       // the text

    // A 16 x 10 dot draws a circle 10 pixels across.
    const QImage dot = draw(preview, LayoutPart::make(Kind::dot, "A", 0, 0, 16, 10), "", 2);
    // At scale 2 the circle is 20 pixels across and row 10 runs through its middle; the tolerance
    // of 2 covers smoothed edges. Centred in 32 pixels it spans about 6 to 26, so x = 2 lies
    // outside.
    EXPECT_NEAR(countInRow(dot, 10, PartPreview::screenRed()), 20, 2);
    EXPECT_FALSE(near(dot.pixelColor(2, 10), PartPreview::screenRed()));

    const QImage picture =
        draw(preview, LayoutPart::make(Kind::picture, "A", 0, 0, 144, 81), "", 2);
    EXPECT_TRUE(near(picture.pixelColor(4, 4), QColor::fromRgbF(0.12, 0.12, 0.12)));

    const QImage status = draw(preview, LayoutPart::make(Kind::status, "A", 0, 0, 130, 64), "", 2);
    // The whole image is counted, so the test does not depend on which rows the green marks fall
    // in.
    int green = 0;
    for (int y = 0; y < status.height(); ++y)
        green += countInRow(status, y, PartPreview::screenGreen());
    EXPECT_GT(green, 50);

    // An empty text part draws nothing but the faint outline.
    const QImage text = draw(preview, LayoutPart::make(Kind::text, {}, 0, 0, 100, 16), "", 2);
    // The two rows at the top and at the bottom are skipped for the outline, and one pixel at
    // either side belongs to it: 200 - 2 = 198 black pixels remain in a row.
    for (int y = 2; y < text.height() - 2; ++y)
        EXPECT_EQ(countInRow(text, y, Qt::black), text.width() - 2) << y;
}

TEST(PartPreview, OnlyTheSelectedPartShowsTheHandle)
{
    PartPreview preview;
    const LayoutPart frame = LayoutPart::make(Kind::frame, "A", 0, 0, 50, 40);
    const QColor accent = preview.palette().color(QPalette::Highlight);
    const QImage plain = draw(preview, frame, "", 2);
    EXPECT_TRUE(preview.handleRect().isEmpty());
    EXPECT_FALSE(near(plain.pixelColor(94, 74), accent));

    const QImage selected = draw(preview, frame, "", 2, true);
    // The handle fills the bottom right corner of the 100 x 80 preview: 100 - 12 = 88 and 80 - 12
    // = 68. The sample at 94, 74 is its middle, and 80, 60 lies just outside it.
    EXPECT_EQ(preview.handleRect(), QRect(88, 68, 12, 12));
    EXPECT_TRUE(near(selected.pixelColor(94, 74), accent));
    EXPECT_TRUE(near(selected.pixelColor(50, 0), accent)); // the outline
    EXPECT_FALSE(near(selected.pixelColor(80, 60), accent));
}

} // namespace
