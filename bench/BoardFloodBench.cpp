// One CYD board on a pseudo-terminal floods its link for 5 s as fast as the link takes it, while
// the main window shows its card: status lines, setting replies for ever new codes, numeric setting
// replies for ever new ids, free text, or all of them mixed. Reported: the longest time the GUI
// thread went without running its 5 ms timer (a stall), the resident memory above the idle window,
// and how long after the board's last byte the window had handled everything and ran its timer on
// time again. The board lives in a child process that is forked before any thread exists.
//   scripts/ns build/bench/bench_board_flood
#include "BenchRig.h"
#include "FakeSecretStore.h"
#include "FakeWifiJoiner.h"
#include "Pty.h"
#include "board/BoardModel.h"
#include "firmware/FirmwareManager.h"
#include "platform/Clock.h"
#include "platform/QtScheduler.h"
#include "platform/SettingsStore.h"
#include "rig/Rig.h"
#include "serial/SerialPort.h"
#include "ui/ContentView.h"
#include "wifi/GoProBLE.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zf;

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr double kFloodSeconds = 5.0;
// Give up waiting for the window after this long past the flood (the figure then says so).
constexpr double kRecoveryLimit = 60.0;
constexpr int kTickMs = 5;

enum Kind : char {
    statusLines = 's',
    replies = 'r',
    numericIds = 'n',
    text = 't',
    mixed = 'm',
};

std::unique_ptr<test::Pty> pty;
int commandPipe[2] = {-1, -1}; // parent → board: the kind of flood
int endPipe[2] = {-1, -1};     // board → parent: steady-clock nanoseconds of the last flood byte
pid_t boardPid = -1;

std::string floodLine(Kind kind, long n)
{
    const auto code = [n] {
        std::string c(2, 'A');
        c[0] = char('A' + (n / 26) % 26);
        c[1] = char('A' + n % 26);
        return c;
    };
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", int((n / 676) % 256));
    switch (kind) {
    case statusLines:
        return "S WIFI=1 CAM=1 REC=" + std::to_string(n % 2) +
               " MODE=VIDEO LIVE=0 N=" + std::to_string(n) + "\n";
    case replies:
        return "R CAM " + code() + " " + hex + " OK\n";
    case numericIds:
        // Above every id of the settings tables.
        return "R SET " + std::to_string(1000 + n) + " " + std::to_string(n % 1000) + " OK\n";
    case text:
        return "LOG noise " + std::to_string(n) + "\n";
    case mixed:
        break;
    }
    switch (n % 5) {
    case 0:
        return floodLine(statusLines, n);
    case 1:
        return floodLine(replies, n / 5);
    case 2:
        return floodLine(text, n);
    case 3:
        return "R SET " + std::to_string(n % 300) + " " + std::to_string(n) + " OK\n";
    default:
        return "CFG CHIP=esp32 BLE=1\n";
    }
}

