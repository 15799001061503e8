#pragma once

#include <QGroupBox>
#include <QPointer>
#include <QString>

namespace zf {

class BoardModel;
class FirmwareManager;
class Rig;

// The "Board firmware" section of a board camera's configuration sheet.
class FirmwareSection final : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirmwareSection)
public:
    FirmwareSection(Rig& rig, BoardModel& board, const QString& camID, FirmwareManager& fw,
                    QWidget* parent = nullptr);

    const QString& camID() const { return m_camID; }
    void refresh();

private:
    QPointer<Rig> m_rig;
    QPointer<BoardModel> m_board;
    const QString m_camID;
    QPointer<FirmwareManager> m_fw;
};

} // namespace zf
