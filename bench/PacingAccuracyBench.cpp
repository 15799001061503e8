// How closely packets leave at their release times when the input comes in bursts: 0.5 s of video
// every 0.5 s, smoothing delay 1 s, for 10 s, on the real clock. The release schedule alone runs
// on an 8 Mbit/s stream of null packets; whole pipelines run on a real 1080p30 camera stream that
// they decode while they pace it (made with ffmpeg at start).
#include "BenchStreams.h"
#include "PacingPackets.h"
#include "platform/Clock.h"
#include "video/PacketPacer.h"
#include "video/ReleaseSchedule.h"
#include "video/TSPacketSync.h"
#include "video/TSVideoPipeline.h"

#include <QString>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <span>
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

// Packet k carries its index in its last four bytes and a PCR every kPcrEvery packets.
std::vector<std::uint8_t> makeStream(std::size_t count)
{
    return zf::test::pacingStream(count, kPcrEvery, kPacketsPerSecond);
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

// A real camera stream (1080p30, B-frames) split for the whole-pipeline run: each packet's release
// time after the first PCR packet's, found the way the pacer spreads packets between PCR packets.
struct TimedStream {
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::vector<double> offset; // NaN after the last PCR packet: never released
};

TimedStream timeStream(const std::vector<std::uint8_t>& bytes)
{
    TimedStream timed;
    timed.bytes = &bytes;
    const std::size_t count = bytes.size() / kTSPacketSize;
    timed.offset.assign(count, std::nan(""));
    std::optional<std::uint64_t> firstPCR;
    std::size_t previous = 0;
    double previousAt = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const auto pcr = tsPacketPCR(bytes.data() + k * kTSPacketSize);
        if (!pcr)
            continue;
        if (!firstPCR) {
            firstPCR = pcr;
            for (std::size_t i = 0; i <= k; ++i)
                timed.offset[i] = 0;
        } else {
            const double at = double(*pcr - *firstPCR) / 27e6;
            const std::size_t n = k - previous - 1;
            for (std::size_t i = 1; i <= n; ++i)
                timed.offset[previous + i] = previousAt + double(i) * (at - previousAt) / double(n);
            timed.offset[k] = at;
        }
        previous = k;
        previousAt = timed.offset[k];
    }
    return timed;
}

// Feeds the stream in bursts: every kBurst seconds, the next kBurst seconds of it at once, in
// datagram-sized chunks.
template <typename Feed>
void feedRealBursts(const TimedStream& timed, const SystemClock& clock, Feed feed,
                    double& firstFeed)
{
    const std::uint8_t* bytes = timed.bytes->data();
    const std::size_t count = timed.offset.size();
    const double start = clock.monotonic();
    firstFeed = start;
    std::size_t from = 0;
    for (int b = 0; from < count; ++b) {
        const double at = start + double(b) * kBurst;
        while (clock.monotonic() < at)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        // Packets after the last PCR carry no time: they go with the last burst.
        std::size_t to = from;
        while (to < count && !(timed.offset[to] >= double(b + 1) * kBurst))
            ++to;
        for (std::size_t k = from; k < to; k += 7)
            feed(bytes + k * kTSPacketSize, std::min<std::size_t>(7, to - k) * kTSPacketSize);
        from = to;
    }
}

