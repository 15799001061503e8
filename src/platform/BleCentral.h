#pragma once

#include <QBluetoothUuid>
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zf {

// A Bluetooth LE central, shaped after the platform centrals the wake was designed on: the owner
// asks for scans, connections, discoveries, writes and reads, and every answer comes back later
// through the delegate on the GUI thread (never from inside one of the calls below).
// Peripherals are named by an opaque id that the central hands out when it discovers them.
class BleCentral {
public:
    enum class State { Unknown, Resetting, Unsupported, Unauthorized, PoweredOff, PoweredOn };

    struct Peripheral {
        QString id;
        std::optional<QString> name; // absent when the peripheral has none

        bool operator==(const Peripheral&) const = default;
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void centralStateUpdated(State state) = 0;
        virtual void peripheralDiscovered(const Peripheral& peripheral) = 0;
        virtual void peripheralConnected(const QString& id) = 0;
        // `error` is the system's text, absent when it gave none.
        virtual void peripheralConnectFailed(const QString& id,
                                             const std::optional<QString>& error) = 0;
        // The services found among those asked for.
        virtual void servicesDiscovered(const QString& id,
                                        const QList<QBluetoothUuid>& services) = 0;
        // The characteristics of `service` found among those asked for.
        virtual void characteristicsDiscovered(const QString& id, const QBluetoothUuid& service,
                                               const QList<QBluetoothUuid>& characteristics) = 0;
        virtual void writeCompleted(const QString& id, const QBluetoothUuid& service,
                                    const QBluetoothUuid& characteristic,
                                    const std::optional<QString>& error) = 0;
        // `value` is absent when the read brought none.
        virtual void valueUpdated(const QString& id, const QBluetoothUuid& service,
                                  const QBluetoothUuid& characteristic,
                                  const std::optional<QByteArray>& value) = 0;
    };

    // Makes a central that reports to `delegate`; its first state arrives through the delegate.
    using Factory = std::function<std::unique_ptr<BleCentral>(Delegate& delegate)>;

    virtual ~BleCentral() = default;

    virtual State state() const = 0;
    // Looks for peripherals advertising `service` until stopScan().
    virtual void scan(const QBluetoothUuid& service) = 0;
    virtual void stopScan() = 0;
    virtual void connectPeripheral(const QString& id) = 0;
    // Drops the connection, or the attempt; no callback follows.
    virtual void cancelConnection(const QString& id) = 0;
    virtual void discoverServices(const QString& id, const QList<QBluetoothUuid>& services) = 0;
    virtual void discoverCharacteristics(const QString& id, const QBluetoothUuid& service,
                                         const QList<QBluetoothUuid>& characteristics) = 0;
    // A write with response.
    virtual void write(const QString& id, const QBluetoothUuid& service,
                       const QBluetoothUuid& characteristic, const QByteArray& value) = 0;
    virtual void read(const QString& id, const QBluetoothUuid& service,
                      const QBluetoothUuid& characteristic) = 0;
};

} // namespace zf
