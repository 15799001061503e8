/*
 * Paints a single line of text itself, cut to the current width. m_text keeps the text as given;
 * measuring and drawing go through oneLine(). The tooltip depends on text, width and font, so a
 * change to one of them ends in updateTip().
 */
#include "ui/ElidedLabel.h"

#include <QEvent>
#include <QPainter>

namespace zf {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    // Preferred lets a layout squeeze the label below its size hint; Fixed holds the height at one
    // line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateTip();
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    updateTip();
    update();
}

QString ElidedLabel::oneLine() const
{
    // Works on a copy, one character for one, so a CR LF pair becomes two blanks.
    QString line = m_text;
    for (QChar& c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return line;
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(oneLine(), Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // Long texts ask for a sensible width only; the rest is elided.
    const int natural = metrics.horizontalAdvance(oneLine().left(200)) + 1;
    // A natural width of 120 is asked for as it is, while 900 is cut to 400.
    return {std::min(natural, 400), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int natural = metrics.horizontalAdvance(oneLine().left(8)) + 1;
    // Up to eight characters, but no wider than "Mmm…", so a very short text asks for less still.
    return {std::min(natural, metrics.horizontalAdvance(QStringLiteral("Mmm\u2026"))),
            metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QString shown = shownText();
    // Right-to-left names keep their own direction but still start at the leading edge.
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // Without AlignAbsolute, Qt mirrors AlignLeft to the right for right-to-left text.
    if (shown.isRightToLeft())
        option.setAlignment(Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);
    painter.drawText(QRectF(rect()), shown, option);
}

void ElidedLabel::resizeEvent(QResizeEvent*)
{
    updateTip();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        updateTip();
    }
    QWidget::changeEvent(event);
}

void ElidedLabel::updateTip()
{
    const bool elided = fontMetrics().horizontalAdvance(oneLine()) > width();
    // The tip keeps the original line breaks and is capped at 2000 characters; an empty string
    // removes it once the text fits.
    setToolTip(elided ? m_text.left(2000) : QString());
}

} // namespace zf
