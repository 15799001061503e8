// Eight live views of 720p30 board cameras at once, as a full rig runs them: boards on
// pseudo-terminals stream a real H.264 transport stream in "TS <n>" blocks at its own pace, every
// view re-sends its stream over UDP, and two CYDs show every camera in two part sizes (answering
// each picture with "ACK IMG"). The boards and the UDP sinks live in a child process, so the
// process CPU measured is the application's alone. Compared with `ffmpeg -threads 1` decoding
// the same eight streams, and the GUI thread's work per 0.25 s tick.
//   scripts/ns build/bench/bench_live_sessions
#include "BenchRig.h"
#include "FakeSecretStore.h"
#include "FakeWifiJoiner.h"
#include "Pty.h"
#include "StreamingBoard.h"
#include "board/BoardModel.h"
#include "cyd/CYDLayout.h"
#include "firmware/FirmwareManager.h"
#include "firmware/Paths.h"
#include "platform/Clock.h"
#include "platform/QtScheduler.h"
#include "platform/SettingsStore.h"
#include "rig/LiveManager.h"
#include "rig/LiveSession.h"
#include "rig/Rig.h"
#include "serial/SerialPort.h"
#include "video/H264Decoder.h"
#include "video/TSDemuxer.h"
#include "video/TSVideoPipeline.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <numeric>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Measures what it costs to keep eight camera views live, and how long one small JPEG takes. Setup
// generates a stream, opens the pseudo-terminals and forks a child that feeds them, all before Qt
// starts; the result sits in one shared object that both benchmarks read. The main benchmark
// points a real rig at the terminals, lets it settle, then takes the difference of CPU, frame and
// encode counters across a fixed window. A scheduler wrapped around the production one supplies
// the tick timings. The same stream is then decoded by ffmpeg as the yardstick.
extern char** environ;

using namespace zf;

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kCameras = 8;
// Camera i sends to this port plus i, so 15001 to 15008. The child binds the same numbers, and
// both sides must keep using this formula.
constexpr int kFirstOutputPort = 15001;
// Must equal the `-t 10` in the ffmpeg command: the boards' byte rate and ffmpeg's CPU per second
// of video are both derived from it.
constexpr double kStreamSeconds = 10.0;
constexpr double kWarmUp = 4.0;
constexpr double kMeasure = 20.0;
constexpr std::size_t kPacket = 188;

// Owns everything that outlives a single benchmark. The destructor body runs before the members
// go, so the child is dead before the parent closes its pseudo-terminals.
struct World {
    fs::path dir;
    fs::path stream;
    std::string bytes;
    std::vector<std::unique_ptr<test::Pty>> ptys;
    pid_t boards = -1;
    ~World()
    {
        // The guard matters because -1 means no child was started, and kill() with pid -1 would
        // signal every process the user may signal. Waiting afterwards reaps the child.
        if (boards > 0) {
            ::kill(boards, SIGKILL);
            ::waitpid(boards, nullptr, 0);
        }
        if (!dir.empty())
            fs::remove_all(dir);
    }
};

// Built on the first call, which is makeWorld() in main, and destroyed at normal exit, so the
// clean-up also runs after a setup that failed halfway.
World& world()
{
    static World w;
    return w;
}

double seconds(timeval t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpuOf(const rusage& r)
{
    return seconds(r.ru_utime) + seconds(r.ru_stime);
}

// RUSAGE_SELF adds up all threads of this process but no children, which keeps the boards and the
// ffmpeg runs out of the figure.
double processCpu()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return cpuOf(r);
}

// Reads the clock of the calling thread, so both ends of a difference must be taken on the same
// thread, here the GUI thread.
double threadCpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// --- the child process: eight boards and the UDP sinks of the stream output

