/*
 * Renders bundled icons to images and checks their pixels: the size and sharpness at several
 * densities, the colour asked for, and the colours taken from the application palette. The last
 * test changes that shared palette and puts it back.
 */
#include "style/Symbols.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

using namespace zf;

TEST(Symbols, BundledDrawingsAreSharpAtEveryPixelDensity)
{
    const QIcon icon = Symbols::bundled(QStringLiteral("gearshape"), Qt::black);
    ASSERT_FALSE(icon.isNull());
    for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(ratio);
        const QPixmap pixmap = icon.pixmap(QSize(16, 16), ratio);
        // At ratio 1.5, for example, the 16 by 16 icon has to come back as 24 by 24 pixels.
        EXPECT_EQ(pixmap.size(), (QSizeF(16, 16) * ratio).toSize());
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);

        // Painted onto a high-density surface, it is the drawing at that density, not a smaller
        // picture blown up.
        QImage painted((QSizeF(16, 16) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        // With the ratio set before painting, the 16 by 16 rectangle below covers the whole image.
        painted.setDevicePixelRatio(ratio);
        painted.fill(Qt::transparent);
        {
            // The painter's scope ends before the image is compared, so painting has finished by
            // then.
            QPainter painter(&painted);
            icon.paint(&painter, QRect(0, 0, 16, 16));
        }
        // The reference asks for the full pixel count at ratio 1. It is converted because images
        // of different formats do not compare equal.
        QImage sharp = icon.pixmap(painted.size(), 1.0)
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        sharp.setDevicePixelRatio(ratio);
        EXPECT_EQ(painted, sharp);
    }
}

TEST(Symbols, DrawingsTakeTheirColourAndDisabledOnesThePalettes)
{
    const QIcon red = Symbols::bundled(QStringLiteral("trash"), QColor(0xc6, 0x28, 0x28));
    const QImage drawn = red.pixmap(QSize(32, 32), 1.0).toImage();
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            // Only opaque pixels are compared, since the smoothed edges are partly transparent.
            if (pixel.alpha() == 255) {
                ++inked;
                EXPECT_EQ(pixel.rgb(), QColor(0xc6, 0x28, 0x28).rgb());
            }
        }
    // Without this, a blank drawing would pass, as the loop would have compared nothing.
    EXPECT_GT(inked, 20);

    const QColor disabled = QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText);
    const QImage grey = red.pixmap(QSize(32, 32), 1.0, QIcon::Disabled).toImage();
    // One opaque pixel in the disabled text colour is enough, and both loops stop there.
    bool found = false;
    for (int y = 0; y < grey.height() && !found; ++y)
        for (int x = 0; x < grey.width() && !found; ++x)
            found = grey.pixelColor(x, y).alpha() == 255 &&
                    grey.pixelColor(x, y).rgb() == disabled.rgb();
    EXPECT_TRUE(found);
}

TEST(Symbols, UncolouredDrawingsFollowTheApplicationPalette)
{
    const QIcon icon = Symbols::bundled(QStringLiteral("chevron.up"), QColor());
    // Gives the first opaque pixel, row by row. The fallback 0 has no alpha while rgb() sets it to
    // 255, so a blank drawing fails both checks.
    const auto ink = [&] {
        const QImage drawn = icon.pixmap(QSize(32, 32), 1.0).toImage();
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixelColor(x, y).alpha() == 255)
                    return drawn.pixelColor(x, y).rgb();
        return QRgb{0};
    };
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::ButtonText, QColor(0xef, 0xf0, 0xf1));
    QApplication::setPalette(dark);
    EXPECT_EQ(ink(), QColor(0xef, 0xf0, 0xf1).rgb());
    // The same icon is drawn again after the switch back, so a picture kept from the dark palette
    // would fail.
    QApplication::setPalette(before);
    EXPECT_EQ(ink(), before.color(QPalette::ButtonText).rgb());
}
