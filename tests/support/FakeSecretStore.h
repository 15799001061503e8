#pragma once

#include "HeldCalls.h"
#include "platform/SecretStore.h"

#include <QMap>

namespace zf::test {

// In-memory password store: what the Keychain would hold, per account. Answers at once, or, while
// `hold` is set, keeps every read waiting until release() — like a store that stalls.
class FakeSecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> get(QString account) override
    {
        ++reads;
        if (hold)
            co_await m_held.wait();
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
        m_held.release();
    }
    std::size_t heldReads() const { return m_held.size(); }

    QMap<QString, QString> items;
    int reads = 0;
    bool hold = false;

private:
    HeldCalls m_held;
};

} // namespace zf::test
