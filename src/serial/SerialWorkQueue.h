#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zf {

// A serial work queue on one thread: jobs run one after another in the order posted.
// Destroying it drops the jobs not yet started and waits for the running one, which can watch
// `stopping()` to give up early.
class SerialWorkQueue {
public:
    SerialWorkQueue();
    ~SerialWorkQueue();
    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    void post(std::function<void()> job);
    // Returns once every job posted so far has finished (and been destroyed). Not from a job.
    void drain();
    bool stopping() const { return m_stop.load(std::memory_order_relaxed); }

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace zf
