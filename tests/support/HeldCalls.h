#pragma once

#include <coroutine>
#include <cstddef>
#include <utility>
#include <vector>

namespace zf::test {

// Coroutines a fake keeps waiting until the test lets them go on, so a test sees a call under way
// for as long as it likes, however fast everything around it runs.
class HeldCalls {
public:
    // `co_await held.wait()` suspends the caller until release().
    auto wait()
    {
        struct Awaiter {
            HeldCalls* calls;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) { calls->m_waiting.push_back(handle); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

    // Resumes every call held so far; calls held while they run wait for the next release().
    void release()
    {
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto handle : waiting)
            handle.resume();
    }

    std::size_t size() const { return m_waiting.size(); }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace zf::test
