/*
 * Turns one folder into the paths and services that a benchmark's Rig runs on, with all firmware
 * locations sharing a single subfolder.
 */
#include "BenchRig.h"

namespace zf::bench {

Paths firmwarePathsIn(const QString& folder)
{
    Paths paths;
    // Looping over pointers makes each assignment change `paths` itself.
    for (QString* each :
         {&paths.firmware, &paths.cache, &paths.appSupport, &paths.sketchbook, &paths.esp32Package})
        *each = folder;
    paths.toolPath = QStringLiteral("/usr/bin:/bin");
    return paths;
}

RigHome::RigHome(const QString& folder, Clock& clock, Scheduler& scheduler)
    : store(folder + QStringLiteral("/store.ini")),
      firmware(firmwarePathsIn(folder + QStringLiteral("/fw")), clock, scheduler),
      services{clock, scheduler, store, secrets, wifi, firmware, folder + QStringLiteral("/dev")}
{}

} // namespace zf::bench
