#include "style/ViewStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

namespace zf::style {

namespace {

// Aimed a little above each minimum, so rounding to 8-bit channels when drawn cannot drop below it.
constexpr double margin = 0.1;

constexpr QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive,
                                           QPalette::Disabled};

double channel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor mix(const QColor& a, const QColor& b, double share)
{
    const auto part = [share](double x, double y) { return x * share + y * (1 - share); };
    return QColor::fromRgbF(static_cast<float>(part(a.redF(), b.redF())),
                            static_cast<float>(part(a.greenF(), b.greenF())),
                            static_cast<float>(part(a.blueF(), b.blueF())));
}

// `color` at HSL lightness `lightness`, hue and saturation kept.
QColor atLightness(const QColor& color, double lightness)
{
    const QColor hsl = color.toHsl();
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(),
                            static_cast<float>(std::clamp(lightness, 0.0, 1.0)))
        .toRgb();
}

// The lightness between `from` and `to` closest to `from` at which `good` holds; `to` when it
// never does before.
template <typename Good> QColor search(const QColor& color, double to, Good good)
{
    if (good(color))
        return color;
    const double from = color.toHsl().lightnessF();
    double near = from;
    double far = to;
    if (!good(atLightness(color, far)))
        return atLightness(color, far);
    for (int i = 0; i < 24; ++i) {
        const double middle = (near + far) / 2;
        (good(atLightness(color, middle)) ? far : near) = middle;
    }
    return atLightness(color, far);
}

QColor textOf(const QPalette& palette, QPalette::ColorGroup group, Ink ink, double ratio)
{
    switch (ink) {
    case Ink::text:
        return palette.color(group, QPalette::WindowText);
    case Ink::secondary: {
        QPalette single = palette;
        single.setCurrentColorGroup(group);
        return secondary(single);
    }
    case Ink::highlightedText:
        return readable(palette.color(group, QPalette::HighlightedText),
                        palette.color(group, QPalette::Highlight), ratio);
    case Ink::highlightedSecondary: {
        const QColor back = palette.color(group, QPalette::Highlight);
        return readable(mix(palette.color(group, QPalette::HighlightedText), back, 0.75), back);
    }
    }
    return {};
}

// A card's own fill, in place of the window colour around it.
struct CardFill {};

// Keeps a widget's text colour readable (or a card's fill): worked out from its palette now and
// again after the application's palette changes, since a colour set on a widget no longer follows
// the palette.
class InkKeeper final : public QObject {
public:
    using Wanted = std::variant<QColor, Ink, CardFill>;
    using Roles = std::vector<QPalette::ColorRole>;

    // `roles` of the widget's palette are kept in the wanted colour.
    static void keep(QWidget* widget, Wanted wanted, QPalette::ColorRole background,
                     const Roles& roles = {QPalette::WindowText, QPalette::Text,
                                           QPalette::ButtonText},
                     double ratio = textContrast)
    {
        InkKeeper* keeper = nullptr;
        // Not a meta-object class of its own, so looked for by type among the direct children.
        for (QObject* child : widget->children()) {
            auto* found = dynamic_cast<InkKeeper*>(child);
            if (found && found->m_roles == roles) {
                keeper = found;
                break;
            }
        }
        if (!keeper)
            keeper = new InkKeeper(widget, roles);
        keeper->m_wanted = std::move(wanted);
        keeper->m_background = background;
        keeper->m_ratio = ratio;
        keeper->apply();
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // A new background reaches the widget as a palette change from its parent or the
        // application; worked out again once every widget has it.
        const QEvent::Type type = event->type();
        if (!m_applying && !m_pending &&
            (type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange ||
             type == QEvent::StyleChange || type == QEvent::ParentChange)) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                apply();
            });
        }
        return false;
    }

