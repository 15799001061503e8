/*
 * Draws a three-quarter arc that turns once every 900 ms while busy. The animation holds the
 * angle: each new value asks for a repaint, and paintEvent() reads it back.
 */
#include "ui/BusyMark.h"

#include "style/ViewStyle.h"

#include <QPainter>
#include <QVariantAnimation>

namespace zf {

namespace {

constexpr int side = 16;

} // namespace

BusyMark::BusyMark(QWidget* parent) : QWidget(parent), m_turn(new QVariantAnimation(this))
{
    setFixedSize(side, side);
    m_turn->setStartValue(0);
    m_turn->setEndValue(360);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize BusyMark::sizeHint() const
{
    return {side, side};
}

void BusyMark::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    setToolTip(busy ? tr("Waiting for the camera\u2026") : QString());
    setAccessibleName(toolTip());
    if (busy)
        m_turn->start();
    else
        m_turn->stop();
    // A stopped animation reports no more values, so this repaint is what clears the arc.
    update();
}

void BusyMark::paintEvent(QPaintEvent*)
{
    if (!m_busy)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(style::secondary(this), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Half the pen width reaches 1 beyond the ring, so the inset of 2.5 keeps the stroke inside
    // the widget.
    const QRectF ring = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    // Angles in sixteenths of a degree, turning clockwise.
    const int start = -m_turn->currentValue().toInt() * 16;
    painter.drawArc(ring, start, 270 * 16);
}

} // namespace zf
