#include "ui/LogListModel.h"

#include "rig/Rig.h"

namespace zf {

LogListModel::LogListModel(Rig& rig, QObject* parent)
    : QAbstractListModel(parent), m_rig(&rig), m_rows(static_cast<int>(rig.log().size()))
{
    connect(&rig, &Rig::logChanged, this, &LogListModel::logChanged);
}

int LogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant LogListModel::data(const QModelIndex& index, int role) const
{
    if (!m_rig || role != Qt::DisplayRole || index.row() < 0 || index.row() >= m_rig->log().size())
        return {};
    // One row per line: line breaks inside a logged name show as blanks.
    QString line = m_rig->log().at(index.row());
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

void LogListModel::logChanged()
{
    const int now = m_rig ? static_cast<int>(m_rig->log().size()) : 0;
    const int before = m_rows;
    if (now > before) {
        beginInsertRows({}, before, now - 1);
        m_rows = now;
        endInsertRows();
    } else if (now < before) {
        beginRemoveRows({}, now, before - 1);
        m_rows = now;
        endRemoveRows();
    }
    // At the limit old lines drop off the front, so every kept row may show another line.
    const int kept = std::min(before, now);
    if (kept > 0)
        emit dataChanged(index(0), index(kept - 1), {Qt::DisplayRole});
    if (now != before)
        emit countChanged(now);
}

} // namespace zf
