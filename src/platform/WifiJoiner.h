#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace zf {

// Joins the computer's Wi-Fi to a network. The blocking tool runs never run on the GUI thread.
class WifiJoiner {
public:
    virtual ~WifiJoiner() = default;
    // Absent on success, else a message for the user.
    virtual QCoro::Task<std::optional<QString>> join(const QString& ssid,
                                                     const QString& password) = 0;
};

} // namespace zf
