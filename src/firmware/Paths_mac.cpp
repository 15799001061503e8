/*
 * Builds the macOS folder table from the home folder and the executable's place, and supplies the
 * macOS calls for dropping the quarantine mark and for swapping two folders.
 */
#include "firmware/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/xattr.h>

namespace zf {

Paths Paths::forPlatform(const Environment& env)
{
    Paths paths;
    // The documents, cache and data locations in env are not read here; a test steers these
    // folders through home alone.
    paths.firmware = env.home + "/Documents/Zanfrey/Firmware";
    paths.cache = env.home + "/Library/Caches/Zanfrey";
    paths.appSupport = env.home + "/Library/Application Support/Zanfrey";
    paths.sketchbook = env.home + "/Documents/Arduino";
    paths.esp32Package = env.home + "/Library/Arduino15/packages/esp32";
    paths.buildTool =
        "/Applications/Arduino IDE.app/Contents/Resources/app/lib/backend/resources/arduino-cli";
    // Zanfrey.app/Contents/MacOS/zanfrey → Zanfrey.app/Contents/Resources.
    const QString bundle = QDir::cleanPath(env.appDir + "/../Resources");
    paths.resourceHint = bundle;
    if (!env.appDir.isEmpty() && QFileInfo(bundle).isDir())
        paths.resources = bundle;
    else if (!env.buildTreeResources.isEmpty() && QFileInfo(env.buildTreeResources).isDir())
        paths.resources = env.buildTreeResources;
    // A fixed list, independent of the PATH the application itself was started with.
    paths.toolPath = "/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin";
    return paths;
}

void Paths::clearQuarantine(const QString& file)
{
    // The result is ignored because a file without the mark makes the call fail, which is fine
    // here.
    removexattr(QFile::encodeName(file).constData(), "com.apple.quarantine", 0);
}

bool Paths::exchange(const QString& a, const QString& b)
{
    // A failure changes neither entry and leaves the reason in errno, which ImageSet::replace can
    // report if its own renames fail too.
    return ::renamex_np(QFile::encodeName(a).constData(), QFile::encodeName(b).constData(),
                        RENAME_SWAP) == 0;
}

} // namespace zf
