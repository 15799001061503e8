/*
 * Derives wall time from the manual monotonic time, so 2.5 seconds of advance move both clocks by
 * 2,500 ms.
 */
#include "ManualClock.h"

#include <cmath>

namespace zf::test {

ManualClock::ManualClock(double start, QDateTime wallStart)
    : m_mono(start), m_start(start), m_wallStart(std::move(wallStart))
{
}

QDateTime ManualClock::now() const
{
    return m_wallStart.addMSecs(static_cast<qint64>(std::llround((m_mono.load() - m_start) * 1000.0)));
}

} // namespace zf::test
