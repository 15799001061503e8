#pragma once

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

    ZanfreyApp();
    ~ZanfreyApp();
    ZanfreyApp(const ZanfreyApp&) = delete;
    ZanfreyApp& operator=(const ZanfreyApp&) = delete;

    // Opens a window with a Rig of its own, as File → New Window does, and brings it forward.
    MainWindow* openWindow();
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
