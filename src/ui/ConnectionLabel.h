#pragma once

#include "catalog/CameraConfig.h"

#include <QString>

namespace zf {

// How a camera of `kind` is reached, as cards and the camera manager show it.
QString connectionLabel(CameraKind kind);

} // namespace zf
