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

// A copy that ends while it is being asked frees its name; a few rounds cover that.
constexpr int rounds = 3;
// What a copy's error may add to a message.
constexpr qsizetype errorTextLimit = 200;
// Starts that asked and may still ask for their window; older ones have long given up.
constexpr qsizetype askedLimit = 64;

QString processText(QDBusConnectionInterface* daemon, const QString& service)
{
    const QDBusReply<uint> pid = daemon->servicePid(service);
    return pid.isValid() && pid.value() != 0 ? QStringLiteral(" (process %1)").arg(pid.value())
                                             : QString();
}

bool gone(const QDBusError& error)
{
    return error.type() == QDBusError::ServiceUnknown ||
           error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

QDBusMessage callTo(const QString& service, const char* method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QString::fromLatin1(SingleInstance::objectPath),
        QString::fromLatin1(SingleInstance::interfaceName), QString::fromLatin1(method));
    call.setAutoStartService(false);
    return call;
}

} // namespace

QString SingleInstance::busName(const QString& settingsFile)
{
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(settingsFile), QCryptographicHash::Sha256);
    // A name element may not begin with a digit.
    return QStringLiteral("org.zanfrey.Zanfrey.s") + QString::fromLatin1(digest.toHex().left(32));
}

std::chrono::milliseconds SingleInstance::answerTime()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ZANFREY_ANSWER_TIME_MS", &ok);
    // Up to ten minutes: the bus library's own limit for a call is far below what an int holds.
    if (!ok || ms <= 0 || ms > 600000)
        return defaultAnswerTime;
    return std::chrono::milliseconds(ms);
}

SingleInstance::SingleInstance(const QString& settingsFile, const DisplayId& display,
                               QObject* parent)
    : QObject(parent), m_name(busName(settingsFile)), m_display(display)
{}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Start SingleInstance::start(const LaunchNotice& notice,
                                            std::chrono::milliseconds answerTime)
{
    m_refusal.clear();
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
        // Asked by its own name on the bus, so that every call goes to the copy that answered.
        const QDBusReply<QString> owner = daemon->serviceOwner(m_name);
        if (!owner.isValid())
            continue; // gone since: take the name
        const QString copy = owner.value();
        const QDBusMessage where =
            bus.call(callTo(copy, "Where"), QDBus::Block, static_cast<int>(answerTime.count()));
        if (where.type() != QDBusMessage::ReplyMessage) {
            const QDBusError error(where);
            if (gone(error))
                continue;
            const QDBusReply<bool> stillThere = daemon->isServiceRegistered(copy);
            if (!stillThere.isValid() || !stillThere.value())
                continue;
            // Stopped, or too busy to answer: a copy of its own here would write over what that
            // one keeps, and a late window from it would open for nobody.
            m_refusal =
                error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
                    ? QStringLiteral("Zanfrey is already running over these settings%1 and is "
                                     "not answering. Wait for it to answer, or end that copy, "
                                     "then start Zanfrey again.")
                          .arg(processText(daemon, copy))
                    : QStringLiteral("Zanfrey is already running over these settings%1 and did "
                                     "not open a window: %2")
                          .arg(processText(daemon, copy), error.message().left(errorTextLimit));
            result = Start::refused;
            break;
        }
        const DisplayId theirs = DisplayId::fromMap(QDBusReply<QVariantMap>(where).value());
        if (theirs != m_display) {
            // Its window would open where the person who started this one cannot see it.
            m_refusal = QStringLiteral("Zanfrey is already running over these settings%1 %2. Use "
                                       "it there, or quit it before starting Zanfrey here.")
                            .arg(processText(daemon, copy),
                                 theirs.isEmpty() ? QStringLiteral("without a display")
                                                  : QStringLiteral("on display ") + theirs.text());
            result = Start::refused;
            break;
        }
        QVariantMap data = notice.toMap();
        data.insert(m_display.toMap());
        QDBusMessage open = callTo(copy, "Open");
        open << data;
        if (!bus.send(open))
            break;
        // Sent after the call above on the same connection, so once the bus answers, it has
        // handed that call on; and the copy that answered still holds the name.
        const QDBusReply<QString> holder = daemon->serviceOwner(m_name);
        if (holder.isValid() && holder.value() == copy) {
            result = Start::handedOver;
            break;
        }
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

bool SingleInstance::fromThisUser()
{
    if (!calledFromDBus())
        return true;
    // The bus lets any of its clients call; only this user's own starts may open windows.
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == ::getuid())
        return true;
    sendErrorReply(QDBusError::AccessDenied,
                   QStringLiteral("Only the user running Zanfrey can open its windows."));
    return false;
}

QVariantMap SingleInstance::Where()
{
    if (!fromThisUser())
        return {};
    // Its window is asked for once the start has this answer, and it may have left by the time
    // this copy reads that call: the bus can tell its user only now. Its name on the bus is
    // never given to another connection.
    if (calledFromDBus()) {
        m_asked.removeAll(message().service());
        m_asked.append(message().service());
        if (m_asked.size() > askedLimit)
            m_asked.removeFirst();
    }
    return m_display.toMap();
}

void SingleInstance::Open(const QVariantMap& platform_data)
{
    // One window for each start of this user that asked first.
    if (calledFromDBus() && m_asked.removeAll(message().service()) == 0)
        return;
    // A start on another display never asks for a window.
    if (DisplayId::fromMap(platform_data) != m_display)
        return;
    emit activated(LaunchNotice::fromMap(platform_data));
}

} // namespace zf
