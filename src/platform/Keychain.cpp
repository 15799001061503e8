#include "platform/Keychain.h"

#include <QEventLoop>
#include <QStringDecoder>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <utility>

namespace zf {

namespace {

// The callers (the Wi-Fi camera client) read and write passwords synchronously on the GUI thread,
// while the password store answers asynchronously over D-Bus. So each job is waited for in a
// local event loop that leaves user input queued, bounded so a stuck store cannot freeze the
// application. Returns false when the job did not finish in time.
bool runJob(QKeychain::Job& job, int timeoutMs)
{
    // Never fall back to a plain-text file when the store is unavailable.
    job.setInsecureFallback(false);
    job.setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

} // namespace

Keychain::Keychain(QString service, int timeoutMs)
    : m_service(std::move(service)), m_timeoutMs(timeoutMs)
{}

std::optional<QString> Keychain::get(const QString& account)
{
    if (const auto it = m_known.constFind(account); it != m_known.constEnd())
        return *it;
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(account);
    if (!runJob(*job, m_timeoutMs)) {
        // A job still running must not be freed under its own callbacks.
        job->setAutoDelete(true);
        return std::nullopt;
    }
    std::optional<QString> result;
    if (job->error() == QKeychain::NoError) {
        const QByteArray data = job->binaryData();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(data);
        if (!decoder.hasError()) {
            m_known.insert(account, text);
            result = std::move(text);
        }
    }
    job->deleteLater();
    return result;
}

void Keychain::set(const QString& value, const QString& account)
{
    m_known.remove(account);
    auto* remove = new QKeychain::DeletePasswordJob(m_service);
    remove->setKey(account);
    if (runJob(*remove, m_timeoutMs))
        remove->deleteLater();
    else
        remove->setAutoDelete(true);

    auto* write = new QKeychain::WritePasswordJob(m_service);
    write->setKey(account);
    write->setTextData(value);
    if (runJob(*write, m_timeoutMs)) {
        if (write->error() == QKeychain::NoError)
            m_known.insert(account, value);
        write->deleteLater();
    } else {
        write->setAutoDelete(true);
    }
}

} // namespace zf
