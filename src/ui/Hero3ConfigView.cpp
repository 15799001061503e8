#include "ui/Hero3ConfigView.h"

#include "board/BoardModel.h"
#include "rig/Rig.h"
#include "wifi/GoProBLE.h"

namespace zf {

Hero3ConfigView::Hero3ConfigView(Rig& rig, BoardModel& board, const QString& camID,
                                 const QString& boardLabel, GoProBLE& ble, QWidget* parent)
    : ConfigSheet(tr("Configure ") + board.displayName(), boardLabel, parent), m_rig(&rig),
      m_board(&board), m_camID(camID), m_ble(&ble)
{
    setObjectName(QStringLiteral("boardSheet"));
    refresh();
}

Hero3ConfigView::~Hero3ConfigView() = default;

void Hero3ConfigView::refresh() {}

} // namespace zf
