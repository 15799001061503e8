#include "firmware/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace zf {

Paths Paths::system()
{
    Environment env;
    env.home = QDir::homePath();
    env.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    env.cacheLocation = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    env.appDataLocation = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    env.appDir = QCoreApplication::applicationDirPath();
#ifdef ZF_BUILD_TREE_RESOURCES
    env.buildTreeResources = QStringLiteral(ZF_BUILD_TREE_RESOURCES);
#endif
    return forPlatform(env);
}

} // namespace zf
