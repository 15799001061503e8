#pragma once

#include "HeldCalls.h"
#include "platform/WifiJoiner.h"

#include <QStringList>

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
            co_await m_held.wait();
        co_return failure;
    }

    // Lets every held join end, with `failure` as it is by then. Later joins are held again while
    // `hold` stays set.
    void release() { m_held.release(); }
    std::size_t heldJoins() const { return m_held.size(); }

    std::optional<QString> failure; // absent: the join succeeds
    QStringList calls;              // "<ssid>|<password>"
    bool hold = false;

private:
    HeldCalls m_held;
};

} // namespace zf::test
