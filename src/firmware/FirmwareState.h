#pragma once

#include <QDateTime>
#include <QString>

namespace zf {

// Firmware state of one board camera as the views show it.
struct FirmwareState {
    enum class Kind { none, queued, building, ready, failed, flashing, flashed, flashFailed };

    Kind kind = Kind::none;
    QDateTime date;  // ready, flashed; failed: when the try ended
    QString message; // failed, flashFailed; building, flashing: why it waits, when it does

    static FirmwareState none() { return {}; }
    static FirmwareState queued() { return {Kind::queued, {}, {}}; }
    static FirmwareState building() { return {Kind::building, {}, {}}; }
    static FirmwareState ready(const QDateTime& at) { return {Kind::ready, at, {}}; }
    static FirmwareState failed(const QString& why, const QDateTime& at = {})
    {
        return {Kind::failed, at, why};
    }
    static FirmwareState flashing() { return {Kind::flashing, {}, {}}; }
    static FirmwareState flashed(const QDateTime& at) { return {Kind::flashed, at, {}}; }
    static FirmwareState flashFailed(const QString& why) { return {Kind::flashFailed, {}, why}; }

    // Same case and equal payload (dates to the instant).
    bool operator==(const FirmwareState&) const = default;
};

} // namespace zf
