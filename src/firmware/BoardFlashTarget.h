#pragma once

#include "firmware/FlashBoard.h"

#include <QPointer>

namespace zf {

class BoardModel;

// A relay board's controller as flashing sees it; does nothing once the board is gone.
class BoardFlashTarget final : public FlashBoard {
public:
    explicit BoardFlashTarget(BoardModel* board) : m_board(board) {}

    QString selectedPort() const override;
    bool isConnected() const override;
    void release() override;
    void reconnect() override;

private:
    QPointer<BoardModel> m_board;
};

} // namespace zf
