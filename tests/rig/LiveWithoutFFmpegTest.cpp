// A computer without FFmpeg's libraries: a live view says so in one line, and everything else
// goes on (the board, the stream output, the log). FFmpeg is opened once per process, so this
// program points it at a library name that does not exist before anything decodes.
#include "LiveFixture.h"
#include "video/FFmpeg.h"
#include "video/VideoLayer.h"

#include <QNetworkDatagram>

using namespace zf;
using namespace zf::test;

namespace {

const QString cam = QStringLiteral("Cam");
const QString starting = QStringLiteral("Starting the camera's preview…");
const QString noFFmpeg =
    QStringLiteral("Can't show live video: FFmpeg's libavcodec isn't installed on this computer.");

class LiveWithoutFFmpegTest : public LiveFixture {
protected:
    LiveWithoutFFmpegTest() : LiveFixture(18570) {}

    static void SetUpTestSuite()
    {
        FFmpeg::Libraries libraries = FFmpeg::systemLibraries();
        libraries.avcodec = {"libavcodec-zanfrey-absent.so.59"};
        FFmpeg::useLibraries(libraries);
    }

    Pty pty;
};

} // namespace

TEST_F(LiveWithoutFFmpegTest, TheViewSaysWhyAndTheStreamOutputGoesOn)
{
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    CameraConfig config = camera(cam, CameraKind::board);
    config.outputEnabled = true;
    config.outputHost = QStringLiteral("127.0.0.1");
    config.outputPort = receiver.localPort();
    makeRig({config});
    connectBoard(cam, pty, QStringLiteral("ttyUSB0"));
    LiveManager& live = rig->live();
    live.start(config);
    ASSERT_EQ(pty.readLine(), "LIVE ON");
    LiveSession* session = live.session(cam);
    ASSERT_NE(session, nullptr);
    const auto pipeline = session->pipeline();

    // No video yet: the view waits as usual.
    tick(2);
    EXPECT_EQ(session->message(), starting);

    const QByteArray ts = stream();
    sendStream(pty, ts);
    ASSERT_TRUE(waitUntil([&] { return !pipeline->decoderProblem().isEmpty(); }, 10000));
    tick();
    EXPECT_EQ(session->message(), noFFmpeg);
    EXPECT_EQ(FFmpeg::shared(), nullptr);
    EXPECT_EQ(FFmpeg::sharedProblem(), noFFmpeg);

    // Every packet still went out to the receiver.
    qint64 received = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            while (receiver.hasPendingDatagrams())
                received += receiver.receiveDatagram().data().size();
            return received >= ts.size();
        },
        10000));
    EXPECT_EQ(received, ts.size());

    // More video changes nothing shown; no frame, no picture, no frame rate.
    sendStream(pty, ts);
    ASSERT_TRUE(waitUntil(
        [&] { return pipeline->releasedPackets() == 2 * quint64(ts.size() / 188); }, 10000));
    tick(3);
    EXPECT_EQ(session->message(), noFFmpeg);
    EXPECT_EQ(session->fps(), 0);
    EXPECT_EQ(pipeline->totalFrames(), 0);
    EXPECT_TRUE(pipeline->layer()->frame().isNull());
    EXPECT_FALSE(pipeline->takeLatest().has_value());

    // The board goes on as before.
    live.stop(cam);
    EXPECT_EQ(pty.readLine(), "LIVE OFF");
    EXPECT_EQ(texts().last(), QStringLiteral("→ %1: LIVE OFF").arg(rig->displayName(cam)));
}

// A board that drops and comes back shows its connection state first, then the line again.
TEST_F(LiveWithoutFFmpegTest, ConnectionTextsStillShowWhileTheBoardIsAway)
{
    const CameraConfig config = camera(cam, CameraKind::board);
    makeRig({config});
    connectBoard(cam, pty, QStringLiteral("ttyUSB0"));
    LiveManager& live = rig->live();
    live.start(config);
    ASSERT_EQ(pty.readLine(), "LIVE ON");
    LiveSession* session = live.session(cam);
    sendStream(pty, stream());
    ASSERT_TRUE(waitUntil([&] { return !session->pipeline()->decoderProblem().isEmpty(); }, 10000));
    tick();
    EXPECT_EQ(session->message(), noFFmpeg);

    BoardModel& board = *rig->board(cam);
    unplug(QStringLiteral("ttyUSB0"), pty);
    ASSERT_TRUE(waitUntil([&] { return !board.connected(); }, 10000));
    tick();
    EXPECT_EQ(session->message(), QStringLiteral("Board disconnected"));

    // Plugged back under the same path: the board's tick reconnects, the view asks again.
    Pty again;
    plug(QStringLiteral("ttyUSB0"), again);
    scheduler.advance(BoardModel::tickSeconds);
    ASSERT_TRUE(board.connected());
    scheduler.advance(BoardModel::connectFollowUpSeconds);
    EXPECT_EQ(session->message(), starting);
    tick();
    EXPECT_EQ(session->message(), noFFmpeg);
}
