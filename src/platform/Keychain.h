#pragma once

#include "platform/SecretStore.h"

namespace zf {

// SecretStore over the system's password store (Secret Service on Linux, the Keychain on macOS),
// one generic password per account under a service name. Every read asks the store again.
class Keychain final : public SecretStore {
public:
    // `timeoutMs` bounds each wait for the password store; a read that runs out gives absent.
    explicit Keychain(QString service = QStringLiteral("Zanfrey"), int timeoutMs = 10000);

    QCoro::Task<std::optional<QString>> get(QString account) override;
    QCoro::Task<> set(QString value, QString account) override;

    const QString& service() const { return m_service; }

private:
    QString m_service;
    int m_timeoutMs;
};

} // namespace zf
