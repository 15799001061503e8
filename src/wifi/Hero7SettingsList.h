#pragma once

#include "wifi/Hero7Setting.h"
#include "catalog/NumSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace zf {

class CameraJson;

// Builds the settings list a camera offers.
struct Hero7SettingsList {
    // Name of the group that holds settings met outside any titled settings section.
    static QString defaultGroup() { return QStringLiteral("Settings"); }

    // The settings of a gpControl "/gp/gpControl" answer, walked in the order of its text; absent
    // when the body is not JSON with an object or array at the top.
    static std::optional<std::vector<Hero7SettingGroup>> fromGpControl(const QByteArray& body);
    // One walk step: a setting lands in the group of the first place it is met, once.
    static void collect(const CameraJson& value, const QString& group,
                        std::vector<Hero7SettingGroup>& groups, std::set<qint64>& seen);
    // A fixed table as one group "Settings".
    static std::vector<Hero7SettingGroup> fromTable(const std::vector<NumSetting>& table);
};

} // namespace zf
