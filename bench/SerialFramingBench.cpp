// Framing throughput on what a CYD board sends while live: "TS 1316" blocks filling a
// 2,000,000-baud link, with one status line every second. Allocations are counted by replacing
// malloc and the global operator new in this binary.
// BM_PortReading: a whole serial port reading a 4 or 10 Mbit/s stream from a pseudo-terminal that
// a child process fills the way a USB adapter does (what arrived in each 1 ms frame): the share
// of the link rate read, wake-ups of the process and CPU per MB, and how late the status lines
// reach the GUI thread.
// BM_PortReadingFlat: the same port with a child that writes blocks as fast as the pseudo-terminal
// takes them: MB/s through the read path.
//   scripts/ns build/bench/bench_serial_framing
#include "Pty.h"
#include "serial/SerialFraming.h"
#include "serial/SerialPort.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
std::atomic<long long> allocations{0};
} // namespace

// Qt allocates its strings with malloc, C++ containers with operator new: count both. glibc lets
// a program interpose malloc as long as the whole family goes to one allocator.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void free(void* p)
{
    __libc_free(p);
}
}

void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return ::operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

constexpr int lineRateBytesPerSecond = 2000000 / 10; // 8N1: ten bits a byte
constexpr int blockBytes = 1316;                     // 7 transport packets

class CountingSink final : public zf::SerialFraming::Sink {
public:
    long long blocks = 0;
    long long lines = 0;
    long long checksum = 0;
    void line(const QString& text) override
    {
        ++lines;
        checksum += text.size();
    }
    void block(QByteArrayView bytes) override
    {
        ++blocks;
        checksum += static_cast<unsigned char>(bytes[bytes.size() - 1]);
    }
};

// `seconds` of link traffic; `withLines` adds the board's status line once a second.
std::vector<char> linkTraffic(int seconds, bool withLines)
{
    std::vector<char> block(blockBytes, 0);
    for (int i = 0; i < blockBytes; ++i)
        block[static_cast<std::size_t>(i)] = i % 188 == 0 ? 0x47 : static_cast<char>(i * 31);
    const std::string header = "TS " + std::to_string(blockBytes) + "\n";
    const std::string status = "S WIFI=1 CAM=1 REC=1 MODE=VIDEO LIVE=1 GEN=GPCONTROL\r\n";

    std::vector<char> out;
    for (int s = 0; s < seconds; ++s) {
        const std::size_t end = out.size() + lineRateBytesPerSecond;
        if (withLines)
            out.insert(out.end(), status.begin(), status.end());
        while (out.size() + header.size() + block.size() <= end) {
            out.insert(out.end(), header.begin(), header.end());
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    return out;
}

void feedAll(zf::SerialFraming& framing, const std::vector<char>& traffic, std::size_t readSize)
{
    for (std::size_t at = 0; at < traffic.size(); at += readSize)
        framing.feed(traffic.data() + at, std::min(readSize, traffic.size() - at));
}

// Arg 0: bytes per read (64 KiB as the reader asks; 512 for a link that trickles in).
// Arg 1: 1 with a status line every second, 0 blocks only.
void BM_Framing(benchmark::State& state)
{
    const auto readSize = static_cast<std::size_t>(state.range(0));
    const auto traffic = linkTraffic(10, state.range(1) != 0);
    CountingSink sink;
    zf::SerialFraming framing(sink);
    feedAll(framing, traffic, readSize); // warm up: buffers reach their steady size

    const long long blocksBefore = sink.blocks;
    const long long linesBefore = sink.lines;
    const long long allocationsBefore = allocations.load();
    for (auto _ : state) {
        feedAll(framing, traffic, readSize);
        benchmark::DoNotOptimize(sink.checksum);
    }
    const double allocated = static_cast<double>(allocations.load() - allocationsBefore);
    const double blocks = static_cast<double>(sink.blocks - blocksBefore);
    const double lines = static_cast<double>(sink.lines - linesBefore);

    state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                            static_cast<long long>(traffic.size()));
    state.counters["allocs_per_block"] = blocks > 0 ? allocated / blocks : 0;
    state.counters["allocs_per_line"] = lines > 0 ? allocated / lines : 0;
    state.counters["x_line_rate"] =
        benchmark::Counter(static_cast<double>(traffic.size()) / lineRateBytesPerSecond,
                           benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bad"] = framing.badChunks();
    state.counters["blocks"] = blocks;
    state.counters["MB"] = static_cast<double>(traffic.size()) / 1e6;
}

BENCHMARK(BM_Framing)
    ->ArgNames({"read", "lines"})
    ->Args({65536, 1})
    ->Args({65536, 0})
    ->Args({512, 1});

constexpr double readingSeconds = 5.0;
constexpr double flatSeconds = 3.0;

long long monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// One "TS 1316" header and its block, as the board sends them.
std::vector<char> framedBlock()
{
    const std::string header = "TS " + std::to_string(blockBytes) + "\n";
    std::vector<char> block(header.begin(), header.end());
    for (int i = 0; i < blockBytes; ++i)
        block.push_back(i % 188 == 0 ? 0x47 : static_cast<char>(i * 31));
    return block;
}

// The child: every 1 ms writes what a link of `bytesPerSecond` carried in that millisecond.
// Blocks are made before the fork; status lines carry their send time.
[[noreturn]] void feedLink(int fd, const std::vector<char>& block, long long bytesPerSecond)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const long long start = monotonicNs();
    long long sent = 0;
    long long nextStatus = start;
    std::size_t at = 0;
    char status[64];
    while (monotonicNs() - start < static_cast<long long>(readingSeconds * 1e9)) {
        const long long now = monotonicNs();
        const long long due = (now - start) * bytesPerSecond / 1000000000LL;
        while (sent < due) {
            // Status lines go between blocks.
            if (at == 0 && now >= nextStatus) {
                const int n = std::snprintf(status, sizeof status, "S T=%lld\n", monotonicNs());
                if (::write(fd, status, std::size_t(n)) > 0)
                    sent += n;
                nextStatus += 100000000LL; // ten a second
            }
            const std::size_t n = std::min<std::size_t>(block.size() - at, std::size_t(due - sent));
            const ssize_t w = ::write(fd, block.data() + at, n);
            if (w <= 0)
                break;
            sent += w;
            at = (at + std::size_t(w)) % block.size();
        }
        timespec ms{0, 1000000};
        ::nanosleep(&ms, nullptr);
    }
    ::_exit(0);
}

// The child: writes blocks back to back as fast as the pseudo-terminal takes them, until killed.
[[noreturn]] void floodLink(int fd, const std::vector<char>& block)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<char> traffic;
    while (traffic.size() < 65536)
        traffic.insert(traffic.end(), block.begin(), block.end());
    std::size_t at = 0;
    for (;;) {
        const ssize_t w = ::write(fd, traffic.data() + at, traffic.size() - at);
        if (w > 0) {
            at = (at + std::size_t(w)) % traffic.size();
            continue;
        }
        pollfd out{fd, POLLOUT, 0};
        ::poll(&out, 1, -1);
    }
}

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