private:
    InkKeeper(QWidget* widget, Roles roles)
        : QObject(widget), m_widget(widget), m_roles(std::move(roles))
    {
        widget->installEventFilter(this);
    }

    void apply()
    {
        if (!m_widget)
            return;
        QPalette palette = m_widget->palette();
        // Worked out from the text colours the widget would have without ours.
        const QWidget* parent = m_widget->parentWidget();
        const QPalette inherited = parent ? parent->palette() : QApplication::palette(m_widget);
        QPalette source = palette;
        for (const QPalette::ColorGroup group : groups) {
            for (const QPalette::ColorRole role : m_roles)
                source.setColor(group, role, inherited.color(group, role));
        }
        for (const QPalette::ColorGroup group : groups) {
            QColor color;
            if (const auto* fixed = std::get_if<QColor>(&m_wanted)) {
                color = readable(*fixed, source.color(group, m_background), m_ratio);
            } else if (const auto* ink = std::get_if<Ink>(&m_wanted)) {
                color = textOf(source, group, *ink, m_ratio);
            } else {
                QPalette single = source;
                single.setCurrentColorGroup(group);
                color = cardFill(single);
            }
            for (const QPalette::ColorRole role : m_roles)
                palette.setColor(group, role, color);
        }
        if (palette != m_widget->palette()) {
            m_applying = true;
            m_widget->setPalette(palette);
            m_applying = false;
        }
    }

    QPointer<QWidget> m_widget;
    Roles m_roles;
    Wanted m_wanted;
    QPalette::ColorRole m_background = QPalette::Window;
    double m_ratio = textContrast;
    bool m_applying = false;
    bool m_pending = false;
};

