// Live views of board cameras end to end: a scripted board on a pseudo-terminal streams a real
// H.264 transport stream in "TS <n>" blocks after "LIVE ON".
#include "DecodeStreams.h"
#include "LiveFixture.h"
#include "video/VideoLayer.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <cmath>
#include <functional>
#include <limits>

using namespace zf;
using namespace zf::test;

namespace {

const QString cam = QStringLiteral("Cam");
const QString starting = QStringLiteral("Starting the camera's preview…");

class LiveBoardTest : public LiveFixture {
protected:
    LiveBoardTest() : LiveFixture(18540) {}

    // A rig with one board camera whose board is connected; returns the board.
    BoardModel& connectedCamera(CameraConfig config = camera(cam, CameraKind::board))
    {
        makeRig({config});
        connectBoard(cam, pty, QStringLiteral("ttyUSB0"));
        return *rig->board(cam);
    }

    // A rig with one board camera whose board is not connected yet, its live view started.
    LiveSession* liveViewWithoutBoard()
    {
        const CameraConfig config = camera(cam, CameraKind::board);
        makeRig({config});
        rig->live().start(config);
        return rig->live().session(cam);
    }

    // An empty result becomes "<nothing>", so a line that never came fails the comparison with
    // readable text instead of dereferencing an empty optional.
    QByteArray nextLine() { return pty.readLine(10000).value_or(QByteArrayLiteral("<nothing>")); }

    Pty pty;
};

// The first packet of each video PES (one per picture) in a packet-aligned stream.
std::vector<qsizetype> pictureStarts(const QByteArray& ts)
{
    // Returns byte offsets into the stream, not packet numbers, so a caller can cut the stream
    // exactly where a picture begins. A cut at the n-th offset, counted from 0, leaves n whole
    // pictures before it.
    std::vector<qsizetype> starts;
    qsizetype index = 0;
    forEachPacket(ts, [&](const std::uint8_t* p) {
        // The PID is 13 bits: the low five of byte 1 and all of byte 2. Bytes 0x41 0x00 give
        // 0x100, and bit 0x40 of the same byte 1 marks the packet in which a PES begins.
        const int pid = (p[1] & 0x1F) << 8 | p[2];
        if (pid == 0x100 && (p[1] & 0x40))
            starts.push_back(index * 188);
        // Packets of every PID are counted, because the offset is a position in the whole stream.
        // A picture that begins in the third packet has index 2 and so offset 376.
        ++index;
    });
    return starts;
}

} // namespace

// Follows one view along its whole path: the command to the board, the transport stream back over
// the pseudo-terminal, the decoded picture in the layer, and the same stream sent on over UDP to a
// separate ffprobe process.
TEST_F(LiveBoardTest, FromStartToDecodedFramesAndTheStreamOutput)
{
    const quint16 port = freeUdpPort();
    CameraConfig config = camera(cam, CameraKind::board);
    config.outputEnabled = true;
    config.outputHost = QStringLiteral("127.0.0.1");
    config.outputPort = port;
    BoardModel& board = connectedCamera(config);
    LiveManager& live = rig->live();
    QSignalSpy changed(&live, &LiveManager::changed);

    live.start(config);
    EXPECT_EQ(nextLine(), "LIVE ON");
    EXPECT_EQ(texts().last(), QStringLiteral("→ %1: LIVE ON").arg(board.displayName()));
    EXPECT_EQ(changed.count(), 1);
    LiveSession* session = live.session(cam);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(live.isLive(cam));
    EXPECT_EQ(session->message(), starting);
    boardSays(pty, {"S WIFI=1 CAM=1 REC=0 MODE=VIDEO LIVE=1"});

    // A real client of the output, started before the video flows.
    QProcess ffprobe;
    ffprobe.setProcessChannelMode(QProcess::MergedChannels);
    // The timeout option counts in microseconds, so ffprobe gives up by itself after 15 s without
    // data, well inside the 30 s wait below. With nw=1 it prints bare key=value lines, which is
    // the form the checks look for.
    ffprobe.start(mediaTool(QStringLiteral("ffprobe")),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_name,width,height"), QStringLiteral("-of"),
                   QStringLiteral("default=nw=1"),
                   QStringLiteral("udp://127.0.0.1:%1?timeout=15000000").arg(port)});
    ASSERT_TRUE(ffprobe.waitForStarted(zf::test::ceiling(10000)));

    const QByteArray ts = stream();
    int bestFps = 0;
    QTimer feeder;
    // The stream is sent again on each timeout, since ffprobe may join in the middle and needs a
    // later start of the stream to recognise it. The timer fires while waitUntil below runs the
    // event loop.
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        sendStream(pty, ts);
        tick();
        // The highest value is kept because fps covers just the time since the previous tick and
        // falls back to 0 on a tick that finds no new frame.
        bestFps = std::max(bestFps, session->fps());
    });
    feeder.start(300);
    const bool probed =
        waitUntil([&] { return ffprobe.state() == QProcess::NotRunning && bestFps > 0; }, 30000);
    feeder.stop();
    // An ffprobe that is still running is killed before its output is read, so that the failure
    // message below can show what it printed, errors included, as both channels are merged.
    if (ffprobe.state() != QProcess::NotRunning) {
        ffprobe.kill();
        ffprobe.waitForFinished(2000);
    }
    const QString out = QString::fromUtf8(ffprobe.readAll());
    ASSERT_TRUE(probed) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("codec_name=h264"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("width=320"))) << out.toStdString();

    EXPECT_EQ(session->message(), QStringLiteral("Live"));
    EXPECT_EQ(session->pipeline()->layer()->frame().size(), QSize(320, 240));
    EXPECT_EQ(session->restarts(), 0);
    EXPECT_EQ(session->badChunks(), 0);
}

