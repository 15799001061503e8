/*
 * Implements a Bluetooth central that reaches no device: a request only appends one text line to
 * `calls`, with UUIDs shortened by name(). Answers come from the test, which finds the newest
 * central through the shared script and then uses its delegate or report(). The script is held by
 * shared pointer, so its counts stay readable after a central is gone.
 */
#include "FakeBleCentral.h"

#include <QHash>

namespace zf::test {

BleCentral::Factory FakeBleCentral::factory(std::shared_ptr<Script> script)
{
    // The lambda owns a share of the script, so the script lives at least as long as the factory.
    return
        [script](Delegate& delegate) { return std::make_unique<FakeBleCentral>(delegate, script); };
}

FakeBleCentral::FakeBleCentral(Delegate& delegate, std::shared_ptr<Script> script)
    : m_delegate(delegate), m_script(std::move(script)), m_state(m_script->initialState)
{
    // A newer central takes over the pointer, while `made` keeps counting, so a test can tell that
    // a second one was created.
    m_script->central = this;
    ++m_script->made;
}

FakeBleCentral::~FakeBleCentral()
{
    // A replacement may already exist when an older central is destroyed; clearing without this
    // check would wipe the pointer to the new one.
    if (m_script->central == this)
        m_script->central = nullptr;
}

void FakeBleCentral::report(State state)
{
    // Stored before the delegate is told, so a delegate that calls state() inside the callback
    // reads the new value.
    m_state = state;
    m_delegate.centralStateUpdated(state);
}

QString FakeBleCentral::name(const QBluetoothUuid& uuid)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("{0000fea6-0000-1000-8000-00805f9b34fb}"), QStringLiteral("fea6")},
        {QStringLiteral("{b5f90072-aa8d-11e3-9046-0002a5d5c51b}"), QStringLiteral("command")},
        {QStringLiteral("{b5f90001-aa8d-11e3-9046-0002a5d5c51b}"), QStringLiteral("wifi")},
        {QStringLiteral("{b5f90002-aa8d-11e3-9046-0002a5d5c51b}"), QStringLiteral("ssid")},
        {QStringLiteral("{b5f90003-aa8d-11e3-9046-0002a5d5c51b}"), QStringLiteral("password")},
    };
    // Qt writes a UUID in lower case with braces, so the keys must have exactly that form to
    // match.
    const QString text = uuid.toString();
    return names.value(text, text);
}

namespace {

QString names(const QList<QBluetoothUuid>& uuids)
{
    QStringList out;
    for (const QBluetoothUuid& uuid : uuids)
        out.append(FakeBleCentral::name(uuid));
    return out.join(u',');
}

} // namespace

void FakeBleCentral::scan(const QBluetoothUuid& service)
{
    calls.append(QStringLiteral("scan ") + name(service));
}

void FakeBleCentral::stopScan()
{
    calls.append(QStringLiteral("stopScan"));
}

void FakeBleCentral::connectPeripheral(const QString& id)
{
    calls.append(QStringLiteral("connect ") + id);
}

void FakeBleCentral::cancelConnection(const QString& id)
{
    calls.append(QStringLiteral("cancel ") + id);
}

void FakeBleCentral::discoverServices(const QString& id, const QList<QBluetoothUuid>& services)
{
    // The multi-argument arg() fills its places in one pass, so a "%2" inside an id stays plain
    // text.
    calls.append(QStringLiteral("services %1 %2").arg(id, names(services)));
}

void FakeBleCentral::discoverCharacteristics(const QString& id, const QBluetoothUuid& service,
                                             const QList<QBluetoothUuid>& characteristics)
{
    calls.append(
        QStringLiteral("characteristics %1 %2 %3").arg(id, name(service), names(characteristics)));
}

void FakeBleCentral::write(const QString& id, const QBluetoothUuid& service,
                           const QBluetoothUuid& characteristic, const QByteArray& value)
{
    calls.append(
        QStringLiteral("write %1 %2 %3 %4")
            .arg(id, name(service), name(characteristic), QString::fromLatin1(value.toHex(' '))));
}

void FakeBleCentral::read(const QString& id, const QBluetoothUuid& service,
                          const QBluetoothUuid& characteristic)
{
    calls.append(QStringLiteral("read %1 %2 %3").arg(id, name(service), name(characteristic)));
}

} // namespace zf::test
