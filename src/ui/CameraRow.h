#pragma once

#include "catalog/CameraConfig.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QToolButton;

namespace zf {

class ElidedLabel;
class Rig;

// One camera of the camera manager's list, at a position in Rig::cameras(): show/hide, name and
// connection, up, down and remove.
class CameraRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CameraRow)
public:
    CameraRow(Rig& rig, int row, QWidget* parent = nullptr);

    int row() const { return m_row; }
    void refresh();
    // The row is shown on the list's selection colour.
    void setHighlighted(bool highlighted);
    bool highlighted() const { return m_highlighted; }

private:
    void paintInks();
    void act(const std::function<void(Rig&, const CameraConfig&)>& operation);

    QPointer<Rig> m_rig;
    const int m_row;
    QCheckBox* m_show;
    ElidedLabel* m_name;
    ElidedLabel* m_subtitle;
    QToolButton* m_up;
    QToolButton* m_down;
    QToolButton* m_remove;
    bool m_visible = true;
    bool m_highlighted = false;
};

} // namespace zf
