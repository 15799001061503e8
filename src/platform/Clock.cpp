/*
 * Gives steady time as fractional seconds and wall-clock time as a local QDateTime.
 */
#include "platform/Clock.h"

#include <chrono>

namespace zf {

double SystemClock::monotonic() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

} // namespace zf
