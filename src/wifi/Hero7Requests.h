#pragma once

#include "catalog/GoProModels.h"

#include <QString>

#include <optional>

namespace zf {

// One camera request: a path and which of the camera's two HTTP ports takes it.
struct Hero7Request {
    enum class Port { main, openGoPro }; // 80 and 8080 on a real camera
    QString path;
    Port port = Port::main;
    bool operator==(const Hero7Request&) const = default;
};

// The request paths of the three command families. Legacy paths carry the camera password.
struct Hero7Requests {
    // Letters, marks and digits of any script stay; everything else becomes %XX per UTF-8 byte.
    // A password that is not valid UTF-16 comes back unchanged.
    static QString encodePassword(const QString& password);

    static Hero7Request legacyStatus(const QString& password);
    static Hero7Request gpControlStatus();
    static Hero7Request openGoProKeepAlive();
    static Hero7Request openGoProState();
    static Hero7Request settingsList();
    static Hero7Request locate();

    static Hero7Request shutter(GoProAPI api, bool on, const QString& password);
    // Index 0 video, 1 photo, 2 the third mode; gpControl sends any index as it is, the others
    // take anything above 2 as 2.
    static Hero7Request mode(GoProAPI api, int index, const QString& password);
    // Absent where the family has no such request.
    static std::optional<Hero7Request> power(GoProAPI api, bool on, const QString& password);
    static Hero7Request set(GoProAPI api, qint64 id, qint64 value);
    // Sent the same way in every family.
    static Hero7Request setLegacy(const QString& code, const QString& hex, const QString& password);
};

} // namespace zf
