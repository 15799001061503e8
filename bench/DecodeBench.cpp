// Decode path (demultiplexing + libavcodec + BGRA conversion) against ffmpeg on the same 1080p30
// stream, and the delay from an access unit entering the decoder to its frame coming out.
//   scripts/ns build/bench/bench_decode
#include "video/H264Decoder.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Fixture {
    fs::path dir;
    fs::path path;
    std::vector<std::uint8_t> bytes;
    ~Fixture()
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }
};

const Fixture& fixture()
{
    static Fixture f = [] {
        Fixture made;
        char pattern[] = "/tmp/zf-decode-bench.XXXXXX";
        if (!mkdtemp(pattern))
            return made;
        made.dir = pattern;
        made.path = made.dir / "decode-1080p30.ts";
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 10 -c:v libx264 "
            "-preset veryfast -tune zerolatency -g 30 -pix_fmt yuv420p -f mpegts '" +
            made.path.string() + "'";
        if (std::system(command.c_str()) != 0)
            return made;
        made.bytes.resize(fs::file_size(made.path));
        if (std::FILE* in = std::fopen(made.path.c_str(), "rb")) {
            made.bytes.resize(std::fread(made.bytes.data(), 1, made.bytes.size(), in));
            std::fclose(in);
        }
        return made;
    }();
    return f;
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

PathRun runPath(const std::vector<std::uint8_t>& ts, int threads)
{
    PathRun run;
    zf::H264Decoder decoder(
        [&run](const QImage& frame) {
            ++run.frames;
            benchmark::DoNotOptimize(frame.constBits());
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
    const auto& f = fixture();
    if (f.bytes.empty()) {
        state.SkipWithError("could not make the 1080p30 stream with ffmpeg");
        return;
    }
    const int threads = int(state.range(0));
    PathRun last;
    const auto start = Clock::now();
    for (auto _ : state)
        last = runPath(f.bytes, threads);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double fps = last.frames * double(state.iterations()) / seconds;
    state.counters["fps"] = fps;
    state.counters["frames"] = last.frames;
    state.counters["latency_frames"] = last.worstLag;
    state.counters["call_ms_mean"] = last.totalCallMs / std::max(last.accessUnits, 1);
    state.counters["call_ms_max"] = last.worstCallMs;
    results()["path/threads:" + std::to_string(threads)] = fps;
}
BENCHMARK(BM_DecodePath)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegReference(benchmark::State& state)
{
    const auto& f = fixture();
    if (f.bytes.empty()) {
        state.SkipWithError("could not make the 1080p30 stream with ffmpeg");
        return;
    }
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
    const double fps = 300.0 * double(state.iterations()) / seconds;
    state.counters["fps"] = fps;
    results()["ffmpeg -threads 1"] = fps;
}
BENCHMARK(BM_FfmpegReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& r = results();
    const auto reference = r.find("ffmpeg -threads 1");
    if (reference != r.end() && reference->second > 0) {
        for (const auto& [name, fps] : r) {
            if (name != reference->first)
                std::printf("%s: %.1f fps = %.2f x ffmpeg -threads 1 (%.1f fps)\n", name.c_str(),
                            fps, fps / reference->second, reference->second);
        }
    }
    return 0;
}
