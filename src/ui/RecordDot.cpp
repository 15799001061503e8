#include "ui/RecordDot.h"

#include "style/ViewStyle.h"

#include <QPainter>

namespace zf {

RecordDot::RecordDot(QWidget* parent) : QWidget(parent)
{
    setFixedSize(16, 16);
}

void RecordDot::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    update();
}

void RecordDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor color = m_recording ? style::red() : style::gray();
    if (!m_recording)
        color.setAlphaF(0.4f);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(rect()));
}

} // namespace zf
