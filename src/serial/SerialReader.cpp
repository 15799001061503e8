#include "serial/SerialReader.h"

#include "platform/HandOff.h"
#include "serial/SerialDescriptor.h"
#include "serial/SerialInbox.h"
#include "serial/SerialPort.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <unistd.h>

namespace zf {

namespace {

void makeWakePipe(int (&fds)[2])
{
    if (::pipe(fds) != 0) {
        fds[0] = fds[1] = -1;
        return;
    }
    for (int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

} // namespace

SerialReader::SerialReader(SerialPort& port)
    : m_port(port), m_framing(*this), m_chunk(SerialPort::readSize)
{
    makeWakePipe(m_wake);
    m_thread = std::thread([this] { run(); });
}

SerialReader::~SerialReader()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    const char byte = 0;
    [[maybe_unused]] auto n = ::write(m_wake[1], &byte, 1);
    m_thread.join();
    m_current.reset();
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

void SerialReader::watch(std::shared_ptr<SerialDescriptor> descriptor)
{
    post([this, descriptor = std::move(descriptor)]() mutable {
        m_framing.reset();
        m_current = std::move(descriptor);
        m_gone = false;
        m_gather.reset();
        m_gather.setLongest(m_port.longestGatherPause());
        m_readAgain = false;
        m_pause = std::chrono::milliseconds(0);
    });
}

void SerialReader::unwatch()
{
    runSync([this] {
        m_current.reset();
        m_gone = false;
    });
}

int SerialReader::takeBadChunks()
{
    int count = 0;
    runSync([this, &count] { count = m_framing.takeBadChunks(); });
    return count;
}

void SerialReader::wake()
{
    const char byte = 0;
    [[maybe_unused]] auto n = ::write(m_wake[1], &byte, 1);
}

void SerialReader::post(std::function<void()> step)
{
    {
        std::lock_guard guard(m_lock);
        m_steps.push_back(std::move(step));
    }
    const char byte = 0;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] auto n = ::write(m_wake[1], &byte, 1);
}

void SerialReader::runSync(const std::function<void()>& step)
{
    if (std::this_thread::get_id() == m_thread.get_id()) {
        step();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    post([&step, &done] {
        step();
        done.set_value();
    });
    finished.wait();
}

void SerialReader::run()
{
    for (;;) {
        std::deque<std::function<void()>> steps;
        bool stop = false;
        {
            std::lock_guard guard(m_lock);
            steps.swap(m_steps);
            stop = m_stop;
        }
        for (auto& step : steps)
            step();
        if (stop)
            return;

        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {-1, POLLIN, 0}};
        nfds_t count = 1;
        // Without a wake-up pipe (descriptors ran out) posted steps are picked up by polling.
        int timeout = m_wake[0] >= 0 ? -1 : 20;
        bool paused = false;
        if (m_current && !m_gone && m_port.m_inbox->roomForMore()) {
            if (m_readAgain) {
                m_readAgain = false;
                readOnce(0);
                continue;
            }
            if (m_pause.count() > 0) {
                // Let more of the block arrive; posted steps still come through at once.
                timeout = static_cast<int>(
                    std::min<std::chrono::milliseconds::rep>(m_pause.count(), INT_MAX));
                m_pause = std::chrono::milliseconds(0);
                paused = true;
            } else {
                fds[1].fd = m_current->fd;
                count = 2;
            }
        }
        const int ready = ::poll(fds, count, timeout);
        // After a pause the bytes are expected: read them without asking poll() first.
        m_readAgain = paused;
        if (ready < 0)
            continue; // EINTR
        if (fds[0].revents) {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (count == 2 && fds[1].revents)
            readOnce(fds[1].revents);
    }
}

void SerialReader::readOnce(short events)
{
    const ssize_t n = ::read(m_current->fd, m_chunk.data(), m_chunk.size());
    if (n > 0) {
        m_framing.feed(m_chunk.data(), static_cast<std::size_t>(n));
        m_gather.read(static_cast<std::size_t>(n));
        // A tty hands over a few KiB per read whatever is asked for: inside a block, read on at
        // once until the device has nothing more, and only then think of pausing.
        m_readAgain = m_framing.binaryLeft() > 0;
        return;
    }
    const int error = n < 0 ? errno : 0;
    const bool hungUp = events & (POLLHUP | POLLERR | POLLNVAL);
    if (!hungUp && (error == EAGAIN || error == EWOULDBLOCK)) {
        m_pause = m_gather.drained(SerialGather::Clock::now(), m_framing.binaryLeft() > 0);
        return;
    }
    // A hung-up tty reads 0 bytes (end of file) or fails with EIO; a vanished device fails with
    // ENXIO or ENODEV.
    const bool gone = n == 0 || error == EIO || error == ENXIO || error == ENODEV ||
                      error == EBADF || (hungUp && (error == EAGAIN || error == EWOULDBLOCK));
    if (!gone)
        return;    // would block, interrupted
    m_gone = true; // stop polling it until the port lets go of it
    postQueued(m_port.m_context.get(), [port = &m_port, descriptor = std::weak_ptr(m_current)] {
        port->deviceGone(descriptor);
    });
}

void SerialReader::line(const QString& text)
{
    SerialInbox::Entry entry;
    entry.line = text;
    if (const auto droppable = m_port.droppableTest(); droppable && *droppable)
        entry.droppable = (*droppable)(text);
    if (m_port.m_inbox->push(std::move(entry)))
        m_port.postDelivery();
}

void SerialReader::block(QByteArrayView bytes)
{
    if (const auto handler = m_port.binaryHandler(); handler && *handler)
        (*handler)(bytes);
}

} // namespace zf