double cpuSeconds(const rusage& r)
{
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void runEventLoop(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Arg: the link rate in Mbit/s (ten bits a byte, as on the UART behind the USB adapter).
void BM_PortReading(benchmark::State& state)
{
    ensureApplication();
    const long long bytesPerSecond = state.range(0) * 1000000 / 10;
    const std::vector<char> block = framedBlock();

    for (auto _ : state) {
        zf::test::Pty pty;
        zf::SerialPort port;
        std::atomic<long long> bytes{0};
        std::atomic<long long> blocks{0};
        double worstLineMs = 0;
        double lineMsSum = 0;
        int lines = 0;
        port.setOnBinary([&](QByteArrayView view) {
            bytes += view.size();
            ++blocks;
        });
        port.setOnLine([&](const QString& line) {
            const double ms = double(monotonicNs() - line.mid(4).toLongLong()) / 1e6;
            worstLineMs = std::max(worstLineMs, ms);
            lineMsSum += ms;
            ++lines;
        });
        if (!pty.isOpen() || port.open(pty.path(), 4000000)) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        const pid_t child = ::fork();
        if (child == 0)
            feedLink(pty.masterFd(), block, bytesPerSecond);
        runEventLoop(readingSeconds + 0.3);
        ::waitpid(child, nullptr, 0);
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        port.close();

        const double mb = double(bytes) / 1e6;
        // Blocks with their headers against what the link carried; status lines left out.
        const double linkBytes = double(blocks) * double(block.size());
        state.counters["MB"] = mb;
        state.counters["blocks"] = double(blocks);
        state.counters["link_share"] = linkBytes / (double(bytesPerSecond) * readingSeconds);
        state.counters["wakeups_per_MB"] = double(after.ru_nvcsw - before.ru_nvcsw) / mb;
        state.counters["cpu_ms_per_MB"] = 1000.0 * (cpuSeconds(after) - cpuSeconds(before)) / mb;
        state.counters["line_delay_mean_ms"] = lines ? lineMsSum / lines : -1;
        state.counters["line_delay_max_ms"] = worstLineMs;
    }
}

BENCHMARK(BM_PortReading)
    ->ArgName("mbit")
    ->Arg(4)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_PortReadingFlat(benchmark::State& state)
{
    ensureApplication();
    const std::vector<char> block = framedBlock();

    for (auto _ : state) {
        zf::test::Pty pty;
        zf::SerialPort port;
        std::atomic<long long> bytes{0};
        port.setOnBinary([&](QByteArrayView view) { bytes += view.size(); });
        if (!pty.isOpen() || port.open(pty.path(), 4000000)) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        const long long start = monotonicNs();
        const pid_t child = ::fork();
        if (child == 0)
            floodLink(pty.masterFd(), block);
        runEventLoop(flatSeconds);
        const long long read = bytes;
        const double seconds = double(monotonicNs() - start) / 1e9;
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        port.close();

        const double mb = double(read) / 1e6;
        state.counters["MB"] = mb;
        state.counters["MB_per_s"] = mb / seconds;
        state.counters["cpu_ms_per_MB"] = 1000.0 * (cpuSeconds(after) - cpuSeconds(before)) / mb;
    }
}

BENCHMARK(BM_PortReadingFlat)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
