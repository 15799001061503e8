#include "app/SingleInstance.h"
#include "app/ZanfreyApp.h"
#include "platform/SettingsStore.h"

#include <QApplication>

int main(int argc, char** argv)
{
    const QVariantMap platformData = zf::SingleInstance::platformData();
    QApplication app(argc, argv);
    zf::ZanfreyApp::name();

    // A copy already running over the same stored settings opens the window instead; this one
    // ends before it opens a port, the store, the keyring or Bluetooth.
    zf::SingleInstance instance(zf::SettingsStore::defaultFileName());
    const zf::SingleInstance::Start start = instance.start(platformData);
    if (start == zf::SingleInstance::Start::handedOver)
        return 0;

    zf::ZanfreyApp zanfrey;
    QObject::connect(&instance, &zf::SingleInstance::activated, &app,
                     [&zanfrey] { zanfrey.openWindow(); });
    zanfrey.openWindow();
    const int result = QApplication::exec();
    // Quitting may wait for a running flash: a start from now on runs on its own.
    instance.release();
    return result;
}
