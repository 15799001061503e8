// Decode path (demultiplexing + libavcodec, with or without converting every frame to full-size
// BGRA) against ffmpeg converting to BGRA on the same 1080p30 streams, and the delay from an access
// unit entering the decoder to its frame coming out. Two streams: one as a camera sends it
// (B-frames, one slice per picture, where slice threads cannot help) and one tuned for latency
// (several slices per picture).
//   scripts/ns build/bench/bench_decode
#include "BenchStreams.h"
#include "video/H264Decoder.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using zf::bench::BenchStream;

// Frames in each bench stream: 10 s at 30 fps.
constexpr int kStreamFrames = 300;

const BenchStream& streamOf(std::int64_t arg)
{
    return arg == 0 ? zf::bench::cameraStream() : zf::bench::slicedStream();
}

// Last measured frames per second of each benchmark, for the side-by-side line at the end.
std::map<std::string, double>& results()
{
    static std::map<std::string, double> r;
    return r;
}

struct PathRun {
    int frames = 0;
    int accessUnits = 0;
    int worstLag = 0;         // access units in, frames not yet out
    double worstCallMs = 0.0; // one decode() call: packet in to its frame converted
    double totalCallMs = 0.0;
};

PathRun runPath(const std::vector<std::uint8_t>& ts, int threads, bool convert)
{
    PathRun run;
    zf::H264Decoder decoder(
        [&run, convert](const zf::VideoFrame& frame) {
            ++run.frames;
            if (convert) {
                const QImage image = frame.toImage();
                benchmark::DoNotOptimize(image.constBits());
            }
        },
        threads);
    zf::TSDemuxer demux([&](const zf::TSDemuxer::AccessUnit& au) {
        const auto start = Clock::now();
        decoder.decode(au);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ++run.accessUnits;
        run.worstLag = std::max(run.worstLag, run.accessUnits - run.frames);
        run.worstCallMs = std::max(run.worstCallMs, ms);
        run.totalCallMs += ms;
    });
    for (std::size_t at = 0; at + 188 <= ts.size(); at += 188)
        demux.push(ts.data() + at);
    return run;
}

void BM_DecodePath(benchmark::State& state)
{
    const auto& f = streamOf(state.range(0));
    if (f.bytes.empty()) {
        state.SkipWithError("could not make the 1080p30 stream with ffmpeg");
        return;
    }
    const int threads = int(state.range(1));
    const bool convert = state.range(2) != 0;
    state.SetLabel(f.name);
    PathRun last;
    const auto start = Clock::now();
    for (auto _ : state)
        last = runPath(f.bytes, threads, convert);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double fps = last.frames * double(state.iterations()) / seconds;
    state.counters["fps"] = fps;
    state.counters["frames"] = last.frames;
    state.counters["latency_frames"] = last.worstLag;
    state.counters["call_ms_mean"] = last.totalCallMs / std::max(last.accessUnits, 1);
    state.counters["call_ms_max"] = last.worstCallMs;
    results()[f.name + " path/threads:" + std::to_string(threads) +
              (convert ? "/bgra" : "/decode only")] = fps;
}
// Threads 1, then one slice thread per core (0); each with every frame converted to full-size
// BGRA (as ffmpeg does here) and without (a live view nobody watches).
BENCHMARK(BM_DecodePath)
    ->ArgNames({"stream", "threads", "bgra"})
    ->Args({0, 1, 1})
    ->Args({0, 1, 0})
    ->Args({0, 0, 1})
    ->Args({1, 1, 1})
    ->Args({1, 1, 0})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Taking a decoded frame the way a card's view (262 × 147) or a CYD part (157 × 88) does, or at
// full size, from frames that are no longer in this core's cache: cycles through 48 decoded
// pictures, as a view meets each new picture once.
void BM_TakeFrame(benchmark::State& state)
{
    const auto& f = zf::bench::cameraStream();
    if (f.bytes.empty()) {
        state.SkipWithError("could not make the 1080p30 stream with ffmpeg");
        return;
    }
    std::vector<zf::VideoFrame> frames;
    zf::H264Decoder decoder([&frames](const zf::VideoFrame& frame) {
        if (frames.size() < 48)
            frames.push_back(frame);
    });
    zf::TSDemuxer demux([&](const zf::TSDemuxer::AccessUnit& au) { decoder.decode(au); });
    for (std::size_t at = 0; at + 188 <= f.bytes.size() && frames.size() < 48; at += 188)
        demux.push(f.bytes.data() + at);
    if (frames.empty()) {
        state.SkipWithError("nothing decoded");
        return;
    }
    const QSize size = state.range(0) == 0 ? frames.front().size()
                                           : QSize(int(state.range(0)), int(state.range(1)));
    std::size_t next = 0;
    for (auto _ : state) {
        const QImage image = frames[next].toImage(size);
        benchmark::DoNotOptimize(image.constBits());
        next = (next + 1) % frames.size();
    }
    state.SetLabel(std::to_string(size.width()) + "x" + std::to_string(size.height()));
}
BENCHMARK(BM_TakeFrame)
    ->ArgNames({"w", "h"})
    ->Args({262, 147})
    ->Args({157, 88})
    ->Args({0, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_FfmpegReference(benchmark::State& state)
{
    const auto& f = streamOf(state.range(0));
    if (f.bytes.empty()) {
        state.SkipWithError("could not make the 1080p30 stream with ffmpeg");
        return;
    }
    state.SetLabel(f.name);
    const std::string command =
        "ffmpeg -v error -threads 1 -i '" + f.path.string() + "' -pix_fmt bgra -f null -";
    const auto start = Clock::now();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double fps = kStreamFrames * double(state.iterations()) / seconds;
    state.counters["fps"] = fps;
    results()[f.name + " ffmpeg -threads 1"] = fps;
}
BENCHMARK(BM_FfmpegReference)
    ->ArgNames({"stream"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& r = results();
    const std::string suffix = " ffmpeg -threads 1";
    for (const auto& [refName, refFps] : r) {
        if (!refName.ends_with(suffix) || refFps <= 0)
            continue;
        const std::string stream = refName.substr(0, refName.size() - suffix.size());
        for (const auto& [name, fps] : r) {
            if (name != refName && name.starts_with(stream + " "))
                std::printf("%s: %.1f fps = %.2f x ffmpeg -threads 1 (%.1f fps)\n", name.c_str(),
                            fps, fps / refFps, refFps);
        }
    }
    return 0;
}
