/*
 * Turns Qt Bluetooth signals into delegate calls, each queued on the event loop by post(). A scan
 * stores every matching device by id in m_seen, and connectPeripheral() can reach only ids found
 * there. Each connection attempt gets an entry in m_links that holds its controller, its service
 * objects and the requests in flight. The calls build on each other: scan, connect, discover
 * services, discover characteristics, then read or write, each using what the step before stored.
 * Handlers carry the id and look the link up again, so a signal for a removed link is ignored.
 */
#include "platform/QtBleCentral.h"

#include <utility>

namespace zf {

namespace {

// Qt reports a missing name or error text as an empty string; the delegate gets nullopt for it.
std::optional<QString> textOrAbsent(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Used for failed writes; a failed read reaches the delegate as an absent value without a text.
QString serviceErrorText(QLowEnergyService::ServiceError error)
{
    switch (error) {
    case QLowEnergyService::CharacteristicWriteError:
        return QStringLiteral("the write was rejected");
    case QLowEnergyService::CharacteristicReadError:
        return QStringLiteral("the read was rejected");
    case QLowEnergyService::OperationError:
        return QStringLiteral("the device is not ready for this operation");
    default:
        return QStringLiteral("unknown error");
    }
}

// The result is the key of m_seen, m_reported and m_links, so one device has to give the same text
// at every sighting.
QString peripheralId(const QBluetoothDeviceInfo& info)
{
    // Addresses are hidden on some platforms; the device UUID stands in there.
    return info.address().isNull() ? info.deviceUuid().toString() : info.address().toString();
}

} // namespace

QtBleCentral::QtBleCentral(Delegate& delegate, QObject* parent)
    : QObject(parent), m_delegate(delegate), m_adapter(std::make_unique<QBluetoothLocalDevice>())
{
    connect(m_adapter.get(), &QBluetoothLocalDevice::hostModeStateChanged, this,
            [this] { updateFromAdapter(); });
    // Other adapter errors leave the state as it is.
    connect(m_adapter.get(), &QBluetoothLocalDevice::errorOccurred, this,
            [this](QBluetoothLocalDevice::Error error) {
                if (error == QBluetoothLocalDevice::MissingPermissionsError)
                    setState(State::Unauthorized);
            });
    // Like the platform centrals, the first state arrives after creation.
    QMetaObject::invokeMethod(
        this, [this] { updateFromAdapter(); }, Qt::QueuedConnection);
}

// The signals are cut before anything is stopped, so no handler runs on a half-destroyed object.
// The controllers are children of this object and are deleted with it, which is why there is no
// deleteLater here.
QtBleCentral::~QtBleCentral()
{
    if (m_agent) {
        m_agent->disconnect(this);
        m_agent->stop();
    }
    for (Link& link : m_links)
        drop(link);
}

void QtBleCentral::drop(Link& link)
{
    // Service objects answer on their own signals, so they are cut off too: a disconnection can
    // make them report errors for the write or reads still in flight.
    for (const QPointer<QLowEnergyService>& service : std::as_const(link.services)) {
        if (service)
            service->disconnect(this);
    }
    // The QPointer is null once the controller is gone. Cutting the signals first keeps an error
    // raised by the disconnection out of onControllerError().
    if (QLowEnergyController* controller = link.controller) {
        controller->disconnect(this);
        controller->disconnectFromDevice();
    }
}

BleCentral::Factory QtBleCentral::factory()
{
    // No parent is passed, so the returned unique_ptr is the sole owner.
    return [](Delegate& delegate) { return std::make_unique<QtBleCentral>(delegate); };
}

// With this object as the context, calls still queued when it is destroyed are discarded. The
// delegate is held by reference and has to outlive this object.
void QtBleCentral::post(std::function<void(Delegate&)> call)
{
    QMetaObject::invokeMethod(
        this, [this, call = std::move(call)] { call(m_delegate); }, Qt::QueuedConnection);
}

void QtBleCentral::setState(State state)
{
    // The delegate hears of changes only: two adapter signals that both read as PoweredOn give one
    // call.
    if (state == m_state)
        return;
    m_state = state;
    // Leaving PoweredOn ends the scan, and coming back does not resume it: the owner has to call
    // scan() again. The flag is cleared first so that a late sighting is ignored.
    if (state != State::PoweredOn && m_agent) {
        m_scanning = false;
        m_agent->stop();
    }
    post([state](Delegate& d) { d.centralStateUpdated(state); });
}

void QtBleCentral::updateFromAdapter()
{
    // No adapter at all reads as Bluetooth being off.
    if (!m_adapter->isValid() || QBluetoothLocalDevice::allDevices().isEmpty() ||
        m_adapter->hostMode() == QBluetoothLocalDevice::HostPoweredOff)
        setState(State::PoweredOff);
    else
        setState(State::PoweredOn);
}

// A repeated call changes the wanted service and clears m_reported, so devices already announced
// are announced again. m_seen is kept, and ids from earlier scans can still be connected.
void QtBleCentral::scan(const QBluetoothUuid& service)
{
    m_scanService = service;
    m_reported.clear();
    m_scanning = true;
    // The agent is made once and reused, so its signals are connected once and a sighting is not
    // handled twice.
    if (!m_agent) {
        m_agent = new QBluetoothDeviceDiscoveryAgent(this);
        // Zero keeps a low-energy scan running until it is stopped.
        m_agent->setLowEnergyDiscoveryTimeout(0);
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
                &QtBleCentral::onDeviceSeen);
        // An update can bring the service UUID or the name that the first sighting lacked, so it
        // passes through the same filter.
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
                [this](const QBluetoothDeviceInfo& info) { onDeviceSeen(info); });
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
                &QtBleCentral::onScanError);
    }
    // A running agent needs no restart for another service, because the filtering happens in
    // onDeviceSeen().
    if (m_agent->isActive())
        return;
    m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
}

