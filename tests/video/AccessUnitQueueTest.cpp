#include "video/AccessUnitQueue.h"

#include "TestSupport.h"

#include <QScopeGuard>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace zf;

namespace {

// Unit n: one byte, n, as its data; keyframes are marked; released at `at` seconds.
struct Input {
    std::uint8_t n;
    bool keyframe = false;
    double at = 0;
};

const std::vector<std::uint8_t> sps = {0x67, 1};
const std::vector<std::uint8_t> pps = {0x68, 2};

bool push(AccessUnitQueue& queue, Input in)
{
    const std::vector<std::uint8_t> data = {in.n};
    return queue.push({sps, pps, data, in.keyframe}, in.at);
}

// Takes everything queued, as the decode thread would.
std::vector<int> popAll(AccessUnitQueue& queue)
{
    std::vector<int> out;
    AccessUnitQueue::Unit unit;
    while (queue.backlog() > 0 && queue.pop(unit)) {
        EXPECT_EQ(unit.sps, sps);
        EXPECT_EQ(unit.pps, pps);
        out.push_back(unit.data.at(0));
        queue.done();
    }
    return out;
}

} // namespace

// A decoder that falls behind (the oldest waiting unit was released more than the lag ago, or the
// bytes would pass their bound) loses whole units, oldest first and up to a keyframe, so that what
// it gets can be decoded from where it resumes and holds the newest pictures. A burst released at
// once is never behind, however many pictures it holds.
TEST(AccessUnitQueueTest, FallingBehindDropsWholeUnitsUpToAKeyframe)
{
    struct Case {
        const char* name;
        double maxLag;
        std::size_t maxBytes;
        std::vector<Input> pushed;
        std::vector<int> queued;
        std::uint64_t dropped;
    };
    std::vector<Input> burst;
    std::vector<int> wholeBurst;
    for (int n = 0; n < 250; ++n) {
        burst.push_back({std::uint8_t(n), n % 30 == 0, 0.0});
        wholeBurst.push_back(n);
    }
    const std::vector<Case> cases = {
        {"room for all", 2.0, 100, {{0, true, 0}, {1, false, 0.5}, {2, false, 1}, {3, false, 2}},
         {0, 1, 2, 3}, 0},
        {"a burst of many pictures released at once", 2.0, 1000, burst, wholeBurst, 0},
        {"the oldest go, up to a waiting keyframe",
         2.0,
         100,
         {{0, true, 0}, {1, false, 0.5}, {2, true, 1}, {3, false, 1.5}, {4, false, 2.5}},
         {2, 3, 4},
         2},
        {"up to the newest keyframe that is not behind",
         2.0,
         100,
         {{0, true, 0}, {1, true, 0.2}, {2, true, 1}, {3, false, 2.6}},
         {2, 3},
         2},
        {"no keyframe waits: new units go until a keyframe, which replaces what waits",
         2.0,
         100,
         {{0, true, 0}, {1, false, 1}, {2, false, 2.5}, {3, false, 3}, {4, true, 3.5},
          {5, false, 3.6}},
         {4, 5},
         4},
        {"bytes count too", 10.0, 2, {{0, true}, {1}, {2}, {3, true}}, {3}, 3},
        {"a unit larger than the whole queue", 10.0, 0, {{0, true}, {1}}, {}, 2},
        {"a keyframe that finds the decoder in time keeps what waits",
         2.0,
         100,
         {{0, true, 0}, {1, false, 1}, {2, true, 2}},
         {0, 1, 2},
         0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        AccessUnitQueue queue(tc.maxLag, tc.maxBytes);
        for (const Input& in : tc.pushed)
            push(queue, in);
        EXPECT_EQ(queue.backlog(), tc.queued.size());
        EXPECT_EQ(queue.dropped(), tc.dropped);
        EXPECT_EQ(popAll(queue), tc.queued);
    }
}

TEST(AccessUnitQueueTest, ResumesAtTheNextKeyframeOnceThereIsRoom)
{
    AccessUnitQueue queue(2.0, 100);
    EXPECT_TRUE(push(queue, {0, true, 0}));
    EXPECT_TRUE(push(queue, {1, false, 1}));
    EXPECT_FALSE(push(queue, {2, false, 3})); // behind
    EXPECT_EQ(popAll(queue), (std::vector<int>{0, 1}));
    // Caught up again, but 3 and 4 still refer to the dropped 2.
    EXPECT_FALSE(push(queue, {3, false, 3.1}));
    EXPECT_FALSE(push(queue, {4, false, 3.2}));
    EXPECT_TRUE(push(queue, {5, true, 3.3}));
    EXPECT_TRUE(push(queue, {6, false, 3.4}));
    EXPECT_EQ(popAll(queue), (std::vector<int>{5, 6}));
    EXPECT_EQ(queue.dropped(), 3u);
}

TEST(AccessUnitQueueTest, ClearDropsWhatWaitsAndResumesAtAKeyframe)
{
    AccessUnitQueue queue;
    // Nothing waiting: nothing to resume from.
    queue.clear();
    EXPECT_TRUE(push(queue, {0}));
    queue.clear();
    EXPECT_EQ(queue.backlog(), 0u);
    EXPECT_FALSE(push(queue, {1}));
    EXPECT_TRUE(push(queue, {2, true}));
    EXPECT_EQ(popAll(queue), std::vector<int>{2});
    // Only the unit refused afterwards counts.
    EXPECT_EQ(queue.dropped(), 1u);
}

// The unit being decoded counts as backlog until done().
TEST(AccessUnitQueueTest, BacklogCountsTheUnitInTheDecoder)
{
    AccessUnitQueue queue;
    push(queue, {0, true});
    push(queue, {1});
    AccessUnitQueue::Unit unit;
    ASSERT_TRUE(queue.pop(unit));
    EXPECT_EQ(queue.backlog(), 2u);
    queue.done();
    EXPECT_EQ(queue.backlog(), 1u);
    ASSERT_TRUE(queue.pop(unit));
    EXPECT_EQ(unit.data, std::vector<std::uint8_t>{1});
    EXPECT_FALSE(unit.keyframe);
    queue.done();
    EXPECT_EQ(queue.backlog(), 0u);
}

// A decode thread waiting for units ends when the queue closes; nothing is queued after that.
TEST(AccessUnitQueueTest, CloseEndsTheDecodeThread)
{
    AccessUnitQueue queue;
    std::vector<int> decoded;
    std::atomic<bool> ended{false};
    std::thread decoder([&] {
        AccessUnitQueue::Unit unit;
        while (queue.pop(unit)) {
            decoded.push_back(unit.data.at(0));
            queue.done();
        }
        ended = true;
    });
    // Ends and joins the thread also when a failed ASSERT returns early.
    const auto closeOnExit = qScopeGuard([&] {
        queue.close();
        if (decoder.joinable())
            decoder.join();
    });
    for (std::uint8_t n = 0; n < 20; ++n)
        push(queue, {n, n == 0});
    ASSERT_TRUE(zf::test::waitUntil([&] { return queue.backlog() == 0; }));
    queue.close();
    ASSERT_TRUE(zf::test::waitUntil([&] { return ended.load(); }));
    decoder.join();
    std::vector<int> expected(20);
    for (int n = 0; n < 20; ++n)
        expected[std::size_t(n)] = n;
    EXPECT_EQ(decoded, expected);
    EXPECT_FALSE(push(queue, {20, true}));
    AccessUnitQueue::Unit unit;
    EXPECT_FALSE(queue.pop(unit));
}
