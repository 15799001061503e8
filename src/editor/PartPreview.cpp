/*
 * Paints a still sample of one layout part, with the part's size in screen pixels and a scale that
 * turns those into points. The setters only store state and ask for a repaint; paintEvent then
 * switches on the part's kind and takes text, font sizes and bar sizes from the small helpers. It
 * paints into the rectangle the widget really has, while fonts and margins follow the stored
 * scale. The selection marks come last, so they lie over the part's own drawing.
 */
#include "editor/PartPreview.h"

#include "style/Symbols.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zf {

namespace {

using Kind = LayoutPart::Kind;

QFont monospaced(double size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Qt does not accept a pixel size of zero or less, so tiny scales stop at 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    return font;
}

// One line at the left edge, vertically centred; whatever does not fit is cut off.
void drawLine(QPainter& painter, const QRectF& area, const QString& text, const QColor& color,
              double size)
{
    painter.save();
    painter.setFont(monospaced(size));
    painter.setPen(color);
    // Intersecting keeps the clip the caller has already set; replacing it would let text out of
    // the widget.
    painter.setClipRect(area, Qt::IntersectClip);
    // The box is far wider than any line, so the clip alone decides where the text ends.
    const QRectF line(area.left(), area.top(), 1e6, area.height());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace

PartPreview::PartPreview(QWidget* parent) : QWidget(parent)
{
    // Name, text, dot, status and signal parts fill no background; what lies under the widget
    // shows through there.
    setAttribute(Qt::WA_TranslucentBackground);
}

void PartPreview::setPart(const LayoutPart& part, const QString& name, double scale)
{
    m_part = part;
    m_name = name;
    m_scale = scale;
    // sizeHint depends on the part and the scale, so a layout has to ask for it again.
    updateGeometry();
    update();
}

void PartPreview::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QRect PartPreview::handleRect() const
{
    if (!m_selected)
        return {};
    // Bottom right corner: a 100 by 40 widget has its handle at 88, 28. In a widget smaller than
    // the handle the origin turns negative and the handle covers it all.
    return QRect(width() - handleSize, height() - handleSize, handleSize, handleSize);
}

// Whole steps of 9 pixels, from 1 to 4: 8 gives 1, 20 gives 2, 35 gives 3, and 36 or more gives 4.
int PartPreview::textMultiplier(qint64 pixels)
{
    if (pixels < 9)
        return 1;
    if (pixels < 36)
        return static_cast<int>(pixels / 9);
    return 4;
}

double PartPreview::fontSize(qint64 pixels, double scale)
{
    // A part 20 pixels high at scale 2 gets 2 * 8 * 2 * 0.9 = 28.8, which monospaced() rounds to
    // 29.
    return textMultiplier(pixels) * 8 * scale * 0.9;
}

// Header and name parts fall back to a sample when they have no text; an empty text part stays
// empty.
QString PartPreview::shownText() const
{
    switch (m_part.kind) {
    case Kind::header:
        return m_part.text.isEmpty() ? QStringLiteral("GoPro Status") : m_part.text;
    case Kind::name:
        return m_name.isEmpty() ? QStringLiteral("CAM") : m_name;
    case Kind::text:
        return m_part.text;
    default:
        return {};
    }
}

bool PartPreview::showsCaption() const
{
    // The height is in screen pixels, before scaling, so zooming never makes the caption come or
    // go.
    return m_part.kind == Kind::picture && m_part.h > 40;
}

PartPreview::Signal PartPreview::signal(double width, double height, double scale)
{
    Signal bars;
    bars.barHeight = std::max(height - 2 * scale, 4.0);
    bars.barWidth = std::max(2 * scale, bars.barHeight / 4);
    bars.gap = std::max(bars.barWidth / 2, 1.0);
    // Four bars and four gaps of half a bar take six bar widths. For 100 by 32 at scale 2 the bars
    // are 7 wide, which leaves 58 of the 44 needed; at a width of 60 only 18 are left and the
    // number is dropped.
    bars.showsStrength = width - 6 * bars.barWidth >= 22 * scale;
    bars.strengthFontSize = std::min(12 * scale, bars.barHeight);
    return bars;
}

QSize PartPreview::sizeHint() const
{
    return QSize(static_cast<int>(std::lround(static_cast<double>(m_part.w) * m_scale)),
                 static_cast<int>(std::lround(static_cast<double>(m_part.h) * m_scale)));
}

void PartPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    const double s = m_scale;
    const double w = area.width();
    const double h = area.height();
    painter.setClipRect(area);

    switch (m_part.kind) {
    case Kind::header: {
        painter.fillRect(area, QColor::fromRgbF(0, 0, 0.5));
        const double d = std::max(h / 2.5, 6.0);
        const double margin = 6 * s;
        painter.setPen(Qt::NoPen);
        painter.setBrush(screenGreen());
        painter.drawEllipse(QRectF(w - margin - d, (h - d) / 2, d, d));
        // The text stops before the dot and its margins; the lower bound keeps a narrow header
        // from giving a negative width. The 4 added pixels can raise the text step: a header 14
        // high counts as 18 and gets step 2.
        drawLine(painter, QRectF(margin, 0, std::max(0.0, w - 2 * margin - d), h), shownText(),
                 Qt::white, fontSize(m_part.h + 4, s));
        break;
    }
    case Kind::frame: {
        painter.fillRect(area, Qt::black);
        painter.setPen(QPen(screenGray(), s));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so half its width goes inwards to keep the whole line
        // visible.
        const double inset = s / 2;
        painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), 8 * s, 8 * s);
        break;
    }
    case Kind::name:
    case Kind::text:
        drawLine(painter, area, shownText(), Qt::white, fontSize(m_part.h, s));
        break;
    case Kind::picture: {
        painter.fillRect(area, QColor::fromRgbF(0.12, 0.12, 0.12));
        const double icon = 0.25 * std::min(w, h);
        const QFont caption = monospaced(6 * s);
        const double captionHeight = showsCaption() ? QFontMetricsF(caption).height() : 0;
        // Icon, space and caption are centred as one block; without a caption, the icon alone is.
        const double column = icon + (showsCaption() ? 2 * s + captionHeight : 0);
        const double top = (h - column) / 2;
        // Rounding could bring a tiny icon down to 0, which would leave nothing to paint.
        const int side = std::max(1, static_cast<int>(std::lround(icon)));
        Symbols::bundled(QStringLiteral("video.fill"), screenGray())
            .paint(&painter, QRect(static_cast<int>(std::lround((w - icon) / 2)),
                                   static_cast<int>(std::lround(top)), side, side));
        if (showsCaption()) {
            painter.setFont(caption);
            painter.setPen(screenGray());
            painter.drawText(QRectF(0, top + icon + 2 * s, w, captionHeight),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                             QStringLiteral("LIVE PICTURE"));
        }
        break;
    }
    case Kind::dot: {
        const double d = std::min(w, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(screenRed());
        painter.drawEllipse(QRectF((w - d) / 2, (h - d) / 2, d, d));
        break;
    }
    case Kind::status: {
        const QFont font = monospaced(8 * s * 0.9);
        painter.setFont(font);
        painter.setPen(screenGreen());
        const double lineHeight = QFontMetricsF(font).height();
        double y = 2 * s;
        for (const QString& line : {QStringLiteral("Wi-Fi   OK"), QStringLiteral("Camera  OK"),
                                    QStringLiteral("Mode    VIDEO")}) {
            painter.drawText(QRectF(2 * s, y, 1e6, lineHeight),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
            y += lineHeight + 7 * s;
        }
        break;
    }
    case Kind::signal: {
        const Signal bars = signal(w, h, s);
        // Centres the tallest bar and gives all four a common foot: height 32 with a bar of 28
        // puts it at 30.
        const double bottom = (h + bars.barHeight) / 2;
        painter.setPen(Qt::NoPen);
        double x = 0;
        for (int i = 0; i < 4; ++i) {
            QColor color = screenGreen();
            // The sample shows three of four bars lit; the last is faded.
            if (i == 3) {
                color = screenGray();
                color.setAlphaF(0.5f);
            }
            // Each bar is a quarter taller than the one before: 7, 14, 21 and 28 for a tallest bar
            // of 28.
            const double barHeight = bars.barHeight * (i + 1) / 4;
            painter.fillRect(QRectF(x, bottom - barHeight, bars.barWidth, barHeight), color);
            x += bars.barWidth + bars.gap;
        }
        if (bars.showsStrength) {
            const QFont font = monospaced(bars.strengthFontSize);
            painter.setFont(font);
            painter.setPen(screenGray());
            const QFontMetricsF metrics(font);
            // Drawing at a point places the baseline there, so the descent is taken off to rest
            // the font's lower edge on the foot of the bars.
            painter.drawText(QPointF(x, bottom - metrics.descent()), QStringLiteral("-62"));
        }
        break;
    }
    }

    // The canvas's marks: handle first, outline over it.
    const QColor accent = palette().color(QPalette::Highlight);
    if (m_selected) {
        painter.fillRect(handleRect(), accent);
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area.adjusted(1, 1, -1, -1));
    } else {
        QColor faint = Qt::white;
        faint.setAlphaF(0.15f);
        painter.setPen(QPen(faint, 1));
        painter.setBrush(Qt::NoBrush);
        // Half a unit inwards keeps the one-wide line inside the widget.
        painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

} // namespace zf
