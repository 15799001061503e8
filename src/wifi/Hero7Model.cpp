/*
 * Keeps the state of one camera and brings it up to date over HTTP. Polls and commands go through
 * request, which picks the port, to get, which turns the outcome into reachability, a result text
 * and perhaps a body. Setters mark the model dirty only where something changed, and publish then
 * sends one signal for the batch. Because a slot may destroy the model during that signal, code
 * that goes on using it after a wait or a publish has to check first that it still exists.
 */
#include "wifi/Hero7Model.h"

#include "platform/PlatformWords.h"
#include "catalog/CameraName.h"
#include "platform/SecretStore.h"
#include "platform/Store.h"
#include "wifi/Hero7Requests.h"
#include "wifi/Hero7Status.h"
#include "wifi/HttpGet.h"

#include <QPointer>
#include <QUrl>

#include <cmath>

namespace zf {

namespace {

// Far above any real settings list (the largest known is about 350 kB); a bigger answer is cut
// off instead of filling memory.
constexpr qint64 maxBody = 4 * 1024 * 1024;
// A camera that keeps trickling bytes never trips the idle time-out; this bounds the whole request.
constexpr double wholeRequestFactor = 4.0;

QString hexMapKey(const QString& id)
{
    return QStringLiteral("h3settings.") + id;
}

QMap<QString, QString> readLegacyValues(const QVariant& stored)
{
    QMap<QString, QString> values;
    if (stored.typeId() != QMetaType::QVariantMap)
        return values;
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // One entry that isn't text discards the whole map, including the entries already copied,
        // so a damaged record is never shown in part.
        if (it.value().typeId() != QMetaType::QString)
            return {};
        values.insert(it.key(), it.value().toString());
    }
    return values;
}

QString storedText(const Store& store, const QString& key, const QString& fallback)
{
    const QVariant value = store.value(key);
    // The type is tested because QVariant would also convert other types: a stored number 5 would
    // turn into the text "5".
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

} // namespace

Hero7Model::Hero7Model(const QString& id, const QString& defaultName, const QString& modelID,
                       Store& store, SecretStore& secrets, WifiJoiner& wifi, Scheduler& scheduler,
                       Hero7Endpoint endpoint, QObject* parent)
    : QObject(parent), m_store(store), m_secrets(secrets), m_wifi(wifi), m_scheduler(scheduler),
      m_endpoint(std::move(endpoint)), m_id(id), m_modelID(modelID)
{
    // Shown on one line; the stored entry itself is left as it is.
    m_displayName = oneLineName(storedText(store, QStringLiteral("name.") + id, defaultName));
    m_ssid = storedText(store, QStringLiteral("wifi.") + id + QStringLiteral(".ssid"), QString());
    m_legacyValues = readLegacyValues(store.value(hexMapKey(id)));
}

Hero7Model::~Hero7Model()
{
    // The polling timer's callback uses this object and must be cancelled before it goes.
    stopPolling();
}

void Hero7Model::setDisplayName(const QString& rawName)
{
    const QString name = oneLineName(rawName);
    // Written even when the shown name stays the same, since the stored entry may still be the raw
    // text from which the constructor made its one-line name.
    m_store.setValue(QStringLiteral("name.") + m_id, name);
    if (m_displayName == name)
        return;
    m_displayName = name;
    m_dirty = true;
    publish();
}

void Hero7Model::setSsid(const QString& ssid)
{
    m_store.setValue(QStringLiteral("wifi.") + m_id + QStringLiteral(".ssid"), ssid);
    if (m_ssid == ssid)
        return;
    m_ssid = ssid;
    m_dirty = true;
    publish();
}

void Hero7Model::setModelID(const QString& modelID)
{
    if (m_modelID == modelID)
        return;
    // Must be read before the assignment, as api() is derived from m_modelID.
    const GoProAPI before = api();
    m_modelID = modelID;
    // Two models of the same family share list and values, so a change between them keeps both.
    // The fields are cleared directly because the model is marked dirty below in either case.
    if (api() != before) {
        m_groups.clear();
        m_current.clear();
        m_reachable = false;
    }
    m_dirty = true;
    publish();
}

QString Hero7Model::passwordAccount() const
{
    return QStringLiteral("wifi.") + m_id + QStringLiteral(".password");
}

QCoro::Task<QString> Hero7Model::password() const
{
    // The store outlives the model; nothing of the model is used after the wait.
    const std::optional<QString> stored = co_await m_secrets.get(passwordAccount());
    co_return stored.value_or(QString());
}

QCoro::Task<> Hero7Model::setPassword(QString password)
{
    QPointer<Hero7Model> self(this);
    co_await m_secrets.set(std::move(password), passwordAccount());
    // Emitted directly: the password is not a field of the model, so nothing is dirty and publish
    // would stay silent.
    if (self)
        emit changed();
}

GoProAPI Hero7Model::api() const
{
    return GoProModels::model(m_modelID).api;
}

void Hero7Model::startPolling()
{
    stopPolling();
    // The returned task is dropped on purpose; a QCoro coroutine runs on without it, and
    // refreshStatus guards itself against the model's end.
    m_timer = m_scheduler.every(pollInterval, this, [this] { refreshStatus(); });
    refreshStatus();
}

void Hero7Model::stopPolling()
{
    if (m_timer == 0)
        return;
    m_scheduler.cancel(m_timer);
    m_timer = 0;
}

QCoro::Task<> Hero7Model::refreshStatus()
{
    QPointer<Hero7Model> self(this);
    const GoProAPI family = api();
    switch (family) {
    case GoProAPI::legacy: {
        const QString password = co_await legacyPassword(family);
        if (!self)
            co_return;
        // The body is ignored: for this family a poll only finds out whether the camera answers.
        // Recording and mode change only through the commands.
        co_await request(Hero7Requests::legacyStatus(password), true);
        if (self)
            pollReached();
        co_return;
    }
    case GoProAPI::gpControl: {
        const auto body = co_await request(Hero7Requests::gpControlStatus(), true);
        // applyStatus publishes and a slot may then destroy the model, so the pointer is tested
        // again before pollReached.
        if (self && body)
            applyStatus(family, *body);
        if (self)
            pollReached();
        co_return;
    }
    case GoProAPI::openGoPro: {
        // The keep-alive goes first, and the state is requested even if it got no answer. Only the
        // destruction of the model stops the poll in between.
        co_await request(Hero7Requests::openGoProKeepAlive(), true);
        if (!self || !pollReached())
            co_return;
        const auto body = co_await request(Hero7Requests::openGoProState(), true);
        if (self && body)
            applyStatus(family, *body);
        co_return;
    }
    }
}

// The verdict is recognised by its text. Both wordings are compared because the model may have
// changed family since the text was set.
bool Hero7Model::pollReached()
{
    // A command that could not reach the camera (it was off, or frozen for a moment) must not
    // leave that verdict standing once the camera answers again; any other result stays.
    if (m_reachable && (m_lastResult == PlatformWords::cantReachCamera() ||
                        m_lastResult == PlatformWords::cantReachCameraWake()))
        setLastResult(QString());
    return publish();
}

void Hero7Model::applyStatus(GoProAPI api, const QByteArray& body)
{
    // A part missing from the answer leaves the last known value in place. Settings, when present,
    // replace the whole map, so numbers no longer reported disappear.
    Hero7Status status = Hero7Status::parse(api, body);
    if (status.recording)
        setRecording(*status.recording);
    if (status.mode)
        setModeText(*status.mode);
    if (status.settings)
        setCurrent(std::move(*status.settings));
    publish();
}

QCoro::Task<std::optional<QByteArray>> Hero7Model::request(Hero7Request request, bool quiet)
{
    const int port =
        request.port == Hero7Request::Port::openGoPro ? m_endpoint.openGoProPort : m_endpoint.port;
    co_return co_await get(std::move(request.path), port, quiet);
}

QCoro::Task<std::optional<QByteArray>> Hero7Model::get(QString path, int port, bool quiet)
{
    QPointer<Hero7Model> self(this);
    // Strict parsing makes a malformed path yield an invalid URL, where the tolerant mode would
    // try to repair it.
    const QUrl url(QStringLiteral("http://") + m_endpoint.host + QLatin1Char(':') +
                       QString::number(port) + path,
                   QUrl::StrictMode);
    // The path is appended right after the port, so one without a leading slash could change it:
    // port 80 with the path 80/x would read as port 8080. The comparison catches this, and no
    // request is sent.
    if (!url.isValid() || url.port() != port)
        co_return std::nullopt;

    HttpGet::Limits limits;
    // Seconds become milliseconds: the default 2.5 gives 2500 ms without progress and, times 4,
    // 10000 ms for the whole request.
    limits.idleMs = int(std::lround(m_endpoint.timeout * 1000.0));
    limits.totalMs = int(std::lround(m_endpoint.timeout * 1000.0 * wholeRequestFactor));
    limits.maxBody = maxBody;
    const HttpGet::Result result = co_await HttpGet::get(url, limits, this);
    if (!self)
        co_return std::nullopt;

    std::optional<QByteArray> body;
    switch (result.outcome) {
    // A cancelled request says nothing about the camera, so reachability and result text are left
    // alone.
    case HttpGet::Result::Outcome::cancelled:
        co_return std::nullopt;
    case HttpGet::Result::Outcome::noAnswer:
        setReachable(false);
        if (!quiet)
            setLastResult(unreachableText());
        break;
    case HttpGet::Result::Outcome::tooLarge:
        // The camera did answer; only a successful answer's body would have been used.
        setReachable(true);
        // A status of 200 means that only the size was the problem; otherwise the camera's status
        // is the more useful thing to report.
        if (!quiet) {
            setLastResult(result.status == 200
                              ? QStringLiteral("The camera's answer was too large")
                              : QStringLiteral("Camera said ") + QString::number(result.status));
        }
        break;
    case HttpGet::Result::Outcome::answered:
        // Status 0: bytes that are not an HTTP answer.
        setReachable(result.status > 0);
        if (result.status == 200)
            body = result.body;
        else if (!quiet)
            setLastResult(QStringLiteral("Camera said ") + QString::number(result.status));
        break;
    }
    // The result of publish can be ignored because only the local body is used afterwards. Callers
    // need their own check.
    publish();
    co_return body;
}

QString Hero7Model::unreachableText() const
{
    return api() == GoProAPI::openGoPro ? PlatformWords::cantReachCameraWake()
                                        : PlatformWords::cantReachCamera();
}

bool Hero7Model::publish()
{
    if (!m_dirty)
        return true;
    // Cleared before the signal, so a field changed by a slot marks the model dirty again and is
    // announced by a publish of its own.
    m_dirty = false;
    QPointer<Hero7Model> self(this);
    emit changed();
    return !self.isNull();
}

void Hero7Model::setReachable(bool value)
{
    if (m_reachable == value)
        return;
    m_reachable = value;
    m_dirty = true;
}

void Hero7Model::setRecording(bool value)
{
    if (m_recording == value)
        return;
    m_recording = value;
    m_dirty = true;
}

void Hero7Model::setModeText(const QString& value)
{
    if (m_mode == value)
        return;
    m_mode = value;
    m_dirty = true;
}

void Hero7Model::setLastResult(const QString& value)
{
    if (m_lastResult == value)
        return;
    m_lastResult = value;
    m_dirty = true;
}

void Hero7Model::setGroups(std::vector<Hero7SettingGroup> value)
{
    // Compares the complete lists, so loading the same settings again causes no signal.
    if (m_groups == value)
        return;
    m_groups = std::move(value);
    m_dirty = true;
}

void Hero7Model::setCurrent(std::map<qint64, qint64> value)
{
    // Polls usually bring the same values again; this comparison keeps them from announcing a
    // change each time.
    if (m_current == value)
        return;
    m_current = std::move(value);
    m_dirty = true;
}

void Hero7Model::setSettingsMessage(const QString& value)
{
    if (m_settingsMessage == value)
        return;
    m_settingsMessage = value;
    m_dirty = true;
}

void Hero7Model::setLegacyValue(const QString& code, const QString& hex)
{
    m_legacyValues.insert(code, hex);
    // The complete map is written under one key each time, in the form readLegacyValues expects:
    // text values only.
    QVariantMap stored;
    for (auto it = m_legacyValues.begin(); it != m_legacyValues.end(); ++it)
        stored.insert(it.key(), it.value());
    m_store.setValue(hexMapKey(m_id), stored);
    // Marked without a comparison, so an accepted command is announced even if the value was the
    // same before.
    m_dirty = true;
}

} // namespace zf