// Paints prominent buttons, segments and cards filled with colours checked against the palette:
// styles draw a checked or coloured button with gradients and shades of their own, too faint in
// some palettes and too light for white text in others, and fill group boxes with shades that
// texts were not chosen against.
class FilledStyle final : public QProxyStyle {
public:
    static FilledStyle* shared()
    {
        static QPointer<FilledStyle> style;
        if (!style) {
            // Over the application's own style, whichever was chosen at start.
            style = new FilledStyle(QStyleFactory::create(QApplication::style()->name()));
            style->setParent(qApp);
        }
        return style;
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto fill = filled(option, widget);
        if (!fill || (element != CE_PushButtonBevel && element != CE_PushButtonLabel)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        if (element == CE_PushButtonBevel) {
            drawBevel(*fill, option, painter);
            return;
        }
        QStyleOptionButton label = *qstyleoption_cast<const QStyleOptionButton*>(option);
        for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText,
                                               QPalette::Text, QPalette::HighlightedText})
            label.palette.setColor(role, fill->text);
        QProxyStyle::drawControl(element, &label, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // The bevel draws its own focus ring.
        if (element == PE_FrameFocusRect && filled(option, widget))
            return;
        if (element == PE_FrameGroupBox && widget && widget->property("zfCard").toBool()) {
            drawCard(option, painter);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

private:
    explicit FilledStyle(QStyle* base) : QProxyStyle(base) {}

    static std::optional<Fill> filled(const QStyleOption* option, const QWidget* widget)
    {
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        if (!button || !(option->state & State_Enabled))
            return std::nullopt;
        if (button->property("zfSegment").toBool()) {
            if (option->state & State_On)
                return selectedSegment(option->palette);
            // The others flat in the button colour, so the selected one is set off from exactly
            // that.
            const QColor back = option->palette.color(QPalette::Button);
            return Fill{back, readable(option->palette.color(QPalette::ButtonText), back)};
        }
        const QVariant tint = button->property("zfTint");
        if (!tint.isValid())
            return std::nullopt;
        return prominent(option->palette, tint.value<QColor>());
    }

    // In the card's window colour, which setCard made its fill.
    static void drawCard(const QStyleOption* option, QPainter* painter)
    {
        const QColor fill = option->palette.color(QPalette::Window);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter->fillPath(shape, fill);
        painter->setPen(QPen(mix(option->palette.color(QPalette::WindowText), fill, 0.15), 1));
        painter->drawPath(shape);
        painter->restore();
    }

    static void drawBevel(const Fill& fill, const QStyleOption* option, QPainter* painter)
    {
        QColor back = fill.fill;
        // Pressed: a step further from the text, so the text only gains.
        if (option->state & State_Sunken)
            back = luminance(fill.text) > luminance(back) ? back.darker(115) : back.lighter(115);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(option->rect).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        shape.addRoundedRect(area, 4, 4);
        painter->fillPath(shape, back);
        // An edge that shows on light and dark fills alike.
        painter->setPen(QPen(mix(fill.text, back, 0.3), 1));
        painter->drawPath(shape);
        if (option->state & State_HasFocus) {
            QPainterPath ring;
            ring.addRoundedRect(area.adjusted(2.5, 2.5, -2.5, -2.5), 2.5, 2.5);
            painter->setPen(QPen(fill.text, 1.5));
            painter->drawPath(ring);
        }
        painter->restore();
    }
};

void useFilledStyle(QWidget* widget)
{
    if (widget->style() != FilledStyle::shared())
        widget->setStyle(FilledStyle::shared());
    widget->update();
}

} // namespace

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

double luminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

QColor over(const QColor& color, const QColor& background)
{
    return mix(color, background, color.alphaF());
}

double contrast(const QColor& a, const QColor& b)
{
    // A translucent colour is seen over the other one.
    const QColor back = b.alpha() == 255 ? b : over(b, Qt::white);
    const double x = luminance(over(a, back));
    const double y = luminance(back);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor readable(const QColor& color, const QColor& background, double ratio)
{
    const QColor opaque = over(color, background);
    if (contrast(opaque, background) >= ratio)
        return color;
    // Towards black or white, whichever can stand further from the background.
    const double to = contrast(Qt::black, background) >= contrast(Qt::white, background) ? 0 : 1;
    return search(opaque, to,
                  [&](const QColor& c) { return contrast(c, background) >= ratio + margin; });
}

QColor secondary(const QPalette& palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    // Between text and background reads as secondary in light and dark palettes; then readable
    // on the window and on lists.
    const QColor between = mix(text, back, 0.55);
    return readable(readable(between, back), palette.color(QPalette::Base));
}

QColor secondary(const QWidget* widget)
{
    return secondary(widget->palette());
}

void setTextColor(QWidget* widget, const QColor& color, QPalette::ColorRole background)
{
    InkKeeper::keep(widget, color, background);
}

void setTextColor(QWidget* widget, Ink ink)
{
    InkKeeper::keep(widget, ink, QPalette::Window);
}

void setReadableSelection(QWidget* view, double ratio)
{
    InkKeeper::keep(view, Ink::highlightedText, QPalette::Highlight, {QPalette::HighlightedText},
                    ratio);
}

QColor cardFill(const QPalette& palette)
{
    // Darker in light palettes, lighter in dark ones; in whole 8-bit channels, as it is drawn,
    // so texts are checked against exactly the colour on screen.
    return QColor::fromRgb(
        mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.04).rgb());
}

void setCard(QWidget* card)
{
    card->setProperty("zfCard", true);
    InkKeeper::keep(card, CardFill{}, QPalette::Window, {QPalette::Window});
    useFilledStyle(card);
}

void setSecondary(QWidget* widget)
{
    setTextColor(widget, Ink::secondary);
}

QColor red()
{
    return QColor(0xc6, 0x28, 0x28);
}
QColor green()
{
    return QColor(0x17, 0x77, 0x2f);
}
QColor orange()
{
    return QColor(0xa8, 0x54, 0x00);
}
QColor gray()
{
    return QColor(0x8e, 0x8e, 0x93);
}

QColor idleDot(const QColor& background)
{
    QColor faint = gray();
    faint.setAlphaF(0.4f);
    return over(faint, background);
}

QColor recordingDot(const QColor& background)
{
    // Fully saturated, so where it has to be lighter (dark backgrounds) it stays a red.
    const QColor base = red().toHsl();
    const QColor vivid = QColor::fromHslF(base.hslHueF(), 1.0f, base.lightnessF()).toRgb();
    return readable(vivid, idleDot(background), stateContrast);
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

Fill prominent(const QPalette& palette, const QColor& tint)
{
    const QColor base = tint.isValid() ? tint : palette.color(QPalette::Highlight);
    const QColor white(Qt::white);
    return {search(base, 0,
                   [&](const QColor& c) { return contrast(white, c) >= textContrast + margin; }),
            white};
}

Fill selectedSegment(const QPalette& palette)
{
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor text = palette.color(QPalette::HighlightedText);
    const QColor others = palette.color(QPalette::Button);
    // The palette's own pairing where the accent can be moved to carry its text and still stand
    // apart from the other segments.
    const double away = luminance(text) > luminance(accent) ? 0 : 1;
    const auto good = [&](const QColor& c) {
        return contrast(text, c) >= textContrast + margin &&
               contrast(c, others) >= stateContrast + margin;
    };
    const QColor moved = search(accent, away, good);
    if (good(moved))
        return {moved, text};
    // Otherwise the accent apart from the others, and its text made readable on it (a light
    // accent in a dark palette takes dark text).
    const QColor fill = readable(accent, others, stateContrast + margin);
    return {fill, readable(text, fill)};
}

void setProminent(QAbstractButton* button, const QColor& tint)
{
    button->setProperty("zfTint", tint.isValid() ? QVariant(tint) : QVariant(QColor()));
    useFilledStyle(button);
}

void setSegment(QAbstractButton* button)
{
    button->setProperty("zfSegment", true);
    useFilledStyle(button);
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