// One session lives through three states of the board: absent, connected, then unplugged and
// plugged in again. The session pointer taken at the start stays in use throughout, so the view
// must carry on without being replaced.
TEST_F(LiveBoardTest, UnplugShowsBoardDisconnectedAndReplugGoesLiveAgain)
{
    // Not connected yet: nothing is sent, the view says what to do.
    LiveSession* session = liveViewWithoutBoard();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->message(), QStringLiteral("Connect the board to start live view."));

    // Connecting resumes the view from the board's connected callback.
    const QList<QByteArray> first = connectBoard(cam, pty, QStringLiteral("ttyUSB0"));
    // Connecting makes the board send other lines too, so the command is looked for anywhere in
    // the list instead of at a fixed place.
    EXPECT_TRUE(first.contains("LIVE ON")) << first.join('|').toStdString();
    EXPECT_EQ(session->message(), starting);
    sendStream(pty, stream());
    ASSERT_TRUE(waitUntil([&] { return session->pipeline()->totalFrames() >= 30; }, 10000));
    // The frames are decoded between ticks; the message is checked after a tick has let the
    // session notice them.
    tick();
    EXPECT_EQ(session->message(), QStringLiteral("Live"));

    // Pulling the plug.
    BoardModel& board = *rig->board(cam);
    unplug(QStringLiteral("ttyUSB0"), pty);
    ASSERT_TRUE(waitUntil([&] { return !board.connected(); }, 10000));
    tick();
    EXPECT_EQ(session->message(), QStringLiteral("Board disconnected"));
    // Further ticks must leave the message alone: with no board there is nothing for the watchdog
    // to ask for.
    tick(8);
    EXPECT_EQ(session->message(), QStringLiteral("Board disconnected"));
    EXPECT_TRUE(texts().contains(board.displayName() + ": USB connection lost — reconnecting…"));

    // Plugged back under the same path: the board's tick reconnects, the view asks again.
    Pty again;
    plug(QStringLiteral("ttyUSB0"), again);
    // Counted before the clock moves, as the log already holds the LIVE ON of the first
    // connection. The check below then proves that reconnecting adds exactly one more.
    const qsizetype logged =
        texts().count(QStringLiteral("→ %1: LIVE ON").arg(board.displayName()));
    scheduler.advance(BoardModel::tickSeconds);
    ASSERT_TRUE(board.connected());
    // Being connected is not enough for the video to be asked for: the command goes out with the
    // board's follow-up, which is due this much later on the manual scheduler.
    scheduler.advance(BoardModel::connectFollowUpSeconds);
    const QList<QByteArray> second = linesUntilMark(board, again);
    EXPECT_TRUE(second.contains("LIVE ON")) << second.join('|').toStdString();
    EXPECT_EQ(texts().count(QStringLiteral("→ %1: LIVE ON").arg(board.displayName())), logged + 1);

    // The pipeline's total still includes the frames from before the unplugging, so new video is
    // measured from here.
    const int before = session->pipeline()->totalFrames();
    sendStream(again, stream());
    ASSERT_TRUE(
        waitUntil([&] { return session->pipeline()->totalFrames() >= before + 30; }, 10000));
    tick();
    EXPECT_EQ(session->message(), QStringLiteral("Live"));
    EXPECT_GT(session->fps(), 0);
}

