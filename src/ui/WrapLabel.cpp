/*
 * Measures and paints wrapped text through one routine. layoutText() breaks the text into lines at
 * a given width; heightForWidth() uses it to report the height, and paintEvent() repeats it at the
 * actual width, so the space asked for and the text drawn agree. A new text or font calls
 * updateGeometry() so that the parent layout asks again.
 */
#include "ui/WrapLabel.h"

#include "style/ViewStyle.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace zf {

namespace {

// Widest size hint, in pixels; the layout may still give more.
constexpr int preferredWidth = 240;

} // namespace

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrapLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

int WrapLabel::layoutText(QTextLayout& layout, int width) const
{
    QString text = m_text;
    // QTextLayout breaks a line at the Unicode line separator, not at a plain newline.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Rounded up so that the last line is not cut: 40.2 becomes 41.
    return static_cast<int>(std::ceil(y));
}

int WrapLabel::heightForWidth(int width) const
{
    if (m_text.isEmpty())
        return 0;
    QTextLayout layout;
    return layoutText(layout, width);
}

QSize WrapLabel::sizeHint() const
{
    // Measuring 300 characters bounds the work for a long text, and the result is capped below
    // anyway. The extra pixel keeps a one-line text from wrapping through rounding.
    const int natural = fontMetrics().horizontalAdvance(m_text.left(300)) + 1;
    const int width = std::min(natural, preferredWidth);
    return {width, heightForWidth(width)};
}

QSize WrapLabel::minimumSizeHint() const
{
    if (m_text.isEmpty())
        return {0, 0};
    // The width of four characters, at most 40 pixels, is enough, since longer words break
    // anywhere.
    return {std::min(fontMetrics().horizontalAdvance(m_text.left(4)) + 1, 40),
            fontMetrics().height()};
}

void WrapLabel::paintEvent(QPaintEvent*)
{
    if (m_text.isEmpty())
        return;
    QTextLayout layout;
    layoutText(layout, width());
    QPainter painter(this);
    // Choosing the colour group by hand keeps the active colour when the window loses focus.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    layout.draw(&painter, QPointF(0, 0));
}

void WrapLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

WrapLabel* captionLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new WrapLabel(text, parent);
    label->setObjectName(name);
    style::setFont(label, style::Text::caption);
    style::setSecondary(label);
    return label;
}

} // namespace zf
