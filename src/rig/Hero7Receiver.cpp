/*
 * Binds a UDP socket to the stream port and shares it between two threads: one passes the camera's
 * datagrams to the pipeline, the other sends the keep-alive. start() fills in the camera address,
 * socket and wake pipe before it creates the threads, which then read them without a lock. stop()
 * clears the running flag, joins both threads and only then closes the descriptors; it also cleans
 * up after a start() that failed halfway.
 */
#include "rig/Hero7Receiver.h"

#include "video/TSVideoPipeline.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace zf {

namespace {

constexpr char keepAliveDatagram[] = "_GPHD_:0:0:2:0.000000\n";
// Upper bound on one poll, so the receive loop rechecks m_running about once a second even without
// a wake byte.
constexpr int receiveTimeoutMs = 1000;

QString socketFailure()
{
    return QStringLiteral("Couldn't open a network socket");
}

QString portBusy()
{
    return QStringLiteral("UDP port 8554 is busy — close VLC or any other app using it");
}

void setOption(int fd, int level, int name, const void* value, socklen_t size)
{
    // Best effort: the stream still works on a system that refuses one of them.
    (void)::setsockopt(fd, level, name, value, size);
}

bool makePipe(int (&fds)[2])
{
    if (::pipe(fds) != 0)
        return false;
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

// Resetting to -1 makes a repeated call harmless, so stop() can run twice or on a receiver that
// never started.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

Hero7Receiver::Hero7Receiver(std::shared_ptr<TSVideoPipeline> pipeline, QString cameraHost,
                             int port)
    : m_pipeline(std::move(pipeline)), m_cameraHost(std::move(cameraHost)), m_port(port)
{}

Hero7Receiver::~Hero7Receiver()
{
    stop();
}

std::optional<QString> Hero7Receiver::start()
{
    if (m_running.load())
        return std::nullopt;

    in_addr camera{};
    // The range is checked before the port is narrowed to 16 bits, where 65537 would turn into 1.
    // inet_pton takes only dotted IPv4 text, so a host name fails here.
    if (m_port < 1 || m_port > 65535 ||
        ::inet_pton(AF_INET, m_cameraHost.toLatin1().constData(), &camera) != 1)
        return socketFailure();
    m_cameraAddress = camera.s_addr;

    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return socketFailure();
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);

    const int on = 1;
    setOption(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setOption(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    const timeval timeout{1, 0};
    setOption(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setOption(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<std::uint16_t>(m_port));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return portBusy();
    }
    if (!makePipe(m_wake)) {
        ::close(fd);
        return socketFailure();
    }
    // Stored only after bind and pipe succeed; the earlier failures close the local descriptor
    // themselves.
    m_socket = fd;

    // Set before the threads exist, since both loops test it first and would otherwise end at
    // once.
    m_running.store(true);
    try {
        m_receiveThread = std::thread([this] { receiveLoop(); });
        m_keepAliveThread = std::thread([this] { keepAliveLoop(); });
    } catch (const std::system_error&) {
        // The first thread may already be running when the second cannot be created; stop() joins
        // whichever started.
        stop();
        return socketFailure();
    }
    return std::nullopt;
}

void Hero7Receiver::stop()
{
    {
        // Changing the flag under the lock keeps it from falling between the keep-alive thread's
        // check and its sleep, where the notification would be lost.
        const std::lock_guard<std::mutex> guard(m_keepAliveLock);
        m_running.store(false);
    }
    m_keepAliveCond.notify_all();
    // The keep-alive thread sends on the socket, so it ends before the socket can close.
    if (m_keepAliveThread.joinable())
        m_keepAliveThread.join();
    if (m_wake[1] >= 0) {
        const char byte = 0;
        (void)::write(m_wake[1], &byte, 1);
    }
    if (m_receiveThread.joinable())
        m_receiveThread.join();
    // Closed only once neither thread can use it, so its number cannot be reused under them.
    closeFd(m_socket);
    closeFd(m_wake[0]);
    closeFd(m_wake[1]);
}

void Hero7Receiver::receiveLoop()
{
    std::vector<std::uint8_t> buffer(datagramSize);
    pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    while (m_running.load()) {
        fds[0].revents = fds[1].revents = 0;
        // Time-outs and the wake byte lead back to the flag check. POLLERR goes on to recvfrom,
        // which collects the pending socket error.
        if (::poll(fds, 2, receiveTimeoutMs) <= 0 || !(fds[0].revents & (POLLIN | POLLERR)))
            continue;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = ::recvfrom(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromSize);
        // Anyone on the network can send to this port; only the camera's datagrams are video.
        if (got > 0 && from.sin_family == AF_INET && from.sin_addr.s_addr == m_cameraAddress)
            m_pipeline->feed(buffer.data(), static_cast<std::size_t>(got));
    }
}

void Hero7Receiver::keepAliveLoop()
{
    using namespace std::chrono;
    const auto interval = duration_cast<steady_clock::duration>(duration<double>(keepAliveSeconds));
    auto next = steady_clock::now();
    std::unique_lock<std::mutex> lock(m_keepAliveLock);
    while (m_running.load()) {
        lock.unlock();
        sendKeepAlive();
        lock.lock();
        // Counted from the previous deadline, so sending time does not add up: 0, 2.5, 5.0 s.
        next += interval;
        const auto now = steady_clock::now();
        // After the machine slept, carry on from now instead of sending a burst.
        if (next <= now)
            next = now + interval;
        m_keepAliveCond.wait_until(lock, next, [this] { return !m_running.load(); });
    }
}

void Hero7Receiver::sendKeepAlive() const
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Already in network byte order, unlike the port.
    to.sin_addr.s_addr = m_cameraAddress;
    to.sin_port = htons(static_cast<std::uint16_t>(m_port));
    (void)::sendto(m_socket, keepAliveDatagram, sizeof keepAliveDatagram - 1, 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

} // namespace zf
