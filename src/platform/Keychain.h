#pragma once

#include "platform/SecretStore.h"

#include <memory>

namespace zf {

// SecretStore over the system's password store (Secret Service on Linux, the Keychain on macOS),
// one generic password per account under a service name. Every read asks the store again.
// Operations on one account run one after another in the order they were asked for, so a read
// asked for while a write is under way sees what was written.
class Keychain final : public SecretStore {
public:
    // `timeoutMs` bounds each wait for the password store; a read that runs out gives absent.
    explicit Keychain(QString service = QStringLiteral("Zanfrey"), int timeoutMs = 10000);

    QCoro::Task<std::optional<QString>> get(QString account) override;
    QCoro::Task<> set(QString value, QString account) override;

    const QString& service() const { return m_service; }

private:
    class AccountTurns;

    QString m_service;
    int m_timeoutMs;
    // Shared with the operations in flight, which may outlive this object.
    std::shared_ptr<AccountTurns> m_turns;
};

} // namespace zf
