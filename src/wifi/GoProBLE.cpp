/*
 * Runs one Bluetooth LE conversation as a chain of callbacks. A wake scans, takes the first camera
 * reported as its target, connects, and asks for services and then characteristics, which starts a
 * write to switch the access point on and reads of the name and password. Those answers may come
 * in a different order from the requests, so checkDone waits until the write was accepted and both
 * values are there. Success, refusal and time-out all end in finish, which releases the connection
 * and calls the waiting callback. m_busy marks a running wake and m_target the camera it has
 * settled on.
 */
#include "wifi/GoProBLE.h"

#include "catalog/CameraName.h"
#include "platform/PlatformWords.h"

#include <QPointer>
#include <QStringDecoder>

#include <utility>

namespace zf {

namespace {

// Sets ok to false both for an absent value and for malformed bytes. An empty value that was
// really read gives an empty text with ok true, which is how checkDone can tell an empty name from
// one not read.
QString decodeUtf8(const std::optional<QByteArray>& value, bool& ok)
{
    ok = false;
    if (!value)
        return {};
    // Stateless makes a sequence cut off at the end count as an error; a stateful decoder would
    // hold the bytes E2 82 back, waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(*value);
    ok = !decoder.hasError();
    return text;
}

} // namespace

bool GoProBLE::usableCredential(const QString& text)
{
    // The board's line protocol splits fields at tabs and lines at line breaks, a NUL ends a C
    // string on the board, and a network joined by this computer is named on one line: none of
    // them can travel inside a Wi-Fi name or password.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The range 0x80 to 0x9F holds the second block of control characters, among them the line
        // break U+0085. Letters above it pass: é is U+00E9. An empty text passes too, as checkDone
        // deals with an empty name.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

QString GoProBLE::unusableText()
{
    return QStringLiteral("The camera's Wi-Fi name or password has tabs, line breaks or other "
                          "control characters; it can't be used.");
}

QString GoProBLE::emptyNameText()
{
    return QStringLiteral("Camera Wi-Fi is on, but the camera gave an empty Wi-Fi name, so "
                          "nothing was joined or sent.");
}

QBluetoothUuid GoProBLE::controlService()
{
    return QBluetoothUuid(quint16(0xFEA6));
}

QBluetoothUuid GoProBLE::commandChar()
{
    return QBluetoothUuid(QStringLiteral("B5F90072-AA8D-11E3-9046-0002A5D5C51B"));
}

QBluetoothUuid GoProBLE::wifiService()
{
    return QBluetoothUuid(QStringLiteral("B5F90001-AA8D-11E3-9046-0002A5D5C51B"));
}

QBluetoothUuid GoProBLE::ssidChar()
{
    return QBluetoothUuid(QStringLiteral("B5F90002-AA8D-11E3-9046-0002A5D5C51B"));
}

QBluetoothUuid GoProBLE::passChar()
{
    return QBluetoothUuid(QStringLiteral("B5F90003-AA8D-11E3-9046-0002A5D5C51B"));
}

QByteArray GoProBLE::apOnCommand()
{
    return QByteArray::fromHex("03170101");
}

GoProBLE::GoProBLE(Scheduler& scheduler, BleCentral::Factory makeCentral, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_makeCentral(std::move(makeCentral))
{}

GoProBLE::~GoProBLE()
{
    // The timer's callback uses this object, so it must not outlive it. A wake still running ends
    // here without its callback being called.
    if (m_timeout)
        m_scheduler.cancel(*m_timeout);
}

void GoProBLE::wakeWifi(Done done)
{
    if (m_busy)
        return;
    m_busy = true;
    m_message = QStringLiteral("Looking for a GoPro over Bluetooth…");
    m_completion = std::move(done);
    // Values left from an earlier wake would let checkDone succeed on the new write alone and hand
    // over another camera's name and password.
    m_ssid.reset();
    m_password.reset();
    m_wroteAP = false;
    emit changed();

    if (!m_central) {
        // Scanning starts from the new central's first state report.
        m_central = m_makeCentral(*this);
    } else if (m_central->state() == BleCentral::State::PoweredOn) {
        // A central that is already on has no change of state to report, so the scan starts here.
        startScan();
    } else {
        // A central already known to be off or refused says so again now, rather than the wake
        // waiting out its time-out for a report that will not come. Deferred like a central's
        // own report, so `done` never runs inside this call.
        m_scheduler.after(0.0, this, [this] {
            // The state is read again because it may have changed since the call was put off. If
            // Bluetooth came on meanwhile, nothing is done here and the central's own report
            // starts the scan.
            const BleCentral::State state = m_central->state();
            if (m_busy && (state == BleCentral::State::PoweredOff ||
                           state == BleCentral::State::Unauthorized))
                centralStateUpdated(state);
        });
    }

    if (m_timeout)
        m_scheduler.cancel(*m_timeout);
    // One timer spans the whole wake, from the scan to the last read; steps that succeed don't
    // extend it.
    m_timeout = m_scheduler.after(timeoutSeconds, this, [this] {
        // The timer has already fired, so its id is dropped before finish could try to cancel it.
        m_timeout.reset();
        // An accepted write counts as success even when a read is still missing. The callback then
        // gets whichever values arrived, and the others are absent.
        if (m_wroteAP)
            finish(QStringLiteral("Camera Wi-Fi switched on"));
        else
            finish(QStringLiteral("No GoPro answered. Is it on and nearby? (Pair it first: "
                                  "Preferences → Wireless Connections → Connect Device → GoPro "
                                  "Quik App)"));
    });
}

void GoProBLE::startScan()
{
    m_central->scan(controlService());
}

void GoProBLE::finish(const QString& message)
{
    if (m_timeout) {
        m_scheduler.cancel(*m_timeout);
        m_timeout.reset();
    }
    if (m_central) {
        m_central->stopScan();
        if (m_target)
            m_central->cancelConnection(*m_target);
    }
    // Must be cleared, or peripheralDiscovered would ignore the cameras found by the next wake.
    m_target.reset();
    // Cleared before the callback runs, since wakeWifi ignores calls while this is set and the
    // callback may want to start another wake.
    m_busy = false;
    m_message = message;
    emit changed();

    if (m_completion) {
        // Cleared before the call, so whatever the callback starts cannot see it again.
        Done completion = std::exchange(m_completion, nullptr);
        // The values are passed as copies, so a wake started inside the callback can reset the
        // members without changing what the callback holds. After a failed write they may still
        // contain a name or password that was read earlier.
        completion(m_ssid, m_password);
    }
}

void GoProBLE::checkDone()
{
    // An optional holding an empty name counts as read here, so that case ends at once with its
    // own message and doesn't wait for the time-out.
    if (!m_wroteAP || !m_ssid || !m_password)
        return;
    if (m_ssid->isEmpty())
        finish(emptyNameText());
    else
        finish(QStringLiteral("Camera Wi-Fi is on: %1").arg(*m_ssid));
}

void GoProBLE::centralStateUpdated(BleCentral::State state)
{
    // Off and refused are passed to finish even when no wake is running. The message then changes,
    // but there is no completion to call.
    switch (state) {
    case BleCentral::State::Unauthorized:
        finish(PlatformWords::bluetoothNotPermitted());
        break;
    case BleCentral::State::PoweredOff:
        finish(PlatformWords::bluetoothOff());
        break;
    case BleCentral::State::PoweredOn:
        // Without a running wake, Bluetooth coming on must not start a scan.
        if (m_busy)
            startScan();
        break;
    // These states end nothing: a running wake goes on waiting for a later report or its time-out.
    case BleCentral::State::Unknown:
    case BleCentral::State::Resetting:
    case BleCentral::State::Unsupported:
        break;
    }
}

void GoProBLE::peripheralDiscovered(const BleCentral::Peripheral& peripheral)
{
    // A discovery reported after the wake ended would otherwise hold the target, and the next
    // wake would then ignore every camera it finds.
    if (!m_busy || m_target)
        return;
    // Set before connecting, so that a second camera reported in the meantime is ignored.
    m_target = peripheral.id;
    m_message = QStringLiteral("Found %1 — connecting…")
                    .arg(peripheral.name.value_or(QStringLiteral("a GoPro")));
    emit changed();
    m_central->stopScan();
    m_central->connectPeripheral(peripheral.id);
}

void GoProBLE::peripheralConnected(const QString& id)
{
    m_central->discoverServices(id, {controlService(), wifiService()});
}

void GoProBLE::peripheralConnectFailed(const QString&, const std::optional<QString>& error)
{
    finish(QStringLiteral("Couldn't connect over Bluetooth: %1")
               .arg(error.value_or(QStringLiteral("unknown"))));
}

void GoProBLE::servicesDiscovered(const QString& id, const QList<QBluetoothUuid>& services)
{
    for (const QBluetoothUuid& service : services) {
        // Only two services were asked for in peripheralConnected, so one that isn't the control
        // service is taken as the Wi-Fi service. A third service would need its own branch.
        if (service == controlService())
            m_central->discoverCharacteristics(id, service, {commandChar()});
        else
            m_central->discoverCharacteristics(id, service, {ssidChar(), passChar()});
    }
}

void GoProBLE::characteristicsDiscovered(const QString& id, const QBluetoothUuid& service,
                                         const QList<QBluetoothUuid>& characteristics)
{
    // The write and the reads are started without waiting for one another, which is why their
    // completions all go through checkDone.
    for (const QBluetoothUuid& characteristic : characteristics) {
        if (characteristic == commandChar())
            m_central->write(id, service, characteristic, apOnCommand());
        else
            m_central->read(id, service, characteristic);
    }
}

void GoProBLE::writeCompleted(const QString&, const QBluetoothUuid&, const QBluetoothUuid&,
                              const std::optional<QString>& error)
{
    if (error) {
        finish(QStringLiteral("The camera refused (pair it first): %1").arg(*error));
        return;
    }
    m_wroteAP = true;
    checkDone();
}

void GoProBLE::valueUpdated(const QString&, const QBluetoothUuid&,
                            const QBluetoothUuid& characteristic,
                            const std::optional<QByteArray>& value)
{
    bool ok = false;
    const QString text = decodeUtf8(value, ok);
    // A missing or malformed value becomes an absent one. It then replaces what was stored,
    // checkDone keeps waiting, and the time-out ends the wake unless a good value follows.
    const std::optional<QString> decoded = ok ? std::optional<QString>(text) : std::nullopt;
    const bool credential = characteristic == ssidChar() || characteristic == passChar();
    if (credential && decoded) {
        // Name and password arrive in separate reports, so each is checked alone, with the other
        // argument left empty.
        const bool name = characteristic == ssidChar();
        const QStringList refused =
            name ? wifiRefusals(*decoded, QString()) : wifiRefusals(QString(), *decoded);
        if (!usableCredential(*decoded) || !refused.isEmpty()) {
            // Nothing of it is handed on, and the wake does not read as a success.
            m_ssid.reset();
            m_password.reset();
            // Control characters take precedence and give the general text. Otherwise the reasons
            // from wifiRefusals follow the opening sentence, joined by spaces.
            finish(usableCredential(*decoded)
                       ? (name ? QStringLiteral("The camera's Wi-Fi name can't be used. ")
                               : QStringLiteral("The camera's Wi-Fi password can't be used. ")) +
                             refused.join(QLatin1Char(' '))
                       : unusableText());
            return;
        }
    }
    if (characteristic == ssidChar())
        m_ssid = decoded;
    else if (characteristic == passChar())
        m_password = decoded;
    checkDone();
}

} // namespace zf
