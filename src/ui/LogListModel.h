#pragma once

#include <QAbstractListModel>
#include <QPointer>

namespace zf {

class Rig;

// The activity log of a Rig as list rows, read from Rig::log() on demand.
class LogListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogListModel)
public:
    explicit LogListModel(Rig& rig, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    // The number of lines changed (not emitted while the log stays at its limit).
    void countChanged(int count);

private:
    void logChanged();

    QPointer<Rig> m_rig;
    // Rows the attached views know of, so changes can be announced as inserts and removals.
    int m_rows = 0;
};

} // namespace zf