// The view follows the board's connection as it changes, with the clock standing still: no tick
// and no follow-up of the board needed.
TEST_F(LiveBoardTest, TheViewFollowsTheBoardsConnectionAtOnce)
{
    LiveSession* session = liveViewWithoutBoard();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->message(), QStringLiteral("Connect the board to start live view."));
    BoardModel& board = *rig->board(cam);
    const QString link = plug(QStringLiteral("ttyUSB0"), pty);
    board.setSelectedPort(link);
    const double startedAt = clock.monotonic();

    struct Step {
        const char* name;
        // An ASSERT inside such a function leaves just that function, not the test. That is why
        // the loop below asserts the connection state again after each step.
        std::function<void()> act;
        bool connected;
        QString message;
    };
    // Declared before the steps, because their functions hold it by reference, and it must stay
    // open for the board's start-up lines read at the end.
    Pty again;
    const Step steps[] = {
        {"connected", [&] { board.connect(false); }, true, starting},
        {"unplugged",
         [&] {
             unplug(QStringLiteral("ttyUSB0"), pty);
             ASSERT_TRUE(waitUntil([&] { return !board.connected(); }, 10000));
         },
         false, QStringLiteral("Board disconnected")},
        {"plugged back",
         [&] {
             plug(QStringLiteral("ttyUSB0"), again);
             board.connect(false);
         },
         true, starting},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_EQ(board.connected(), step.connected);
        EXPECT_EQ(session->message(), step.message);
    }
    // Exact equality is right here: the manual clock moves only when told to, so any difference
    // would mean that a step had advanced it.
    EXPECT_EQ(clock.monotonic(), startedAt);

    // The board's own start-up then asks for the video as before.
    scheduler.advance(BoardModel::connectFollowUpSeconds);
    const QList<QByteArray> sent = linesUntilMark(board, again);
    EXPECT_TRUE(sent.contains("LIVE ON")) << sent.join('|').toStdString();
    EXPECT_EQ(session->message(), starting);
}

