#include "style/ViewStyle.h"

#include <QAbstractButton>
#include <QPalette>
#include <QWidget>

namespace zf::style {

QFont font(const QWidget* widget, Text text)
{
    QFont f = widget->font();
    const double base = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
    switch (text) {
    case Text::caption:
        f.setPointSizeF(base * 0.85);
        break;
    case Text::caption2:
        f.setPointSizeF(base * 0.78);
        break;
    case Text::headline:
        f.setBold(true);
        break;
    case Text::title2:
        f.setPointSizeF(base * 1.3);
        f.setBold(true);
        break;
    case Text::title3:
        f.setPointSizeF(base * 1.15);
        f.setBold(true);
        break;
    case Text::largeTitle:
        f.setPointSizeF(base * 2.0);
        break;
    }
    return f;
}

void setFont(QWidget* widget, Text text)
{
    widget->setFont(font(widget, text));
}

QColor secondary(const QWidget* widget)
{
    const QPalette& palette = widget->palette();
    const QColor text = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    // Halfway between text and background reads as secondary in light and dark palettes.
    return QColor::fromRgbF((text.redF() * 0.55 + back.redF() * 0.45),
                            (text.greenF() * 0.55 + back.greenF() * 0.45),
                            (text.blueF() * 0.55 + back.blueF() * 0.45));
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void setSecondary(QWidget* widget)
{
    setTextColor(widget, secondary(widget));
}

QColor red()
{
    return QColor(0xe5, 0x3a, 0x32);
}
QColor green()
{
    return QColor(0x28, 0xa7, 0x45);
}
QColor orange()
{
    return QColor(0xf0, 0x8a, 0x00);
}
QColor gray()
{
    return QColor(0x8e, 0x8e, 0x93);
}

void setSmall(QWidget* control)
{
    setFont(control, Text::caption);
}

void setMini(QWidget* control)
{
    setFont(control, Text::caption2);
}

void setLarge(QWidget* control)
{
    control->setMinimumHeight(control->fontMetrics().height() + 16);
}

void setProminent(QAbstractButton* button, const QColor& tint)
{
    const QColor fill = tint.isValid() ? tint : button->palette().color(QPalette::Highlight);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, fill);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Button, fill.lighter(140));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 170));
    button->setPalette(palette);
}

void setCompact(QAbstractButton* button)
{
    const QFontMetrics metrics = button->fontMetrics();
    int width = metrics.horizontalAdvance(button->text()) + 18;
    if (!button->icon().isNull())
        width += button->iconSize().width() + 6;
    button->setMinimumWidth(width);
}

} // namespace zf::style
