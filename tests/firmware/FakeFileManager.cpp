/*
 * Takes the file manager's name and path on the session bus and records the URIs of every
 * ShowItems call, one list per call, for a test to read.
 */
#include "FakeFileManager.h"

#include <QDBusConnection>

namespace zf::test {

FakeFileManager::~FakeFileManager()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

bool FakeFileManager::serve()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is exported before the name is claimed, so whoever sees the name finds the object
    // behind it.
    return bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                              QDBusConnection::ExportAllSlots) &&
           bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString& startupId)
{
    Q_UNUSED(startupId);
    shown << uris;
}

} // namespace zf::test
