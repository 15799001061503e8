#pragma once

#include "platform/WifiJoiner.h"

#include <QStringList>

#include <coroutine>
#include <utility>
#include <vector>

namespace zf::test {

// Joins nothing: records each call and gives the scripted outcome, at once or, while `hold` is
// set, only when the test calls release() — so a test sees a join under way for as long as it
// likes, however fast everything around it runs.
class FakeWifiJoiner final : public WifiJoiner {
public:
    QCoro::Task<std::optional<QString>> join(const QString& ssid, const QString& password) override
    {
        calls << ssid + QLatin1Char('|') + password;
        if (hold)
            co_await Held{this};
        co_return failure;
    }

    // Lets every held join end, with `failure` as it is by then. Later joins are held again while
    // `hold` stays set.
    void release()
    {
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto handle : waiting)
            handle.resume();
    }
    std::size_t heldJoins() const { return m_waiting.size(); }

    std::optional<QString> failure; // absent: the join succeeds
    QStringList calls;              // "<ssid>|<password>"
    bool hold = false;

private:
    struct Held {
        FakeWifiJoiner* joiner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { joiner->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace zf::test
