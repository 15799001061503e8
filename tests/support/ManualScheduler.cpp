/*
 * Keeps timers in a map by id and runs them on the caller's thread inside advance(). The clock is
 * stepped to each due time before its callback, so the callback reads the time it was scheduled
 * for.
 */
#include "ManualScheduler.h"

#include <algorithm>

namespace zf::test {

Scheduler::TimerId ManualScheduler::after(double seconds, QObject* guard, std::function<void()> fn)
{
    return add(seconds, false, guard, std::move(fn));
}

Scheduler::TimerId ManualScheduler::every(double seconds, QObject* guard, std::function<void()> fn)
{
    return add(seconds, true, guard, std::move(fn));
}

void ManualScheduler::cancel(TimerId id) { m_timers.erase(id); }

Scheduler::TimerId ManualScheduler::add(double seconds, bool repeat, QObject* guard,
                                        std::function<void()> fn)
{
    const TimerId id = m_next++;
    const double delay = std::max(0.0, seconds);
    // A repeat interval of zero is raised to a microsecond: 0 marks a one-shot, and a repeating
    // timer that never moved on would keep advance() looping.
    m_timers.emplace(id, Timer{m_clock.monotonic() + delay, repeat ? std::max(delay, 1e-6) : 0.0,
                               guard != nullptr, QPointer<QObject>(guard), std::move(fn)});
    return id;
}

void ManualScheduler::advance(double seconds)
{
    const double target = m_clock.monotonic() + std::max(0.0, seconds);
    for (;;) {
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            // The strict comparison keeps the lowest id on a tie, and 1e-9 absorbs rounding in
            // summed delays.
            if (it->second.due <= target + 1e-9 && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_timers.end())
            break;
        const TimerId id = next->first;
        Timer& timer = next->second;
        if (timer.due > m_clock.monotonic())
            m_clock.set(timer.due);
        if (timer.guarded && !timer.guard) {
            m_timers.erase(next);
            continue;
        }
        // The callback may cancel its own timer, so it runs from a copy, after the entry has been
        // moved on or erased.
        std::function<void()> fn = timer.fn;
        if (timer.interval > 0)
            timer.due += timer.interval;
        else
            m_timers.erase(next);
        fn();
        (void)id;
    }
    if (target > m_clock.monotonic())
        m_clock.set(target);
}

} // namespace zf::test
