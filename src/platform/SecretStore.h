#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace zf {

// Password store: one text per account under the application's service name. Asynchronous and
// GUI thread only; nothing is cached, so every read sees what the store holds at that moment,
// also when another program changed it. Callers re-check their guarded pointers after awaiting.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored text, or absent (missing item, any failure, invalid UTF-8).
    virtual QCoro::Task<std::optional<QString>> get(QString account) = 0;
    // Replaces whatever the account held; failures are not reported. Finishes once the store has
    // taken the new text (or given up).
    virtual QCoro::Task<> set(QString value, QString account) = 0;
};

} // namespace zf
