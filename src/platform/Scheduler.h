#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <functional>

namespace zf {

// Timers on the GUI thread. Every delay, repeat and awaited pause of the models goes through
// here so tests can advance time by hand instead of sleeping.
class Scheduler {
public:
    using TimerId = std::uint64_t;

    virtual ~Scheduler() = default;

    // Runs fn once after `seconds`. When `guard` is given and has been destroyed by then, fn is
    // skipped, so callbacks may capture their owner freely.
    virtual TimerId after(double seconds, QObject* guard, std::function<void()> fn) = 0;
    // Runs fn every `seconds` until cancelled or until `guard` is destroyed.
    virtual TimerId every(double seconds, QObject* guard, std::function<void()> fn) = 0;
    // Unknown or already finished ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // Awaitable pause; the coroutine resumes on the GUI thread. Callers re-check their guarded
    // pointers afterwards.
    QCoro::Task<> sleep(double seconds);
};

} // namespace zf
