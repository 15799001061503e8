#include "video/ReleaseSchedule.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <thread>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zf {

namespace {

double monotonicNow()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The feeding and the release thread hold the lock only for a copy or a swap, thousands of times
// a second: a thread that finds it taken spins a little rather than sleeping in the kernel, which
// would make the holder pay for a wake-up on every unlock.
template <typename Lock>
void lockBriefly(Lock& lock)
{
    for (int i = 0; i < 256; ++i) {
        if (lock.try_lock())
            return;
        cpuRelax();
    }
    lock.lock();
}

} // namespace

ReleaseSchedule::ReleaseSchedule(const Clock& clock, double idleWait)
    : m_clock(clock), m_idleWait(idleWait)
{
    m_staged.reserve(kStageLimit);
}

void ReleaseSchedule::setDelay(double seconds)
{
    // An infinite delay would hold every packet forever while the schedule grows without end.
    const double delay = std::isfinite(seconds) && seconds >= 0 ? seconds : 0.0;
    std::lock_guard guard(m_mutex);
    m_delay.store(delay, std::memory_order_release);
}

void ReleaseSchedule::schedule(const TSPacket* packets, std::size_t n, double from, double to)
{
    if (n == 0)
        return;
    const double span = to - from;
    const double count = double(n);
    bool wake;
    {
        // Several packets take the lock anyway: what is staged goes with them, first, to keep
        // arrival order.
        std::unique_lock guard(m_mutex, std::defer_lock);
        lockBriefly(guard);
        appendStagedLocked();
        if (m_running) {
            for (std::size_t i = 0; i < n; ++i)
                m_scheduled.push_back(Entry{(double(i + 1) * span) / count + from, packets[i]});
            m_appended.fetch_add(n, std::memory_order_release);
        }
        wake = m_blocked;
    }
    m_staged.clear();
    if (m_hold)
        m_heldSignal = m_heldSignal || wake;
    else if (wake)
        m_cond.notify_one();
}

void ReleaseSchedule::schedule(const std::uint8_t* packet, double at)
{
    if (m_hold) {
        stage(packet, at);
        return;
    }
    bool wake;
    {
        std::unique_lock guard(m_mutex, std::defer_lock);
        lockBriefly(guard);
        if (m_running) {
            m_scheduled.push_back(Entry{at, tsPacketAt(packet)});
            m_appended.fetch_add(1, std::memory_order_release);
        }
        wake = m_blocked;
    }
    if (wake)
        m_cond.notify_one();
}

void ReleaseSchedule::appendStagedLocked()
{
    const std::size_t n = m_staged.size();
    // A stopped schedule has no release thread left: whatever comes would only pile up.
    if (n == 0 || !m_running)
        return;
    m_scheduled.insert(m_scheduled.end(), m_staged.begin(), m_staged.end());
    m_appended.fetch_add(n, std::memory_order_release);
}

void ReleaseSchedule::stage(const std::uint8_t* packet, double at)
{
    m_staged.push_back(Entry{at, tsPacketAt(packet)});
    if (m_staged.size() >= kStageLimit)
        publishStaged();
}

void ReleaseSchedule::publishStaged()
{
    if (m_staged.empty())
        return;
    bool wake;
    {
        std::unique_lock guard(m_mutex, std::defer_lock);
        lockBriefly(guard);
        appendStagedLocked();
        wake = m_blocked;
    }
    m_staged.clear();
    // Only a release thread that has blocked needs the signal; one that is busy or looking for
    // packets finds them by itself.
    m_heldSignal = m_heldSignal || wake;
}

void ReleaseSchedule::endHold()
{
    publishStaged();
    m_hold = false;
    if (m_heldSignal) {
        m_heldSignal = false;
        m_cond.notify_one();
    }
}

void ReleaseSchedule::clear()
{
    std::lock_guard guard(m_mutex);
    m_scheduled.clear();
    m_head = 0;
}

void ReleaseSchedule::stop()
{
    std::vector<Entry> dropped;
    {
        std::lock_guard guard(m_mutex);
        m_running = false;
        dropped.swap(m_scheduled);
        m_head = 0;
    }
    m_cond.notify_all();
}

bool ReleaseSchedule::isRunning() const
{
    std::lock_guard guard(m_mutex);
    return m_running;
}

void ReleaseSchedule::takeDue(double now, std::vector<Entry>& out)
{
    std::unique_lock guard(m_mutex, std::defer_lock);
    lockBriefly(guard);
    takeDueLocked(now, out);
}

