#pragma once

#include "catalog/GoProModels.h"

#include <QString>

#include <vector>

namespace zf {

struct NumOption {
    QString label;
    int value = 0;
    bool operator==(const NumOption&) const = default;
};

// A numeric camera setting (gpControl and Open GoPro), sent as "SET <id> <value>".
struct NumSetting {
    int id = 0;
    QString name;
    std::vector<NumOption> options; // display order
    bool operator==(const NumSetting&) const = default;
};

struct NumSettings {
    static const std::vector<NumSetting>& gpControl();
    static const std::vector<NumSetting>& openGoPro();
    // The table a camera family offers; empty for the legacy family.
    static const std::vector<NumSetting>& forAPI(GoProAPI api);
};

} // namespace zf
