#pragma once

#include <QString>

#include <optional>

namespace zf {

// Password store: one text per account under the application's service name. Synchronous, GUI
// thread only.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored text, or absent (missing item, any failure, invalid UTF-8).
    virtual std::optional<QString> get(const QString& account) = 0;
    // Replaces whatever the account held; failures are not reported.
    virtual void set(const QString& value, const QString& account) = 0;
};

} // namespace zf