void ReleaseSchedule::takeDue(double now, std::vector<TSPacket>& out, std::vector<double>* times)
{
    takeDue(now, m_unpacked);
    unpack(m_unpacked, out, times);
}

void ReleaseSchedule::unpack(const std::vector<Entry>& entries, std::vector<TSPacket>& out,
                             std::vector<double>* times)
{
    out.clear();
    if (times)
        times->clear();
    for (const Entry& entry : entries) {
        out.push_back(entry.packet);
        if (times)
            times->push_back(entry.at);
    }
}

void ReleaseSchedule::takeDueLocked(double now, std::vector<Entry>& out)
{
    out.clear();
    const double due = now + kBatchWindow;
    std::size_t end = m_head;
    while (end < m_scheduled.size() && m_scheduled[end].at <= due)
        ++end;
    if (m_head == 0 && end == m_scheduled.size()) {
        // All of it: hand the storage over instead of copying out of it.
        std::swap(out, m_scheduled);
        return;
    }
    out.assign(m_scheduled.begin() + std::ptrdiff_t(m_head),
               m_scheduled.begin() + std::ptrdiff_t(end));
    m_head = end;
    if (m_head > kCompactAfter) {
        m_scheduled.erase(m_scheduled.begin(), m_scheduled.begin() + std::ptrdiff_t(m_head));
        m_head = 0;
    }
}

void ReleaseSchedule::waitUntil(double deadline, bool spin)
{
    const double wake = spin ? deadline - kSpin : deadline;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(wake);
    ts.tv_nsec = static_cast<long>((wake - double(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec >= 1'000'000'000) {
        ++ts.tv_sec;
        ts.tv_nsec -= 1'000'000'000;
    }
    // An absolute deadline: the time spent getting here is not slept again.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    if (spin)
        while (monotonicNow() < deadline)
            cpuRelax();
}

bool ReleaseSchedule::waitBatch(std::vector<TSPacket>& out, std::vector<double>* times)
{
    const bool running = waitBatch(m_unpacked);
    unpack(m_unpacked, out, times);
    return running;
}

bool ReleaseSchedule::waitBatch(std::vector<Entry>& out)
{
    out.clear();
    std::unique_lock lk(m_mutex, std::defer_lock);
    lockBriefly(lk);
    while (m_running) {
        if (m_head < m_scheduled.size()) {
            const double at = m_scheduled[m_head].at;
            const double wait = at - m_clock.monotonic();
            if (wait > kBatchWindow) {
                // Sleep without holding the lock so feeders are never held up. The deadline is
                // on the system's monotonic clock, whatever clock the schedule runs on. Only a
                // large batch (a keyframe's packets due at one instant) is worth a spin.
                const std::size_t last = m_head + kSpinBatch - 1;
                const bool close = wait <= kMaxSleep && last < m_scheduled.size() &&
                                   m_scheduled[last].at <= at + kBatchWindow;
                const double deadline = monotonicNow() + std::min(wait, kMaxSleep);
                lk.unlock();
                waitUntil(deadline, close);
                lockBriefly(lk);
                continue;
            }
            m_batchTime = m_clock.monotonic();
            takeDueLocked(m_batchTime, out);
            return true;
        }
        // Nothing scheduled: look for new packets a little while before blocking.
        const std::uint64_t seen = m_appended.load(std::memory_order_acquire);
        lk.unlock();
        double now = monotonicNow();
        const double until = now + kIdleSpin;
        while (m_appended.load(std::memory_order_acquire) == seen && (now = monotonicNow()) < until)
            cpuRelax();
        if (m_appended.load(std::memory_order_acquire) != seen)
            // Packets are coming: let more chunks join them, so that a source feeding small
            // chunks back to back is released in batches rather than chunk by chunk, and leave
            // the processor to it meanwhile.
            waitUntil(now + kGather, false);
        lockBriefly(lk);
        if (!m_running || m_head < m_scheduled.size())
            continue;
        m_blocked = true;
        m_cond.wait_for(lk, std::chrono::duration<double>(m_idleWait));
        m_blocked = false;
    }
    return false;
}

std::vector<ReleaseSchedule::Entry> ReleaseSchedule::pending() const
{
    std::lock_guard guard(m_mutex);
    return {m_scheduled.begin() + std::ptrdiff_t(m_head), m_scheduled.end()};
}

std::size_t ReleaseSchedule::stored() const
{
    std::lock_guard guard(m_mutex);
    return m_scheduled.size();
}

std::size_t ReleaseSchedule::pendingCount() const
{
    std::lock_guard guard(m_mutex);
    return m_scheduled.size() - m_head;
}

} // namespace zf
