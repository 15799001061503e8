#pragma once

#include "platform/BleCentral.h"

#include <QStringList>

#include <memory>

namespace zf::test {

// A scripted Bluetooth central: records every request as a line in `calls` and lets the test
// deliver the central's answers through the delegate whenever it chooses.
class FakeBleCentral final : public BleCentral {
public:
    // What the test keeps of the central made by factory(): outlives it.
    struct Script {
        FakeBleCentral* central = nullptr;
        int made = 0;
        State initialState = State::Unknown;
    };

    // A factory that makes one fake per call and points `script.central` at the newest.
    static Factory factory(std::shared_ptr<Script> script);

    FakeBleCentral(Delegate& delegate, std::shared_ptr<Script> script);
    ~FakeBleCentral() override;

    Delegate& delegate() { return m_delegate; }
    QStringList calls;

    // Changes the state and reports it, as a central does.
    void report(State state);

    State state() const override { return m_state; }
    void scan(const QBluetoothUuid& service) override;
    void stopScan() override;
    void connectPeripheral(const QString& id) override;
    void cancelConnection(const QString& id) override;
    void discoverServices(const QString& id, const QList<QBluetoothUuid>& services) override;
    void discoverCharacteristics(const QString& id, const QBluetoothUuid& service,
                                 const QList<QBluetoothUuid>& characteristics) override;
    void write(const QString& id, const QBluetoothUuid& service,
               const QBluetoothUuid& characteristic, const QByteArray& value) override;
    void read(const QString& id, const QBluetoothUuid& service,
              const QBluetoothUuid& characteristic) override;

    // Short names for the test's call lines ("fea6", "ssid", …); unknown ids as Qt writes them.
    static QString name(const QBluetoothUuid& uuid);

private:
    Delegate& m_delegate;
    std::shared_ptr<Script> m_script;
    State m_state;
};

} // namespace zf::test
