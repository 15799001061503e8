#pragma once

#include "ManualClock.h"
#include "platform/Scheduler.h"

#include <QPointer>

#include <map>

namespace zf::test {

// Scheduler driven by the test: advance() moves the clock and runs what falls due, in due order
// (ties in the order they were scheduled). Callbacks may schedule or cancel further timers.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(ManualClock& clock) : m_clock(clock) {}

    TimerId after(double seconds, QObject* guard, std::function<void()> fn) override;
    TimerId every(double seconds, QObject* guard, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward by `seconds`, running every timer due up to the new time.
    void advance(double seconds);
    // Runs timers already due at the current time (e.g. zero-second delays).
    void runDue() { advance(0.0); }
    // Timers still pending.
    std::size_t pending() const { return m_timers.size(); }

    ManualClock& clock() { return m_clock; }

private:
    struct Timer {
        double due;
        double interval; // 0 for one-shot
        bool guarded;
        QPointer<QObject> guard;
        std::function<void()> fn;
    };
    TimerId add(double seconds, bool repeat, QObject* guard, std::function<void()> fn);

    ManualClock& m_clock;
    TimerId m_next = 1;
    std::map<TimerId, Timer> m_timers;
};

} // namespace zf::test
