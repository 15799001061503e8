#include "platform/Keychain.h"

#include <QStringDecoder>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>
#include <utility>

namespace zf {

namespace {

// Starts a store job and resumes the awaiting coroutine once it has finished or `timeoutMs` has
// passed, whichever comes first; true when it finished. The store answers over D-Bus, so the GUI
// thread never waits for it. The resumption is posted to the event loop rather than made inside
// the job's own signal, so the caller may do anything afterwards. The job is left alive for the
// caller to dispose of.
class JobRun {
public:
    JobRun(QKeychain::Job* job, int timeoutMs) : m_job(job), m_timeoutMs(timeoutMs)
    {
        // Never fall back to a plain-text file when the store is unavailable.
        m_job->setInsecureFallback(false);
        m_job->setAutoDelete(false);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto state = m_state;
        state->handle = handle;
        auto* timer = new QTimer(m_job);
        timer->setSingleShot(true);
        const auto done = [state, job = m_job, timer](bool finished) {
            if (state->resumed)
                return;
            state->resumed = true;
            state->finished = finished;
            timer->stop();
            QMetaObject::invokeMethod(
                job, [state] { state->handle.resume(); }, Qt::QueuedConnection);
        };
        QObject::connect(m_job, &QKeychain::Job::finished, m_job, [done] { done(true); });
        QObject::connect(timer, &QTimer::timeout, m_job, [done] { done(false); });
        timer->start(m_timeoutMs);
        m_job->start();
    }
    bool await_resume() const noexcept { return m_state->finished; }

private:
    struct State {
        std::coroutine_handle<> handle;
        bool resumed = false;
        bool finished = false;
    };
    QKeychain::Job* m_job;
    int m_timeoutMs;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A job that ran out of time may still be working: it frees itself once it is done.
void dispose(QKeychain::Job* job, bool finished)
{
    if (finished)
        job->deleteLater();
    else
        job->setAutoDelete(true);
}

} // namespace

Keychain::Keychain(QString service, int timeoutMs)
    : m_service(std::move(service)), m_timeoutMs(timeoutMs)
{}

QCoro::Task<std::optional<QString>> Keychain::get(QString account)
{
    // Nothing of `this` is used after the first wait: the store may be gone by then.
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(account);
    const bool finished = co_await JobRun(job, m_timeoutMs);
    std::optional<QString> result;
    if (finished && job->error() == QKeychain::NoError) {
        const QByteArray data = job->binaryData();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(data);
        if (!decoder.hasError())
            result = std::move(text);
    }
    dispose(job, finished);
    co_return result;
}

QCoro::Task<> Keychain::set(QString value, QString account)
{
    const QString service = m_service;
    const int timeoutMs = m_timeoutMs;

    auto* remove = new QKeychain::DeletePasswordJob(service);
    remove->setKey(account);
    dispose(remove, co_await JobRun(remove, timeoutMs));

    auto* write = new QKeychain::WritePasswordJob(service);
    write->setKey(account);
    write->setTextData(value);
    dispose(write, co_await JobRun(write, timeoutMs));
}

} // namespace zf
