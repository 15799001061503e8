#include "serial/SerialGather.h"

#include <chrono>
#include <gtest/gtest.h>

namespace zf {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(SerialGather, PausesOnlyAsLongAsTheLinkNeedsToFillOneRead)
{
    struct {
        const char* name;
        std::size_t bytes;    // read since the device was last empty
        microseconds elapsed; // since then
        bool collecting;      // a block is being collected
        milliseconds longest;
        milliseconds pause;
    } const rows[] = {
        // 400 kB/s (4 Mbit/s on the wire) would take 8.96 ms to bring a read's worth.
        {"4 Mbit/s: the longest pause", 3200, microseconds(8000), true, milliseconds(8),
         milliseconds(8)},
        // 1.25 MB/s: 2.87 ms, rounded down so a pause never lets more than a read's worth pile up.
        {"10 Mbit/s", 1250, microseconds(1000), true, milliseconds(8), milliseconds(2)},
        {"a flood: no pause under a millisecond", 65536, microseconds(500), true, milliseconds(8),
         milliseconds(0)},
        {"between blocks no pause", 3200, microseconds(8000), false, milliseconds(8),
         milliseconds(0)},
        // 1 kB/s with the limit stretched: 3.584 s.
        {"a slow link, stretched limit", 1000, microseconds(1000000), true, milliseconds(3600000),
         milliseconds(3584)},
    };
    const SerialGather::Clock::time_point start{std::chrono::seconds(100)};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SerialGather gather;
        gather.setLongest(row.longest);
        gather.read(10);
        // The link shows no rate before it has once been read empty.
        EXPECT_EQ(gather.drained(start, true), milliseconds(0));
        gather.read(row.bytes);
        const milliseconds pause = gather.drained(start + row.elapsed, row.collecting);
        EXPECT_EQ(pause, row.pause);
        // What arrives during the pause at the rate shown fits in one read.
        const auto pauseUs = std::chrono::duration_cast<microseconds>(pause).count();
        EXPECT_LE(row.bytes * std::size_t(pauseUs),
                  SerialGather::gatherBytes * std::size_t(row.elapsed.count()));
    }
}

TEST(SerialGather, AnEmptyLookSpansIntoTheNextRateAndAResetForgetsIt)
{
    const SerialGather::Clock::time_point start{std::chrono::seconds(100)};
    SerialGather gather;
    gather.read(100);
    EXPECT_EQ(gather.drained(start, true), milliseconds(0));
    // Nothing came in the first 4 ms: the 3,200 bytes took 8 ms (the longest pause), not 4 (4 ms).
    EXPECT_EQ(gather.drained(start + milliseconds(4), true), milliseconds(0));
    gather.read(3200);
    EXPECT_EQ(gather.drained(start + milliseconds(8), true), milliseconds(8));

    gather.reset();
    gather.read(1600);
    EXPECT_EQ(gather.drained(start + milliseconds(12), true), milliseconds(0));
}

} // namespace
} // namespace zf
