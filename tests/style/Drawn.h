#pragma once

#include "style/ViewStyle.h"

#include <QColor>
#include <QImage>
#include <QMap>
#include <QRect>

#include <algorithm>

namespace zf::test {

// Colours as drawn, measured on a picture of a widget.

// The most frequent colour inside `area` of an image: behind a line of text or a button's label,
// its background.
inline QColor dominant(const QImage& image, QRect area)
{
    QMap<QRgb, int> counts;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// Text as drawn, as a person measures it: the pixel of `area` standing furthest from the
// background, against the background.
inline double drawnContrast(const QImage& image, QRect area, const QColor& background)
{
    double best = 1;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, style::contrast(image.pixelColor(x, y), background));
    return best;
}

} // namespace zf::test
