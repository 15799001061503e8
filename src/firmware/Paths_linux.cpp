/*
 * Builds the Linux folder table from the environment it is handed, asking the disk only which
 * resource folder exists, and supplies the Linux side of the two file operations that differ by
 * platform.
 */
#include "firmware/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>

namespace zf {

Paths Paths::forPlatform(const Environment& env)
{
    Paths paths;
    // With home "/home/u" and no documents folder known, firmware goes to
    // "/home/u/Documents/Zanfrey/Firmware".
    const QString documents = env.documents.isEmpty() ? env.home + "/Documents" : env.documents;
    paths.firmware = documents + "/Zanfrey/Firmware";
    paths.cache = env.cacheLocation;
    paths.appSupport = env.appDataLocation;
    paths.sketchbook = env.home + "/Arduino";
    paths.esp32Package = env.home + "/.arduino15/packages/esp32";
    // Found on PATH when a build starts, so installing it while the application runs is enough.
    paths.buildTool = "arduino-cli";

    // Installed: <prefix>/bin/zanfrey with <prefix>/share/zanfrey; else the build tree's.
    const QString installed = QDir::cleanPath(env.appDir + "/../share/zanfrey");
    paths.resourceHint = env.appDir.isEmpty() ? QStringLiteral("/usr/share/zanfrey") : installed;
    // An installed folder wins over the build tree's; when neither is a folder, resources stays
    // empty and only the hint is set.
    if (!env.appDir.isEmpty() && QFileInfo(installed).isDir())
        paths.resources = installed;
    else if (!env.buildTreeResources.isEmpty() && QFileInfo(env.buildTreeResources).isDir())
        paths.resources = env.buildTreeResources;

    paths.toolPath = "/usr/local/bin:/usr/bin:/bin";
    return paths;
}

void Paths::clearQuarantine(const QString&)
{}

bool Paths::exchange(const QString& a, const QString& b)
{
    // Both entries must exist, else the call fails. ImageSet::replace then falls back to plain
    // renames.
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD,
                       QFile::encodeName(b).constData(), RENAME_EXCHANGE) == 0;
}

} // namespace zf
