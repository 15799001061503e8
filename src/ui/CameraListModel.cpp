/*
 * Presents the Rig's cameras as a flat list model. Reordering goes to the Rig through moveRows(),
 * and Rig::changed leads back to camerasChanged(), which renews m_ids.
 */
#include "ui/CameraListModel.h"

#include "rig/Rig.h"

#include <QSize>

namespace zf {

namespace {

QStringList idsOf(const Rig* rig)
{
    QStringList ids;
    if (!rig)
        return ids;
    for (const CameraConfig& config : rig->cameras())
        ids.append(config.id);
    return ids;
}

} // namespace

CameraListModel::CameraListModel(Rig& rig, QObject* parent)
    : QAbstractListModel(parent), m_rig(&rig), m_ids(idsOf(&rig))
{
    connect(&rig, &Rig::changed, this, &CameraListModel::camerasChanged);
}

// Counts m_ids, the list as last announced to the views, not the Rig's live one. A valid parent
// has no children, which keeps the list flat.
int CameraListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_ids.size());
}

// Reads the live list, which may already be shorter than m_ids, hence the range check.
QVariant CameraListModel::data(const QModelIndex& index, int role) const
{
    if (!m_rig || !index.isValid() || index.row() >= static_cast<int>(m_rig->cameras().size()))
        return {};
    const CameraConfig& config = m_rig->cameras().at(static_cast<std::size_t>(index.row()));
    switch (role) {
    case Qt::AccessibleTextRole:
        return m_rig->name(config);
    case Qt::SizeHintRole:
        return QSize(0, m_rowHeight);
    default:
        return {};
    }
}

// Only the invalid index, the area outside the rows, accepts drops, so a drop lands between rows
// and not on one.
Qt::ItemFlags CameraListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

// destinationChild is the row to insert before, counted before the move. In A B C D, moving row 0
// to 3 rotates the first three and gives B C A D; moving row 3 to 1 gives A D B C.
bool CameraListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                               const QModelIndex& destinationParent, int destinationChild)
{
    if (!m_rig || sourceParent.isValid() || destinationParent.isValid() || count <= 0)
        return false;
    std::vector<CameraConfig> cameras = m_rig->cameras();
    const int size = static_cast<int>(cameras.size());
    if (sourceRow < 0 || sourceRow + count > size || destinationChild < 0 ||
        destinationChild > size)
        return false;
    // A drop inside or right after the moved rows leaves the order as it is.
    if (destinationChild >= sourceRow && destinationChild <= sourceRow + count)
        return true;
    const auto first = cameras.begin() + sourceRow;
    const auto last = first + count;
    if (destinationChild < sourceRow)
        std::rotate(cameras.begin() + destinationChild, first, last);
    else
        std::rotate(first, last, cameras.begin() + destinationChild);
    m_rig->setCameras(std::move(cameras));
    return true;
}

void CameraListModel::camerasChanged()
{
    const QStringList ids = idsOf(m_rig);
    if (ids.size() == m_ids.size()) {
        m_ids = ids;
        if (!ids.isEmpty())
            emit dataChanged(index(0), index(static_cast<int>(ids.size()) - 1));
        return;
    }
    beginResetModel();
    m_ids = ids;
    endResetModel();
}

} // namespace zf
