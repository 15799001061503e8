// How closely packets leave at their release times when the input comes in bursts: 0.5 s of
// 8 Mbit/s video every 0.5 s, smoothing delay 1 s, for 10 s, on the real clock.
#include "PacingPackets.h"
#include "video/PacketPacer.h"
#include "video/ReleaseSchedule.h"
#include "video/TSPacketSync.h"
#include "video/TSVideoPipeline.h"
#include "platform/Clock.h"

#include <QString>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace zf;

namespace {

constexpr double kPacketsPerSecond = 1'000'000.0 / 188; // 8 Mbit/s
constexpr int kPcrEvery = 100;
constexpr double kDelay = 1.0;
constexpr double kBurst = 0.5;
constexpr double kRun = 10.0;
constexpr std::size_t kChunk = 7 * kTSPacketSize;

// Same best-effort boost the pipeline gives its release thread, so the harness compares fairly.
void raisePriority()
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -10);
}

std::uint64_t pcrOf(std::size_t k)
{
    return zf::test::pacingPCR(k, kPacketsPerSecond);
}

// Packet k carries its index in its last four bytes and a PCR every kPcrEvery packets.
std::vector<std::uint8_t> makeStream(std::size_t count)
{
    return zf::test::pacingStream(count, kPcrEvery, kPacketsPerSecond);
}

std::size_t indexOf(const std::uint8_t* p)
{
    return zf::test::pacingTag(p);
}

// Release time of packet k relative to the first PCR packet's: PCR packets on the program
// clock, the packets between two PCR packets spread evenly up to the later one.
double offsetOf(std::size_t k)
{
    const std::size_t prev = k / kPcrEvery * kPcrEvery;
    if (k == prev)
        return double(pcrOf(k)) / 27e6;
    const std::size_t next = prev + kPcrEvery;
    const double a = double(pcrOf(prev)) / 27e6, b = double(pcrOf(next)) / 27e6;
    return a + double(k - prev) * (b - a) / double(kPcrEvery - 1);
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))];
}

void report(benchmark::State& state, const char* what, const std::vector<double>& ms)
{
    state.counters[std::string(what) + "_p50_ms"] = percentile(ms, 0.50);
    state.counters[std::string(what) + "_p99_ms"] = percentile(ms, 0.99);
    state.counters[std::string(what) + "_max_ms"] =
        ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
}

// Feeds the stream in bursts: every kBurst seconds, the next kBurst seconds of it at once.
template <typename Feed>
void feedBursts(const std::vector<std::uint8_t>& bytes, const SystemClock& clock, Feed feed,
                double& firstFeed)
{
    const std::size_t perBurst = std::size_t(kBurst * kPacketsPerSecond) * kTSPacketSize;
    const double start = clock.monotonic();
    firstFeed = start;
    for (std::size_t b = 0; b * perBurst < bytes.size(); ++b) {
        const double at = start + double(b) * kBurst;
        while (clock.monotonic() < at)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        const std::size_t end = std::min(bytes.size(), (b + 1) * perBurst);
        for (std::size_t pos = b * perBurst; pos < end; pos += kChunk)
            feed(bytes.data() + pos, std::min(kChunk, end - pos));
    }
}

// The release schedule's own wait loop (the pipeline's release thread body) with the exact
// scheduled time of every packet: lateness = time taken - scheduled time.
void BM_ReleaseLateness(benchmark::State& state)
{
    const auto count = std::size_t(kRun * kPacketsPerSecond) / kPcrEvery * kPcrEvery + 1;
    const auto bytes = makeStream(count);
    for (auto _ : state) {
        SystemClock clock;
        ReleaseSchedule schedule(clock);
        schedule.setDelay(kDelay);
        PacketPacer pacer(schedule);
        TSPacketSync sync;
        std::vector<double> lateMs;
        lateMs.reserve(count);
        std::thread release([&] {
            raisePriority();
            std::vector<TSPacket> batch;
            std::vector<double> times;
            while (schedule.waitBatch(batch, &times)) {
                const double now = clock.monotonic();
                for (double t : times)
                    lateMs.push_back((now - t) * 1e3);
            }
        });
        std::vector<TSPacket> cut;
        double first = 0;
        feedBursts(
            bytes, clock,
            [&](const std::uint8_t* data, std::size_t n) {
                cut.clear();
                sync.feed(data, n, cut);
                for (const TSPacket& p : cut)
                    pacer.ingest(p, clock.monotonic());
            },
            first);
        while (clock.monotonic() < first + kRun + kDelay + 0.2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        schedule.stop();
        release.join();
        report(state, "late", lateMs);
        state.counters["packets"] = double(lateMs.size());
    }
}
BENCHMARK(BM_ReleaseLateness)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The whole pipeline re-sending to a UDP socket on 127.0.0.1: every datagram is stamped on
// arrival; lateness is measured against the release time derived from the program clock (an
// upper bound: it includes the loopback hop and the receiver's wake-up), and the gaps between
// datagrams show how smooth the output is.
void BM_PipelineOutputPacing(benchmark::State& state)
{
    const auto count = std::size_t(kRun * kPacketsPerSecond) / kPcrEvery * kPcrEvery + 1;
    const auto bytes = makeStream(count);
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int size = 16 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        timeval tv{0, 200000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

        SystemClock clock;
        std::atomic<bool> receiving{true};
        std::vector<std::pair<double, std::size_t>> arrivals; // time, first packet index
        std::vector<std::size_t> sizes;
        std::thread receiver([&] {
            raisePriority();
            std::uint8_t buf[2048];
            while (receiving) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    continue;
                const double now = clock.monotonic();
                for (ssize_t pos = 0; pos + ssize_t(kTSPacketSize) <= n; pos += kTSPacketSize)
                    arrivals.emplace_back(now, indexOf(buf + pos));
                sizes.push_back(std::size_t(n));
            }
        });

        auto pipeline = TSVideoPipeline::create(clock);
        pipeline->setDelay(kDelay);
        pipeline->setOutput(true, QStringLiteral("127.0.0.1"), ntohs(addr.sin_port));
        double first = 0;
        feedBursts(
            bytes, clock, [&](const std::uint8_t* data, std::size_t n) { pipeline->feed(data, n); },
            first);
        while (clock.monotonic() < first + kRun + kDelay + 0.3)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pipeline->stop();
        pipeline.reset();
        receiving = false;
        receiver.join();
        ::close(fd);

        // The first packet (a PCR packet) was timed at its arrival + delay.
        const double base = first + kDelay;
        std::vector<double> lateMs, gapMs;
        double last = -1;
        for (const auto& [at, k] : arrivals) {
            lateMs.push_back((at - (base + offsetOf(k))) * 1e3);
            if (last >= 0 && at != last)
                gapMs.push_back((at - last) * 1e3);
            last = at;
        }
        report(state, "late", lateMs);
        report(state, "gap", gapMs);
        double mean = 0, var = 0;
        for (double g : gapMs)
            mean += g;
        mean /= double(std::max<std::size_t>(1, gapMs.size()));
        for (double g : gapMs)
            var += (g - mean) * (g - mean);
        state.counters["gap_mean_ms"] = mean;
        state.counters["gap_sd_ms"] =
            std::sqrt(var / double(std::max<std::size_t>(1, gapMs.size())));
        state.counters["packets"] = double(arrivals.size());
        state.counters["datagrams"] = double(sizes.size());
    }
}
BENCHMARK(BM_PipelineOutputPacing)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
