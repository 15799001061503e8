#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace zf::test {

// A plain UDP socket on 127.0.0.1 that collects the datagrams of a stream output.
class PacingUdpReceiver {
public:
    // Port 0 picks a free one.
    explicit PacingUdpReceiver(std::uint16_t port = 0);
    ~PacingUdpReceiver();
    PacingUdpReceiver(const PacingUdpReceiver&) = delete;
    PacingUdpReceiver& operator=(const PacingUdpReceiver&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    std::uint16_t port() const { return m_port; }
    // Every datagram queued on the socket now, without waiting.
    std::vector<QByteArray> drain();
    // The same with the port each came from (tests run side by side in one network namespace, so
    // a port freed by one may receive another's late datagrams).
    struct Datagram {
        QByteArray bytes;
        std::uint16_t fromPort = 0;
    };
    std::vector<Datagram> drainWithSenders();

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

} // namespace zf::test
