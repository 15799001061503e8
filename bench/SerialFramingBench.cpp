// Framing throughput on what a CYD board sends while live: "TS 1316" blocks filling a
// 2,000,000-baud link, with one status line every second. Allocations are counted by replacing
// malloc and the global operator new in this binary.
#include "serial/SerialFraming.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <new>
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

} // namespace

BENCHMARK_MAIN();
