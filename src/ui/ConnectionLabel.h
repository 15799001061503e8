#pragma once

#include "catalog/CameraConfig.h"
#include "catalog/GoProModels.h"

#include <QString>

namespace zf {

// How a camera of `kind` is reached, as cards and the camera manager show it.
QString connectionLabel(CameraKind kind);

// The heading of a command family in model menus and pickers.
QString familyTitle(GoProAPI api);

} // namespace zf