// Work at ordinary priority on every core, standing in for a busy machine.
class BusyLoad {
public:
    explicit BusyLoad(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                volatile double x = 1.0;
                while (!m_stop.load(std::memory_order_relaxed))
                    x = x * 1.0000001 + 1e-9;
            });
    }
    ~BusyLoad()
    {
        m_stop = true;
        for (auto& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// One UDP socket on 127.0.0.1 that stamps every datagram on arrival.
class StampingReceiver {
public:
    // `expected`: bytes the stream will bring. The storage is made and touched up front: growing
    // it while datagrams arrive would stall the receiver and show up as lateness.
    StampingReceiver(const SystemClock& clock, std::size_t expected) : m_clock(clock)
    {
        m_bytes.resize(expected + 65536, 0);
        m_arrivals.resize(expected / kTSPacketSize + 1024);
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int size = 16 << 20;
        // Root inside the test namespace may exceed the system's limit.
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        timeval tv{0, 200000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~StampingReceiver()
    {
        finish();
        ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }
    // Arrival time and packet count of every datagram, in order; valid after finish().
    std::span<const std::pair<double, std::size_t>> arrivals() const
    {
        return {m_arrivals.data(), m_datagrams};
    }
    std::span<const std::uint8_t> bytes() const { return {m_bytes.data(), m_size}; }
    void finish()
    {
        m_receiving = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        raisePriority();
        std::uint8_t buf[2048];
        while (m_receiving) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                continue;
            const double now = m_clock.monotonic();
            if (m_datagrams == m_arrivals.size() || m_size + std::size_t(n) > m_bytes.size())
                continue; // more than the stream holds: left out
            m_arrivals[m_datagrams++] = {now, std::size_t(n) / kTSPacketSize};
            std::memcpy(m_bytes.data() + m_size, buf, std::size_t(n));
            m_size += std::size_t(n);
        }
    }

    const SystemClock& m_clock;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_receiving{true};
    std::vector<std::pair<double, std::size_t>> m_arrivals;
    std::size_t m_datagrams = 0;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_size = 0;
    std::thread m_thread;
};

// Whole pipelines, each decoding a real 1080p30 camera stream with B-frames while it re-sends it to
// a UDP socket on 127.0.0.1: every datagram is stamped on arrival; lateness is measured against the
// release time derived from the program clock (an upper bound: it includes the loopback hop and
// the receiver's wake-up), and the gaps between datagrams show how smooth the output is.
// Arguments: pipelines side by side, and busy threads at ordinary priority (0: an idle machine).
void BM_PipelineOutputPacing(benchmark::State& state)
{
    const auto& stream = zf::bench::cameraStream();
    if (stream.bytes.empty()) {
        state.SkipWithError("could not make the 1080p30 stream with ffmpeg");
        return;
    }
    const TimedStream timed = timeStream(stream.bytes);
    const int pipelines = int(state.range(0));
    state.SetLabel(stream.name);
    for (auto _ : state) {
        SystemClock clock;
        std::vector<std::unique_ptr<StampingReceiver>> receivers;
        std::vector<std::shared_ptr<TSVideoPipeline>> running;
        for (int i = 0; i < pipelines; ++i) {
            receivers.push_back(std::make_unique<StampingReceiver>(clock, stream.bytes.size()));
            running.push_back(TSVideoPipeline::create(clock));
            running.back()->setDelay(kDelay);
            running.back()->setOutput(true, QStringLiteral("127.0.0.1"), receivers.back()->port());
        }
        double first = 0;
        {
            BusyLoad load(int(state.range(1)));
            // Raised like the release threads: a late feed would shift every release time and
            // count as lateness of the release.
            std::thread feeder([&] {
                raisePriority();
                feedRealBursts(
                    timed, clock,
                    [&](const std::uint8_t* data, std::size_t n) {
                        for (auto& pipeline : running)
                            pipeline->feed(data, n);
                    },
                    first);
            });
            feeder.join();
            while (clock.monotonic() < first + kRun + kDelay + 0.3)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int frames = 0;
        std::uint64_t dropped = 0;
        for (auto& pipeline : running) {
            frames += pipeline->totalFrames();
            dropped += pipeline->droppedUnits();
            zf::test::stopAndRelease(pipeline);
        }

        // The first PCR packet was timed at its arrival + delay.
        const double base = first + kDelay;
        std::vector<double> lateMs, gapMs;
        std::size_t packets = 0, datagrams = 0, wrong = 0;
        for (auto& receiver : receivers) {
            receiver->finish();
            const auto& got = receiver->bytes();
            std::size_t k = 0;
            double last = -1;
            for (const auto& [at, n] : receiver->arrivals()) {
                for (std::size_t i = 0; i < n && k < timed.offset.size(); ++i, ++k) {
                    if (std::memcmp(got.data() + k * kTSPacketSize,
                                    stream.bytes.data() + k * kTSPacketSize, kTSPacketSize) != 0)
                        ++wrong;
                    lateMs.push_back((at - (base + timed.offset[k])) * 1e3);
                }
                if (last >= 0 && at != last)
                    gapMs.push_back((at - last) * 1e3);
                last = at;
            }
            packets += k;
            datagrams += receiver->arrivals().size();
        }
        report(state, "late", lateMs);
        report(state, "gap", gapMs);
        state.counters["packets"] = double(packets);
        state.counters["out_of_order"] = double(wrong);
        state.counters["datagrams"] = double(datagrams);
        state.counters["frames"] = double(frames);
        state.counters["dropped_units"] = double(dropped);
    }
}
BENCHMARK(BM_PipelineOutputPacing)
    ->ArgNames({"pipelines", "busy"})
    ->Args({1, 0})
    ->Args({3, 0})
    ->Args({3, int(std::thread::hardware_concurrency())})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
