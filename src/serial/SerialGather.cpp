#include "serial/SerialGather.h"

#include <algorithm>

namespace zf {

void SerialGather::reset()
{
    m_drainedAt.reset();
    m_sinceDrained = 0;
}

std::chrono::milliseconds SerialGather::drained(Clock::time_point now, bool collecting)
{
    using std::chrono::milliseconds;
    // Everything that arrived since the last time the device was empty has been read: the
    // bytes over the time between are the rate the link has shown.
    // Nothing since: the next sample spans this time too.
    if (m_drainedAt && m_sinceDrained == 0)
        return milliseconds(0);
    const auto since = m_drainedAt;
    const std::size_t bytes = m_sinceDrained;
    m_drainedAt = now;
    m_sinceDrained = 0;
    if (!collecting || !since || now <= *since)
        return milliseconds(0);
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *since);
    // The time `gatherBytes` take at that rate, in whole milliseconds rounded down.
    const long double ms = static_cast<long double>(gatherBytes) *
                           static_cast<long double>(elapsed.count()) /
                           (static_cast<long double>(bytes) * 1e6L);
    if (ms >= static_cast<long double>(m_longest.count()))
        return m_longest;
    return milliseconds(static_cast<milliseconds::rep>(ms));
}

} // namespace zf
