#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QListView;
class QMenu;
class QPushButton;

namespace zf {

class CameraListModel;
class CameraRow;
class Rig;

// The camera manager: every configured camera with show/hide, reordering (arrows and drag) and
// removal, and the "Add camera" menu by connection, command family and model. Every change goes
// through the Rig, which stores the list at once.
class ManageCamerasView final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ManageCamerasView)
public:
    ManageCamerasView(Rig& rig, std::function<void()> dismiss, QWidget* parent = nullptr);

    QListView* list() const { return m_list; }
    CameraListModel* model() const { return m_model; }
    QMenu* addMenu() const { return m_addMenu; }
    // The row widget at a list position, or null.
    CameraRow* row(int position) const;

protected:
    void done(int result) override;

private:
    void buildRows();
    void refreshRows();
    // Rows on the selection colour take its text colour.
    void highlightRows();
    QMenu* buildAddMenu();

    QPointer<Rig> m_rig;
    std::function<void()> m_dismiss;
    CameraListModel* m_model;
    QListView* m_list;
    QPushButton* m_add;
    QMenu* m_addMenu;
    // Rows built last time, to tell an added camera.
    int m_rows = 0;
};

} // namespace zf
