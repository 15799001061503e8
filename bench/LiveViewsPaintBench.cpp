// Eight live cards at 720p30 in one main window: boards on pseudo-terminals stream a real H.264
// transport stream in "TS <n>" blocks at its own pace, each card shows its video. Reported: the
// GUI thread's share of one core spent in the video views' paint events, and in all its work.
// The boards live in a child process, so their work is not counted.
//   scripts/ns build/bench/bench_live_views_paint
#include "BenchRig.h"
#include "FakeSecretStore.h"
#include "FakeWifiJoiner.h"
#include "Pty.h"
#include "StreamingBoard.h"
#include "board/BoardModel.h"
#include "firmware/FirmwareManager.h"
#include "firmware/Paths.h"
#include "platform/Clock.h"
#include "platform/QtScheduler.h"
#include "platform/SettingsStore.h"
#include "rig/LiveManager.h"
#include "rig/LiveSession.h"
#include "rig/Rig.h"
#include "ui/ContentView.h"
#include "ui/VideoView.h"
#include "video/TSVideoPipeline.h"
#include "video/VideoLayer.h"
#include "wifi/GoProBLE.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zf;

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kCameras = 8;
// Must equal the `-t 10` in the ffmpeg command below, or the boards would play the stream too fast
// or too slowly.
constexpr double kStreamSeconds = 10.0;
constexpr std::size_t kPacket = 188;

// CPU of the whole process (every thread: release, decode, GUI), not of the boards' child.
double processCpu()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec) + double(r.ru_utime.tv_usec) / 1e6 +
           double(r.ru_stime.tv_sec) + double(r.ru_stime.tv_usec) / 1e6;
}

double threadCpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Counts the GUI thread's CPU inside the paint events of video views.
class PaintTimingApp final : public QApplication {
public:
    using QApplication::QApplication;
    // Qt passes the events it delivers through notify(), so no change to VideoView is needed. The
    // type test comes first and spares other events the cast; a receiver that is not a VideoView
    // gives null and goes straight through.
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !qobject_cast<VideoView*>(receiver))
            return QApplication::notify(receiver, event);
        const double start = threadCpu();
        const bool done = QApplication::notify(receiver, event);
        // A difference of the thread's CPU clock, so time spent preempted does not count as
        // painting. Whatever the handler calls synchronously is included.
        paintCpu += threadCpu() - start;
        ++paints;
        return done;
    }
    // Running totals since the application started; the benchmark sets both to zero when its
    // window opens.
    double paintCpu = 0;
    long paints = 0;
};

// The child process: the eight boards.
[[noreturn]] void runBoards(const std::vector<int>& fds, const std::string& ts)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<bench::StreamingBoard> boards(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) {
        boards[i].fd = fds[i];
        // Dividing before the last multiplication keeps the offset on a packet boundary: with
        // 13000 packets, board 7 of 8 starts at packet 11375, byte 2138500.
        boards[i].pos = (ts.size() / kPacket * i / fds.size()) * kPacket;
    }
    const double rate = double(ts.size()) / kStreamSeconds;
    std::vector<char> buffer(1 << 16);
    // Runs until the parent kills the process, or dies itself and triggers the parent-death
    // signal.
    for (;;) {
        for (bench::StreamingBoard& b : boards)
            b.serve(ts, rate, buffer);
        ::usleep(2000);
    }
}

