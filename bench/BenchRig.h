#pragma once

#include "firmware/Paths.h"

#include <QString>

namespace zf::bench {

// Every firmware folder inside `folder`, with only the system's own tools on PATH, so a
// benchmark's Rig never builds or finds real firmware.
Paths firmwarePathsIn(const QString& folder);

} // namespace zf::bench
