/*
 * Plays the device end of a serial link over a pseudo-terminal. Writes go to the non-blocking
 * master and poll while it is full. Reads go through fill(), which appends to m_pending, and the
 * read methods cut their results from the front of that buffer, so surplus bytes wait for the next
 * call.
 */
#include "Pty.h"

#include "TestSupport.h"
#include "serial/SerialSpeed.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace zf::test {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Clamped at 0 because a negative timeout would make poll wait forever.
int msLeft(SteadyClock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

Pty::Pty()
{
    termios raw{};
    ::cfmakeraw(&raw);
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        m_master = m_slave = -1;
        return;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_path = QString::fromLocal8Bit(name);
}

Pty::~Pty()
{
    unplug();
}

bool Pty::write(QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ceiling(10000));
    while (left > 0) {
        const ssize_t n = ::write(m_master, p, static_cast<std::size_t>(left));
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        // EAGAIN and EINTR go on to the poll below. Any other error ends the write, when part of
        // the bytes may already have been sent.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The reader is behind: wait until it takes more.
        pollfd fd{m_master, POLLOUT, 0};
        if (::poll(&fd, 1, msLeft(deadline)) <= 0)
            return false;
    }
    return true;
}

bool Pty::fill(int timeoutMs)
{
    if (m_master < 0)
        return false;
    // One poll and at most one read of 64 KiB. Timeout, hang-up and error all return false, so
    // callers simply stop waiting.
    pollfd fd{m_master, POLLIN, 0};
    if (::poll(&fd, 1, timeoutMs) <= 0)
        return false;
    char chunk[65536];
    const ssize_t n = ::read(m_master, chunk, sizeof chunk);
    if (n <= 0)
        return false;
    m_pending.append(chunk, n);
    return true;
}

std::optional<QByteArray> Pty::readLine(int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ceiling(timeoutMs));
    for (;;) {
        // With "ab\ncd\n" buffered this returns "ab" and keeps "cd\n" for the next call; a
        // carriage return stays in the line.
        if (const qsizetype lf = m_pending.indexOf('\n'); lf >= 0) {
            QByteArray line = m_pending.left(lf);
            m_pending.remove(0, lf + 1);
            return line;
        }
        if (!fill(msLeft(deadline)))
            return std::nullopt;
    }
}

std::optional<QByteArray> Pty::readExactly(qsizetype count, int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ceiling(timeoutMs));
    // The deadline covers the whole count, however many chunks it comes in. On a timeout the bytes
    // received so far stay in m_pending.
    while (m_pending.size() < count) {
        if (!fill(msLeft(deadline)))
            return std::nullopt;
    }
    QByteArray bytes = m_pending.left(count);
    m_pending.remove(0, count);
    return bytes;
}

QByteArray Pty::readAvailable(int timeoutMs)
{
    // Not stretched by ceiling(): running out of time is the normal end here, so a longer limit
    // would slow down passing tests.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (fill(msLeft(deadline))) {
    }
    return std::exchange(m_pending, {});
}

int Pty::speed() const
{
    return zf::currentSpeed(m_slave);
}

bool Pty::customSpeed() const
{
    return zf::usesCustomSpeed(m_slave);
}

bool Pty::exclusive() const
{
    int held = 0;
    return ::ioctl(m_slave, TIOCGEXCL, &held) == 0 && held != 0;
}

void Pty::unplug()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    // Resetting both makes a second call, such as the destructor's, do nothing. Lines already in
    // m_pending can still be read.
    m_master = m_slave = -1;
}

} // namespace zf::test
