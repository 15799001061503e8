/*
 * Runs posted jobs on one thread, which sleeps on m_wake until a job or the stop flag arrives;
 * m_lock guards the queue.
 */
#include "serial/SerialWorkQueue.h"

#include <future>

namespace zf {

SerialWorkQueue::SerialWorkQueue() : m_thread([this] { run(); })
{}

SerialWorkQueue::~SerialWorkQueue()
{
    // Outlives the guard, so the dropped jobs' captures are destroyed without m_lock held.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
        dropped.swap(m_jobs);
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialWorkQueue::post(std::function<void()> job)
{
    {
        std::lock_guard guard(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialWorkQueue::drain()
{
    std::promise<void> reached;
    auto finished = reached.get_future();
    post([&reached] { reached.set_value(); });
    finished.wait();
}

void SerialWorkQueue::run()
{
    for (;;) {
        // Scoped to one pass, so a job's captures are gone before the next job starts, as drain()
        // promises.
        std::function<void()> job;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace zf
