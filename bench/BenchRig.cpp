#include "BenchRig.h"

namespace zf::bench {

Paths firmwarePathsIn(const QString& folder)
{
    Paths paths;
    for (QString* each : {&paths.firmware, &paths.cache, &paths.appSupport, &paths.sketchbook,
                          &paths.esp32Package})
        *each = folder;
    paths.toolPath = QStringLiteral("/usr/bin:/bin");
    return paths;
}

} // namespace zf::bench
