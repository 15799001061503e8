#include "ui/VideoView.h"

#include <QPainter>

namespace zf {

VideoView::VideoView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoView::~VideoView()
{
    // After this no presenting thread can reach the view any more.
    if (m_layer)
        m_layer->unsubscribe(m_token);
}

void VideoView::setLayer(std::shared_ptr<VideoLayer> layer)
{
    if (m_layer)
        m_layer->unsubscribe(m_token);
    m_layer = std::move(layer);
    m_token = 0;
    if (m_layer)
        m_token = m_layer->subscribe([this] { changed(); });
    update();
}

void VideoView::changed()
{
    // Runs on the presenting thread: only post, and at most one repaint at a time.
    if (m_updatePending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_updatePending = false;
            update();
        },
        Qt::QueuedConnection);
}

QRect VideoView::fitted(QSize frameSize, QRect area)
{
    if (frameSize.isEmpty() || area.isEmpty())
        return {};
    const QSize size = frameSize.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
}

void VideoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_layer)
        return;
    const QImage frame = m_layer->frame();
    const QRect target = fitted(frame.size(), rect());
    if (target.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
}

} // namespace zf
