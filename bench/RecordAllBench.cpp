// "Record all" across a rig of 8 relay boards on pseudo-terminals and 4 Wi-Fi cameras on one HTTP
// server at 10.5.5.9 (run through scripts/ns). Measures, from the call of recAll(true), when each
// board reads its "REC" line and each camera receives its shutter request.

#include "BenchRig.h"
#include "FakeSecretStore.h"
#include "FakeWifiJoiner.h"
#include "Pty.h"
#include "board/BoardModel.h"
#include "firmware/FirmwareManager.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "rig/Rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zf;
using Steady = std::chrono::steady_clock;

namespace {

// The camera count follows from the board count: the list built below puts a camera after each
// even-numbered board, so 8 boards give 4 cameras. The waits compare arrivals with both numbers,
// so change the two together.
constexpr int boardCount = 8;
constexpr int cameraCount = 4;
constexpr quint16 cameraPort = 18580;

// Arrival times of text lines, by source.
class Arrivals {
public:
    // Called from the reader and server threads while the benchmark thread queries, hence the lock
    // in each method. The caller takes the time stamp before the call, so waiting for the lock
    // does not make an arrival look later.
    void add(int source, const QByteArray& line, Steady::time_point at)
    {
        std::lock_guard guard(m_lock);
        m_seen.push_back({source, line, at});
    }
    // The first arrival of `line` per source at or after `since`.
    std::map<int, Steady::time_point> first(const QByteArray& line, Steady::time_point since)
    {
        // Entries are scanned in the order they were added. A source is served by a single thread
        // that stamps before it adds, so the first match for a source is also its earliest, and
        // repeats are ignored.
        std::lock_guard guard(m_lock);
        std::map<int, Steady::time_point> result;
        for (const Seen& seen : m_seen) {
            if (seen.line == line && seen.at >= since && !result.contains(seen.source))
                result[seen.source] = seen.at;
        }
        return result;
    }
    // Unlike first(), this counts repeats from the same source too. A default-constructed `since`
    // is the steady clock's epoch and so takes in everything recorded so far.
    int count(const QByteArray& line, Steady::time_point since)
    {
        std::lock_guard guard(m_lock);
        return static_cast<int>(std::count_if(m_seen.begin(), m_seen.end(), [&](const Seen& s) {
            return s.line == line && s.at >= since;
        }));
    }

private:
    struct Seen {
        int source;
        QByteArray line;
        Steady::time_point at;
    };
    std::mutex m_lock;
    // Nothing is ever removed, so lines of earlier iterations stay here and it is the `since`
    // argument that keeps them out of a later result.
    std::vector<Seen> m_seen;
};

// Reads the board side of every pty on one thread and stamps each line as it arrives.
class BoardReader {
public:
    // The position of a descriptor in `fds` becomes the source number of its lines. The
    // descriptors are only borrowed: they must stay open until the destructor has joined the
    // thread.
    BoardReader(std::vector<int> fds, Arrivals& arrivals)
        : m_fds(std::move(fds)), m_arrivals(arrivals), m_thread([this] { run(); })
    {}
    ~BoardReader()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        // Holds the unfinished line of each board between reads. If "RE" comes in one read and
        // "C\n" in the next, the line is recorded once, with the time of the second read.
        std::vector<QByteArray> pending(m_fds.size());
        std::vector<pollfd> polls;
        for (int fd : m_fds)
            polls.push_back({fd, POLLIN, 0});
        char buffer[4096];
        while (!m_stop) {
            // The 20 ms timeout bounds how long the destructor waits for the thread to notice
            // m_stop. A timeout and an interrupted call both just go round again.
            if (::poll(polls.data(), polls.size(), 20) <= 0)
                continue;
            for (std::size_t i = 0; i < polls.size(); ++i) {
                if (!(polls[i].revents & POLLIN))
                    continue;
                const ssize_t n = ::read(polls[i].fd, buffer, sizeof buffer);
                // Taken right after the read and before any parsing, so the cost of splitting and
                // storing lines is not measured. Lines that arrive in one read share this time.
                const auto at = Steady::now();
                if (n <= 0)
                    continue;
                pending[i].append(buffer, n);
                qsizetype end;
                while ((end = pending[i].indexOf('\n')) >= 0) {
                    // Only the newline is cut off, and the queries compare whole lines, so a line
                    // must be exactly "REC" or "STOP" before it to be found.
                    m_arrivals.add(static_cast<int>(i), pending[i].left(end), at);
                    pending[i].remove(0, end + 1);
                }
            }
        }
    }

    std::vector<int> m_fds;
    Arrivals& m_arrivals;
    std::atomic<bool> m_stop{false};
    // Declared last because members are initialised in declaration order: the thread starts at
    // once and uses the three members above.
    std::thread m_thread;
};

