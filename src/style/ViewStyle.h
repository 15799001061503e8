#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QAbstractButton;
class QWidget;

namespace zf::style {

// Text styles of the design, relative to the widget's own font.
enum class Text { caption, caption2, headline, title2, title3, largeTitle };
QFont font(const QWidget* widget, Text text);
void setFont(QWidget* widget, Text text);

// Contrast as the accessibility guidelines measure it (relative luminance of sRGB colours).
double luminance(const QColor& color);
// From 1 (the same) to 21 (black on white); translucent colours count as drawn over each other.
double contrast(const QColor& a, const QColor& b);
// `color` drawn over the opaque `background`, as one opaque colour.
QColor over(const QColor& color, const QColor& background);
constexpr double textContrast = 4.5;
// Aimed at for thin, small text (a monospaced log line): its strokes fall between pixels and are
// drawn lighter than their colour, so the colour itself stands further off.
constexpr double thinTextContrast = 7.0;
// Text of 18 points, or 14 points in bold.
constexpr double largeTextContrast = 3.0;
// A state told apart by colour alone (selected segment, recording dot).
constexpr double stateContrast = 3.0;
// `color` with its hue and saturation, made lighter or darker (whichever `background` allows to
// go further) just as far as needed to reach `ratio` against `background`.
QColor readable(const QColor& color, const QColor& background, double ratio = textContrast);

// Grey of secondary texts in a palette: between its text and background, readable on both its
// window and its list background.
QColor secondary(const QPalette& palette);
QColor secondary(const QWidget* widget);
// Text in `color`, made readable on the widget's `background` in every colour group and again
// whenever the application's palette changes (a desktop switching to dark, say).
void setTextColor(QWidget* widget, const QColor& color,
                  QPalette::ColorRole background = QPalette::Window);
// The same with a colour role of the palette (a secondary text is the palette's secondary grey).
enum class Ink { text, secondary, highlightedText, highlightedSecondary };
void setTextColor(QWidget* widget, Ink ink);
void setSecondary(QWidget* widget);
// A list whose selected rows' text reads on the selection colour, by `ratio` where the palette
// allows (else as far as black or white goes).
void setReadableSelection(QWidget* view, double ratio = textContrast);

// The fill of a card (one camera's group box): the window colour a step towards its text, as
// desktop styles fill group boxes. Texts on a card are chosen against it.
QColor cardFill(const QPalette& palette);
// A group box drawn as a card: filled with the cardFill of the palette around it, which becomes
// the window colour of its own palette, so every text inside is chosen against the colour it
// stands on; worked out again whenever the palette changes.
void setCard(QWidget* card);

// Base hues of status texts and tints, as readable on the light default palette; texts go through
// setTextColor or readable() for other backgrounds.
QColor red();
QColor green();
QColor orange();
QColor gray();

// The recording dot: red while recording, else grey at 40 % over `background`; the two differ by
// stateContrast whatever the background.
QColor recordingDot(const QColor& background);
QColor idleDot(const QColor& background);

// Control sizes: smaller text for "small" and "mini" controls, taller buttons for "large".
void setSmall(QWidget* control);
void setMini(QWidget* control);
void setLarge(QWidget* control);

// A filled area and the text on it.
struct Fill {
    QColor fill;
    QColor text;
};
// A prominent button in `tint` (the palette's accent when invalid): the tint darkened until white
// text reads on it.
Fill prominent(const QPalette& palette, const QColor& tint = {});
// The selected segment of a segmented picker: the accent, set off from the unselected segments
// (the palette's button colour) by stateContrast, with readable text.
Fill selectedSegment(const QPalette& palette);

// A prominent bordered button: filled with `tint` and white text; an invalid colour gives the
// accent colour. Disabled, it looks like any disabled button.
void setProminent(QAbstractButton* button, const QColor& tint = {});
// A checkable button that is one segment of a segmented picker: flat in the button colour, and
// filled with the accent colour while checked.
void setSegment(QAbstractButton* button);

// Buttons that may shrink to their text in narrow cards instead of the style's minimum width.
void setCompact(QAbstractButton* button);

} // namespace zf::style
