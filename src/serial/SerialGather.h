#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace zf {

// How long the serial reader pauses, once the device has nothing more to give, before it reads a
// transport-stream block on. A pause lets a fast stream be read in larger pieces instead of a few
// packets per wake-up; it is sized from the rate the link has shown so that about `gatherBytes`
// arrive meanwhile, which a tty hands over in one read without throttling the device. While the
// device still has bytes there is no pause, so a pause never costs throughput. Pure.
class SerialGather {
public:
    using Clock = std::chrono::steady_clock;

    // A tty read hands over at most 4,095 bytes, and the tty throttles the device shortly
    // before its buffer is full.
    static constexpr std::size_t gatherBytes = 3584;
    static constexpr std::chrono::milliseconds defaultLongest{8};

    // Forgets the rate shown (a new connection); the longest pause stays.
    void reset();
    void setLongest(std::chrono::milliseconds longest) { m_longest = longest; }

    // `bytes` were read.
    void read(std::size_t bytes) { m_sinceDrained += bytes; }
    // A read found nothing more at `now`. The pause before the next read, zero for none: only
    // while a block is being collected (`collecting`), not before the link has shown its rate,
    // and none shorter than a millisecond (a USB link delivers in 1 ms frames anyway).
    std::chrono::milliseconds drained(Clock::time_point now, bool collecting);

private:
    std::chrono::milliseconds m_longest = defaultLongest;
    std::optional<Clock::time_point> m_drainedAt;
    std::size_t m_sinceDrained = 0;
};

} // namespace zf
