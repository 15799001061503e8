#pragma once

#include <QPointF>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zf {

class LayoutEditorModel;
class PartPreview;

// The CYD's screen at the editor's scale: every part of the shown layout, moved by dragging it and
// resized by dragging the selected part's corner handle.
class LayoutCanvas final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LayoutCanvas)

public:
    // `nameOf` gives the display name of a camera id.
    LayoutCanvas(LayoutEditorModel& model, std::function<QString(const QString&)> nameOf,
                 QWidget* parent = nullptr);

    // Points per screen pixel: 2 on the landscape screen, 1.6 on the portrait one.
    double scale() const;
    void refresh();
    // The previews in drawing order.
    const std::vector<PartPreview*>& previews() const { return m_previews; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Delete and Backspace delete the selected part; the arrow keys move it by one snapping step,
    // ten with Shift.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    enum class Drag { none, pending, move, resize };
    // The topmost part under a point, in canvas coordinates.
    std::optional<QUuid> partAt(QPointF point) const;

    LayoutEditorModel* m_model;
    std::function<QString(const QString&)> m_nameOf;
    std::vector<PartPreview*> m_previews;
    Drag m_drag = Drag::none;
    std::optional<QUuid> m_pressed;
    QPointF m_pressAt; // in global coordinates, so moving previews never shift the origin
};

} // namespace zf
