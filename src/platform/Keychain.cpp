#include "platform/Keychain.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <coroutine>
#include <deque>
#include <map>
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

// One operation per account at a time, the others waiting in the order they were asked for.
// Without it a read that starts while a write is deleting and re-adding the item finds nothing.
class Keychain::AccountTurns {
public:
    // Ready at once when nothing runs on the account, else once every earlier operation is done.
    class Turn {
    public:
        Turn(AccountTurns& turns, QString account) : m_turns(turns), m_account(std::move(account))
        {}
        bool await_ready()
        {
            // An entry means an operation runs on the account; it holds the ones waiting.
            return m_turns.m_busy.try_emplace(m_account).second;
        }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_turns.m_busy[m_account].push_back(handle);
        }
        void await_resume() const noexcept {}

    private:
        AccountTurns& m_turns;
        QString m_account;
    };

    Turn turn(QString account) { return Turn(*this, std::move(account)); }

    // Hands the account to the next operation waiting for it. Its resumption is posted, so the
    // operation that ends here finishes first.
    void done(const QString& account)
    {
        const auto it = m_busy.find(account);
        if (it == m_busy.end())
            return;
        if (it->second.empty()) {
            m_busy.erase(it);
            return;
        }
        const std::coroutine_handle<> next = it->second.front();
        it->second.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
    }

private:
    std::map<QString, std::deque<std::coroutine_handle<>>> m_busy;
};

Keychain::Keychain(QString service, int timeoutMs)
    : m_service(std::move(service)), m_timeoutMs(timeoutMs),
      m_turns(std::make_shared<AccountTurns>())
{}

QCoro::Task<std::optional<QString>> Keychain::get(QString account)
{
    // Nothing of `this` is used after the first wait: the store may be gone by then.
    const std::shared_ptr<AccountTurns> turns = m_turns;
    const QString service = m_service;
    const int timeoutMs = m_timeoutMs;
    co_await turns->turn(account);

    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    const bool finished = co_await JobRun(job, timeoutMs);
    std::optional<QString> result;
    if (finished && job->error() == QKeychain::NoError) {
        const QByteArray data = job->binaryData();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(data);
        if (!decoder.hasError())
            result = std::move(text);
    }
    dispose(job, finished);
    turns->done(account);
    co_return result;
}

QCoro::Task<> Keychain::set(QString value, QString account)
{
    const std::shared_ptr<AccountTurns> turns = m_turns;
    const QString service = m_service;
    const int timeoutMs = m_timeoutMs;
    co_await turns->turn(account);

    auto* remove = new QKeychain::DeletePasswordJob(service);
    remove->setKey(account);
    dispose(remove, co_await JobRun(remove, timeoutMs));

    auto* write = new QKeychain::WritePasswordJob(service);
    write->setKey(account);
    write->setTextData(value);
    dispose(write, co_await JobRun(write, timeoutMs));
    turns->done(account);
}

} // namespace zf
