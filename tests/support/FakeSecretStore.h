#pragma once

#include "platform/SecretStore.h"

#include <QMap>

#include <coroutine>
#include <vector>

namespace zf::test {

// In-memory password store: what the Keychain would hold, per account. Answers at once, or, while
// `hold` is set, keeps every read waiting until release() — like a store that stalls.
class FakeSecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> get(QString account) override
    {
        ++reads;
        if (hold)
            co_await Held{this};
        const auto it = items.constFind(account);
        if (it == items.constEnd())
            co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<> set(QString value, QString account) override
    {
        items.insert(account, value);
        co_return;
    }

    // Lets every held read go on (reading the items as they are by then).
    void release()
    {
        hold = false;
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto handle : waiting)
            handle.resume();
    }
    std::size_t heldReads() const { return m_waiting.size(); }

    QMap<QString, QString> items;
    int reads = 0;
    bool hold = false;

private:
    struct Held {
        FakeSecretStore* store;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { store->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace zf::test