[[noreturn]] void runBoards(std::vector<int> fds, const std::string& ts)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<bench::StreamingBoard> boards(fds.size());
    // Counting in packets keeps every start on a packet boundary. With 13000 packets and eight
    // boards, board 3 starts at packet 13000 * 3 / 8 = 4875, which is byte 916500.
    const std::size_t packets = ts.size() / kPacket;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        boards[i].fd = fds[i];
        // Each board starts somewhere else in the stream.
        boards[i].pos = (packets * i / fds.size()) * kPacket;
    }
    std::vector<int> sinks;
    for (int i = 0; i < kCameras; ++i) {
        // Non-blocking, because one thread serves boards and sinks: the drain loop below ends when
        // recv() finds nothing, where a blocking socket would hold up the boards.
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(std::uint16_t(kFirstOutputPort + i));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int big = 4 << 20;
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        sinks.push_back(s);
    }
    // Bytes per second that play the file in its own duration: 2.5 MB over 10 s gives 250000.
    const double rate = double(ts.size()) / kStreamSeconds;
    std::vector<char> buffer(1 << 16);
    // Has no exit of its own. The child ends when World kills it, or through the parent-death
    // signal if the parent goes first.
    for (;;) {
        for (bench::StreamingBoard& b : boards)
            b.serve(ts, rate, buffer);
        for (int s : sinks) {
            while (::recv(s, buffer.data(), buffer.size(), 0) > 0) {
            }
        }
        ::usleep(2000);
    }
}

// On any failure it returns early with World::boards still -1, which is how BM_EightLiveSessions
// knows to skip. The pseudo-terminals are opened before the fork so that the child inherits their
// master descriptors.
bool makeWorld()
{
    World& w = world();
    // A writable array, since mkdtemp() replaces the X characters in place.
    char pattern[] = "/tmp/zf-live-bench.XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    w.dir = pattern;
    w.stream = w.dir / "live-720p30.ts";
    // A preview-like stream: 720p30, about 2 Mbit/s, an IDR every second.
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -t 10 -c:v libx264 "
        "-preset veryfast -tune zerolatency -b:v 2M -maxrate 2M -bufsize 1M -g 30 "
        "-pix_fmt yuv420p -f mpegts '" +
        w.stream.string() + "'";
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(w.stream, std::ios::binary);
    w.bytes.assign(std::istreambuf_iterator<char>(in), {});
    // Drops a partial packet at the end, so that looping over the bytes stays aligned: 1000 bytes
    // would become 5 * 188 = 940.
    w.bytes.resize(w.bytes.size() / kPacket * kPacket);
    std::vector<int> fds;
    for (int i = 0; i < kCameras; ++i) {
        w.ptys.push_back(std::make_unique<test::Pty>());
        if (!w.ptys.back()->isOpen())
            return false;
        fds.push_back(w.ptys.back()->masterFd());
    }
    // No threads exist yet: the child may run plain code after the fork.
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    // runBoards() never returns, so the child gets no further than this line and never runs
    // World's destructor.
    if (pid == 0)
        runBoards(fds, w.bytes);
    w.boards = pid;
    return true;
}

