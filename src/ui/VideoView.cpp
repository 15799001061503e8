/*
 * Paints the current frame of a VideoLayer, scaled to fit. setLayer() subscribes changed(), which
 * may run on another thread and only queues a repaint for the widget's own thread. paintEvent()
 * then fetches the frame, converts it if the frame or its size on screen differs from the last
 * one, and draws it.
 */
#include "ui/VideoView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zf {

VideoView::VideoView(QWidget* parent) : QWidget(parent)
{
    // paintEvent() fills the whole widget itself, so Qt need not clear it first.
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
    // The old subscription ends first, while m_layer and m_token still belong together.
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
            // Lowering the flag lets the next frame post again; three frames presented before this
            // runs share one post.
            m_updatePending = false;
            update();
        },
        Qt::QueuedConnection);
}

// A 1920 × 1080 frame in a 400 × 400 area becomes 400 × 225, placed (400 - 225) / 2 = 87 below the
// area's top. An empty frame or area gives an empty rectangle, which paintEvent() takes as nothing
// to draw.
QRect VideoView::fitted(QSize frameSize, QRect area)
{
    if (frameSize.isEmpty() || area.isEmpty())
        return {};
    const QSize size = frameSize.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
}

void VideoView::setAspect(double aspect)
{
    // Zero, negative and NaN values all become 0, meaning no preference.
    m_aspect = aspect > 0 ? aspect : 0;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(m_aspect > 0);
    setSizePolicy(policy);
    updateGeometry();
}

void VideoView::setCornerRadius(double radius)
{
    m_radius = std::max(0.0, radius);
    update();
}

int VideoView::heightForWidth(int width) const
{
    // At an aspect of 16 / 9 a width of 320 gives 180.
    return m_aspect > 0 ? static_cast<int>(std::lround(width / m_aspect)) : -1;
}

QSize VideoView::sizeHint() const
{
    return m_aspect > 0 ? QSize(320, heightForWidth(320)) : QWidget::sizeHint();
}

void VideoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_radius > 0) {
        // The corners outside the clip have to be filled here, since the widget is declared opaque
        // and nothing else paints them.
        painter.fillRect(rect(),
                         parentWidget() ? parentWidget()->palette().window() : palette().window());
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.setClipPath(path);
    }
    painter.fillRect(rect(), Qt::black);
    if (!m_layer)
        return;
    const VideoFrame frame = m_layer->frame();
    const QRect target = fitted(frame.size(), rect());
    if (target.isEmpty()) {
        m_shownFrame = VideoFrame();
        m_shown = QImage();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // The picture is made in device pixels: a 400 × 225 target at ratio 2 is converted at 800 ×
    // 450, and the ratio set on the image brings it back to 400 × 225 when drawn.
    const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
    if (!(frame == m_shownFrame) || m_shown.size() != pixels) {
        m_shownFrame = frame;
        m_shown = frame.toImage(pixels);
        // Opaque: drawn as a plain copy, with no blending.
        m_shown.reinterpretAsFormat(QImage::Format_RGB32);
        m_shown.setDevicePixelRatio(ratio);
    }
    if (m_shown.isNull())
        return;
    painter.drawImage(target.topLeft(), m_shown);
}

} // namespace zf
