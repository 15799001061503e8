/*
 * Checks how Bluetooth behaves on a computer that has no adapter, first on the central itself and
 * then through the wake that is built on it. The central reports to a delegate, here a recorder,
 * and its first state must come after the constructor has returned. The wake test lets GoProBLE
 * make its own central from a factory and looks at the busy flag, the message and the callback.
 * Both tests skip themselves when an adapter is present, because the outcome would then depend on
 * that adapter.
 */
#include "platform/QtBleCentral.h"

#include "TestSupport.h"
#include "platform/PlatformWords.h"
#include "platform/QtScheduler.h"
#include "wifi/GoProBLE.h"

#include <QBluetoothLocalDevice>

#include <gtest/gtest.h>
#include <vector>

using namespace zf;

namespace {

// Records what the central reports.
struct Recorder final : BleCentral::Delegate {
    // Kept in order of arrival, so front() is the first state reported and repeats stay visible.
    std::vector<BleCentral::State> states;
    QStringList other;

    void centralStateUpdated(BleCentral::State state) override { states.push_back(state); }
    void peripheralDiscovered(const BleCentral::Peripheral& p) override
    {
        other.append(QStringLiteral("discovered ") + p.id);
    }
    void peripheralConnected(const QString& id) override { other.append("connected " + id); }
    void peripheralConnectFailed(const QString& id, const std::optional<QString>&) override
    {
        other.append("connect failed " + id);
    }
    void servicesDiscovered(const QString& id, const QList<QBluetoothUuid>&) override
    {
        other.append("services " + id);
    }
    void characteristicsDiscovered(const QString& id, const QBluetoothUuid&,
                                   const QList<QBluetoothUuid>&) override
    {
        other.append("characteristics " + id);
    }
    void writeCompleted(const QString& id, const QBluetoothUuid&, const QBluetoothUuid&,
                        const std::optional<QString>&) override
    {
        other.append("written " + id);
    }
    void valueUpdated(const QString& id, const QBluetoothUuid&, const QBluetoothUuid&,
                      const std::optional<QByteArray>&) override
    {
        other.append("value " + id);
    }
};

// An empty device list means that no adapter was found. It is asked in each test, before a central
// is made.
bool machineHasBluetooth()
{
    return !QBluetoothLocalDevice::allDevices().isEmpty();
}

} // namespace

TEST(QtBleCentral, WithoutAnAdapterReportsBluetoothOffAfterCreation)
{
    if (machineHasBluetooth())
        GTEST_SKIP() << "this machine has a Bluetooth adapter";
    // Declared before the central that reports to it, so it is destroyed after it.
    Recorder recorder;
    QtBleCentral central(recorder);
    EXPECT_TRUE(recorder.states.empty()) << "the first state arrives later, never inside creation";
    // ASSERT ends the test on a timeout, because front() on an empty vector would be undefined.
    ASSERT_TRUE(zf::test::waitUntil([&] { return !recorder.states.empty(); }, 5000));
    EXPECT_EQ(recorder.states.front(), BleCentral::State::PoweredOff);
    EXPECT_EQ(central.state(), BleCentral::State::PoweredOff);

    // Requests on a dead central answer cleanly or not at all, and never crash.
    central.scan(GoProBLE::controlService());
    // This has the form of a device address, but nothing was discovered or connected under it. The
    // read below goes further and passes an id that is no address at all.
    central.connectPeripheral(QStringLiteral("00:11:22:33:44:55"));
    central.discoverServices(QStringLiteral("00:11:22:33:44:55"), {GoProBLE::controlService()});
    central.read(QStringLiteral("x"), GoProBLE::wifiService(), GoProBLE::ssidChar());
    central.stopScan();
    central.cancelConnection(QStringLiteral("00:11:22:33:44:55"));
    // Leaves time for late answers to the requests above before the state is looked at again.
    zf::test::pump(200);
    EXPECT_EQ(central.state(), BleCentral::State::PoweredOff);
    // The state may be reported more than once, but no report may claim anything other than
    // powered off.
    for (BleCentral::State state : recorder.states)
        EXPECT_EQ(state, BleCentral::State::PoweredOff);
}

TEST(QtBleCentral, AWakeOnAMachineWithoutBluetoothEndsWithAClearMessage)
{
    if (machineHasBluetooth())
        GTEST_SKIP() << "this machine has a Bluetooth adapter";
    // Declared before the object that uses it, so the scheduler is still there when `ble` is
    // destroyed.
    QtScheduler scheduler;
    GoProBLE ble(scheduler, QtBleCentral::factory());
    int calls = 0;
    // Starts with a value, so finding it empty at the end proves that the callback wrote it.
    std::optional<QString> ssid = QStringLiteral("unset");
    ble.wakeWifi([&](std::optional<QString> s, std::optional<QString>) {
        ++calls;
        ssid = s;
    });
    // The failure is not delivered inside the call: the wake is still under way when wakeWifi
    // returns.
    EXPECT_TRUE(ble.busy());
    ASSERT_TRUE(zf::test::waitUntil([&] { return !ble.busy(); }, 10000));
    EXPECT_EQ(ble.message(), PlatformWords::bluetoothOff());
    // A failed wake also answers its caller, and does so exactly once.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ssid, std::nullopt);

    // A second wake on the kept central ends the same way.
    ble.wakeWifi([&](std::optional<QString>, std::optional<QString>) { ++calls; });
    // The old failure text is replaced as soon as the second wake starts, so the message checked
    // after the wait belongs to this wake.
    EXPECT_EQ(ble.message(), QStringLiteral("Looking for a GoPro over Bluetooth…"));
    ASSERT_TRUE(zf::test::waitUntil([&] { return !ble.busy(); }, 10000));
    EXPECT_EQ(ble.message(), PlatformWords::bluetoothOff());
    // One call from each wake; the first callback is not called again.
    EXPECT_EQ(calls, 2);
}
