// Cost of cutting, timing, scheduling and releasing transport packets.
#include "PacingPackets.h"
#include "video/PacketPacer.h"
#include "video/ReleaseSchedule.h"
#include "video/TSPacketSync.h"
#include "video/TSVideoPipeline.h"
#include "platform/Clock.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <thread>

using namespace zf;

namespace {

constexpr double kPacketsPerSecond = 1'000'000.0 / 188; // 8 Mbit/s
constexpr int kPcrEvery = 100;                          // about every 19 ms
constexpr std::size_t kChunk = 7 * kTSPacketSize;       // one camera UDP datagram

class BenchClock final : public Clock {
public:
    double monotonic() const override { return m_now.load(std::memory_order_relaxed); }
    QDateTime now() const override { return {}; }
    void set(double t) { m_now.store(t, std::memory_order_relaxed); }

private:
    std::atomic<double> m_now{1000.0};
};

// `seconds` of an 8 Mbit/s null-PID stream with a PCR every kPcrEvery packets.
std::vector<std::uint8_t> makeStream(double seconds)
{
    const auto count = std::size_t(seconds * kPacketsPerSecond) / 7 * 7;
    return zf::test::pacingStream(count, kPcrEvery, kPacketsPerSecond);
}

const std::vector<std::uint8_t>& stream()
{
    static const std::vector<std::uint8_t> bytes = makeStream(10.0);
    return bytes;
}

// One thread does everything the pipeline's two threads do about pacing: cut, time, schedule,
// take due batches. The clock follows the stream, as it would live.
void BM_PaceOneCore(benchmark::State& state)
{
    const double delay = double(state.range(0)) / 1000.0;
    const auto& bytes = stream();
    BenchClock clock;
    ReleaseSchedule schedule(clock);
    schedule.setDelay(delay);
    PacketPacer pacer(schedule);
    TSPacketSync sync;
    std::vector<const std::uint8_t*> cut;
    std::vector<ReleaseSchedule::Entry> batch;
    cut.reserve(16);
    double now = 1000.0;
    const double chunkSeconds = 7 / kPacketsPerSecond;
    std::uint64_t released = 0;
    for (auto _ : state) {
        for (std::size_t pos = 0; pos < bytes.size(); pos += kChunk) {
            now += chunkSeconds;
            clock.set(now);
            cut.clear();
            sync.feed(bytes.data() + pos, kChunk, cut);
            schedule.beginHold();
            for (const std::uint8_t* p : cut)
                pacer.ingest(p, now);
            schedule.endHold();
            schedule.takeDue(now, batch);
            released += batch.size();
        }
    }
    // The same number of packets went in each pass; count what came out once steady.
    state.counters["packets/s"] =
        benchmark::Counter(double(state.iterations()) * double(bytes.size() / kTSPacketSize),
                           benchmark::Counter::kIsRate);
    state.counters["released"] = double(released);
}
BENCHMARK(BM_PaceOneCore)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond);

// The real pipeline with its release thread (re-send off, null-PID packets so the demultiplexer
// drops them at once): feed one pass as fast as possible, then wait until all of it has been
// released. With a delay the clock is moved past the last release time after each pass, so the
// thread releases the pass in bulk; with delay 0 each chunk is released as soon as it is fed.
// Arguments: delay (ms) and packets per feed() call (7: a camera datagram; 1: the fixed cost of a
// call).
void BM_PipelineThroughput(benchmark::State& state)
{
    const double delay = double(state.range(0)) / 1000.0;
    const std::size_t chunk = std::size_t(state.range(1)) * kTSPacketSize;
    const auto& bytes = stream();
    BenchClock clock;
    double now = 1000.0;
    clock.set(now);
    auto pipeline = TSVideoPipeline::create(clock);
    pipeline->setDelay(delay);
    const std::uint64_t perPass = bytes.size() / kTSPacketSize;
    std::uint64_t fed = 0;
    for (auto _ : state) {
        for (std::size_t pos = 0; pos < bytes.size(); pos += chunk)
            pipeline->feed(bytes.data() + pos, chunk);
        fed += perPass;
        if (delay > 0) {
            // Release times lie within 3 x delay + 1 s of arrival.
            now += 3 * delay + 2;
            clock.set(now);
        }
        // Packets after the pass's last PCR wait for the next pass.
        const std::uint64_t target = fed - (delay > 0 ? kPcrEvery : 0);
        while (pipeline->releasedPackets() < target)
            std::this_thread::yield();
    }
    state.counters["packets/s"] = benchmark::Counter(double(fed), benchmark::Counter::kIsRate);
    pipeline->reset();
    pipeline->stop();
    std::weak_ptr<TSVideoPipeline> weak = pipeline;
    pipeline.reset();
    while (!weak.expired())
        std::this_thread::yield();
}
BENCHMARK(BM_PipelineThroughput)
    ->ArgNames({"delay_ms", "packets_per_feed"})
    ->Args({0, 7})
    ->Args({2000, 7})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