// CPU seconds `ffmpeg -threads 1` spends decoding the stream once.
double ffmpegDecodeCpu(const fs::path& stream)
{
    const std::string path = stream.string();
    const char* argv[] = {"ffmpeg",     "-v", "error", "-threads", "1",    "-i",
                          path.c_str(), "-f", "null",  "-",        nullptr};
    pid_t pid;
    if (::posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    // wait4() fills this for the one child it reaps, so each run is measured separately from
    // earlier ones.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return status == 0 ? cpuOf(usage) : -1;
}

// The production scheduler, timing every run of the live manager's 0.25 s tick.
class TimingScheduler final : public Scheduler {
public:
    TimerId after(double s, QObject* guard, std::function<void()> fn) override
    {
        return m_inner.after(s, guard, std::move(fn));
    }
    TimerId every(double s, QObject* guard, std::function<void()> fn) override
    {
        // Timers are recognised by their period alone; those with another period pass through
        // unmeasured. The exact comparison of doubles relies on the caller passing this very
        // constant.
        if (s != LiveManager::tickSeconds)
            return m_inner.every(s, guard, std::move(fn));
        // The wrapper keeps a pointer to this scheduler, which therefore has to outlive the timers
        // made through it.
        return m_inner.every(s, guard, [this, fn = std::move(fn)] {
            const auto start = Steady::now();
            const double cpuStart = threadCpu();
            fn();
            // The tick itself runs whether or not recording is on; the flag only decides if its
            // times are kept. Both vectors grow together, so equal indexes belong to the same run.
            if (m_recording) {
                ticks.push_back(
                    std::chrono::duration<double, std::milli>(Steady::now() - start).count());
                tickCpu.push_back((threadCpu() - cpuStart) * 1000.0);
            }
        });
    }
    void cancel(TimerId id) override { m_inner.cancel(id); }

    void record(bool on) { m_recording = on; }
    std::vector<double> ticks;   // wall milliseconds
    std::vector<double> tickCpu; // GUI-thread CPU milliseconds

private:
    QtScheduler m_inner;
    bool m_recording = false;
};

// Waits inside a nested event loop so that timers and sockets keep working; a plain sleep would
// stop the very work being measured.
void runFor(double s)
{
    QEventLoop loop;
    QTimer::singleShot(int(s * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double mean(const std::vector<double>& v)
{
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// Takes a copy to sort and picks the nearest rank. The 80 ticks of a 20 s window give index 78 for
// p = 0.99 (0.99 * 79 + 0.5 = 78.71, cut off), the second largest, and index 79, the maximum, for
// p = 1.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

CYDLayout everyCamera(const QStringList& ids)
{
    CYDLayout layout;
    // Four cameras to a row, with the large pictures in the upper 120 pixels and the small ones
    // below. Camera 5 gets x = 80, y = 60 for its 80 × 60 part and x = 80, y = 180 for its 64 × 48
    // part.
    for (int k = 0; k < ids.size(); ++k) {
        const qint64 x = (k % 4) * 80;
        const qint64 y = (k / 4) * 60;
        layout.parts.push_back(LayoutPart::make(LayoutPart::Kind::picture, ids[k], x, y, 80, 60));
        layout.parts.push_back(
            LayoutPart::make(LayoutPart::Kind::picture, ids[k], x, 120 + y, 64, 48));
    }
    return layout;
}

void BM_EightLiveSessions(benchmark::State& state)
{
    World& w = world();
    if (w.boards <= 0) {
        state.SkipWithError("could not make the stream, the boards or fork");
        return;
    }
    for (auto _ : state) {
        const fs::path home = w.dir / "rig";
        fs::create_directories(home / "dev");
        // Declaration order is lifetime order: the rig, declared later, is destroyed before the
        // services, scheduler and clock it was built on.
        SystemClock clock;
        TimingScheduler scheduler;
        bench::RigHome rigHome(QString::fromStdString(home.string()), clock, scheduler);

        std::vector<CameraConfig> cameras;
        QStringList ids;
        for (int i = 0; i < kCameras; ++i) {
            // The last two are CYDs, giving the ids B0 to B5, C6 and C7. The index still selects
            // the pseudo-terminal and the output port.
            const bool cyd = i >= kCameras - 2;
            const QString id = (cyd ? QStringLiteral("C%1") : QStringLiteral("B%1")).arg(i);
            CameraConfig config =
                CameraConfig::defaults(id, cyd ? CameraKind::cyd : CameraKind::board);
            config.outputEnabled = true;
            config.outputHost = QStringLiteral("127.0.0.1");
            config.outputPort = kFirstOutputPort + i;
            cameras.push_back(config);
            ids.append(id);
        }
        // Stored before rig.init(), so that the boards can be looked up by these ids right after
        // it.
        rigHome.store.setValue(QStringLiteral("cameras"), CameraConfig::encodeList(cameras));
        Rig rig(rigHome.services);
        rig.init();
        for (int i = 0; i < kCameras; ++i) {
            BoardModel* board = rig.board(ids[i]);
            board->setSelectedPort(w.ptys[std::size_t(i)]->path());
            board->connect(false);
        }
        for (int i = kCameras - 2; i < kCameras; ++i)
            rig.setLayout(everyCamera(ids), ids[i]);
        runFor(3.0); // the boards' start-up lines
        LiveManager& live = rig.live();
        for (const CameraConfig& config : cameras)
            live.start(config);
        runFor(kWarmUp);

        // The frame and encode counters run from the start of the session, so the warm-up is taken
        // off by subtraction.
        std::vector<int> framesBefore;
        for (const QString& id : ids)
            framesBefore.push_back(live.session(id)->pipeline()->totalFrames());
        const quint64 encodesBefore = live.encodedPictures();
        const double cpuBefore = processCpu();
        const double mainBefore = threadCpu();
        const auto wallBefore = Steady::now();
        scheduler.record(true);
        runFor(kMeasure);
        scheduler.record(false);
        // Measured rather than assumed to be kMeasure, because the event loop may return late. CPU
        // is read before the views stop, which leaves their shutdown out.
        const double wall = std::chrono::duration<double>(Steady::now() - wallBefore).count();
        const double cpu = processCpu() - cpuBefore;
        const double mainCpu = threadCpu() - mainBefore;
        int frames = 0;
        for (int i = 0; i < kCameras; ++i)
            frames +=
                live.session(ids[i])->pipeline()->totalFrames() - framesBefore[std::size_t(i)];
        const quint64 encodes = live.encodedPictures() - encodesBefore;
        for (const QString& id : ids)
            live.stop(id);
        runFor(0.5);

        double ffmpeg = 0;
        for (int i = 0; i < kCameras; ++i)
            ffmpeg += ffmpegDecodeCpu(w.stream);
        // Both figures cover all eight streams. For example, 12 s of CPU in a 20 s window is 0.6;
        // eight decodes of 0.5 s each are 4 s / 10 = 0.4; the ratio is 1.5.
        const double ours = cpu / wall;                // CPU seconds per second of (eight) video
        const double theirs = ffmpeg / kStreamSeconds; // the same for ffmpeg's eight decodes
        state.counters["cpu_per_video_s"] = ours;
        state.counters["ffmpeg_cpu_per_video_s"] = theirs;
        state.counters["cpu_ratio"] = theirs > 0 ? ours / theirs : 0;
        state.counters["decoded_fps_per_view"] = double(frames) / wall / kCameras;
        state.counters["pictures_encoded_per_s"] = double(encodes) / wall;
        // Busy time is the GUI thread's CPU time; wall time also counts being preempted.
        state.counters["tick_cpu_mean_ms"] = mean(scheduler.tickCpu);
        state.counters["tick_cpu_p99_ms"] = percentile(scheduler.tickCpu, 0.99);
        state.counters["tick_cpu_max_ms"] = percentile(scheduler.tickCpu, 1.0);
        state.counters["tick_wall_mean_ms"] = mean(scheduler.ticks);
        state.counters["tick_wall_p99_ms"] = percentile(scheduler.ticks, 0.99);
        // All GUI-thread work spread over the ticks that fit in the window, not only the work
        // inside them: 2 s of CPU in 20 s, with 80 ticks, is 25 ms.
        state.counters["main_cpu_per_tick_ms"] =
            mainCpu * 1000.0 / (wall / LiveManager::tickSeconds);
        state.SetIterationTime(wall);
    }
}
BENCHMARK(BM_EightLiveSessions)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The first picture of the bench stream, as the decoder gives it (YUV 4:2:0, 1280 × 720).
VideoFrame firstDecodedFrame()
{
    VideoFrame first;
    // The decoder is declared before the demuxer because the demuxer's callback calls it. One push
    // may deliver several frames, hence the check that keeps the first.
    H264Decoder decoder([&first](const VideoFrame& frame) {
        if (first.isNull())
            first = frame;
    });
    TSDemuxer demux([&](const TSDemuxer::AccessUnit& unit) { decoder.decode(unit); });
    const std::string& ts = world().bytes;
    // Stops at the first frame. An empty or undecodable stream leaves the result null, which
    // BM_SmallJPEG reports as a skip.
    for (std::size_t at = 0; at + kPacket <= ts.size() && first.isNull(); at += kPacket)
        demux.push(reinterpret_cast<const std::uint8_t*>(ts.data() + at));
    return first;
}

// One CYD picture from a decoded 720p frame at the sizes parts have.
void BM_SmallJPEG(benchmark::State& state)
{
    // Decoded once outside the timed loop, so only scaling and encoding inside smallJPEG() are
    // timed.
    const VideoFrame frame = firstDecodedFrame();
    if (frame.isNull()) {
        state.SkipWithError("no decoded frame");
        return;
    }
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    qint64 bytes = 0;
    for (auto _ : state) {
        const auto jpeg = LiveManager::smallJPEG(frame, width, height);
        bytes = jpeg ? jpeg->size() : -1;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["jpeg_bytes"] = double(bytes);
}
BENCHMARK(BM_SmallJPEG)
    ->Args({64, 48})
    ->Args({80, 60})
    ->Args({157, 88})
    ->Args({320, 240})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Before any thread exists: the stream, the ptys and the child that plays the boards.
    const bool ready = makeWorld();
    // Has to be set before the application object is created, and leaves a platform chosen by the
    // caller alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!ready)
        std::fprintf(stderr, "bench_live_sessions: setting up failed\n");
    // Runs after the QGuiApplication constructor, which has already taken Qt's own options out of
    // argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
