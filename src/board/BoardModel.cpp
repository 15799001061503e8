#include "board/BoardModel.h"

#include "board/BoardLine.h"
#include "catalog/CameraName.h"
#include "catalog/NumSettings.h"
#include "platform/Clock.h"
#include "platform/Store.h"
#include "serial/SerialPort.h"

#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

#include <limits>

namespace zf {

namespace {

QString nameKey(const QString& id)
{
    return QStringLiteral("name.") + id;
}

QString h3Key(const QString& id)
{
    return QStringLiteral("h3settings.") + id;
}

QString numKey(const QString& id)
{
    return QStringLiteral("numsettings.") + id;
}

bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        break;
    default:
        return false;
    }
    bool ok = false;
    value.toLongLong(&ok);
    return ok && (value.typeId() != QMetaType::ULongLong ||
                  value.toULongLong() <= quint64(std::numeric_limits<qint64>::max()));
}

// A stored dictionary of the wrong shape counts as absent.
QMap<QString, QString> readTextMap(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    QMap<QString, QString> result;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

// Ids that no settings table has are dropped: earlier versions kept whatever id a board
// confirmed, and a board that sent ever new ids left a map that made every later write slow.
QMap<QString, qint64> readIntMap(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    static const QSet<QString> known = [] {
        QSet<QString> ids;
        for (const auto* table : {&NumSettings::gpControl(), &NumSettings::openGoPro()}) {
            for (const NumSetting& setting : *table)
                ids.insert(QString::number(setting.id));
        }
        return ids;
    }();
    QMap<QString, qint64> result;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isInteger(it.value()))
            return {};
        if (known.contains(it.key()))
            result.insert(it.key(), it.value().toLongLong());
    }
    return result;
}

// Sets one accepted value in place; true when it changed.
template <typename V> bool put(QMap<QString, V>& map, const QString& key, const V& value)
{
    const auto it = map.constFind(key);
    if (it != map.cend() && it.value() == value)
        return false;
    map.insert(key, value);
    return true;
}

// In key order, so each entry goes in without a search.
template <typename V> QVariantMap toStored(const QMap<QString, V>& map)
{
    QVariantMap stored;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        stored.insert(stored.cend(), it.key(), QVariant::fromValue(it.value()));
    return stored;
}

} // namespace

BoardModel::BoardModel(const QString& id, const QString& defaultName, const QStringList& portHint,
                       int baud, Clock& clock, Scheduler& scheduler, Store& store, QObject* parent)
    : QObject(parent), m_clock(clock), m_scheduler(scheduler), m_store(store), m_id(id),
      m_portHint(portHint), m_baud(baud), m_port(std::make_unique<SerialPort>()),
      m_recSentAt(distantPast), m_frameSentAt(distantPast)
{
    const QVariant storedName = m_store.value(nameKey(m_id));
    // Shown on one line; the stored entry itself is left as it is.
    m_displayName = oneLineName(storedName.typeId() == QMetaType::QString ? storedName.toString()
                                                                          : defaultName);
    m_settingValues = readTextMap(m_store.value(h3Key(m_id)));
    m_numValues = readIntMap(m_store.value(numKey(m_id)));

    QPointer<BoardModel> self(this);
    m_port->setOnLine([self](const QString& line) {
        if (self)
            self->handle(line);
    });
    m_port->setOnClose([self] {
        if (self)
            self->portClosed();
    });
    m_port->setLineDroppable(&BoardLine::droppable);
    m_timer = m_scheduler.every(tickSeconds, this, [self] {
        if (self)
            self->everySecond();
    });
}

// The port is not closed here: destroying it releases the device without a close notice.
BoardModel::~BoardModel()
{
    writeUnstored();
}

double BoardModel::now() const
{
    return m_clock.monotonic();
}

void BoardModel::log(const QString& text)
{
    if (onLog)
        onLog(text);
}

void BoardModel::setSelectedPort(const QString& path)
{
    // An open error is about the port it named; with another port it is stale.
    if (path != m_selectedPort)
        m_error.reset();
    publish(m_selectedPort, path);
}

void BoardModel::setConnected(bool value)
{
    publish(m_connected, value);
}

void BoardModel::setStatus(const CamStatus& value)
{
    // Every status line counts as a change for the views.
    m_status = value;
    emit changed();
}

void BoardModel::setError(const std::optional<QString>& value)
{
    publish(m_error, value);
}

