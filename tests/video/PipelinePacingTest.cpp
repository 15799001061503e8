/*
 * Checks when packets are due for release, using a clock that moves only when a test advances it.
 * PacketPacer takes each packet with its arrival time, holds those without a PCR until timing is
 * known, and passes them to ReleaseSchedule, whose pending entries are then compared with expected
 * times. The schedule also holds the delay, so it has to be set before packets arrive. Nothing is
 * taken out of the schedule here, so results add up over a test.
 */
#include "ManualClock.h"
#include "PacingPackets.h"
#include "video/PacketPacer.h"
#include "video/ReleaseSchedule.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace zf;
using zf::test::pacingPacket;
using zf::test::pacingTag;

namespace {

// Expected times are offsets from this start. As it isn't zero, a release time that ignored the
// clock would stand out.
constexpr double kStart = 1000.0;
constexpr std::uint64_t P0 = 1'000'000'000; // an arbitrary first PCR
constexpr std::uint64_t kSecond = PacketPacer::kTicksPerSecond;

struct Step {
    double advance;                   // seconds the clock moves before the packet arrives
    std::optional<std::uint64_t> pcr; // PCR carried by the packet
    bool clearBase = false;           // clear the clock base before the packet
};

struct TimingCase {
    const char* name;
    double delay;
    std::vector<Step> steps;
    std::vector<double> expected; // release time of each packet, offset from kStart, in order
};

// Ties clock, schedule and pacer together for one case, so no clock base or waiting packet carries
// over to the next.
class PacerFixture {
public:
    explicit PacerFixture(double delay)
    {
        schedule.setDelay(delay);
        clock.set(kStart);
    }
    void arrive(std::uint32_t tag, std::optional<std::uint64_t> pcr)
    {
        pacer.ingest(pacingPacket(tag, pcr), clock.monotonic());
    }
    // Release times by tag order; the tags must come out in arrival order.
    std::vector<double> times() const
    {
        std::vector<double> out;
        // Tags must count up from 0 without gaps; a lost, doubled or reordered packet breaks the
        // sequence.
        std::uint32_t expectTag = 0;
        for (const auto& entry : schedule.pending()) {
            EXPECT_EQ(pacingTag(entry.packet.data()), expectTag++);
            out.push_back(entry.at - kStart);
        }
        return out;
    }

    // The order of these members matters: the schedule is built on the clock and the pacer on the
    // schedule, and members are initialized in the order of declaration.
    zf::test::ManualClock clock;
    ReleaseSchedule schedule{clock};
    PacketPacer pacer{schedule};
};

void expectTimes(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // Stops before the loop when the sizes differ, as `expected` would otherwise be read past its
    // end.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "packet " << i;
}

} // namespace

TEST(PipelinePacingTest, ReleaseTimesFollowTheProgramClock)
{
    // A release time is the base plus the PCR distance: with delay 1 the first PCR is due at 1.0,
    // and one 0.3 s further on at 1.3. Three packets waiting between them get 1.1, 1.2 and 1.3. A
    // new base puts the PCR at now + delay. The 2 s jump limit applies between neighbouring PCRs,
    // so P0 + 4 s passes it after P0 + 2 s, but its time of 5.0 exceeds 3 x 1 + 1 = 4 and it is
    // re-based to 1.0.
    const TimingCase cases[] = {
        {"delay 0 releases on arrival and reads no PCR",
         0.0,
         {{0, P0}, {0.5, {}}, {0.1, P0 - 100}},
         {0.0, 0.5, 0.6}},
        {"first PCR after the delay, earlier packets with it",
         1.0,
         {{0, {}}, {0.1, {}}, {0.1, P0}},
         {1.2, 1.2, 1.2}},
        {"delay 2: a PCR one second on is released one second later",
         2.0,
         {{0, P0}, {0.5, P0 + kSecond}},
         {2.0, 3.0}},
        {"packets between PCR packets are spread evenly",
         1.0,
         {{0, P0}, {0.01, {}}, {0.01, {}}, {0.01, {}}, {0.01, P0 + kSecond * 3 / 10}},
         {1.0, 1.1, 1.2, 1.3, 1.3}},
        {"a PCR going backwards starts a new base",
         1.0,
         {{0, P0}, {0.1, {}}, {0.1, P0 - 1}},
         {1.0, 1.2, 1.2}},
        {"a jump of exactly 2 s keeps the base",
         2.0,
         {{0, P0}, {1.0, P0 + 2 * kSecond}},
         {2.0, 4.0}},
        {"a jump of 2 s and one tick starts a new base",
         2.0,
         {{0, P0}, {1.0, P0 + 2 * kSecond + 1}},
         {2.0, 3.0}},
        // Computed 1.5 lies more than 0.25 s before now (2.0): re-based to now + delay, while
        // the waiting packets still spread from the previous PCR packet's time.
        {"a late PCR is re-based to now + delay",
         1.0,
         {{0, P0}, {1.0, {}}, {0.5, {}}, {0.5, P0 + kSecond / 2}},
         {1.0, 2.0, 3.0, 3.0}},
        {"a PCR beyond 3 x delay + 1 s ahead is re-based",
         1.0,
         {{0, P0}, {0, P0 + 2 * kSecond}, {0, P0 + 4 * kSecond}},
         {1.0, 3.0, 1.0}},
        {"within the window nothing re-bases",
         1.0,
         {{0, P0}, {0, P0 + 2 * kSecond}, {0, P0 + 3 * kSecond}},
         {1.0, 3.0, 4.0}},
        {"a cleared base starts again at the next PCR",
         1.0,
         {{0, P0}, {0.5, P0 + kSecond / 5, true}},
         {1.0, 1.5}},
    };
    for (const TimingCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        PacerFixture f(tc.delay);
        std::uint32_t tag = 0;
        for (const Step& step : tc.steps) {
            f.clock.advance(step.advance);
            // Comes after the clock moves and before the packet arrives, so that this packet
            // already finds no base.
            if (step.clearBase)
                f.pacer.clearBase();
            f.arrive(tag++, step.pcr);
        }
        expectTimes(f.times(), tc.expected);
        // Holds because each case with a delay ends in a PCR packet, which releases those waiting
        // before it.
        EXPECT_EQ(f.pacer.waitingCount(), 0u);
        // With delay 0 PCRs aren't read, so no base may appear.
        EXPECT_EQ(f.pacer.hasBase(), tc.delay > 0);
    }
}

