#include "ui/FirmwareSection.h"

#include "board/BoardModel.h"
#include "firmware/FirmwareManager.h"
#include "rig/Rig.h"

namespace zf {

FirmwareSection::FirmwareSection(Rig& rig, BoardModel& board, const QString& camID,
                                 FirmwareManager& fw, QWidget* parent)
    : QGroupBox(tr("Board firmware"), parent), m_rig(&rig), m_board(&board), m_camID(camID),
      m_fw(&fw)
{
    setObjectName(QStringLiteral("boardFirmware"));
    refresh();
}

void FirmwareSection::refresh() {}

} // namespace zf
