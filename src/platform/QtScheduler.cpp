/*
 * Runs callbacks on one QTimer each, kept by id in m_timers until cancel() takes it out. A
 * single-shot timer cancels itself before its callback runs.
 */
#include "platform/QtScheduler.h"

#include <QPointer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace zf {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {}

Scheduler::TimerId QtScheduler::after(double seconds, QObject* guard, std::function<void()> fn)
{
    return start(seconds, false, guard, std::move(fn));
}

Scheduler::TimerId QtScheduler::every(double seconds, QObject* guard, std::function<void()> fn)
{
    return start(seconds, true, guard, std::move(fn));
}

void QtScheduler::cancel(TimerId id)
{
    if (QTimer* timer = m_timers.take(id)) {
        timer->stop();
        // cancel() can run inside the timer's own timeout, so the timer and the callback it holds
        // must survive until that returns.
        timer->deleteLater();
    }
}

Scheduler::TimerId QtScheduler::start(double seconds, bool repeat, QObject* guard,
                                      std::function<void()> fn)
{
    const TimerId id = m_next++;
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    // QTimer takes whole milliseconds in an int; a repeating 0 ms timer would spin.
    double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, double(INT_MAX))
                                       : double(INT_MAX);
    if (repeat)
        ms = std::max(ms, 1.0);
    // 1.5 s gives 1500 ms; 0.0002 s rounds to 0 for a single shot but becomes 1 ms when repeating.
    timer->setInterval(static_cast<int>(std::lround(ms)));
    // Tells a guard that was destroyed from one that was never given, since both leave the
    // QPointer null.
    const bool guarded = guard != nullptr;
    QPointer<QObject> weak(guard);
    connect(timer, &QTimer::timeout, this, [this, id, repeat, guarded, weak, fn = std::move(fn)] {
        if (guarded && !weak) {
            cancel(id);
            return;
        }
        if (!repeat)
            cancel(id);
        fn();
    });
    m_timers.insert(id, timer);
    timer->start();
    return id;
}

} // namespace zf
