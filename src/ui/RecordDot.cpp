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
    // Red against grey is the only sign of recording, so the two keep apart on any background.
    const QColor background = palette().color(QPalette::Window);
    painter.setBrush(m_recording ? style::recordingDot(background) : style::idleDot(background));
    painter.drawEllipse(QRectF(rect()));
}

} // namespace zf
