#pragma once

#include <QString>

#include <vector>

namespace zf {

// One choice of a camera setting: what the user sees and the number the camera takes.
struct Hero7Option {
    QString label;
    qint64 value = 0;
    bool operator==(const Hero7Option&) const = default;
};

// A setting a Wi-Fi camera offers; identified by its camera setting id.
struct Hero7Setting {
    qint64 id = 0;
    QString name;
    std::vector<Hero7Option> options; // listed order
    bool operator==(const Hero7Setting&) const = default;
};

// A titled group of settings; identified by its name and never empty once listed.
struct Hero7SettingGroup {
    QString name;
    std::vector<Hero7Setting> settings; // listed order
    bool operator==(const Hero7SettingGroup&) const = default;
};

} // namespace zf