void QtBleCentral::stopScan()
{
    // Sightings that still arrive while the agent stops are dropped by this flag.
    m_scanning = false;
    if (m_agent && m_agent->isActive())
        m_agent->stop();
}

void QtBleCentral::onDeviceSeen(const QBluetoothDeviceInfo& info)
{
    if (!m_scanning ||
        !(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration) ||
        !info.serviceUuids().contains(m_scanService))
        return;
    const QString id = peripheralId(info);
    // Stored before the duplicate check, so that later sightings refresh the device info that
    // connectPeripheral() uses.
    m_seen.insert(id, info);
    if (m_reported.contains(id))
        return;
    // A device is announced once per scan() call, with the name it had then; a later name is not
    // sent.
    m_reported.insert(id);
    const Peripheral peripheral{id, textOrAbsent(info.name())};
    post([peripheral](Delegate& d) { d.peripheralDiscovered(peripheral); });
}

void QtBleCentral::onScanError(QBluetoothDeviceDiscoveryAgent::Error error)
{
    m_scanning = false;
    switch (error) {
    case QBluetoothDeviceDiscoveryAgent::PoweredOffError:
    case QBluetoothDeviceDiscoveryAgent::InvalidBluetoothAdapterError:
        setState(State::PoweredOff);
        break;
    case QBluetoothDeviceDiscoveryAgent::MissingPermissionsError:
        setState(State::Unauthorized);
        break;
    case QBluetoothDeviceDiscoveryAgent::UnsupportedPlatformError:
    case QBluetoothDeviceDiscoveryAgent::UnsupportedDiscoveryMethod:
        setState(State::Unsupported);
        break;
    default:
        // Other scan failures leave the wake to its time-out.
        break;
    }
}

void QtBleCentral::connectPeripheral(const QString& id)
{
    const auto seen = m_seen.constFind(id);
    if (seen == m_seen.constEnd()) {
        post([id](Delegate& d) {
            d.peripheralConnectFailed(id, QStringLiteral("the device is no longer known"));
        });
        return;
    }
    // An earlier link under this id goes first, or its controller would live on and its signals,
    // which carry the same id, would be taken for the new attempt.
    cancelConnection(id);
    auto* controller = QLowEnergyController::createCentral(*seen, this);
    Link& link = m_links[id];
    link.controller = controller;
    // The handlers capture the id and not the Link, since a reference into the hash breaks when
    // the hash grows or the entry is erased.
    connect(controller, &QLowEnergyController::connected, this, [this, id] {
        auto it = m_links.find(id);
        if (it == m_links.end())
            return;
        it->connected = true;
        post([id](Delegate& d) { d.peripheralConnected(id); });
    });
    connect(controller, &QLowEnergyController::errorOccurred, this,
            [this, id](QLowEnergyController::Error error) { onControllerError(id, error); });
    connect(controller, &QLowEnergyController::discoveryFinished, this,
            [this, id] { onServiceDiscoveryFinished(id); });
    // Started last, so that even an immediate error finds its handler connected.
    controller->connectToDevice();
}

