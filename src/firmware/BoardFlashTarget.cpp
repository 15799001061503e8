/*
 * Passes what flashing asks for on to the board's model: release closes its serial port and
 * reconnect asks for a connection again.
 */
#include "firmware/BoardFlashTarget.h"

#include "firmware/FirmwareManager.h"
#include "board/BoardModel.h"
#include "serial/SerialPort.h"

namespace zf {

QString BoardFlashTarget::selectedPort() const
{
    return m_board ? m_board->selectedPort() : QString();
}

bool BoardFlashTarget::isConnected() const
{
    return m_board && m_board->connected();
}

void BoardFlashTarget::release()
{
    if (!m_board)
        return;
    m_board->setUserDisconnected(true);
    m_board->port().close();
}

void BoardFlashTarget::reconnect()
{
    if (m_board)
        m_board->connect(false);
}

// The shared target doesn't own the board, which may go away before the target does.
void FirmwareManager::flash(const CameraConfig& camera, BoardModel* board)
{
    flash(camera, std::make_shared<BoardFlashTarget>(board));
}

} // namespace zf
