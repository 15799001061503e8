#pragma once

#include "platform/BleCentral.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QHash>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

namespace zf {

// BleCentral over Qt Bluetooth (BlueZ on Linux). No adapter, or a powered-off one, reads as
// powered off; a refused permission as unauthorized.
class QtBleCentral final : public QObject, public BleCentral {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtBleCentral)
public:
    explicit QtBleCentral(Delegate& delegate, QObject* parent = nullptr);
    ~QtBleCentral() override;

    static Factory factory();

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

private:
    // The write and the reads in flight on a service, so a service error can be matched to one.
    struct Pending {
        std::shared_ptr<std::optional<QBluetoothUuid>> write;
        std::shared_ptr<QList<QBluetoothUuid>> reads;
    };
    struct Link {
        QPointer<QLowEnergyController> controller;
        QList<QBluetoothUuid> wantedServices;
        QHash<QBluetoothUuid, QPointer<QLowEnergyService>> services;
        QHash<QBluetoothUuid, Pending> pending;
        bool connected = false;
    };

    // Silences a link and starts its disconnection; nothing of it reaches the delegate after.
    void drop(Link& link);
    void setState(State state);
    void updateFromAdapter();
    void onDeviceSeen(const QBluetoothDeviceInfo& info);
    void onScanError(QBluetoothDeviceDiscoveryAgent::Error error);
    void onControllerError(const QString& id, QLowEnergyController::Error error);
    void onServiceDiscoveryFinished(const QString& id);
    QLowEnergyService* service(const QString& id, const QBluetoothUuid& uuid) const;
    // Every delegate call goes through the event loop, so none arrives inside a request.
    void post(std::function<void(Delegate&)> call);

    Delegate& m_delegate;
    State m_state = State::Unknown;
    std::unique_ptr<QBluetoothLocalDevice> m_adapter;
    QBluetoothDeviceDiscoveryAgent* m_agent = nullptr;
    QBluetoothUuid m_scanService;
    bool m_scanning = false;
    QSet<QString> m_reported;
    QHash<QString, QBluetoothDeviceInfo> m_seen;
    QHash<QString, Link> m_links;
};

} // namespace zf
