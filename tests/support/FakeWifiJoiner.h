#pragma once

#include "platform/WifiJoiner.h"

#include <QStringList>

namespace zf::test {

// Joins nothing: records each call and gives the scripted outcome at once.
class FakeWifiJoiner final : public WifiJoiner {
public:
    QCoro::Task<std::optional<QString>> join(const QString& ssid, const QString& password) override
    {
        calls << ssid + QLatin1Char('|') + password;
        co_return failure;
    }

    std::optional<QString> failure; // absent: the join succeeds
    QStringList calls;              // "<ssid>|<password>"
};

} // namespace zf::test
