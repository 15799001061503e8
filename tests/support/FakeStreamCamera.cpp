/*
 * Uses one UDP socket both to record what arrives and to send the stream, so the receiver sees the
 * camera's own address and port as the source. readPending() logs each datagram and, when enabled,
 * lets a keep-alive trigger sendStream().
 */
#include "FakeStreamCamera.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace zf::test {

FakeStreamCamera::FakeStreamCamera(QByteArray stream, const QHostAddress& address, quint16 port,
                                   QObject* parent)
    : QObject(parent), m_stream(std::move(stream)), m_socket(new QUdpSocket(this))
{
    // Shares the port with the receiver's socket on 0.0.0.0; datagrams to the camera address
    // still reach this, the more specific binding.
    if (!m_socket->bind(address, port, QAbstractSocket::ShareAddress))
        qWarning("FakeStreamCamera: cannot bind %s:%u: %s", qPrintable(address.toString()),
                 unsigned(port), qPrintable(m_socket->errorString()));
    connect(m_socket, &QUdpSocket::readyRead, this, &FakeStreamCamera::readPending);
}

FakeStreamCamera::~FakeStreamCamera() = default;

bool FakeStreamCamera::isListening() const
{
    return m_socket->state() == QAbstractSocket::BoundState;
}

void FakeStreamCamera::sendStream(const QHostAddress& target, quint16 port)
{
    // mid() shortens the last piece: 3,000 bytes go out as 1,316, 1,316 and 368.
    for (qsizetype at = 0; at < m_stream.size(); at += datagramSize)
        m_socket->writeDatagram(m_stream.mid(at, datagramSize), target, port);
    ++m_streamsSent;
}

int FakeStreamCamera::keepAlives() const
{
    int count = 0;
    for (const Datagram& datagram : m_received)
        count += datagram.data == keepAliveDatagram() ? 1 : 0;
    return count;
}

void FakeStreamCamera::readPending()
{
    // Qt does not emit readyRead again while datagrams are left unread, so the queue is emptied
    // here.
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        m_received.push_back(
            {datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort())});
        // Streams sent directly by the test count as well, so after one of those a keep-alive
        // starts nothing. The stream goes to sendStream()'s default target, not to the
        // keep-alive's sender.
        if (m_streamOnKeepAlive && m_streamsSent == 0 && datagram.data() == keepAliveDatagram())
            sendStream();
    }
}

} // namespace zf::test