void runFor(double s)
{
    QEventLoop loop;
    QTimer::singleShot(int(s * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs once for each window size, and each run makes its own folder, stream, pseudo-terminals and
// child, then removes them. The video therefore starts afresh for the second size, while the
// application object and its paint counters are shared.
void BM_EightLiveCards(benchmark::State& state)
{
    char pattern[] = "/tmp/zf-paint-bench.XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path dir = pattern;
    const fs::path stream = dir / "live-720p30.ts";
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -t 10 -c:v libx264 "
        "-preset veryfast -tune zerolatency -b:v 2M -maxrate 2M -bufsize 1M -g 30 "
        "-pix_fmt yuv420p -f mpegts '" +
        stream.string() + "'";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    std::ifstream in(stream, std::ios::binary);
    std::string ts((std::istreambuf_iterator<char>(in)), {});
    // Cuts a partial last packet, so that every offset the boards start from or wrap to stays
    // aligned.
    ts.resize(ts.size() / kPacket * kPacket);
    std::vector<std::unique_ptr<test::Pty>> ptys;
    std::vector<int> fds;
    for (int i = 0; i < kCameras; ++i) {
        ptys.push_back(std::make_unique<test::Pty>());
        fds.push_back(ptys.back()->masterFd());
    }
    const pid_t boards = ::fork();
    // The child stays in runBoards() for good; only the parent goes on to the window and the
    // measurements.
    if (boards == 0)
        runBoards(fds, ts);

    // The cast holds because main() creates a PaintTimingApp as the one application object.
    auto* app = static_cast<PaintTimingApp*>(qApp);
    for (auto _ : state) {
        fs::create_directories(dir / "dev");
        SystemClock clock;
        QtScheduler scheduler;
        bench::RigHome rigHome(QString::fromStdString(dir.string()), clock, scheduler);
        std::vector<CameraConfig> cameras;
        for (int i = 0; i < kCameras; ++i)
            cameras.push_back(
                CameraConfig::defaults(QStringLiteral("B%1").arg(i), CameraKind::board));
        // Written before ContentView is built, since the boards are looked up by these ids in the
        // view's rig straight afterwards.
        rigHome.store.setValue(QStringLiteral("cameras"), CameraConfig::encodeList(cameras));

        GoProBLE ble(scheduler, {});
        // Declared last among the objects it uses, so the window and its rig are destroyed before
        // the services, scheduler and clock.
        ContentView view(rigHome.services, ble);
        // Every card on screen: one row of eight, or two rows of four with larger pictures.
        view.resize(int(state.range(0)), int(state.range(1)));
        view.show();
        Rig& rig = view.rig();
        for (int i = 0; i < kCameras; ++i) {
            BoardModel* board = rig.board(cameras[std::size_t(i)].id);
            board->setSelectedPort(ptys[std::size_t(i)]->path());
            board->connect(false);
        }
        // Gives the event loop time for the connections before live view starts; the next wait
        // lets the video settle before anything is counted.
        runFor(3.0);
        for (const CameraConfig& config : cameras)
            rig.live().start(config);
        runFor(4.0);

        const double wallBefore =
            std::chrono::duration<double>(Steady::now().time_since_epoch()).count();
        const double guiBefore = threadCpu();
        const double processBefore = processCpu();
        // Cleared here because painting during the warm-up, and during an earlier window size, has
        // already added to the totals.
        app->paintCpu = 0;
        app->paints = 0;
        // presented() is read per layer before and after the window, and only the difference of
        // the sums is used.
        std::uint64_t framesBefore = 0;
        for (const CameraConfig& config : cameras)
            framesBefore += rig.live().session(config.id)->pipeline()->layer()->presented();
        runFor(10.0);
        std::uint64_t framesAfter = 0;
        for (const CameraConfig& config : cameras)
            framesAfter += rig.live().session(config.id)->pipeline()->layer()->presented();
        const double wall =
            std::chrono::duration<double>(Steady::now().time_since_epoch()).count() - wallBefore;
        const double gui = threadCpu() - guiBefore;
        const double process = processCpu() - processBefore;
        state.SetIterationTime(wall);
        // Share of one core: 0.8 s of paint CPU in a 10 s window is 8 %.
        state.counters["video_paint_core_pct"] = 100.0 * app->paintCpu / wall;
        state.counters["gui_thread_core_pct"] = 100.0 * gui / wall;
        // Covers every thread, so it can pass 100 when several cores are busy, unlike the two
        // figures for the GUI thread.
        state.counters["process_core_pct"] = 100.0 * process / wall;
        state.counters["paints_per_s"] = double(app->paints) / wall;
        // Summed over all cards: eight views at the full 30 frames per second would give 240.
        state.counters["frames_per_s"] = double(framesAfter - framesBefore) / wall;
        // Takes the first video view found as the sample for picture size, in widget pixels: 256 ×
        // 144 would give 36864. Without one the counter is 0.
        const auto* shown = view.findChild<VideoView*>();
        state.counters["video_px"] = shown ? shown->width() * shown->height() : 0;
        // All counters have been read by now, so stopping the views costs nothing in the results.
        // The short wait lets the event loop handle what the stops leave behind.
        for (const CameraConfig& config : cameras)
            rig.live().stop(config.id);
        runFor(0.5);
    }
    ::kill(boards, SIGKILL);
    ::waitpid(boards, nullptr, 0);
    fs::remove_all(dir);
}

} // namespace

// The wide window holds one row of eight cards, the tall one two rows of four. Manual time makes
// the reported time the measured window instead of the whole set-up.
BENCHMARK(BM_EightLiveCards)
    ->Args({2100, 1000})
    ->Args({1250, 1450})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to be this subclass and not a plain QApplication: the benchmark casts qApp to it and
    // reads its counters.
    PaintTimingApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
