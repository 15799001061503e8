#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>

#include <unistd.h>

namespace zf {

namespace {

constexpr auto activationToken = "activation-token";
constexpr auto startupId = "desktop-startup-id";

// A copy that ends while it is being asked frees its name; a few rounds cover that.
constexpr int rounds = 3;

} // namespace

QString SingleInstance::busName(const QString& settingsFile)
{
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(settingsFile), QCryptographicHash::Sha256);
    // A name element may not begin with a digit.
    return QStringLiteral("org.zanfrey.Zanfrey.s") + QString::fromLatin1(digest.toHex().left(32));
}

QVariantMap SingleInstance::platformData()
{
    QVariantMap data;
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        data.insert(QString::fromLatin1(activationToken), token);
    if (const QString id = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !id.isEmpty())
        data.insert(QString::fromLatin1(startupId), id);
    return data;
}

SingleInstance::SingleInstance(const QString& settingsFile, QObject* parent)
    : QObject(parent), m_name(busName(settingsFile))
{}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Start SingleInstance::start(const QVariantMap& platformData)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon)
        return Start::alone;
    // The object is there before the name, so no call to the name can find it missing.
    m_registered =
        bus.registerObject(QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                           this, QDBusConnection::ExportScriptableSlots);
    if (!m_registered)
        return Start::alone;
    Start result = Start::alone;
    for (int round = 0; round < rounds; ++round) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> taken =
            daemon->registerService(m_name, QDBusConnectionInterface::DontQueueService,
                                    QDBusConnectionInterface::DontAllowReplacement);
        if (!taken.isValid())
            break;
        if (taken.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_owner = true;
            return Start::first;
        }
        const QDBusReply<QString> owner = daemon->serviceOwner(m_name);
        if (!owner.isValid())
            continue; // gone since: take the name
        QDBusMessage call = QDBusMessage::createMethodCall(m_name, QString::fromLatin1(objectPath),
                                                           QString::fromLatin1(interfaceName),
                                                           QStringLiteral("Activate"));
        call << platformData;
        const QDBusMessage answer = bus.call(call, QDBus::Block);
        if (answer.type() == QDBusMessage::ReplyMessage) {
            result = Start::handedOver;
            break;
        }
        // A name given up meanwhile can be taken; an owner that ended without answering has left
        // the bus. One still on it did not answer in time or refused, and asking again would only
        // make this start wait longer.
        const QDBusError error(answer);
        if (error.type() == QDBusError::ServiceUnknown ||
            error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            continue;
        const QDBusReply<bool> stillThere = daemon->isServiceRegistered(owner.value());
        if (stillThere.isValid() && stillThere.value())
            break;
    }
    bus.unregisterObject(QString::fromLatin1(objectPath));
    m_registered = false;
    return result;
}

void SingleInstance::release()
{
    if (!m_owner && !m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (m_owner && bus.isConnected())
        bus.interface()->unregisterService(m_name);
    if (m_registered)
        bus.unregisterObject(QString::fromLatin1(objectPath));
    m_owner = false;
    m_registered = false;
}

void SingleInstance::Activate(const QVariantMap& platform_data)
{
    if (calledFromDBus()) {
        // The bus lets any of its clients call; only this user's own starts may open windows.
        const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
        if (!uid.isValid() || uid.value() != ::getuid()) {
            sendErrorReply(QDBusError::AccessDenied,
                           QStringLiteral("Only the user running Zanfrey can open its windows."));
            return;
        }
    }
    // Qt's Wayland plugin reads the token when the window is activated.
    QString token = platform_data.value(QString::fromLatin1(activationToken)).toString();
    if (token.isEmpty())
        token = platform_data.value(QString::fromLatin1(startupId)).toString();
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    emit activated();
}

} // namespace zf
