// Framing throughput on what a CYD board sends while live: "TS 1316" blocks filling a
// 2,000,000-baud link, with one status line every second. Allocations are counted by replacing
// malloc and the global operator new in this binary.
// BM_PortReading: a whole serial port reading a 4 Mbit/s stream from a pseudo-terminal that a
// child process fills the way a USB adapter does (what arrived in each 1 ms frame): wake-ups of
// the process and CPU per MB, and how late the status lines reach the GUI thread.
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
#include <cstdlib>
#include <ctime>
#include <new>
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

constexpr int usbRateBytesPerSecond = 4000000 / 10;
constexpr double readingSeconds = 5.0;

long long monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The child: every 1 ms writes what the link carried in that millisecond. Blocks are made before
// the fork; status lines carry their send time.
[[noreturn]] void feedLink(int fd, const std::vector<char>& block)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const long long start = monotonicNs();
    long long sent = 0;
    long long nextStatus = start;
    std::size_t at = 0;
    char status[64];
    while (monotonicNs() - start < static_cast<long long>(readingSeconds * 1e9)) {
        const long long now = monotonicNs();
        const long long due = (now - start) * usbRateBytesPerSecond / 1000000000LL;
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

void BM_PortReading(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;

    std::vector<char> block;
    const std::string header = "TS " + std::to_string(blockBytes) + "\n";
    block.assign(header.begin(), header.end());
    for (int i = 0; i < blockBytes; ++i)
        block.push_back(i % 188 == 0 ? 0x47 : static_cast<char>(i * 31));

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
            feedLink(pty.masterFd(), block);
        QEventLoop loop;
        QTimer::singleShot(int(readingSeconds * 1000) + 300, &loop, &QEventLoop::quit);
        loop.exec();
        ::waitpid(child, nullptr, 0);
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        port.close();

        const auto cpu = [](const rusage& r) {
            return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                   double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        const double mb = double(bytes) / 1e6;
        state.counters["MB"] = mb;
        state.counters["blocks"] = double(blocks);
        state.counters["wakeups_per_MB"] = double(after.ru_nvcsw - before.ru_nvcsw) / mb;
        state.counters["cpu_ms_per_MB"] = 1000.0 * (cpu(after) - cpu(before)) / mb;
        state.counters["line_delay_mean_ms"] = lines ? lineMsSum / lines : -1;
        state.counters["line_delay_max_ms"] = worstLineMs;
    }
}

BENCHMARK(BM_PortReading)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
