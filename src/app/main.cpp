#include "app/LaunchNotice.h"
#include "app/SingleInstance.h"
#include "app/ZanfreyApp.h"
#include "platform/SettingsStore.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Out of the environment before Qt's platform plugin reads it: the launcher's notice serves
    // the window opened for this start and reaches no tool.
    const zf::LaunchNotice notice = zf::LaunchNotice::take();
    QApplication app(argc, argv);
    zf::ZanfreyApp::name();

    // A copy already running over the same stored settings opens the window instead; this one
    // ends before it opens a port, the store, the keyring or Bluetooth.
    zf::SingleInstance instance(zf::SettingsStore::defaultFileName(), zf::DisplayId::current());
    switch (instance.start(notice, zf::SingleInstance::answerTime())) {
    case zf::SingleInstance::Start::handedOver:
        return 0;
    case zf::SingleInstance::Start::refused:
        zf::ZanfreyApp::tell(instance.refusal());
        return 1;
    case zf::SingleInstance::Start::first:
    case zf::SingleInstance::Start::alone:
        break;
    }

    zf::ZanfreyApp zanfrey;
    QObject::connect(&instance, &zf::SingleInstance::activated, &app,
                     [&zanfrey](const zf::LaunchNotice& handed) { zanfrey.openWindow(handed); });
    zanfrey.openWindow(notice);
    const int result = QApplication::exec();
    // Quitting may wait for a running flash: a start from now on runs on its own.
    instance.release();
    return result;
}
