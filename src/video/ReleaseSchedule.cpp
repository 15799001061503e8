#include "video/ReleaseSchedule.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace zf {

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
    {
        // Several packets take the lock anyway: what is staged goes with them, first, to keep
        // arrival order.
        std::lock_guard guard(m_mutex);
        m_scheduled.insert(m_scheduled.end(), m_staged.begin(), m_staged.end());
        for (std::size_t i = 0; i < n; ++i)
            m_scheduled.push_back(Entry{(double(i + 1) * span) / count + from, packets[i]});
    }
    m_staged.clear();
    if (m_hold)
        m_heldSignal = true;
    else
        m_cond.notify_one();
}

void ReleaseSchedule::schedule(const std::uint8_t* packet, double at)
{
    if (m_hold) {
        stage(packet, at);
        m_heldSignal = true;
        return;
    }
    {
        std::lock_guard guard(m_mutex);
        m_scheduled.push_back(Entry{at, tsPacketAt(packet)});
    }
    m_cond.notify_one();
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
    {
        std::lock_guard guard(m_mutex);
        m_scheduled.insert(m_scheduled.end(), m_staged.begin(), m_staged.end());
    }
    m_staged.clear();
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
    {
        std::lock_guard guard(m_mutex);
        m_running = false;
    }
    m_cond.notify_all();
}

bool ReleaseSchedule::isRunning() const
{
    std::lock_guard guard(m_mutex);
    return m_running;
}

void ReleaseSchedule::takeDue(double now, std::vector<TSPacket>& out, std::vector<double>* times)
{
    std::lock_guard guard(m_mutex);
    takeDueLocked(now, out, times);
}

void ReleaseSchedule::takeDueLocked(double now, std::vector<TSPacket>& out,
                                    std::vector<double>* times)
{
    out.clear();
    if (times)
        times->clear();
    const double due = now + kBatchWindow;
    std::size_t end = m_head;
    while (end < m_scheduled.size() && m_scheduled[end].at <= due)
        ++end;
    for (std::size_t i = m_head; i < end; ++i) {
        out.push_back(m_scheduled[i].packet);
        if (times)
            times->push_back(m_scheduled[i].at);
    }
    m_head = end;
    if (m_head > kCompactAfter) {
        m_scheduled.erase(m_scheduled.begin(), m_scheduled.begin() + std::ptrdiff_t(m_head));
        m_head = 0;
    }
}

bool ReleaseSchedule::waitBatch(std::vector<TSPacket>& out, std::vector<double>* times)
{
    out.clear();
    if (times)
        times->clear();
    std::unique_lock lk(m_mutex);
    while (m_running) {
        if (m_head < m_scheduled.size()) {
            const double wait = m_scheduled[m_head].at - m_clock.monotonic();
            if (wait > kBatchWindow) {
                // Sleep without holding the lock so feeders are never held up.
                const auto slice = std::chrono::microseconds(
                    static_cast<long long>(std::min(wait, kMaxSleep) * 1e6));
                lk.unlock();
                std::this_thread::sleep_for(slice);
                lk.lock();
                continue;
            }
            takeDueLocked(m_clock.monotonic(), out, times);
            return true;
        }
        m_cond.wait_for(lk, std::chrono::duration<double>(m_idleWait));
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

} // namespace zf
