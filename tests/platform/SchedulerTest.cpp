/*
 * Holds two schedulers to the same behaviour: one driven by a clock that the test moves by hand,
 * the other by the real event loop. With the manual one, advance() steps through the timers as
 * they fall due, so exact times can be compared. With the Qt one, the tests wait for effects and
 * check counts. Both are also tried through sleep(), which suspends a coroutine and resumes it
 * from the scheduler.
 */
#include "ManualScheduler.h"
#include "TestSupport.h"
#include "platform/QtScheduler.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zf;
using zf::test::ManualClock;
using zf::test::ManualScheduler;

TEST(ManualScheduler, RunsDueTimersInOrderAndMovesTheClock)
{
    ManualClock clock(100.0);
    ManualScheduler scheduler(clock);
    std::vector<std::pair<int, double>> ran;
    // Scheduled first but due last, which shows that the order follows the due times and not the
    // order of the calls.
    scheduler.after(2.0, nullptr, [&] { ran.push_back({2, clock.monotonic()}); });
    scheduler.after(1.0, nullptr, [&] { ran.push_back({1, clock.monotonic()}); });
    const auto tick = scheduler.every(0.75, nullptr, [&] { ran.push_back({0, clock.monotonic()}); });

    // From 100.0 this reaches 101.6. The repeating timer is due at 100.75 and 101.5 and the
    // one-second timer at 101.0; the one due at 102.0 has to wait.
    scheduler.advance(1.6);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0], std::make_pair(0, 100.75));
    EXPECT_EQ(ran[1], std::make_pair(1, 101.0));
    EXPECT_EQ(ran[2], std::make_pair(0, 101.5));
    // The clock ends at the full span asked for, not at the last timer that ran.
    EXPECT_DOUBLE_EQ(clock.monotonic(), 101.6);

    scheduler.cancel(tick);
    // Without the cancel the repeating timer would come next at 102.25. Only the one-shot at 102.0
    // is left, and it leaves the queue once it has run.
    scheduler.advance(10);
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[3], std::make_pair(2, 102.0));
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST(ManualScheduler, SkipsTimersWhoseGuardIsGone)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    int runs = 0;
    auto guard = std::make_unique<QObject>();
    scheduler.after(1, guard.get(), [&] { ++runs; });
    scheduler.every(1, guard.get(), [&] { ++runs; });
    // The guard goes before either timer is due. Both must be dropped from the queue as well as
    // not run, hence the check of pending().
    guard.reset();
    scheduler.advance(5);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(scheduler.pending(), 0u);
}

TEST(ManualScheduler, TimersScheduledFromCallbacksRunInTheSameAdvance)
{
    ManualClock clock(0);
    ManualScheduler scheduler(clock);
    std::vector<double> at;
    scheduler.after(1, nullptr, [&] {
        at.push_back(clock.monotonic());
        scheduler.after(1, nullptr, [&] { at.push_back(clock.monotonic()); });
    });
    // The first callback runs at 1 and asks for one second more, so the second is due at 2, still
    // inside this advance. Had the clock jumped straight to 3, it would have been due at 4.
    scheduler.advance(3);
    EXPECT_EQ(at, (std::vector<double>{1, 2}));
}

namespace {
// The parameters are references, so the scheduler, the marks and the clock must outlive the
// suspended coroutine.
QCoro::Task<> pauseThenMark(Scheduler& scheduler, double seconds, std::vector<double>& marks,
                            const ManualClock& clock)
{
    co_await scheduler.sleep(seconds);
    marks.push_back(clock.monotonic());
    co_await scheduler.sleep(seconds);
    marks.push_back(clock.monotonic());
}
} // namespace

TEST(ManualScheduler, SleepResumesWhenTimeIsAdvanced)
{
    ManualClock clock(0);
    ManualScheduler scheduler(clock);
    std::vector<double> marks;
    auto task = pauseThenMark(scheduler, 0.7, marks, clock);
    EXPECT_TRUE(marks.empty());
    scheduler.advance(0.69);
    EXPECT_TRUE(marks.empty());
    // Moves from 0.69 to 1.69, past both wake-ups. The second sleep counts from the first
    // resumption at 0.7, which gives 1.4.
    scheduler.advance(1.0);
    EXPECT_EQ(marks, (std::vector<double>{0.7, 1.4}));
}

TEST(QtScheduler, FiresOnTheEventLoopAndCancels)
{
    QtScheduler scheduler;
    int once = 0, repeated = 0, cancelled = 0;
    scheduler.after(0.01, nullptr, [&] { ++once; });
    // Has the same delay as the timer above, so by the time that one has fired this one would have
    // fired too, had the cancel not worked.
    const auto id = scheduler.after(0.01, nullptr, [&] { ++cancelled; });
    scheduler.cancel(id);
    const auto tick = scheduler.every(0.005, nullptr, [&] { ++repeated; });
    ASSERT_TRUE(zf::test::waitUntil([&] { return once == 1 && repeated >= 3; }));
    scheduler.cancel(tick);
    // The count is noted after the cancel; a timer still running would raise it while the event
    // loop is pumped.
    const int seen = repeated;
    zf::test::pump(30);
    EXPECT_EQ(repeated, seen);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(cancelled, 0);
}

namespace {
QCoro::Task<> pauseThenSet(Scheduler& scheduler, bool& done)
{
    co_await scheduler.sleep(0.02);
    done = true;
}
} // namespace

TEST(QtScheduler, SleepResumesOnTheEventLoop)
{
    QtScheduler scheduler;
    bool done = false;
    auto task = pauseThenSet(scheduler, done);
    // The sleep suspends the coroutine, so control is back here before the flag is set.
    EXPECT_FALSE(done);
    EXPECT_TRUE(zf::test::waitUntil([&] { return done; }));
}
