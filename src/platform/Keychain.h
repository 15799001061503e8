#pragma once

#include "platform/SecretStore.h"

#include <QHash>

namespace zf {

// SecretStore over the system's password store (Secret Service on Linux, the Keychain on macOS),
// one generic password per account under a service name.
class Keychain final : public SecretStore {
public:
    // `timeoutMs` bounds each wait for the password store.
    explicit Keychain(QString service = QStringLiteral("Zanfrey"), int timeoutMs = 10000);

    std::optional<QString> get(const QString& account) override;
    void set(const QString& value, const QString& account) override;

    const QString& service() const { return m_service; }

private:
    QString m_service;
    int m_timeoutMs;
    // Texts this instance read or wrote successfully. Cameras are polled every few seconds and
    // every store round-trip spins a local event loop, so each account is fetched once.
    QHash<QString, QString> m_known;
};

} // namespace zf
