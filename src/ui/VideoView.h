#pragma once

#include "video/VideoLayer.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <memory>

namespace zf {

// Shows a VideoLayer's newest frame at once, the whole frame fitted into the widget and
// letter-boxed on black. Frames presented on another thread only post a repaint here; a frame is
// converted when it is painted, once, straight to the size it is shown at.
class VideoView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoView)

public:
    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    // Shows `layer` (may be null: plain black).
    void setLayer(std::shared_ptr<VideoLayer> layer);
    std::shared_ptr<VideoLayer> layer() const { return m_layer; }

    // Where a frame of `frameSize` lands inside `area`: as large as fits, aspect kept, centred.
    static QRect fitted(QSize frameSize, QRect area);

    // Keeps the view's own shape at width / height = `aspect` in layouts (0: no preference).
    void setAspect(double aspect);
    // Clips the picture to a rounded rectangle; the corners show the parent's background.
    void setCornerRadius(double radius);

    bool hasHeightForWidth() const override { return m_aspect > 0; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();

    std::shared_ptr<VideoLayer> m_layer;
    VideoLayer::Token m_token = 0;
    std::atomic<bool> m_updatePending{false};
    // The last frame painted and its picture at the size painted.
    VideoFrame m_shownFrame;
    QImage m_shown;
    double m_aspect = 0;
    double m_radius = 0;
};

} // namespace zf
