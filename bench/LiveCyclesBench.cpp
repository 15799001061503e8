// 500 start/stop cycles of a live view for each kind of video source, each cycle until the first
// frame is decoded: a board on a pseudo-terminal, a Wi-Fi camera streaming UDP, a legacy camera's
// HLS preview. Threads, file descriptors and resident memory are taken after 50 warm-up cycles
// (libraries set up once, allocator arenas in use) and again after the 500 (and half-way, to show
// a trend); they should end where they started. The camera is at 10.5.5.9, so run it through
// scripts/ns.
//   scripts/ns build/bench/bench_live_cycles
#include "BenchRig.h"
#include "FakeCamera.h"
#include "FakeHlsCamera.h"
#include "FakeSecretStore.h"
#include "FakeWifiJoiner.h"
#include "Pty.h"
#include "TestSupport.h"
#include "board/BoardModel.h"
#include "firmware/FirmwareManager.h"
#include "firmware/Paths.h"
#include "platform/Clock.h"
#include "platform/QtScheduler.h"
#include "platform/SettingsStore.h"
#include "rig/LiveManager.h"
#include "rig/LiveSession.h"
#include "rig/Rig.h"
#include "serial/SerialPort.h"
#include "video/TSVideoPipeline.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <benchmark/benchmark.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <unistd.h>

using namespace zf;

