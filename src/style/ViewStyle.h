#pragma once

#include <QColor>
#include <QFont>

class QAbstractButton;
class QWidget;

namespace zf::style {

// Text styles of the design, relative to the widget's own font.
enum class Text { caption, caption2, headline, title2, title3, largeTitle };
QFont font(const QWidget* widget, Text text);
void setFont(QWidget* widget, Text text);

// Grey of secondary texts in the widget's palette.
QColor secondary(const QWidget* widget);
void setTextColor(QWidget* widget, const QColor& color);
void setSecondary(QWidget* widget);

// Fixed colours of status texts and tints.
QColor red();
QColor green();
QColor orange();
QColor gray();

// Control sizes: smaller text for "small" and "mini" controls, taller buttons for "large".
void setSmall(QWidget* control);
void setMini(QWidget* control);
void setLarge(QWidget* control);

// A prominent bordered button: filled with `tint` and white text; an invalid colour gives the
// accent colour.
void setProminent(QAbstractButton* button, const QColor& tint = {});

// Buttons that may shrink to their text in narrow cards instead of the style's minimum width.
void setCompact(QAbstractButton* button);

} // namespace zf::style