// The watchdog on manual time: the board reports a status and, in one case, a single block.
TEST_F(LiveBoardTest, Watchdog)
{
    // Anything the board receives or the log gains during a case becomes an event. An unexpected
    // extra line therefore fails the case just as a missing one does.
    struct Event {
        double at; // seconds after the view started
        QString what;
        bool operator==(const Event&) const = default;
    };
    struct Case {
        const char* name;
        QByteArray status;
        double bytesAt; // when one block arrives; negative: never
        int restarts;
        std::vector<Event> expected; // raw "LIVE ON" lines and log lines within 21 s
    };
    const QString name = QStringLiteral("HERO3+ Black");
    const auto restart = [&](int seconds) {
        return name + QStringLiteral(": no video for %1 s — restarting live view").arg(seconds);
    };
    // Times fall on quarter-second ticks, and a limit must be exceeded, not just reached. A 6 s
    // limit acts at 6.25 and, counted afresh, at 12.5. With a block at 5.0 the 8 s limit acts at
    // 13.25. With no byte ever, the second restart at 20.5 still counts from the first LIVE ON, so
    // its text says 20 s.
    const Case cases[] = {
        {"no video reported: LIVE ON every 6 s, quietly",
         "S WIFI=1 CAM=1 REC=0 MODE=VIDEO LIVE=0",
         -1,
         0,
         {{6.25, "LIVE ON"}, {12.5, "LIVE ON"}, {18.75, "LIVE ON"}}},
        {"video and Wi-Fi reported, no byte ever: counted from the LIVE ON",
         "S WIFI=1 CAM=1 REC=0 MODE=VIDEO LIVE=1",
         -1,
         2,
         {{10.25, "LIVE ON"}, {10.25, restart(10)}, {20.5, "LIVE ON"}, {20.5, restart(20)}}},
        {"video and Wi-Fi reported, bytes stopped: counted from the last byte",
         "S WIFI=1 CAM=1 REC=0 MODE=VIDEO LIVE=1",
         5.0,
         1,
         {{13.25, "LIVE ON"}, {13.25, restart(8)}}},
        {"no Wi-Fi reported: nothing", "S WIFI=0 CAM=1 REC=0 MODE=VIDEO LIVE=1", -1, 0, {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Pty boardPty;
        ASSERT_TRUE(boardPty.isOpen());
        const CameraConfig config = camera(cam, CameraKind::board);
        makeRig({config});
        connectBoard(cam, boardPty, QStringLiteral("ttyUSB0"));
        BoardModel& board = *rig->board(cam);
        LiveManager& live = rig->live();
        live.start(config);
        ASSERT_EQ(boardPty.readLine(), "LIVE ON");
        boardSays(boardPty, {tc.status});
        // The log lines from connecting and starting are skipped, and the first LIVE ON was read
        // above, so the events begin with what the watchdog does.
        qsizetype seen = texts().size();
        const double start = clock.monotonic();

        std::vector<Event> events;
        bool fed = false;
        while (clock.monotonic() - start < 21.0) {
            // The block is sent before the tick of the same round, so a block due at 5.0 is
            // stamped 5.0 and not a quarter of a second later.
            if (tc.bytesAt >= 0 && !fed && clock.monotonic() - start >= tc.bytesAt) {
                const auto pipeline = live.session(cam)->pipeline();
                sendStream(boardPty, stream().left(188 * 10));
                // The bytes cross the pseudo-terminal in real time while the manual clock stands
                // still. Without this wait the next tick could move the clock before they are fed,
                // and the watchdog would count from a later moment.
                ASSERT_TRUE(waitUntil([&] { return pipeline->lastFeed() == clock.now(); }));
                fed = true;
            }
            tick();
            const double at = clock.monotonic() - start;
            // Lines to the board are collected before log lines, which fixes their order within
            // one tick: the expected lists name "LIVE ON" first and the restart text second.
            for (const QByteArray& line : linesUntilMark(board, boardPty))
                events.push_back({at, QString::fromUtf8(line)});
            const QStringList log = texts();
            for (; seen < log.size(); ++seen)
                events.push_back({at, log[seen]});
        }
        // This must end the test on a mismatch, because the loop below uses the same index for
        // both lists.
        ASSERT_EQ(events.size(), tc.expected.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_NEAR(events[i].at, tc.expected[i].at, 1e-9) << i;
            EXPECT_EQ(events[i].what, tc.expected[i].what) << i;
        }
        EXPECT_EQ(live.session(cam)->restarts(), tc.restarts);
        // The rig goes while this round's pseudo-terminal is still open; the terminal is closed at
        // the end of the loop body, and the next round builds both anew.
        rig.reset();
    }
}

// The factor of four turns frames per quarter-second tick into frames per second. The test
// controls exactly how many pictures are decoded between two ticks.
TEST_F(LiveBoardTest, FpsIsFourTimesTheFramesSinceThePreviousTick)
{
    BoardModel& board = connectedCamera();
    LiveManager& live = rig->live();
    live.start(camera(cam, CameraKind::board));
    ASSERT_EQ(nextLine(), "LIVE ON");
    boardSays(pty, {"S WIFI=1 CAM=1 REC=0 MODE=VIDEO LIVE=1"});
    LiveSession& session = *live.session(cam);
    // This tick sets the starting point of zero frames, so the next one counts just the pictures
    // fed in the first step.
    tick();
    EXPECT_EQ(session.fps(), 0);

    // Pictures leave the demultiplexer when the next one begins: cut the stream at a picture's
    // start and open an empty one behind it.
    const QByteArray ts = stream();
    const std::vector<qsizetype> starts = pictureStarts(ts);
    // The largest step reads the offset at index 15, so there must be at least 16 pictures.
    ASSERT_GE(starts.size(), 16u);
    const QByteArray close = pesStart(0x100);
    struct Step {
        int upTo; // pictures fed in total
        int fps;
    };
    qsizetype fedUpTo = 0;
    // Totals of 7, 15 and 15 pictures mean 7, 8 and 0 new ones, hence 28, 32 and 0 fps. The last
    // step sends nothing, as its end equals what has been fed already.
    for (const Step step : {Step{7, 28}, Step{15, 32}, Step{15, 0}}) {
        const qsizetype end = starts[std::size_t(step.upTo)];
        if (end > fedUpTo) {
            sendStream(pty, ts.mid(fedUpTo, end - fedUpTo) + close);
            fedUpTo = end;
        }
        // The tick has to wait for the exact total. If it came while frames were still being
        // decoded, they would be split over two ticks and both values would be wrong.
        ASSERT_TRUE(waitUntil([&] { return session.pipeline()->totalFrames() == step.upTo; }));
        tick();
        EXPECT_EQ(session.fps(), step.fps) << step.upTo;
    }
    EXPECT_EQ(board.status().live, true);
}

// The second start has a different smoothing to show that it is ignored altogether: same session,
// same pipeline, delay still 0, no second signal and no second LIVE ON.
TEST_F(LiveBoardTest, StartingTwiceKeepsTheFirstSession)
{
    BoardModel& board = connectedCamera();
    LiveManager& live = rig->live();
    QSignalSpy changed(&live, &LiveManager::changed);
    CameraConfig config = camera(cam, CameraKind::board);
    live.start(config);
    LiveSession* first = live.session(cam);
    const auto pipeline = first->pipeline();
    config.smoothing = 1.5;
    live.start(config);
    EXPECT_EQ(live.session(cam), first);
    EXPECT_EQ(live.session(cam)->pipeline(), pipeline);
    EXPECT_EQ(pipeline->delay(), 0.0);
    EXPECT_EQ(live.sessionIDs(), QStringList{cam});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(linesUntilMark(board, pty), QList<QByteArray>{"LIVE ON"});
}

// Smoothing is taken over at the start and again with each applyOutput, on the pipeline already
// running. Negative values, NaN and minus infinity all become a delay of 0.
TEST_F(LiveBoardTest, ApplyOutputSetsTheSmoothingDelay)
{
    connectedCamera();
    LiveManager& live = rig->live();
    CameraConfig config = camera(cam, CameraKind::board);
    config.smoothing = 2.0;
    live.start(config);
    const auto pipeline = live.session(cam)->pipeline();
    EXPECT_EQ(pipeline->delay(), 2.0);
    const std::pair<double, double> cases[] = {
        {-1.0, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
        {-std::numeric_limits<double>::infinity(), 0.0},
        {0.75, 0.75},
        {0.0, 0.0},
    };
    for (const auto& [smoothing, delay] : cases) {
        SCOPED_TRACE(smoothing);
        config.smoothing = smoothing;
        live.applyOutput(config);
        EXPECT_EQ(pipeline->delay(), delay);
        EXPECT_FALSE(pipeline->hasBase());
    }
    // A camera without a live view is left alone.
    live.applyOutput(camera(QStringLiteral("Other"), CameraKind::board));
    EXPECT_FALSE(live.isLive(QStringLiteral("Other")));
}

// The output follows the configuration while the view runs; out-of-range ports stay off.
TEST_F(LiveBoardTest, ApplyOutputMovesTheStream)
{
    QUdpSocket receiver;
    // Port 0 lets the system choose a free port, which the cases below read back with localPort().
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    connectedCamera();
    LiveManager& live = rig->live();
    CameraConfig config = camera(cam, CameraKind::board);
    live.start(config);
    ASSERT_EQ(nextLine(), "LIVE ON");
    const auto pipeline = live.session(cam)->pipeline();
    const QByteArray ts = stream().left(188 * 40);

    struct Case {
        const char* name;
        bool enabled;
        // Wide enough to hold a port number beyond 32 bits. If the receiver had port 50000, the
        // last case would pass 4295017296, which becomes 50000 again when cut to 32 bits.
        qint64 port;
        bool arrives;
    };
    const Case cases[] = {
        {"output off", false, receiver.localPort(), false},
        {"output on", true, receiver.localPort(), true},
        {"a port beyond 32 bits does not wrap onto the receiver", true,
         (qint64(1) << 32) + receiver.localPort(), false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        config.outputEnabled = tc.enabled;
        config.outputHost = QStringLiteral("127.0.0.1");
        config.outputPort = tc.port;
        live.applyOutput(config);
        const auto released = pipeline->releasedPackets();
        sendStream(pty, ts);
        // All 40 packets must have left the pipeline before the socket is checked; otherwise a
        // case that expects nothing could pass merely because it looked too early.
        ASSERT_TRUE(waitUntil([&] { return pipeline->releasedPackets() == released + 40; }));
        EXPECT_EQ(receiver.hasPendingDatagrams(), tc.arrives);
        // Emptied after each case, so that datagrams from the "output on" case are not taken for
        // arrivals in the next one.
        while (receiver.hasPendingDatagrams())
            receiver.receiveDatagram();
    }
}

TEST_F(LiveBoardTest, StopSendsLiveOffAndReleasesThePipeline)
{
    BoardModel& board = connectedCamera();
    LiveManager& live = rig->live();
    live.start(camera(cam, CameraKind::board));
    ASSERT_EQ(nextLine(), "LIVE ON");
    // Held weakly, as a shared pointer in the test would itself keep the pipeline alive and the
    // wait for its release would never succeed.
    std::weak_ptr<TSVideoPipeline> pipeline = live.session(cam)->pipeline();
    // Created after the start, so that it counts the signal of stopping alone.
    QSignalSpy changed(&live, &LiveManager::changed);

    live.stop(cam);
    EXPECT_FALSE(live.isLive(cam));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(nextLine(), "LIVE OFF");
    EXPECT_EQ(texts().last(), QStringLiteral("→ %1: LIVE OFF").arg(board.displayName()));
    // The board no longer feeds it, its release thread has ended.
    sendStream(pty, stream().left(188 * 20));
    EXPECT_TRUE(waitUntil([&] { return pipeline.expired(); }));

    live.stop(cam); // nothing left to stop
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(linesUntilMark(board, pty), QList<QByteArray>{});
}

// A board camera whose controller is missing gets a session that never receives video.
TEST_F(LiveBoardTest, CameraWithoutBoardGetsAnEmptySession)
{
    makeRig({camera(cam, CameraKind::board)});
    LiveManager& live = rig->live();
    // The rig knows no camera of this name, so the session has no board to send commands to. It
    // still counts as live, and its message stays empty through the ticks below.
    live.start(camera(QStringLiteral("Ghost"), CameraKind::uno));
    ASSERT_TRUE(live.isLive(QStringLiteral("Ghost")));
    EXPECT_EQ(live.session(QStringLiteral("Ghost"))->message(), QString());
    tick(4);
    EXPECT_EQ(live.session(QStringLiteral("Ghost"))->message(), QString());
}

TEST_F(LiveBoardTest, DestroyingTheRigWithRunningViewsEndsTheirThreads)
{
    connectedCamera();
    LiveManager& live = rig->live();
    live.start(camera(cam, CameraKind::board));
    ASSERT_EQ(nextLine(), "LIVE ON");
    LiveSession* session = live.session(cam);
    std::weak_ptr<TSVideoPipeline> pipeline = session->pipeline();
    sendStream(pty, stream());
    // Waiting for a decoded frame makes sure that the pipeline is really at work when the rig is
    // destroyed, and not still idle.
    ASSERT_TRUE(waitUntil([&] { return session->pipeline()->totalFrames() > 0; }));

    // A QPointer turns null when its object is destroyed, so it can be asked after the reset,
    // whereas the references and the session pointer above must not be used any more.
    QPointer<LiveManager> manager(&live);
    rig.reset();
    EXPECT_TRUE(manager.isNull());
    EXPECT_TRUE(waitUntil([&] { return pipeline.expired(); }));
}
