// Start-up of the application, from starting the process to the first paint of its main window as
// it stays (header, cards and log in place; see StartupProbe.cpp), and
// its resident memory after idling with the three default cameras, beside a Qt Widgets program
// that opens one empty window, both measured in the same run. Each program runs with an empty
// home of its own, so the application starts from its defaults.
//   scripts/ns build/bench/bench_startup
// (the application polls the camera address 10.5.5.9: run it only inside the test namespace).
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

void runProgram(benchmark::State& state, const char* program)
{
    double rssSum = 0;
    int rssRuns = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("ZF_PROBE_IDLE", "3");
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        const double start =
            std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
        process.start(QString::fromUtf8(program), {});
        QByteArray out;
        while (process.waitForReadyRead(30000)) {
            out += process.readAllStandardOutput();
            if (out.contains("rss "))
                break;
        }
        process.waitForFinished(10000);
        out += process.readAllStandardOutput();
        // The probe's clock of the first paint that showed the window complete (the steady
        // clock is CLOCK_MONOTONIC here too).
        const qsizetype paintAt = out.indexOf("paint ");
        const double paint =
            paintAt >= 0 ? out.mid(paintAt + 6).split('\n').value(0).toDouble() : -1;
        if (paint <= 0) {
            state.SkipWithError("no complete window was painted");
            break;
        }
        const double seconds = (paint - start) / 1000.0;
        state.SetIterationTime(seconds);
        const qsizetype at = out.indexOf("rss ");
        if (at >= 0) {
            rssSum += out.mid(at + 4).split('\n').value(0).toDouble();
            ++rssRuns;
        }
    }
    if (rssRuns > 0)
        state.counters["rss_MB"] = rssSum / rssRuns / 1024.0;
}

void BM_StartupMinimalWindow(benchmark::State& state)
{
    runProgram(state, ZF_MINIMAL_PROGRAM);
}
void BM_StartupZanfrey(benchmark::State& state)
{
    runProgram(state, ZF_APP_PROGRAM);
}

} // namespace

BENCHMARK(BM_StartupMinimalWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_StartupZanfrey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

BENCHMARK_MAIN();
