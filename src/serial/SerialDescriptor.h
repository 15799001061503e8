#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <unistd.h>

namespace zf {

// One open serial descriptor, shared by the port, its reader and queued writes; the descriptor is
// closed when the last of them lets go, so a queued write can never hit a reused descriptor
// number. Writes keep going until `giveUpAt` passes: never while the port is open, a short drain
// once it is closing.
struct SerialDescriptor {
    using Clock = std::chrono::steady_clock;

    explicit SerialDescriptor(int descriptor) : fd(descriptor) {}
    ~SerialDescriptor() { ::close(fd); }
    SerialDescriptor(const SerialDescriptor&) = delete;
    SerialDescriptor& operator=(const SerialDescriptor&) = delete;

    void giveUpAt(Clock::time_point deadline)
    {
        m_giveUpAt.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
    }
    bool givenUp() const
    {
        return Clock::now().time_since_epoch().count() >=
               m_giveUpAt.load(std::memory_order_relaxed);
    }

    const int fd;

private:
    std::atomic<Clock::rep> m_giveUpAt{std::numeric_limits<Clock::rep>::max()};
};

} // namespace zf