namespace {

constexpr int kCycles = 500;
constexpr int kWarmUp = 50;
constexpr int kMainPort = 18570;
constexpr int kHlsPort = 18571;
constexpr int kStreamPort = 18572;

// The values travel through the benchmark's integer argument and are cast back in
// BM_StartStopCycles.
enum class Source { board, udp, hls };

// QDir::System is needed for /proc/self/fd: links to sockets and pipes have no real target, and
// QDir leaves such entries out otherwise. Reading that folder opens a descriptor of its own, which
// is in every count and so cancels out in a comparison.
int entries(const char* folder)
{
    return int(QDir(QString::fromLatin1(folder))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// Freed memory the allocator still holds is handed back first, so what remains is what is in use.
double residentKB()
{
    ::malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field of statm is the resident size in pages: 25000 pages of 4096 bytes give
    // 100000 KB. A failed open gives -1 instead.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

QByteArray stream()
{
    return test::testData(QStringLiteral("decode-320x240.ts"));
}

struct Counts {
    int threads;
    int fds;
    double rssKB;
};

// The braces evaluate from left to right, so threads and descriptors are counted before the memory
// is trimmed and read.
Counts counts()
{
    return {entries("/proc/self/task"), entries("/proc/self/fd"), residentKB()};
}

// Everything a live view needs, for one kind of source.
class Bench {
public:
    // Builds the services, stores one camera's configuration, starts the rig on it and then brings
    // up the fake peers. For a board it also connects over the pseudo-terminal, so that cycle()
    // has only the live view left to start and stop.
    explicit Bench(Source source) : m_source(source), m_ts(stream())
    {
        m_firmware = std::make_unique<FirmwareManager>(
            bench::firmwarePathsIn(m_dir.filePath(QStringLiteral("fw"))), m_clock, m_scheduler);
        QDir().mkpath(m_dir.filePath(QStringLiteral("dev")));

        // These ports must match the ones the fake cameras listen on further down.
        Hero7Endpoint endpoint;
        endpoint.port = kMainPort;
        endpoint.openGoProPort = kHlsPort;
        RigServices services{m_clock,
                             m_scheduler,
                             m_store,
                             m_secrets,
                             m_wifi,
                             *m_firmware,
                             m_dir.filePath(QStringLiteral("dev")),
                             endpoint};
        // cycle() sends its UDP datagrams to this same port.
        services.streamPort = kStreamPort;

        CameraConfig config;
        switch (source) {
        case Source::board:
            config = CameraConfig::defaults(QStringLiteral("B"), CameraKind::board);
            break;
        case Source::udp:
            config = CameraConfig::defaults(QStringLiteral("U"), CameraKind::hero7);
            config.model = QStringLiteral("hero7-white");
            break;
        case Source::hls:
            config = CameraConfig::defaults(QStringLiteral("H"), CameraKind::hero7);
            config.model = QStringLiteral("hero3plus-black");
            break;
        }
        config.visible = source == Source::board; // Wi-Fi cameras: no status polling
        config.smoothing = 0;
        config.outputPort = 5001;
        m_config = config;
        // The list has to be in the store before the rig is set up, since the services are all the
        // rig is given and nothing else in them names this camera.
        m_store.setValue(QStringLiteral("cameras"), CameraConfig::encodeList({config}));
        m_rig = std::make_unique<Rig>(services);
        m_rig->init();

        const QHostAddress cameraAddress(QStringLiteral("10.5.5.9"));
        // All the fakes are created whatever the source is, which lets ready() check them without
        // asking for the kind.
        m_camera = std::make_unique<test::FakeCamera>(cameraAddress, QList<quint16>{kMainPort});
        m_hls = std::make_unique<test::FakeHlsCamera>(m_ts, 2, cameraAddress, kHlsPort);
        m_hls->list(1, 1);
        // Binding to the camera's address makes it the sender of the datagrams. The port number is
        // also the one they are sent to, so the address is shared rather than claimed for this
        // socket alone.
        m_udp.bind(cameraAddress, kStreamPort, QAbstractSocket::ShareAddress);

        if (source == Source::board) {
            BoardModel* board = m_rig->board(config.id);
            board->setSelectedPort(m_pty.path());
            board->connect(false);
            // Waits 200 ms longer than the connection follow-up takes, then throws away what the
            // application wrote meanwhile, so the first cycle starts with an empty terminal.
            test::pump(int(BoardModel::connectFollowUpSeconds * 1000) + 200);
            m_pty.readAvailable(0);
        }
    }

    // Checked once before any cycle. The board's connection counts only for the board source, as
    // the other kinds never connect one.
    bool ready() const
    {
        return m_camera->isListening() && m_hls->http().isListening() &&
               m_udp.state() == QAbstractSocket::BoundState &&
               (m_source != Source::board || m_rig->board(m_config.id)->connected());
    }

    // One start to first frame to stop; false when no frame came.
    bool cycle()
    {
        LiveManager& live = m_rig->live();
        live.start(m_config);
        LiveSession* session = live.session(m_config.id);
        bool ok = session != nullptr;
        if (ok) {
            switch (m_source) {
            case Source::board:
                // At most 200 packets of 188 bytes, 37600 bytes in all, which sendBlocks() splits
                // into 10 blocks.
                sendBlocks(m_ts.left(188 * 200));
                break;
            case Source::udp:
                // A datagram sent before the receiver exists would be lost, and nothing sends it
                // again. If the wait times out, `ok` also keeps the loop below from sending.
                ok = test::waitUntil([&] { return session->receiver != nullptr; }, 5000);
                // Seven packets make a datagram of 1316 bytes, which fits a usual 1500-byte
                // network frame. The loop sends 43 of them, the last one starting at packet 294.
                for (qsizetype pos = 0; ok && pos < 188 * 300; pos += 7 * 188)
                    m_udp.writeDatagram(m_ts.mid(pos, 7 * 188), QHostAddress::LocalHost,
                                        kStreamPort);
                break;
            case Source::hls:
                break; // the poller fetches the segment itself
            }
            // `session` is used only up to here, before the stop below. A null session or a
            // missing receiver skips this wait.
            ok = ok && test::waitUntil([&] { return session->pipeline()->totalFrames() > 0; }, 5000);
        }
        // Runs after a failed cycle too, so the next one does not start on top of a view that is
        // still live.
        live.stop(m_config.id);
        // What the fake peers saw is of no interest; keep them from growing.
        m_pty.readAvailable(0);
        m_camera->clear();
        m_hls->http().clear();
        // Reading with no buffer and a size of zero discards the whole datagram.
        while (m_udp.hasPendingDatagrams())
            m_udp.readDatagram(nullptr, 0);
        return ok;
    }

private:
    // Frames the stream as the board does: a text line with the byte count, then that many raw
    // bytes. A full block is 20 packets and starts with "TS 3760"; the last one carries whatever
    // is left, with its own count.
    void sendBlocks(const QByteArray& ts)
    {
        QByteArray bytes;
        for (qsizetype pos = 0; pos < ts.size(); pos += 20 * 188) {
            const QByteArray part = ts.mid(pos, 20 * 188);
            bytes += "TS " + QByteArray::number(part.size()) + '\n' + part;
        }
        m_pty.write(bytes);
    }

    const Source m_source;
    const QByteArray m_ts;
    QTemporaryDir m_dir;
    SystemClock m_clock;
    QtScheduler m_scheduler;
    // Needs `m_dir` to be constructed already, so it must stay declared after it.
    SettingsStore m_store{m_dir.filePath(QStringLiteral("store.ini"))};
    test::FakeSecretStore m_secrets;
    test::FakeWifiJoiner m_wifi;
    std::unique_ptr<FirmwareManager> m_firmware;
    test::Pty m_pty;
    QUdpSocket m_udp;
    std::unique_ptr<test::FakeCamera> m_camera;
    std::unique_ptr<test::FakeHlsCamera> m_hls;
    CameraConfig m_config;
    // Declared last and so destroyed first, while the clock, store, firmware manager and fake
    // peers it works with still exist.
    std::unique_ptr<Rig> m_rig;
};

// One iteration covers a whole run for one source: set up, warm up, count, cycle, settle, count
// again. The results are counters to compare by eye; a difference between before and after does
// not fail the benchmark.
void BM_StartStopCycles(benchmark::State& state)
{
    const auto source = static_cast<Source>(state.range(0));
    for (auto _ : state) {
        Bench bench(source);
        if (!bench.ready()) {
            state.SkipWithError("the fake camera or board could not be set up (run in scripts/ns)");
            return;
        }
        // Results are ignored here; only the measured cycles count towards `cycles_with_frames`.
        for (int i = 0; i < kWarmUp; ++i)
            bench.cycle();
        // Lets pending events and late clean-up from the warm-up finish, so they do not inflate
        // the first counts.
        test::pump(500);
        const Counts before = counts();
        QElapsedTimer timer;
        timer.start();
        int ok = 0;
        double midRss = 0;
        for (int i = 0; i < kCycles; ++i) {
            // A cycle without a frame is counted as missing but does not end the run, so a clean
            // run reports 500.
            ok += bench.cycle() ? 1 : 0;
            if (i + 1 == kCycles / 2)
                midRss = residentKB();
        }
        // Read before the waits below, so settling does not add to the time per cycle: 25 s over
        // 500 cycles is 50 ms each.
        const double seconds = double(timer.elapsed()) / 1000.0;
        // Threads that were told to end finish within moments.
        test::waitUntil([&] { return counts().threads <= before.threads; }, 5000);
        test::pump(500);
        // Taken even if the wait for threads timed out, so threads that never ended show up in
        // `threads_after`.
        const Counts after = counts();
        state.counters["cycles_with_frames"] = ok;
        state.counters["ms_per_cycle"] = seconds * 1000.0 / kCycles;
        state.counters["threads_before"] = before.threads;
        state.counters["threads_after"] = after.threads;
        state.counters["fds_before"] = before.fds;
        state.counters["fds_after"] = after.fds;
        state.counters["rss_before_kb"] = before.rssKB;
        state.counters["rss_half_kb"] = midRss;
        state.counters["rss_after_kb"] = after.rssKB;
        state.SetIterationTime(seconds);
    }
}
// A single iteration is enough because it already holds all the cycles. Manual time reports only
// the measured loop and leaves out set-up, warm-up and settling.
BENCHMARK(BM_StartStopCycles)
    ->ArgName("source")
    ->Arg(int(Source::board))
    ->Arg(int(Source::udp))
    ->Arg(int(Source::hls))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin when constructed. A
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before any Bench, whose timers, sockets and waits depend on its event handling.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
