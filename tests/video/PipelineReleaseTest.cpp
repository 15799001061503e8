#include "ManualClock.h"
#include "PacingPackets.h"
#include "TestSupport.h"
#include "video/ReleaseSchedule.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <numeric>
#include <thread>

using namespace zf;
using zf::test::pacingPacket;
using zf::test::pacingTag;

namespace {

std::vector<std::uint32_t> tagsOf(const std::vector<TSPacket>& packets)
{
    std::vector<std::uint32_t> tags;
    for (const TSPacket& p : packets)
        tags.push_back(pacingTag(p.data()));
    return tags;
}

// Runs waitBatch() on a thread of its own, as the pipeline's release thread does.
class ReleaseThread {
public:
    explicit ReleaseThread(ReleaseSchedule& schedule)
        : m_schedule(schedule), m_thread([this, &schedule] {
              std::vector<TSPacket> batch;
              while (schedule.waitBatch(batch)) {
                  std::lock_guard guard(m_mutex);
                  m_batches.push_back(tagsOf(batch));
              }
              m_done = true;
          })
    {}
    // Also when a failed ASSERT left the schedule running.
    ~ReleaseThread()
    {
        m_schedule.stop();
        m_thread.join();
    }

    std::vector<std::vector<std::uint32_t>> batches() const
    {
        std::lock_guard guard(m_mutex);
        return m_batches;
    }
    bool done() const { return m_done; }

private:
    ReleaseSchedule& m_schedule;
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::uint32_t>> m_batches;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

TEST(PipelineReleaseTest, TakesDuePacketsInArrivalOrder)
{
    zf::test::ManualClock clock(1000.0);
    ReleaseSchedule schedule(clock);
    const std::pair<std::uint32_t, double> entries[] = {
        {0, 1000.0005}, {1, 1000.0009}, {2, 1000.0015}, {3, 999.0}, {4, 1000.5}};
    for (const auto& [tag, at] : entries)
        schedule.schedule(pacingPacket(tag), at);

    struct Take {
        double now;
        std::vector<std::uint32_t> tags;
    };
    // Packets due within 1 ms go together; the already-due packet 3 waits behind packet 2.
    const Take takes[] = {
        {1000.0, {0, 1}}, {1000.0, {}}, {1000.0006, {2, 3}}, {1000.4, {}}, {1000.4995, {4}}};
    std::vector<TSPacket> out;
    for (const Take& take : takes) {
        SCOPED_TRACE(take.now);
        schedule.takeDue(take.now, out);
        EXPECT_EQ(tagsOf(out), take.tags);
    }
    EXPECT_TRUE(schedule.pending().empty());
}

TEST(PipelineReleaseTest, ReleasedEntriesAreDroppedInBulk)
{
    const std::pair<std::size_t, std::size_t> cases[] = {
        // released, entries still stored afterwards
        {4096, 4097},
        {4097, 1},
        {5000, 1}};
    for (const auto& [released, stored] : cases) {
        SCOPED_TRACE(released);
        zf::test::ManualClock clock(1000.0);
        ReleaseSchedule schedule(clock);
        std::vector<TSPacket> packets(released, pacingPacket(0));
        schedule.schedule(packets.data(), packets.size(), 1000.0, 1000.0);
        schedule.schedule(pacingPacket(1), 1001.0); // not due
        std::vector<TSPacket> out;
        schedule.takeDue(1000.0, out);
        EXPECT_EQ(out.size(), released);
        EXPECT_EQ(schedule.stored(), stored);
        ASSERT_EQ(schedule.pending().size(), 1u);
        EXPECT_EQ(pacingTag(schedule.pending().front().packet.data()), 1u);
    }
}

TEST(PipelineReleaseTest, ClearDropsEverythingScheduled)
{
    zf::test::ManualClock clock(1000.0);
    ReleaseSchedule schedule(clock);
    for (std::uint32_t tag = 0; tag < 10; ++tag)
        schedule.schedule(pacingPacket(tag), 1000.0 + tag);
    std::vector<TSPacket> out;
    schedule.takeDue(1002.0, out);
    EXPECT_EQ(out.size(), 3u);
    schedule.clear();
    EXPECT_EQ(schedule.stored(), 0u);
    schedule.schedule(pacingPacket(42), 1000.0);
    schedule.takeDue(1000.0, out);
    EXPECT_EQ(tagsOf(out), std::vector<std::uint32_t>{42});
}

// The release thread sleeps on real time in short slices and reads the (manual) clock, so moving
// the clock releases the due batch within a few milliseconds.
TEST(PipelineReleaseTest, ReleaseThreadPlaysBatchesAtTheirTimes)
{
    zf::test::ManualClock clock(1000.0);
    ReleaseSchedule schedule(clock);
    ReleaseThread thread(schedule);

    const std::vector<TSPacket> first = {pacingPacket(1), pacingPacket(2), pacingPacket(3)};
    schedule.schedule(first.data(), first.size(), 1000.5, 1000.5);
    schedule.schedule(pacingPacket(4), 1001.0);
    zf::test::pump(20);
    EXPECT_TRUE(thread.batches().empty());

    clock.set(1000.5);
    ASSERT_TRUE(zf::test::waitUntil([&] { return thread.batches().size() == 1; }, 5000));
    clock.set(1000.9995);
    ASSERT_TRUE(zf::test::waitUntil([&] { return thread.batches().size() == 2; }, 5000));
    const std::vector<std::vector<std::uint32_t>> expected = {{1, 2, 3}, {4}};
    EXPECT_EQ(thread.batches(), expected);

    schedule.stop();
    ASSERT_TRUE(zf::test::waitUntil([&] { return thread.done(); }, 5000));
}

// During a hold (one incoming chunk) packets are handed over in groups, never out of order; at
// the end of the hold all of them are there, due together in one batch.
TEST(PipelineReleaseTest, HeldPacketsAreHandedOverInArrivalOrder)
{
    zf::test::ManualClock clock(1000.0);
    ReleaseSchedule schedule(clock);

    std::uint32_t tag = 0;
    auto single = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            schedule.schedule(pacingPacket(tag++), 1000.0);
    };
    auto pendingTags = [&] {
        std::vector<std::uint32_t> tags;
        for (const auto& entry : schedule.pending())
            tags.push_back(pacingTag(entry.packet.data()));
        return tags;
    };
    auto upTo = [](std::uint32_t n) {
        std::vector<std::uint32_t> tags(n);
        std::iota(tags.begin(), tags.end(), 0u);
        return tags;
    };

    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::uint32_t> visible; // entries the release thread can see afterwards
    };
    const Step steps[] = {
        {"single packets wait", [&] { single(10); }, {}},
        // Several packets at once take the lock anyway and push the waiting ones out first.
        {"a spread goes out behind the waiting ones",
         [&] {
             std::vector<TSPacket> spread;
             for (int i = 0; i < 5; ++i)
                 spread.push_back(pacingPacket(tag++));
             schedule.schedule(spread.data(), spread.size(), 999.0, 1000.0);
         },
         upTo(15)},
        {"a full group goes out early", [&] { single(ReleaseSchedule::kStageLimit + 6); },
         upTo(15 + ReleaseSchedule::kStageLimit)},
    };
    schedule.beginHold();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(pendingTags(), step.visible);
    }
    schedule.endHold();
    EXPECT_EQ(pendingTags(), upTo(tag));
    std::vector<TSPacket> out;
    schedule.takeDue(1000.0, out);
    EXPECT_EQ(tagsOf(out), upTo(tag));
}

TEST(PipelineReleaseTest, StopEndsTheReleaseThreadPromptly)
{
    struct Case {
        const char* name;
        bool somethingScheduled; // sleeping in slices rather than in the idle wait
    };
    for (const Case tc : {Case{"idle wait", false}, Case{"sleep slices", true}}) {
        SCOPED_TRACE(tc.name);
        zf::test::ManualClock clock(1000.0);
        // An idle wait of a minute: only a wake-up by stop() can end the thread within the
        // bounded wait below.
        ReleaseSchedule schedule(clock, 60.0);
        if (tc.somethingScheduled)
            schedule.schedule(pacingPacket(0), 2000.0);
        ReleaseThread thread(schedule);
        zf::test::pump(10); // let it settle into its wait

        schedule.stop();
        ASSERT_TRUE(zf::test::waitUntil([&] { return thread.done(); }, 10000));
        EXPECT_TRUE(thread.batches().empty());
    }
}