TEST(PipelinePacingTest, StreamWithoutPCRIsHeldUntilPacket4001)
{
    PacerFixture f(1.0);
    std::uint32_t tag = 0;
    for (; tag < 4000; ++tag) {
        f.clock.advance(0.001);
        f.arrive(tag, {});
    }
    EXPECT_TRUE(f.schedule.pending().empty());
    // 4000 packets may wait; the next one ends the wait for a PCR.
    EXPECT_EQ(f.pacer.waitingCount(), 4000u);

    f.clock.advance(0.001);
    f.arrive(tag++, {});
    auto times = f.times();
    // All held packets are released together at the current time, 4001 x 0.001 = 4.001, without
    // the delay of 1 s being added.
    ASSERT_EQ(times.size(), 4001u);
    for (double t : times)
        EXPECT_NEAR(t, 4.001, 1e-9);

    // From now on every packet goes out on arrival.
    f.clock.advance(0.5);
    f.arrive(tag++, {});
    times = f.times();
    ASSERT_EQ(times.size(), 4002u);
    EXPECT_NEAR(times.back(), 4.501, 1e-9);
    EXPECT_EQ(f.pacer.waitingCount(), 0u);

    // A PCR brings timing back.
    f.clock.advance(0.5);
    f.arrive(tag++, P0);
    // The clock stands at 5.001, and the PCR starts a base at now + delay, so the delay applies
    // again.
    EXPECT_NEAR(f.times().back(), 6.001, 1e-9);
}

TEST(PipelinePacingTest, SpreadGivesTheLastPacketTheEndTime)
{
    struct Case {
        std::size_t n;
        double from, to;
        std::vector<double> expected;
    };
    // Packet i of n, counted from 1, gets from + (to - from) * i / n. Four packets from 10 to 12
    // are 0.5 apart and start at 10.5, since the start time belongs to the packet before them. A
    // single packet gets the end time, and none at all is accepted too.
    const Case cases[] = {
        {0, 10, 12, {}},
        {1, 10, 12, {12}},
        {4, 10, 12, {10.5, 11, 11.5, 12}},
        {3, 5, 5, {5, 5, 5}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.n);
        zf::test::ManualClock clock;
        ReleaseSchedule schedule(clock);
        std::vector<TSPacket> packets;
        for (std::size_t i = 0; i < tc.n; ++i)
            packets.push_back(pacingPacket(std::uint32_t(i)));
        schedule.schedule(packets.data(), packets.size(), tc.from, tc.to);
        std::vector<double> times;
        for (const auto& entry : schedule.pending())
            times.push_back(entry.at);
        expectTimes(times, tc.expected);
    }
}

TEST(PipelinePacingTest, DelayStepClampsToZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares false with everything, so a plain check for negative values would let it
    // through. Positive infinity also becomes 0, not some largest delay.
    const std::pair<double, double> cases[] = {{2.5, 2.5}, {0.0, 0.0}, {-1.0, 0.0},
                                               {nan, 0.0}, {inf, 0.0}, {-inf, 0.0}};
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        zf::test::ManualClock clock;
        ReleaseSchedule schedule(clock);
        // A new schedule starts with a delay of 1 s, so the cases expecting 0 can't pass without
        // setDelay taking effect.
        EXPECT_EQ(schedule.delay(), 1.0);
        schedule.setDelay(given);
        EXPECT_EQ(schedule.delay(), expected);
    }
}
