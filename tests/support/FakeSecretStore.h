#pragma once

#include "platform/SecretStore.h"

#include <QMap>

namespace zf::test {

// In-memory password store: what the Keychain would hold, per account.
class FakeSecretStore final : public SecretStore {
public:
    std::optional<QString> get(const QString& account) override
    {
        ++reads;
        const auto it = items.constFind(account);
        if (it == items.constEnd())
            return std::nullopt;
        return *it;
    }
    void set(const QString& value, const QString& account) override
    {
        items.insert(account, value);
    }

    QMap<QString, QString> items;
    int reads = 0;
};

} // namespace zf::test
