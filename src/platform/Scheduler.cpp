/*
 * Builds the awaitable pause on after(), so it follows whichever scheduler implements that.
 */
#include "platform/Scheduler.h"

#include <coroutine>

namespace zf {

namespace {

struct SleepAwaiter {
    Scheduler* scheduler;
    double seconds;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // No guard is given: a skipped callback would leave the coroutine suspended.
        scheduler->after(seconds, nullptr, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> Scheduler::sleep(double seconds) { co_await SleepAwaiter{this, seconds}; }

} // namespace zf
