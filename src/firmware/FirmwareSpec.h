#pragma once

#include "catalog/CameraConfig.h"

#include <QString>

namespace zf {

// The recipe of one camera's firmware.
struct FirmwareSpec {
    QString sketch; // sketch folder name and stem of the compiled files
    QString fqbn;   // board name handed to the build tool
    BoardChip chip = BoardChip::esp32;

    bool operator==(const FirmwareSpec&) const = default;
};

} // namespace zf
