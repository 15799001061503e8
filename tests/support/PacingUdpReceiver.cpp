/*
 * Binds a UDP socket to loopback on construction and empties its receive queue on demand, so a
 * test can let a sender run and collect what arrived afterwards. A failed socket, bind or
 * getsockname call leaves the descriptor at -1.
 */
#include "PacingUdpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zf::test {

PacingUdpReceiver::PacingUdpReceiver(std::uint16_t port)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    int size = 8 << 20;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With port 0 the kernel picks the port during bind; getsockname overwrites addr with it, and
    // m_port is taken from there.
    socklen_t len = sizeof addr;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_port = ntohs(addr.sin_port);
}

PacingUdpReceiver::~PacingUdpReceiver()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<QByteArray> PacingUdpReceiver::drain()
{
    std::vector<QByteArray> datagrams;
    for (Datagram& d : drainWithSenders())
        datagrams.push_back(std::move(d.bytes));
    return datagrams;
}

std::vector<PacingUdpReceiver::Datagram> PacingUdpReceiver::drainWithSenders()
{
    std::vector<Datagram> datagrams;
    // Larger than the biggest UDP payload, so no datagram is cut short.
    char buffer[65536];
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        // An empty queue ends the loop; a datagram of zero length gives n == 0 and is kept.
        if (n < 0)
            break;
        datagrams.push_back({QByteArray(buffer, qsizetype(n)), ntohs(from.sin_port)});
    }
    return datagrams;
}

} // namespace zf::test
