#pragma once

#include "FakeSecretStore.h"
#include "FakeWifiJoiner.h"
#include "firmware/FirmwareManager.h"
#include "firmware/Paths.h"
#include "platform/Scheduler.h"
#include "platform/SettingsStore.h"
#include "rig/Rig.h"

#include <QString>

#include <functional>

namespace zf::bench {

// Every firmware folder inside `folder`, with only the system's own tools on PATH, so a
// benchmark's Rig never builds or finds real firmware.
Paths firmwarePathsIn(const QString& folder);

// A Rig's services over one folder: "store.ini", "fw" and the device folder "dev" (which the
// caller makes), with fake secrets and Wi-Fi. Members go in the order the services need them.
struct RigHome {
    RigHome(const QString& folder, Clock& clock, Scheduler& scheduler);
    RigHome(const RigHome&) = delete;
    RigHome& operator=(const RigHome&) = delete;

    SettingsStore store;
    test::FakeSecretStore secrets;
    test::FakeWifiJoiner wifi;
    FirmwareManager firmware;
    RigServices services;
};

// Timers that never fire: the benchmark drives everything itself, so no retry or poll comes
// between two measurements.
class StillScheduler final : public Scheduler {
public:
    TimerId after(double, QObject*, std::function<void()>) override { return ++m_next; }
    TimerId every(double, QObject*, std::function<void()>) override { return ++m_next; }
    void cancel(TimerId) override {}

private:
    TimerId m_next = 0;
};

} // namespace zf::bench