// The child process: discards what the application writes; floods on command.
[[noreturn]] void runBoard(int fd)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<char> sink(1 << 16);
    for (;;) {
        pollfd fds[2] = {{commandPipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
        ::poll(fds, 2, 100);
        while (::read(fd, sink.data(), sink.size()) > 0) {
        }
        char kind = 0;
        if (!(fds[0].revents & POLLIN) || ::read(commandPipe[0], &kind, 1) != 1)
            continue;
        const auto end = Steady::now() + std::chrono::duration<double>(kFloodSeconds);
        std::string out;
        long n = 0;
        while (Steady::now() < end) {
            while (out.size() < (1u << 16))
                out += floodLine(Kind(kind), n++);
            const ssize_t w = ::write(fd, out.data(), out.size());
            if (w > 0)
                out.erase(0, std::size_t(w));
            while (::read(fd, sink.data(), sink.size()) > 0) {
            }
            if (w <= 0) {
                pollfd room{fd, POLLOUT, 0};
                ::poll(&room, 1, 1);
            }
        }
        // The rest of the last chunk would arrive after the end: drop it, end the line, mark it.
        const std::string marker = "\nLOG flood-end\n";
        std::size_t at = 0;
        while (at < marker.size()) {
            const ssize_t w = ::write(fd, marker.data() + at, marker.size() - at);
            if (w > 0)
                at += std::size_t(w);
            else
                ::poll(nullptr, 0, 1);
            while (::read(fd, sink.data(), sink.size()) > 0) {
            }
        }
        const long long last = Steady::now().time_since_epoch().count();
        [[maybe_unused]] auto ignored = ::write(endPipe[1], &last, sizeof last);
    }
}

double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

void runFor(double s)
{
    QEventLoop loop;
    QTimer::singleShot(int(s * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_BoardFlood(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    char pattern[] = "/tmp/zf-flood-bench.XXXXXX";
    if (!pty || !pty->isOpen() || boardPid <= 0 || !::mkdtemp(pattern)) {
        state.SkipWithError("no pseudo-terminal, board process or temporary folder");
        return;
    }
    const fs::path dir = pattern;
    for (auto _ : state) {
        fs::create_directories(dir / "dev");
        SystemClock clock;
        QtScheduler scheduler;
        bench::RigHome rigHome(QString::fromStdString(dir.string()), clock, scheduler);
        rigHome.store.setValue(QStringLiteral("cameras"),
                               CameraConfig::encodeList({CameraConfig::defaults(
                                   QStringLiteral("C0"), CameraKind::cyd)}));
        GoProBLE ble(scheduler, {});
        ContentView view(rigHome.services, ble);
        view.resize(1200, 800);
        view.show();
        Rig& rig = view.rig();
        BoardModel* board = rig.board(QStringLiteral("C0"));
        board->setSelectedPort(pty->path());
        board->connect(false);
        runFor(3.5); // connection follow-up, layouts and menu
        const long idle = residentKiB();

        std::atomic<long> peak{idle};
        std::atomic<bool> sampling{true};
        std::thread sampler([&] {
            while (sampling) {
                peak = std::max(peak.load(), residentKiB());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });

        double worstStall = 0;    // ms, whole run
        double worstStallCpu = 0; // ms of GUI-thread CPU within that stall (the rest: preempted)
        double worstStallAt = 0;  // s after the flood began
        double lastCpu = threadCpuMs();
        double worstAfterEnd = 0; // ms, after the board's last byte
        double handledAfter = -1; // s from the last byte until the marker line was handled
        double onTimeAfter = -1;  // s from the last byte until the timer ran on time for 1 s
        long long endNs = 0;
        auto last = Steady::now();
        auto onTimeSince = last;
        const auto start = last;
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(kTickMs);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            const auto now = Steady::now();
            const double gap = std::chrono::duration<double, std::milli>(now - last).count();
            last = now;
            const double cpu = threadCpuMs();
            if (gap > worstStall) {
                worstStall = gap;
                worstStallCpu = cpu - lastCpu;
                worstStallAt = std::chrono::duration<double>(now - start).count();
            }
            lastCpu = cpu;
            if (gap > 3 * kTickMs)
                onTimeSince = now;
            if (endNs == 0) {
                pollfd ended{endPipe[0], POLLIN, 0};
                if (::poll(&ended, 1, 0) == 1 &&
                    ::read(endPipe[0], &endNs, sizeof endNs) != sizeof endNs)
                    endNs = 0;
                return;
            }
            const auto end = Steady::time_point(Steady::duration(endNs));
            const double since = std::chrono::duration<double>(now - end).count();
            if (now > end)
                worstAfterEnd = std::max(worstAfterEnd, gap);
            if (handledAfter < 0 && !rig.log().isEmpty() &&
                rig.log().constLast().endsWith(QStringLiteral("flood-end")))
                handledAfter = since;
            if (handledAfter >= 0 && onTimeAfter < 0 &&
                std::chrono::duration<double>(now - onTimeSince).count() >= 1.0)
                onTimeAfter =
                    std::max(0.0, std::chrono::duration<double>(onTimeSince - end).count());
            if ((onTimeAfter >= 0 && handledAfter >= 0) || since > kRecoveryLimit)
                loop.quit();
        });
        const char command = char(kind);
        [[maybe_unused]] auto sent = ::write(commandPipe[1], &command, 1);
        tick.start();
        loop.exec();
        tick.stop();
        sampling = false;
        sampler.join();

        state.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
        state.counters["stall_max_ms"] = worstStall;
        state.counters["stall_max_cpu_ms"] = worstStallCpu;
        state.counters["stall_max_at_s"] = worstStallAt;
        state.counters["stall_max_after_end_ms"] = worstAfterEnd;
        state.counters["handled_after_end_s"] = handledAfter;
        state.counters["on_time_after_end_s"] = onTimeAfter;
        state.counters["rss_above_idle_MB"] = double(peak - idle) / 1024.0;
        state.counters["log_lines"] = double(rig.log().size());
        board->setUserDisconnected(true);
        board->port().close();
        runFor(0.3);
    }
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(BM_BoardFlood)
    ->ArgName("kind")
    ->Arg(statusLines)
    ->Arg(replies)
    ->Arg(numericIds)
    ->Arg(text)
    ->Arg(mixed)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

int main(int argc, char** argv)
{
    // The board process first, while this one has no threads.
    pty = std::make_unique<test::Pty>();
    if (pty->isOpen() && ::pipe(commandPipe) == 0 && ::pipe(endPipe) == 0) {
        boardPid = ::fork();
        if (boardPid == 0)
            runBoard(pty->masterFd());
        ::fcntl(endPipe[0], F_SETFL, O_NONBLOCK);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (boardPid > 0) {
        ::kill(boardPid, SIGKILL);
        ::waitpid(boardPid, nullptr, 0);
    }
    return 0;
}