void QtBleCentral::onControllerError(const QString& id, QLowEnergyController::Error error)
{
    auto it = m_links.find(id);
    if (it == m_links.end())
        return;
    if (error == QLowEnergyController::MissingPermissionsError)
        setState(State::Unauthorized);
    // After the connection, failures are left to the owner's time-out.
    if (it->connected)
        return;
    // The text is taken before cancelConnection(), which erases the link this iterator points to.
    const std::optional<QString> text =
        it->controller ? textOrAbsent(it->controller->errorString()) : std::nullopt;
    cancelConnection(id);
    post([id, text](Delegate& d) { d.peripheralConnectFailed(id, text); });
}

void QtBleCentral::cancelConnection(const QString& id)
{
    const auto it = m_links.find(id);
    if (it == m_links.end())
        return;
    drop(*it);
    // This can run inside a signal of the controller itself, as from onControllerError(), so
    // deletion waits for the event loop. The service objects are its children and go with it.
    if (QLowEnergyController* controller = it->controller)
        controller->deleteLater();
    m_links.erase(it);
}

void QtBleCentral::discoverServices(const QString& id, const QList<QBluetoothUuid>& services)
{
    const auto it = m_links.find(id);
    if (it == m_links.end() || !it->controller)
        return;
    // Kept for onServiceDiscoveryFinished(), because the controller discovers all services of the
    // device and the selection is made afterwards.
    it->wantedServices = services;
    it->controller->discoverServices();
}

void QtBleCentral::onServiceDiscoveryFinished(const QString& id)
{
    const auto it = m_links.find(id);
    if (it == m_links.end() || !it->controller)
        return;
    QList<QBluetoothUuid> found;
    for (const QBluetoothUuid& uuid : it->controller->services()) {
        // If two services are wanted and the device lists the first one twice and an unrelated
        // one, found holds the first one once.
        if (!it->wantedServices.contains(uuid) || found.contains(uuid))
            continue;
        QLowEnergyService* service = it->controller->createServiceObject(uuid, it->controller);
        if (!service)
            continue;
        it->services.insert(uuid, service);
        found.append(uuid);
    }
    // Sent even when the list is empty, so the delegate learns that the discovery is over.
    post([id, found](Delegate& d) { d.servicesDiscovered(id, found); });
}

QLowEnergyService* QtBleCentral::service(const QString& id, const QBluetoothUuid& uuid) const
{
    const auto it = m_links.constFind(id);
    if (it == m_links.constEnd())
        return nullptr;
    return it->services.value(uuid);
}

