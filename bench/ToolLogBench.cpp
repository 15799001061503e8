// A build tool that floods its output: what the build log keeps, and what reading the failure
// text back costs. Peak memory is the process's high-water mark, so run one benchmark per process:
//   scripts/ns build/bench/bench_tool_log --benchmark_filter=Flood
//   scripts/ns build/bench/bench_tool_log --benchmark_filter=FailureText

#include "firmware/FirmwareFiles.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr qint64 floodBytes = 300'000'000;

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

struct Sandbox {
    QTemporaryDir dir;
    zf::Paths paths;
    QString folder;

    Sandbox()
    {
        paths.firmware = dir.path() + "/Firmware";
        paths.cache = dir.path() + "/cache";
        paths.toolPath = "/usr/bin:/bin";
        folder = paths.firmware + "/board-bench";
        QDir().mkpath(folder);
    }

    // A tool printing `bytes` of compiler chatter, then an error, and failing.
    QString floodingTool(qint64 bytes) const
    {
        const QString tool = dir.path() + "/flood";
        QFile file(tool);
        file.open(QIODevice::WriteOnly);
        file.write(QString("#!/bin/sh\n"
                           "yes 'In file included from sketch.ino:1: note: chatter' | head -c %1\n"
                           "echo 'sketch.ino:9:1: error: the last words'\n"
                           "exit 1\n")
                       .arg(bytes)
                       .toUtf8());
        file.close();
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return tool;
    }
};

// The tool floods; the log is written and its failure text read, as a failed build does.
void BM_FloodedBuild(benchmark::State& state)
{
    Sandbox box;
    const zf::SystemClock clock;
    const zf::FirmwareFiles files(box.paths, clock);
    const QString tool = box.floodingTool(floodBytes);
    const QString log = box.folder + "/build.log";
    const double before = peakMiB();
    QString summary;
    for (auto _ : state) {
        files.run(tool, {}, log);
        summary = zf::FirmwareFiles::lastError(box.folder);
        benchmark::DoNotOptimize(summary);
    }
    state.counters["log_MB"] = static_cast<double>(QFileInfo(log).size()) / 1e6;
    state.counters["peak_growth_MiB"] = peakMiB() - before;
    state.SetLabel(summary.toStdString());
}
BENCHMARK(BM_FloodedBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reading the failure text back from a 300 MB log left by an earlier run.
void BM_FailureTextOfAHugeLog(benchmark::State& state)
{
    Sandbox box;
    {
        QFile file(box.folder + "/build.log");
        file.open(QIODevice::WriteOnly);
        const QByteArray line = "In file included from sketch.ino:1: note: chatter\n";
        QByteArray block;
        while (block.size() < (1 << 20))
            block += line;
        for (qint64 written = 0; written < floodBytes; written += block.size())
            file.write(block);
        file.write("sketch.ino:9:1: error: the last words\n");
    }
    const double before = peakMiB();
    QString summary;
    for (auto _ : state) {
        summary = zf::FirmwareFiles::lastError(box.folder);
        benchmark::DoNotOptimize(summary);
    }
    state.counters["peak_growth_MiB"] = peakMiB() - before;
    state.SetLabel(summary.toStdString());
}
BENCHMARK(BM_FailureTextOfAHugeLog)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
