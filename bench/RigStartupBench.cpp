// A window's Rig coming up over a stored list of N cameras that have no output port yet (a list
// written by an older version, or edited by hand): reading the list, giving every camera a port,
// storing the result and making the controllers. Half the cameras are relay boards, half hidden
// Wi-Fi cameras (a visible one starts its first status request at once, which is not what is
// measured here). The store is a real INI file; timers never fire.
//   scripts/ns build/bench/bench_rig_startup

#include "BenchRig.h"
#include "FakeSecretStore.h"
#include "FakeWifiJoiner.h"
#include "firmware/FirmwareManager.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "rig/Rig.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <vector>

using namespace zf;

namespace {

std::vector<CameraConfig> unassigned(int count)
{
    std::vector<CameraConfig> cameras;
    cameras.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const CameraKind kind = i % 2 == 0 ? CameraKind::board : CameraKind::hero7;
        CameraConfig config = CameraConfig::defaults(QStringLiteral("C%1").arg(i), kind);
        config.visible = kind != CameraKind::hero7;
        cameras.push_back(config);
    }
    return cameras;
}

void BM_RigStartupWithoutOutputPorts(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const QByteArray stored = CameraConfig::encodeList(unassigned(count));
    SystemClock clock;
    bench::StillScheduler scheduler;
    test::FakeSecretStore secrets;
    test::FakeWifiJoiner wifi;

    for (auto _ : state) {
        QTemporaryDir dir;
        SettingsStore store(dir.filePath("store.ini"));
        store.setValue("cameras", stored);
        FirmwareManager firmware(bench::firmwarePathsIn(dir.filePath("fw")), clock, scheduler);
        RigServices services{clock, scheduler, store, secrets, wifi, firmware, dir.filePath("dev")};

        const auto start = std::chrono::steady_clock::now();
        auto rig = std::make_unique<Rig>(services);
        rig->init();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        if (rig->cameras().size() != static_cast<std::size_t>(count) ||
            rig->cameras().back().outputPort != 5000 + count) {
            state.SkipWithError("the ports were not assigned");
            break;
        }
        rig.reset();
    }
    state.counters["cameras"] = count;
}

} // namespace

BENCHMARK(BM_RigStartupWithoutOutputPorts)
    ->Arg(100)
    ->Arg(400)
    ->Arg(2000)
    ->Arg(8000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
