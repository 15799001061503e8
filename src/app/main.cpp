#include "firmware/FirmwareManager.h"
#include "firmware/Paths.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/MacWiFi.h"
#include "platform/QtBleCentral.h"
#include "platform/QtScheduler.h"
#include "platform/SettingsStore.h"
#include "rig/Rig.h"
#include "ui/MainWindow.h"
#include "wifi/GoProBLE.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zanfrey"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zanfrey"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zanfrey"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("zanfrey"), QIcon(QStringLiteral(":/app/zanfrey.svg"))));

    // The process-wide single instances, shared by every window.
    zf::SystemClock clock;
    zf::QtScheduler scheduler;
    zf::SettingsStore store;
    zf::Keychain secrets;
    zf::MacWiFi wifi;
    zf::FirmwareManager firmware(zf::Paths::system(), clock, scheduler);
    zf::GoProBLE ble(scheduler, zf::QtBleCentral::factory());
    const zf::RigServices services{clock, scheduler, store, secrets, wifi, firmware};

    (new zf::MainWindow(services, ble))->show();
    const int result = QApplication::exec();
    // Windows still open hold Rigs over the instances above: they go first.
    QList<QPointer<zf::MainWindow>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<zf::MainWindow*>(widget))
            windows.append(window);
    }
    for (const QPointer<zf::MainWindow>& window : windows)
        delete window.data();
    return result;
}
