#include "serial/SerialWrite.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <vector>

namespace zf {
namespace {

// What each write call does: bytes taken (> 0), 0, or an errno.
struct Step {
    ssize_t taken;
    int error = 0;
};

struct Outcome {
    std::size_t written;
    int calls;
    int pauses;
};

// Runs the loop over a 100-byte call whose writes follow `steps`; after the steps, every write
// would block.
Outcome run(const std::vector<Step>& steps)
{
    Outcome out{0, 0, 0};
    const SerialWrite loop{
        [&](const char*, std::size_t size) -> ssize_t {
            const int at = out.calls++;
            const Step step = at < int(steps.size()) ? steps[std::size_t(at)] : Step{-1, EAGAIN};
            if (step.taken < 0)
                errno = step.error;
            return step.taken > 0 ? std::min<ssize_t>(step.taken, ssize_t(size)) : step.taken;
        },
        [&] { ++out.pauses; },
        {},
        2000};
    out.written = loop.all("0123456789", 100);
    return out;
}

TEST(SerialWrite, RetriesAWriteThatWouldBlockTwoThousandTimesInARow)
{
    std::vector<Step> progressAfterStall(1999, Step{-1, EAGAIN});
    progressAfterStall.push_back({-1, EINTR});
    progressAfterStall.push_back({40});
    struct {
        const char* what;
        std::vector<Step> steps;
        Outcome expected;
    } const rows[] = {
        {"all at once", {{100}}, {100, 1, 0}},
        {"never takes anything", {}, {0, 2001, 2000}},
        {"interrupted, then all", {{-1, EINTR}, {100}}, {100, 2, 1}},
        // The 2,000th retry takes bytes: the count starts again.
        {"progress resets the count", progressAfterStall, {40, 2001 + 2001, 2000 + 2000}},
        {"other error", {{30}, {-1, EIO}}, {30, 2, 0}},
        {"zero bytes", {{30}, {0}}, {30, 2, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Outcome got = run(row.steps);
        EXPECT_EQ(got.written, row.expected.written);
        EXPECT_EQ(got.calls, row.expected.calls);
        EXPECT_EQ(got.pauses, row.expected.pauses);
    }
}

} // namespace
} // namespace zf
