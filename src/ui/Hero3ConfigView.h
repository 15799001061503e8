#pragma once

#include "ui/ConfigSheet.h"

#include <QPointer>
#include <QString>

namespace zf {

class BoardModel;
class GoProBLE;
class Rig;

// The configuration sheet of a camera behind a USB relay board (uno, cyd, board).
class Hero3ConfigView final : public ConfigSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Hero3ConfigView)
public:
    // `boardLabel`: the card's subtitle.
    Hero3ConfigView(Rig& rig, BoardModel& board, const QString& camID, const QString& boardLabel,
                    GoProBLE& ble, QWidget* parent = nullptr);
    ~Hero3ConfigView() override;

    const QString& camID() const { return m_camID; }
    void refresh();

private:
    QPointer<Rig> m_rig;
    QPointer<BoardModel> m_board;
    const QString m_camID;
    QPointer<GoProBLE> m_ble;
};

} // namespace zf