// Call this once per service and link, after servicesDiscovered: each call connects another set of
// handlers, and a second set would report every result twice.
void QtBleCentral::discoverCharacteristics(const QString& id, const QBluetoothUuid& serviceUuid,
                                           const QList<QBluetoothUuid>& characteristics)
{
    QLowEnergyService* svc = service(id, serviceUuid);
    if (!svc)
        return;
    auto report = [this, id, serviceUuid, characteristics, svc] {
        QList<QBluetoothUuid> found;
        for (const QLowEnergyCharacteristic& c : svc->characteristics()) {
            if (characteristics.contains(c.uuid()) && !found.contains(c.uuid()))
                found.append(c.uuid());
        }
        post([id, serviceUuid, found](Delegate& d) {
            d.characteristicsDiscovered(id, serviceUuid, found);
        });
    };
    // Which write or read a service error belongs to: one write and the reads in order.
    auto pendingWrite = std::make_shared<std::optional<QBluetoothUuid>>();
    auto pendingReads = std::make_shared<QList<QBluetoothUuid>>();
    connect(svc, &QLowEnergyService::stateChanged, this,
            [report](QLowEnergyService::ServiceState state) {
                if (state == QLowEnergyService::RemoteServiceDiscovered)
                    report();
            });
    connect(svc, &QLowEnergyService::characteristicWritten, this,
            [this, id, serviceUuid, pendingWrite](const QLowEnergyCharacteristic& c,
                                                  const QByteArray&) {
                pendingWrite->reset();
                const QBluetoothUuid uuid = c.uuid();
                post([id, serviceUuid, uuid](Delegate& d) {
                    d.writeCompleted(id, serviceUuid, uuid, std::nullopt);
                });
            });
    connect(svc, &QLowEnergyService::characteristicRead, this,
            [this, id, serviceUuid, pendingReads](const QLowEnergyCharacteristic& c,
                                                  const QByteArray& value) {
                // Removes a single entry, so two reads of one characteristic need two answers.
                pendingReads->removeOne(c.uuid());
                const QBluetoothUuid uuid = c.uuid();
                post([id, serviceUuid, uuid, value](Delegate& d) {
                    d.valueUpdated(id, serviceUuid, uuid, value);
                });
            });
    connect(
        svc, &QLowEnergyService::errorOccurred, this,
        [this, id, serviceUuid, pendingWrite, pendingReads](QLowEnergyService::ServiceError error) {
            if (error == QLowEnergyService::CharacteristicReadError) {
                if (pendingReads->isEmpty())
                    return;
                // The oldest open read takes the error. With two reads waiting, an answer to the
                // first removes it, and a following error then belongs to the second.
                const QBluetoothUuid uuid = pendingReads->takeFirst();
                post([id, serviceUuid, uuid](Delegate& d) {
                    d.valueUpdated(id, serviceUuid, uuid, std::nullopt);
                });
            } else if (*pendingWrite) {
                const QBluetoothUuid uuid = **pendingWrite;
                pendingWrite->reset();
                const QString text = serviceErrorText(error);
                post([id, serviceUuid, uuid, text](Delegate& d) {
                    d.writeCompleted(id, serviceUuid, uuid, text);
                });
            }
        });
    m_links[id].pending.insert(serviceUuid, Pending{pendingWrite, pendingReads});
    // A service that is already discovered does not change state again, so the result is reported
    // directly.
    if (svc->state() == QLowEnergyService::RemoteServiceDiscovered)
        report();
    else
        svc->discoverDetails(QLowEnergyService::SkipValueDiscovery);
}

void QtBleCentral::write(const QString& id, const QBluetoothUuid& serviceUuid,
                         const QBluetoothUuid& characteristic, const QByteArray& value)
{
    QLowEnergyService* svc = service(id, serviceUuid);
    // A missing service gives an invalid characteristic too, so one check covers both cases.
    const QLowEnergyCharacteristic c =
        svc ? svc->characteristic(characteristic) : QLowEnergyCharacteristic();
    if (!c.isValid()) {
        post([id, serviceUuid, characteristic](Delegate& d) {
            d.writeCompleted(id, serviceUuid, characteristic,
                             QStringLiteral("the characteristic is not available"));
        });
        return;
    }
    // The copy shares its pointers with the handlers. The write is noted before it starts, so that
    // an error raised at once is matched to it.
    if (const Pending pending = m_links.value(id).pending.value(serviceUuid); pending.write)
        *pending.write = characteristic;
    // Qt emits characteristicWritten only for writes with response, and writeCompleted depends on
    // that signal.
    svc->writeCharacteristic(c, value, QLowEnergyService::WriteWithResponse);
}

void QtBleCentral::read(const QString& id, const QBluetoothUuid& serviceUuid,
                        const QBluetoothUuid& characteristic)
{
    QLowEnergyService* svc = service(id, serviceUuid);
    const QLowEnergyCharacteristic c =
        svc ? svc->characteristic(characteristic) : QLowEnergyCharacteristic();
    if (!c.isValid()) {
        post([id, serviceUuid, characteristic](Delegate& d) {
            d.valueUpdated(id, serviceUuid, characteristic, std::nullopt);
        });
        return;
    }
    // Queued before the read starts, for the same reason as in write().
    if (const Pending pending = m_links.value(id).pending.value(serviceUuid); pending.reads)
        pending.reads->append(characteristic);
    svc->readCharacteristic(c);
}

} // namespace zf
