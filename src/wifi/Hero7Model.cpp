#include "wifi/Hero7Model.h"

#include "platform/SecretStore.h"
#include "platform/Store.h"
#include "wifi/Hero7Requests.h"
#include "wifi/Hero7Status.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <coroutine>
#include <memory>

namespace zf {

namespace {

// Far above any real settings list (the largest known is about 350 kB); a bigger answer is cut
// off instead of filling memory.
constexpr qint64 maxBody = 4 * 1024 * 1024;
// A camera that keeps trickling bytes never trips the idle time-out; this bounds the whole request.
constexpr double wholeRequestFactor = 4.0;

// Resumes the awaiting coroutine when the reply finishes, or when it is destroyed unfinished
// (its manager went away with the model), so no coroutine is left waiting for ever.
class ReplyDone {
public:
    explicit ReplyDone(QNetworkReply* reply) : m_reply(reply) {}

    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto resumed = std::make_shared<bool>(false);
        auto resume = [handle, resumed] {
            if (*resumed)
                return;
            *resumed = true;
            handle.resume();
        };
        QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume);
        QObject::connect(m_reply, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> m_reply;
};

bool isTransportError(QNetworkReply::NetworkError error)
{
    // Connection, time-out, cancel and proxy failures; content and server errors are answers.
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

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
        if (it.value().typeId() != QMetaType::QString)
            return {};
        values.insert(it.key(), it.value().toString());
    }
    return values;
}

QString storedText(const Store& store, const QString& key, const QString& fallback)
{
    const QVariant value = store.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

} // namespace

Hero7Model::Hero7Model(const QString& id, const QString& defaultName, const QString& modelID,
                       Store& store, SecretStore& secrets, WifiJoiner& wifi, Scheduler& scheduler,
                       Hero7Endpoint endpoint, QObject* parent)
    : QObject(parent), m_store(store), m_secrets(secrets), m_wifi(wifi), m_scheduler(scheduler),
      m_endpoint(std::move(endpoint)), m_id(id), m_modelID(modelID)
{
    m_displayName = storedText(store, QStringLiteral("name.") + id, defaultName);
    m_ssid = storedText(store, QStringLiteral("wifi.") + id + QStringLiteral(".ssid"), QString());
    m_legacyValues = readLegacyValues(store.value(hexMapKey(id)));
}

Hero7Model::~Hero7Model()
{
    stopPolling();
}

void Hero7Model::setDisplayName(const QString& name)
{
    m_store.setValue(QStringLiteral("name.") + m_id, name);
    if (m_displayName == name)
        return;
    m_displayName = name;
    emit changed();
}

void Hero7Model::setSsid(const QString& ssid)
{
    m_store.setValue(QStringLiteral("wifi.") + m_id + QStringLiteral(".ssid"), ssid);
    if (m_ssid == ssid)
        return;
    m_ssid = ssid;
    emit changed();
}

void Hero7Model::setModelID(const QString& modelID)
{
    if (m_modelID == modelID)
        return;
    const GoProAPI before = api();
    m_modelID = modelID;
    if (api() != before) {
        m_groups.clear();
        m_current.clear();
        m_reachable = false;
    }
    emit changed();
}

QString Hero7Model::passwordAccount() const
{
    return QStringLiteral("wifi.") + m_id + QStringLiteral(".password");
}

QString Hero7Model::password() const
{
    return m_secrets.get(passwordAccount()).value_or(QString());
}

void Hero7Model::setPassword(const QString& password)
{
    m_secrets.set(password, passwordAccount());
    emit changed();
}

GoProAPI Hero7Model::api() const
{
    return GoProModels::model(m_modelID).api;
}

void Hero7Model::startPolling()
{
    stopPolling();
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
    case GoProAPI::legacy:
        co_await request(Hero7Requests::legacyStatus(password()), true);
        co_return;
    case GoProAPI::gpControl: {
        const auto body = co_await request(Hero7Requests::gpControlStatus(), true);
        if (self && body)
            applyStatus(family, *body);
        co_return;
    }
    case GoProAPI::openGoPro: {
        co_await request(Hero7Requests::openGoProKeepAlive(), true);
        if (!self)
            co_return;
        const auto body = co_await request(Hero7Requests::openGoProState(), true);
        if (self && body)
            applyStatus(family, *body);
        co_return;
    }
    }
}

void Hero7Model::applyStatus(GoProAPI api, const QByteArray& body)
{
    Hero7Status status = Hero7Status::parse(api, body);
    if (status.recording)
        setRecording(*status.recording);
    if (status.mode)
        setModeText(*status.mode);
    if (status.settings)
        setCurrent(std::move(*status.settings));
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
    const QUrl url(QStringLiteral("http://") + m_endpoint.host + QLatin1Char(':') +
                       QString::number(port) + path,
                   QUrl::StrictMode);
    if (!url.isValid() || url.port() != port)
        co_return std::nullopt;

    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // The camera is on its own access point: no proxy, no redirects away from it.
        m_network->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    QNetworkRequest req(url);
    const int timeoutMs = int(std::lround(m_endpoint.timeout * 1000.0));
    req.setTransferTimeout(timeoutMs);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network->get(req);

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBody)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > maxBody)
            reply->abort();
    });
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(int(std::lround(timeoutMs * wholeRequestFactor)));

    QPointer<QNetworkReply> guard(reply);
    co_await ReplyDone(reply);
    if (!self || !guard)
        co_return std::nullopt;
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    if (isTransportError(reply->error()) || code <= 0 || reply->bytesAvailable() > maxBody) {
        setReachable(false);
        if (!quiet) {
            setLastResult(
                api() == GoProAPI::openGoPro
                    ? QStringLiteral("Can't reach the camera — is the Mac on its Wi-Fi? "
                                     "(Use Wake Wi-Fi if it's off)")
                    : QStringLiteral("Can't reach the camera — is the Mac on its Wi-Fi?"));
        }
        co_return std::nullopt;
    }
    setReachable(true);
    if (code == 200)
        co_return reply->readAll();
    if (!quiet)
        setLastResult(QStringLiteral("Camera said ") + QString::number(code));
    co_return std::nullopt;
}

void Hero7Model::setReachable(bool value)
{
    if (m_reachable == value)
        return;
    m_reachable = value;
    emit changed();
}

void Hero7Model::setRecording(bool value)
{
    if (m_recording == value)
        return;
    m_recording = value;
    emit changed();
}

void Hero7Model::setModeText(const QString& value)
{
    if (m_mode == value)
        return;
    m_mode = value;
    emit changed();
}

void Hero7Model::setLastResult(const QString& value)
{
    if (m_lastResult == value)
        return;
    m_lastResult = value;
    emit changed();
}

void Hero7Model::setGroups(std::vector<Hero7SettingGroup> value)
{
    if (m_groups == value)
        return;
    m_groups = std::move(value);
    emit changed();
}

void Hero7Model::setCurrent(std::map<qint64, qint64> value)
{
    if (m_current == value)
        return;
    m_current = std::move(value);
    emit changed();
}

void Hero7Model::setSettingsMessage(const QString& value)
{
    if (m_settingsMessage == value)
        return;
    m_settingsMessage = value;
    emit changed();
}

void Hero7Model::setLegacyValue(const QString& code, const QString& hex)
{
    m_legacyValues.insert(code, hex);
    QVariantMap stored;
    for (auto it = m_legacyValues.begin(); it != m_legacyValues.end(); ++it)
        stored.insert(it.key(), it.value());
    m_store.setValue(hexMapKey(m_id), stored);
    emit changed();
}

} // namespace zf
