#include "firmware/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zf {

Paths Paths::system()
{
    Environment env;
    env.home = QDir::homePath();
    env.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Named here rather than taken from the application's organisation and name, which would
    // give ".../Zanfrey/Zanfrey" when both are set.
    env.cacheLocation =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/Zanfrey";
    env.appDataLocation =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Zanfrey";
    env.appDir = QCoreApplication::applicationDirPath();
#ifdef ZF_BUILD_TREE_RESOURCES
    env.buildTreeResources = QStringLiteral(ZF_BUILD_TREE_RESOURCES);
#endif
    Paths paths = forPlatform(env);
    liftNested(paths.cache);
    liftNested(paths.appSupport);
    return paths;
}

void Paths::liftNested(const QString& folder)
{
    const QString nested = folder + "/Zanfrey";
    const QFileInfo info(nested);
    if (folder.isEmpty() || !info.isDir() || info.isSymLink())
        return;
    const QStringList names = QDir(nested).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString target = folder + "/" + name;
        // A dangling link counts as taken too.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        QDir().rename(nested + "/" + name, target);
    }
    // Only when everything went up.
    QDir().rmdir(nested);
}

} // namespace zf
