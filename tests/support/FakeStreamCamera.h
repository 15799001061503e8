#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <vector>

class QUdpSocket;

namespace zf::test {

// The UDP side of a streaming camera: listens on the camera address, port 8554 (sharing the port
// with a receiver bound to all addresses), records every datagram it gets, and sends a transport
// stream as 1,316-byte datagrams (7 packets) from that socket to the receiver, the way a camera
// does after a stream start. Works only inside the test network namespace (scripts/ns).
class FakeStreamCamera final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FakeStreamCamera)
public:
    static constexpr int datagramSize = 7 * 188;

    struct Datagram {
        QByteArray data;
        QHostAddress from;
        quint16 fromPort = 0;
    };

    explicit FakeStreamCamera(
        QByteArray stream, const QHostAddress& address = QHostAddress(QStringLiteral("10.5.5.9")),
        quint16 port = 8554, QObject* parent = nullptr);
    ~FakeStreamCamera() override;

    bool isListening() const;
    // When set, the first keep-alive makes the camera send its stream once.
    void setStreamOnKeepAlive(bool on) { m_streamOnKeepAlive = on; }
    // Sends the whole stream to target:port now.
    void sendStream(const QHostAddress& target = QHostAddress(QHostAddress::LocalHost),
                    quint16 port = 8554);

    const std::vector<Datagram>& received() const { return m_received; }
    // Datagrams that were exactly the keep-alive.
    int keepAlives() const;
    int streamsSent() const { return m_streamsSent; }

    static QByteArray keepAliveDatagram() { return QByteArrayLiteral("_GPHD_:0:0:2:0.000000\n"); }

private:
    void readPending();

    QByteArray m_stream;
    QUdpSocket* m_socket = nullptr;
    bool m_streamOnKeepAlive = false;
    int m_streamsSent = 0;
    std::vector<Datagram> m_received;
};

} // namespace zf::test
