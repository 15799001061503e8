#pragma once

#include "app/LaunchNotice.h"
#include "firmware/FirmwareManager.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/MacWiFi.h"
#include "platform/QtScheduler.h"
#include "platform/SettingsStore.h"
#include "rig/Rig.h"
#include "wifi/GoProBLE.h"

#include <QList>

namespace zf {

class MainWindow;

// The running application: the process-wide single instances, shared by every window, and the
// windows over them. Made once QApplication is; the windows go before the instances do.
class ZanfreyApp final {
public:
    // Names the application, its desktop entry and icon.
    static void name();
    // Tells the person who started this process why it ends without a window: on standard error,
    // and in a message box where the platform shows windows.
    static void tell(const QString& why);

    ZanfreyApp();
    ~ZanfreyApp();
    ZanfreyApp(const ZanfreyApp&) = delete;
    ZanfreyApp& operator=(const ZanfreyApp&) = delete;

    // Opens a window with a Rig of its own, as File → New Window does, and brings it forward;
    // with the launcher's notice of the start it was opened for.
    MainWindow* openWindow(const LaunchNotice& notice = {});
    // The main windows open now, oldest first.
    QList<MainWindow*> windows() const;
    const RigServices& services() const { return m_services; }

private:
    SystemClock m_clock;
    QtScheduler m_scheduler;
    SettingsStore m_store;
    Keychain m_secrets;
    MacWiFi m_wifi;
    FirmwareManager m_firmware;
    GoProBLE m_ble;
    RigServices m_services;
};

} // namespace zf
