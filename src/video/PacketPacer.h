#pragma once

#include "video/TSPacket.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zf {

class ReleaseSchedule;

// Gives each transport packet its release time on the camera's program clock (PCR) shifted by
// the schedule's smoothing delay, and appends it to the schedule. Packets without a PCR wait and
// are spread between the release times of the PCR packets around them. Used from one feeding
// thread; only clearBase() may be called from elsewhere.
class PacketPacer {
public:
    static constexpr std::uint64_t kTicksPerSecond = 27'000'000;
    // A forward PCR step larger than this is a discontinuity.
    static constexpr std::uint64_t kMaxPCRStep = 2 * kTicksPerSecond;
    // A stream without PCR is held until it has more than this many packets.
    static constexpr int kMaxWithoutPCR = 4000;
    // Packets kept waiting for a PCR at most.
    static constexpr std::size_t kMaxWaiting = 20000;
    // A computed release time this far in the past starts a new clock base.
    static constexpr double kMaxLate = 0.25;

    explicit PacketPacer(ReleaseSchedule& schedule);

    // Times one packet that arrived at `now` (monotonic seconds) and schedules it.
    void ingest(const TSPacket& packet, double now) { ingest(packet.data(), now); }
    // The same for the 188 bytes at `packet`, which need to stay valid only during the call.
    void ingest(const std::uint8_t* packet, double now);

    // Forces a new clock base at the next PCR packet; any thread.
    void clearBase() { m_hasBase.store(false, std::memory_order_relaxed); }
    bool hasBase() const { return m_hasBase.load(std::memory_order_relaxed); }

    std::size_t waitingCount() const { return m_waiting.size(); }
    int packetsWithoutPCR() const { return m_packetsWithoutPCR; }

private:
    void flushWaiting(double from, double to);

    ReleaseSchedule& m_schedule;
    std::uint64_t m_basePCR = 0;
    double m_baseTime = 0;
    std::atomic<bool> m_hasBase{false};
    std::uint64_t m_lastPCR = 0;
    double m_lastPCRTime = 0;
    std::vector<TSPacket> m_waiting;
    int m_packetsWithoutPCR = 0;
};

} // namespace zf
