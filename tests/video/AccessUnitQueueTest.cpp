#include "video/AccessUnitQueue.h"

#include "TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace zf;

namespace {

// Unit n: one byte, n, as its data; keyframes are marked.
struct Input {
    std::uint8_t n;
    bool keyframe = false;
};

const std::vector<std::uint8_t> sps = {0x67, 1};
const std::vector<std::uint8_t> pps = {0x68, 2};

bool push(AccessUnitQueue& queue, Input in)
{
    const std::vector<std::uint8_t> data = {in.n};
    return queue.push({sps, pps, data, in.keyframe});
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

// A decoder that falls behind loses whole units, oldest first and up to a keyframe, so that what
// it gets can be decoded from where it resumes and holds the newest pictures.
TEST(AccessUnitQueueTest, FullQueueDropsWholeUnitsUpToAKeyframe)
{
    struct Case {
        const char* name;
        std::size_t maxUnits;
        std::size_t maxBytes;
        std::vector<Input> pushed;
        std::vector<int> queued;
        std::uint64_t dropped;
    };
    const Case cases[] = {
        {"room for all", 4, 100, {{0, true}, {1}, {2}, {3}}, {0, 1, 2, 3}, 0},
        {"the oldest go, up to a waiting keyframe",
         4,
         100,
         {{0, true}, {1}, {2, true}, {3}, {4}},
         {2, 3, 4},
         2},
        {"no keyframe waits: new units go until a keyframe, which replaces what waits",
         3,
         100,
         {{0, true}, {1}, {2}, {3}, {4}, {5, true}, {6}},
         {5, 6},
         5},
        {"bytes count too", 10, 2, {{0, true}, {1}, {2}, {3, true}}, {3}, 3},
        {"a unit larger than the whole queue", 10, 0, {{0, true}, {1}}, {}, 2},
        {"a keyframe that finds room keeps what waits",
         3,
         100,
         {{0, true}, {1}, {2, true}},
         {0, 1, 2},
         0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        AccessUnitQueue queue(tc.maxUnits, tc.maxBytes);
        for (const Input& in : tc.pushed)
            push(queue, in);
        EXPECT_EQ(queue.backlog(), tc.queued.size());
        EXPECT_EQ(queue.dropped(), tc.dropped);
        EXPECT_EQ(popAll(queue), tc.queued);
    }
}

TEST(AccessUnitQueueTest, ResumesAtTheNextKeyframeOnceThereIsRoom)
{
    AccessUnitQueue queue(2, 100);
    EXPECT_TRUE(push(queue, {0, true}));
    EXPECT_TRUE(push(queue, {1}));
    EXPECT_FALSE(push(queue, {2})); // full
    EXPECT_EQ(popAll(queue), (std::vector<int>{0, 1}));
    // Room again, but 3 and 4 still refer to the dropped 2.
    EXPECT_FALSE(push(queue, {3}));
    EXPECT_FALSE(push(queue, {4}));
    EXPECT_TRUE(push(queue, {5, true}));
    EXPECT_TRUE(push(queue, {6}));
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