void BoardModel::setLastSettingResult(const QString& value)
{
    publish(m_lastSettingResult, value);
}

void BoardModel::storeSettingValue(const QString& code, const QString& hex)
{
    const bool differs = put(m_settingValues, code, hex);
    m_settingValuesUnstored = true;
    storeLater();
    if (differs)
        emit changed();
}

void BoardModel::storeNumValue(qint64 settingId, qint64 value)
{
    const bool differs = put(m_numValues, QString::number(settingId), value);
    m_numValuesUnstored = true;
    storeLater();
    if (differs)
        emit changed();
}

// Each map is written whole, so a burst of replies (a board flooding its link) is written once
// instead of once per reply.
void BoardModel::storeLater()
{
    if (m_storeScheduled)
        return;
    m_storeScheduled = true;
    QPointer<BoardModel> self(this);
    m_scheduler.after(0, this, [self] {
        if (self)
            self->writeUnstored();
    });
}

void BoardModel::writeUnstored()
{
    m_storeScheduled = false;
    if (m_settingValuesUnstored)
        m_store.setValue(h3Key(m_id), toStored(m_settingValues));
    if (m_numValuesUnstored)
        m_store.setValue(numKey(m_id), toStored(m_numValues));
    m_settingValuesUnstored = false;
    m_numValuesUnstored = false;
}

void BoardModel::setDisplayName(const QString& name)
{
    const QString oneLine = oneLineName(name);
    m_store.setValue(nameKey(m_id), oneLine);
    publish(m_displayName, oneLine);
}

void BoardModel::connect(bool quietly)
{
    const std::optional<SerialError> failure = m_port->open(m_selectedPort, m_baud);
    if (failure) {
        if (!quietly)
            setError(failure->description);
        return;
    }
    setConnected(true);
    m_userDisconnected = false;
    setError(std::nullopt);
    log(m_displayName + QStringLiteral(": connected to ") + m_selectedPort);
    QPointer<BoardModel> self(this);
    m_scheduler.after(connectFollowUpSeconds, this, [self] {
        if (self)
            self->afterConnect();
    });
}

void BoardModel::afterConnect()
{
    if (m_connected)
        writeRaw(QStringLiteral("STATUS"));
    if (m_connected)
        writeRaw(QStringLiteral("SCREEN?"));
    // Told even when the board went away meanwhile; the owner re-checks `connected`.
    const QPointer<BoardModel> self(this);
    if (onStatus)
        onStatus();
    if (self.isNull())
        return;
    if (onConnected)
        onConnected();
}

void BoardModel::portClosed()
{
    // A close notice that arrives after the port was reopened (Connect pressed again before the
    // notice came through) is stale: the board is connected.
    if (m_port->isOpen())
        return;
    setConnected(false);
    setStatus(CamStatus{});
    log(m_displayName + (m_userDisconnected
                             ? QStringLiteral(": disconnected")
                             : QStringLiteral(": USB connection lost — reconnecting…")));
    if (onStatus)
        onStatus();
}

void BoardModel::everySecond()
{
    if (!m_connected && !m_userDisconnected && !m_selectedPort.isEmpty() &&
        QFileInfo::exists(m_selectedPort))
        connect(true);
    if (!m_connected)
        return;
    resendDueSettings();
    checkRecording();
}

void BoardModel::pickDefaultPort(const QStringList& ports, const QSet<QString>& taken)
{
    if (ports.contains(m_selectedPort))
        return;
    // The hints name the other platform's devices; their local forms match this machine's.
    QStringList hints = m_portHint;
    for (const QString& hint : SerialPort::localHints(m_portHint)) {
        if (!hints.contains(hint))
            hints.append(hint);
    }
    auto hinted = [&hints](const QString& path) {
        for (const QString& hint : hints) {
            if (!hint.isEmpty() && path.contains(hint))
                return true;
        }
        return false;
    };
    for (const QString& path : ports) {
        if (!taken.contains(path) && hinted(path)) {
            setSelectedPort(path);
            return;
        }
    }
    for (const QString& path : ports) {
        if (!taken.contains(path)) {
            setSelectedPort(path);
            return;
        }
    }
    setSelectedPort(QString());
}

int BoardModel::takeBadChunks()
{
    return m_connected ? m_port->takeBadChunks() : 0;
}

} // namespace zf