// A minimal camera HTTP server on its own thread: stamps each request line, answers 200 with an
// empty body and closes. Source numbers are connection numbers.
class CameraServer {
public:
    explicit CameraServer(Arrivals& arrivals) : m_arrivals(arrivals)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(cameraPort);
        address.sin_addr.s_addr = inet_addr("10.5.5.9");
        // The result is settled before the thread starts. The thread runs even when binding fails,
        // so the destructor can join it in either case; the caller has to check ok() before
        // relying on the server.
        m_ok = ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_listen, 64) == 0;
        m_thread = std::thread([this] { run(); });
    }
    ~CameraServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    bool ok() const { return m_ok; }

private:
    void run()
    {
        std::map<int, QByteArray> clients;
        int connections = 0;
        while (!m_stop) {
            // Rebuilt on each pass with the listening socket at index 0 and the clients after it.
            // The loop below walks this snapshot, so it may erase from `clients` as it goes, and a
            // connection accepted in this pass is first polled in the next.
            std::vector<pollfd> polls{{m_listen, POLLIN, 0}};
            for (const auto& client : clients)
                polls.push_back({client.first, POLLIN, 0});
            if (::poll(polls.data(), polls.size(), 20) <= 0)
                continue;
            if (polls[0].revents & POLLIN) {
                int fd;
                // The listening socket is non-blocking, so this drains all waiting connections and
                // ends when accept4 fails. Cameras that connect together are thus picked up in one
                // pass.
                while ((fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK)) >= 0)
                    clients[fd];
            }
            for (std::size_t i = 1; i < polls.size(); ++i) {
                if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int fd = polls[i].fd;
                char buffer[4096];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                const auto at = Steady::now();
                // The peer closed or the read failed before a full request came: the connection is
                // dropped without recording an arrival or using up a source number.
                if (n <= 0) {
                    ::close(fd);
                    clients.erase(fd);
                    continue;
                }
                QByteArray& request = clients[fd];
                request.append(buffer, n);
                // A request may come in pieces; it counts once the blank line after its headers is
                // there, and its time is that of the read that completed them. A body is not
                // waited for.
                if (!request.contains("\r\n\r\n"))
                    continue;
                const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
                // The second word of the request line is the path: "GET /gp/gpControl/status
                // HTTP/1.1" is stored as "/gp/gpControl/status". A line with no second word gives
                // an empty one. Each connection gets a new number, so first() returns one entry
                // per request, not per camera.
                m_arrivals.add(connections++, words.value(1), at);
                static const char answer[] =
                    "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                (void)!::write(fd, answer, sizeof answer - 1);
                ::close(fd);
                clients.erase(fd);
            }
        }
        for (const auto& client : clients)
            ::close(client.first);
    }

    Arrivals& m_arrivals;
    int m_listen = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double ms(Steady::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs the calling thread's Qt events until `done` holds, or returns false after the timeout. The
// condition is tested before any event is processed, so one that already holds returns at once.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void BM_RecordAll(benchmark::State& state)
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath("store.ini"));
    SystemClock clock;
    bench::StillScheduler scheduler;
    test::FakeSecretStore secrets;
    test::FakeWifiJoiner wifi;
    FirmwareManager firmware(bench::firmwarePathsIn(dir.filePath("fw")), clock, scheduler);

    // A Wi-Fi camera after every second board: the list order a user may well choose.
    std::vector<CameraConfig> cameras;
    // Gives the order B0, W0, B1, B2, W1, B3, B4, W2, B5, B6, W3, B7, with output ports 5001 to
    // 5008 for boards and 5101 to 5104 for cameras. The list must be in the store before the rig
    // is initialised.
    for (int i = 0; i < boardCount; ++i) {
        CameraConfig board =
            CameraConfig::defaults(QStringLiteral("B%1").arg(i), CameraKind::board);
        board.outputPort = 5001 + i;
        cameras.push_back(board);
        if (i % 2 == 0) {
            CameraConfig camera =
                CameraConfig::defaults(QStringLiteral("W%1").arg(i / 2), CameraKind::hero7);
            camera.outputPort = 5101 + i / 2;
            cameras.push_back(camera);
        }
    }
    store.setValue("cameras", CameraConfig::encodeList(cameras));

    Arrivals boardLines;
    Arrivals requests;
    CameraServer server(requests);
    if (!server.ok()) {
        state.SkipWithError("cannot listen on 10.5.5.9 (run through scripts/ns)");
        return;
    }

    std::vector<std::unique_ptr<test::Pty>> ptys;
    std::vector<int> fds;
    for (int i = 0; i < boardCount; ++i) {
        ptys.push_back(std::make_unique<test::Pty>());
        // Pushed in board order, so source i in boardLines is board "Bi".
        fds.push_back(ptys.back()->masterFd());
    }

    Hero7Endpoint endpoint;
    endpoint.port = cameraPort;
    endpoint.openGoProPort = cameraPort + 1;
    RigServices services{clock,    scheduler,           store,   secrets, wifi,
                         firmware, dir.filePath("dev"), endpoint};
    Rig rig(services);
    rig.init();
    for (int i = 0; i < boardCount; ++i) {
        BoardModel* board = rig.board(QStringLiteral("B%1").arg(i));
        board->setSelectedPort(ptys[static_cast<std::size_t>(i)]->path());
        board->connect(false);
        // No events are processed between connect() and this check, so the port has to be open by
        // the time connect() returns.
        if (!board->connected()) {
            state.SkipWithError("a board did not connect");
            return;
        }
    }
    // Declared after the terminals and boardLines, so it is destroyed, and its thread joined,
    // before they are. The wait that follows counts status requests in total, not per camera, and
    // measuring goes ahead even if it times out.
    BoardReader reader(fds, boardLines);
    // Let the start-up status polls finish before measuring.
    spinUntil([&] { return requests.count("/gp/gpControl/status", {}) >= cameraCount; });

    std::vector<double> call, boardSpread, boardSlowest, cameraSpread, cameraSlowest;
    for (auto _ : state) {
        const auto start = Steady::now();
        rig.recAll(true);
        const double callTime = ms(Steady::now() - start);
        // Boards are counted by distinct source, so a repeated "REC" does no harm. Camera requests
        // must number exactly four: a fifth would keep this false until the timeout.
        const bool arrived = spinUntil([&] {
            return boardLines.first("REC", start).size() == boardCount &&
                   requests.count("/gp/gpControl/command/shutter?p=1", start) == cameraCount;
        });
        if (!arrived) {
            state.SkipWithError("not every board or camera was reached");
            break;
        }
        std::vector<Steady::time_point> boards;
        for (const auto& entry : boardLines.first("REC", start))
            boards.push_back(entry.second);
        std::vector<Steady::time_point> shots;
        for (const auto& entry : requests.first("/gp/gpControl/command/shutter?p=1", start))
            shots.push_back(entry.second);
        const auto [boardFirst, boardLast] = std::minmax_element(boards.begin(), boards.end());
        const auto [shotFirst, shotLast] = std::minmax_element(shots.begin(), shots.end());
        // Spread is the gap between the first and last arrival, slowest is the last one counted
        // from the call. Boards reached 2, 3 and 5 ms after the call give a spread of 3 and a
        // slowest of 5. The wait above ensures neither list is empty.
        boardSpread.push_back(ms(*boardLast - *boardFirst));
        boardSlowest.push_back(ms(*boardLast - start));
        cameraSpread.push_back(ms(*shotLast - *shotFirst));
        cameraSlowest.push_back(ms(*shotLast - start));
        call.push_back(callTime);
        // The iteration lasts until the last device of either kind is reached, in seconds: 5 ms
        // for boards and 9 ms for cameras is reported as 0.009.
        state.SetIterationTime(std::max(boardSlowest.back(), cameraSlowest.back()) / 1000.0);

        // Back to idle, outside the measurement.
        const auto stopAt = Steady::now();
        // Waiting for the stop to arrive everywhere keeps its traffic from running into the next
        // iteration's start.
        rig.recAll(false);
        spinUntil([&] {
            return boardLines.first("STOP", stopAt).size() == boardCount &&
                   requests.count("/gp/gpControl/command/shutter?p=0", stopAt) == cameraCount;
        });
    }
    // Empty when the first iteration already failed; the percentile index below needs at least one
    // value.
    if (call.empty())
        return;
    // Median, 90th percentile and maximum: a loaded machine adds rare long thread wake-ups.
    auto report = [&state](const std::string& name, std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const auto at = [&values](double q) {
            // The index is rounded down: with 200 values the median is element 99 and the 90th
            // percentile element 179 of the sorted list.
            return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
        };
        state.counters[name + "_p50_ms"] = at(0.5);
        state.counters[name + "_p90_ms"] = at(0.9);
        state.counters[name + "_max_ms"] = values.back();
    };
    report("call", call);
    report("board_spread", boardSpread);
    report("board_slowest", boardSlowest);
    report("camera_spread", cameraSpread);
    report("camera_slowest", cameraSlowest);
}

BENCHMARK(BM_RecordAll)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The rig's events are processed through this object, so it must exist before the benchmarks
    // run.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
