#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>

namespace zf {

class Rig;

// Rig::cameras() as list rows, hidden cameras included. Dragging rows moves the cameras with
// Rig::setCameras, which stores the list once.
class CameraListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CameraListModel)
public:
    explicit CameraListModel(Rig& rig, QObject* parent = nullptr);

    void setRowHeight(int height) { m_rowHeight = height; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                  const QModelIndex& destinationParent, int destinationChild) override;

private:
    void camerasChanged();

    QPointer<Rig> m_rig;
    // Ids the attached views know of, so a change of the list can be told apart from an edit.
    QStringList m_ids;
    int m_rowHeight = 40;
};

} // namespace zf
