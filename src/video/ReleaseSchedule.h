#pragma once

#include "video/TSPacket.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace zf {

class Clock;

// The release schedule of one pipeline and everything guarded by its condition variable:
// the scheduled packets with their release times, the index of the next packet to release, the
// smoothing delay and the running flag. Feeding threads append; one release thread takes.
class ReleaseSchedule {
public:
    struct Entry {
        double at = 0; // release time, seconds on the monotonic clock
        TSPacket packet{};
    };

    // Due-time tolerance: packets due within this much are released together.
    static constexpr double kBatchWindow = 0.001;
    // Longest sleep slice while the next packet is not due yet.
    static constexpr double kMaxSleep = 0.005;
    // The last stretch before a large batch is due is spun rather than slept: a wake-up from a
    // sleep comes late on a busy machine, and the whole batch waits for it. A batch is large
    // from this many packets on; small ones are not worth the processor time.
    static constexpr double kSpin = 0.0001;
    static constexpr std::size_t kSpinBatch = 32;
    // With nothing scheduled the release thread looks for new packets this long before it blocks:
    // a source that feeds chunk after chunk then never pays for waking it.
    static constexpr double kIdleSpin = 0.00002;
    // Once packets come after an idle spell, this much more is waited for before they are taken.
    static constexpr double kGather = 0.00005;
    // Idle wait when nothing is scheduled.
    static constexpr double kIdleWait = 0.2;
    // Released entries are dropped from the front once more than this many have piled up.
    static constexpr std::size_t kCompactAfter = 4096;
    // Entries collected during a hold are handed over at the latest after this many.
    static constexpr std::size_t kStageLimit = 64;

    // `idleWait` is kIdleWait but for tests that need a wait long enough to tell a wake-up from
    // a time-out.
    explicit ReleaseSchedule(const Clock& clock, double idleWait = kIdleWait);

    // Any thread, without taking the lock: the feeding thread reads it for every packet.
    double delay() const { return m_delay.load(std::memory_order_acquire); }
    // A delay of 0 or less releases packets on arrival; negative and non-finite values give 0.
    void setDelay(double seconds);

    // Appends n packets with times spread evenly over (from, to]: packet i gets
    // from + (i + 1) * (to - from) / n, so the last one gets exactly `to`. Signals once.
    void schedule(const TSPacket* packets, std::size_t n, double from, double to);
    void schedule(const TSPacket& packet, double at) { schedule(packet.data(), at); }
    // One packet (188 bytes at `packet`) due at `at`.
    void schedule(const std::uint8_t* packet, double at);

    // Feeding thread: between beginHold() and endHold(), schedule() collects entries and hands
    // them over in groups (one lock per group, not per packet) without waking the release
    // thread; endHold() hands over the rest and wakes it once if anything was scheduled. One
    // wake-up per incoming chunk instead of one per packet keeps packets of a chunk in one batch.
    void beginHold() { m_hold = true; }
    void endHold();

    // Drops every scheduled packet.
    void clear();
    // Clears the running flag, drops every scheduled packet and wakes the release thread. Packets
    // scheduled after it are dropped.
    void stop();
    bool isRunning() const;

    // Non-blocking: moves every entry from the head on that is due by now + kBatchWindow into
    // `out` (replacing its contents), stopping at the first entry that is not due. Release order
    // is arrival order. When everything scheduled is due, the storage itself changes hands: no
    // copy, and `out`'s old storage is reused for what comes next.
    void takeDue(double now, std::vector<Entry>& out);
    // The same, as plain packets (and their release times).
    void takeDue(double now, std::vector<TSPacket>& out, std::vector<double>* times = nullptr);

    // Release thread: waits (sleeping in slices of at most kMaxSleep, or up to kIdleWait when
    // nothing is scheduled) until a packet is due, then takes the due batch as takeDue does.
    // Returns false, with `out` empty, once the schedule has been stopped.
    bool waitBatch(std::vector<Entry>& out);
    bool waitBatch(std::vector<TSPacket>& out, std::vector<double>* times = nullptr);
    // Release thread: when waitBatch() took its last batch, on the schedule's clock. The clock is
    // read under the lock only, so a stopped schedule's owner may let the clock go.
    double batchTime() const { return m_batchTime; }

    // Entries not yet released, in release order.
    std::vector<Entry> pending() const;
    // Entries held in storage, released ones included (they are dropped in bulk).
    std::size_t stored() const;
    // Entries not yet released.
    std::size_t pendingCount() const;

private:
    void takeDueLocked(double now, std::vector<Entry>& out);
    static void unpack(const std::vector<Entry>& entries, std::vector<TSPacket>& out,
                       std::vector<double>* times);
    void stage(const std::uint8_t* packet, double at);
    void publishStaged();
    void appendStagedLocked();
    void wakeLocked();
    // Sleeps until `deadline` on the monotonic system clock (seconds), or spins there when it
    // is close.
    static void waitUntil(double deadline, bool spin);

    const Clock& m_clock;
    const double m_idleWait;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Entry> m_scheduled;
    std::size_t m_head = 0;
    // Written under m_mutex, read without it.
    std::atomic<double> m_delay{1.0};
    bool m_running = true;
    // The release thread is blocked on m_cond and needs a signal.
    bool m_blocked = false;
    // Entries appended so far; the release thread polls it without the lock while it idles.
    std::atomic<std::uint64_t> m_appended{0};
    // Feeding thread only.
    bool m_hold = false;
    bool m_heldSignal = false;
    std::vector<Entry> m_staged;
    // Release thread.
    double m_batchTime = 0;
    // Release thread: storage for the plain-packet forms of takeDue() and waitBatch().
    std::vector<Entry> m_unpacked;
};

} // namespace zf
