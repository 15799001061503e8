#pragma once

#include <QString>

#include <vector>

namespace zf {

struct Hero3Option {
    QString label;
    QString hex; // two lower-case hex digits
    bool operator==(const Hero3Option&) const = default;
};

// A HERO3-style setting, sent as "CAM <code> <hex>".
struct Hero3Setting {
    QString code; // two capital letters
    QString name;
    std::vector<Hero3Option> options; // display order
    bool operator==(const Hero3Setting&) const = default;
};

struct Hero3Settings {
    static const std::vector<Hero3Setting>& video();
    static const std::vector<Hero3Setting>& capture();
    static const std::vector<Hero3Setting>& camera();
    // video() for one model: "PT" and "WB" only when the model id ends in "black".
    static std::vector<Hero3Setting> video(const QString& modelID);
};

} // namespace zf
