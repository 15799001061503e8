#pragma once

#include "catalog/GoProModels.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace zf {

class CameraJson;

// What a status answer tells; a part is absent when the answer does not carry it in a usable form,
// so the model keeps what it had.
struct Hero7Status {
    std::optional<bool> recording;
    std::optional<QString> mode;
    std::optional<std::map<qint64, qint64>> settings;
    bool operator==(const Hero7Status&) const = default;

    // A gpControl "/gp/gpControl/status" or Open GoPro "/gopro/camera/state" body. Legacy
    // cameras answer nothing readable: everything absent.
    static Hero7Status parse(GoProAPI api, const QByteArray& body);
    // The "settings" object of a status object: members named by a decimal integer whose value is
    // a whole number; absent without such an object.
    static std::optional<std::map<qint64, qint64>> readSettings(const CameraJson& status);
};

} // namespace zf
