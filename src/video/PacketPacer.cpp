/*
 * Turns arrival times into release times. A PCR packet is placed by its clock distance from a
 * base; packets without one wait until the next PCR shows how far to spread them. Waiting packets
 * are flushed before the PCR packet, which keeps arrival order. Without a delay, packets are
 * scheduled at their arrival time.
 */
#include "video/PacketPacer.h"

#include "video/ReleaseSchedule.h"

#include <algorithm>

namespace zf {

PacketPacer::PacketPacer(ReleaseSchedule& schedule) : m_schedule(schedule)
{}

void PacketPacer::flushWaiting(double from, double to)
{
    m_schedule.schedule(m_waiting.data(), m_waiting.size(), from, to);
    m_waiting.clear();
}

void PacketPacer::ingest(const std::uint8_t* packet, double now)
{
    const double delay = m_schedule.delay();
    if (!(delay > 0)) {
        m_schedule.schedule(packet, now);
        return;
    }

    const auto pcr = tsPacketPCR(packet);
    if (!pcr) {
        const bool full = m_waiting.size() >= kMaxWaiting;
        m_waiting.push_back(tsPacketAt(packet));
        // Saturate instead of wrapping on a stream that never carries a PCR.
        if (m_packetsWithoutPCR <= kMaxWithoutPCR)
            ++m_packetsWithoutPCR;
        if (m_packetsWithoutPCR > kMaxWithoutPCR || full)
            flushWaiting(now, now);
        return;
    }

    const std::uint64_t p = *pcr;
    m_packetsWithoutPCR = 0;
    const double target = now + delay;
    double t = target;
    if (!m_hasBase.load(std::memory_order_relaxed) || p < m_lastPCR ||
        p - m_lastPCR > kMaxPCRStep) {
        m_basePCR = p;
        m_baseTime = target;
        m_lastPCRTime = target;
    } else {
        // With base PCR 27,000,000 at 10.5 s, PCR 28,350,000 is 0.05 s later: 10.55.
        t = double(p - m_basePCR) / double(kTicksPerSecond) + m_baseTime;
        if (t < now - kMaxLate || t > now + 3 * delay + 1.0) {
            // Drifted out of the window: re-base, but keep spreading waiting packets from the
            // previous PCR packet's time.
            m_basePCR = p;
            m_baseTime = target;
            t = target;
        }
    }
    m_hasBase.store(true, std::memory_order_relaxed);

    // min() keeps the span from running backwards. Four packets between 10.0 and 10.4 get 10.1,
    // 10.2, 10.3 and 10.4.
    flushWaiting(std::min(t, m_lastPCRTime), t);
    m_schedule.schedule(packet, t);
    m_lastPCR = p;
    m_lastPCRTime = t;
}

} // namespace zf
