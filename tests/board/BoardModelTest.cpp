/*
 * Checks what a board model keeps in the settings store, which port it picks, and how it connects,
 * loses and regains its device. Values are read from the store when a model is created, so a
 * second model on the same store shows what was really saved. The connection tests use a
 * pseudo-terminal and manual time: opening is immediate, the follow-up step comes 2.5 s later, and
 * a periodic tick reopens a lost port. Whether the user asked for the disconnection decides if
 * that tick may act.
 */
#include "BoardFixture.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace zf;
using zf::test::BoardFixture;
using zf::test::Pty;
using zf::test::waitUntil;

namespace {

using BoardModelStore = BoardFixture;

TEST_F(BoardModelStore, NameIsStoredOnAssignmentAndReadAtCreation)
{
    EXPECT_EQ(board->displayName(), QStringLiteral("Helmet"));
    // The name given at construction is a default and is not written to the store by itself.
    EXPECT_FALSE(store.contains(QStringLiteral("name.cam1")));

    int changes = 0;
    QObject::connect(board.get(), &BoardModel::changed, [&] { ++changes; });
    board->setDisplayName(QStringLiteral("Chest mount"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store.value(QStringLiteral("name.cam1")).toString(), QStringLiteral("Chest mount"));

    // Built with the same default "Helmet" on the same store, so the stored name must take
    // precedence.
    auto again = makeBoard();
    EXPECT_EQ(again->displayName(), QStringLiteral("Chest mount"));
}

TEST_F(BoardModelStore, StoredSettingDictionariesOfTheWrongShapeAreIgnored)
{
    struct Case {
        const char* what;
        QVariant h3;
        QVariant num;
        QMap<QString, QString> settingValues;
        QMap<QString, qint64> numValues;
    };
    // A single value of the wrong type discards the whole map: FV given as a number also loses the
    // valid VV. An unknown id is treated more mildly, since just that entry goes. In the second
    // case 134, "02" and "-2" are dropped while 2 and 87 stay, so an id must also be in its plain
    // decimal spelling.
    const Case cases[] = {
        {"well formed",
         QVariantMap{{"VV", "0a"}, {"FV", "03"}},
         QVariantMap{{"2", 12}, {"121", 3}},
         {{"VV", "0a"}, {"FV", "03"}},
         {{"2", 12}, {"121", 3}}},
        {"ids no settings table knows",
         QVariant(),
         QVariantMap{{"2", 12}, {"134", 3}, {"02", 5}, {"-2", 1}, {"87", 1}},
         {},
         {{"2", 12}, {"87", 1}}},
        {"one value a number / a text",
         QVariantMap{{"VV", "0a"}, {"FV", 3}},
         QVariantMap{{"2", 12}, {"3", "x"}},
         {},
         {}},
        {"not dictionaries", QStringLiteral("VV=0a"), QVariantList{12}, {}, {}},
        {"fractional number", QVariant(), QVariantMap{{"2", 1.5}}, {}, {}},
        {"absent", QVariant(), QVariant(), {}, {}},
    };
    for (const Case& c : cases) {
        // The same two keys serve all cases, so an invalid QVariant has to remove its key;
        // otherwise the value of the case before would still be read.
        for (const auto& [key, value] : {std::pair{QStringLiteral("h3settings.cam1"), c.h3},
                                         std::pair{QStringLiteral("numsettings.cam1"), c.num}}) {
            if (value.isValid())
                store.setValue(key, value);
            else
                store.remove(key);
        }
        auto made = makeBoard();
        EXPECT_EQ(made->settingValues(), c.settingValues) << c.what;
        EXPECT_EQ(made->numValues(), c.numValues) << c.what;
        // Reading never writes back.
        EXPECT_EQ(store.value(QStringLiteral("h3settings.cam1")), c.h3) << c.what;
    }
}

TEST_F(BoardModelStore, AStoredMapOfEverNewIdsShrinksToTheKnownOnes)
{
    QVariantMap bloated{{"3", 8}, {"59", 2}};
    // Adds 20000 ids, from 1000 to 20999, to the two known ones.
    for (int id = 1000; id < 21000; ++id)
        bloated.insert(QString::number(id), id % 7);
    store.setValue(QStringLiteral("numsettings.cam1"), bloated);
    // The fixture's board read the store before the map was put there, so a new one is needed to
    // load it.
    board = makeBoard();
    const QMap<QString, qint64> known{{"3", 8}, {"59", 2}};
    EXPECT_EQ(board->numValues(), known);

    // The next accepted value stores what is kept, not the earlier bloat.
    board->setApi(GoProAPI::gpControl);
    connectBoard();
    // No numeric setting was sent beforehand; the board's OK is enough for the value to be kept.
    boardSays("R SET 2 9 OK");
    // Lets the scheduler run what is due before the store is read, so the test does not assume
    // that the reply writes to it at once.
    scheduler.runDue();
    EXPECT_EQ(store.value(QStringLiteral("numsettings.cam1")),
              QVariant(QVariantMap{{"2", 9}, {"3", 8}, {"59", 2}}));
}

TEST(BoardModelPorts, PickDefaultPort)
{
    struct Case {
        const char* what;
        QString selected;
        QStringList hints;
        QStringList ports;
        QSet<QString> taken;
        QString expected;
    };
    const QStringList macPorts{"/dev/cu.usbmodem1", "/dev/cu.usbserial-2", "/dev/cu.wchusbserial3"};
    const QStringList linuxPorts{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    // The order of the ports decides, not that of the hints: with wchusb listed first, usbserial-2
    // still wins because it comes earlier. Hints match anywhere in the path, so "usbserial" also
    // finds wchusbserial3. A selected port that is still listed is kept even when it is marked as
    // taken. On the ttyUSB names the hint wchusb passes over the free ttyACM0 and takes ttyUSB1,
    // so hints are not compared literally there.
    const Case cases[] = {
        {"first free hinted path",
         "",
         {"usbserial", "wchusb"},
         macPorts,
         {"/dev/cu.usbserial-2"},
         "/dev/cu.wchusbserial3"},
        {"hint order does not rank",
         "",
         {"wchusb", "usbserial"},
         macPorts,
         {},
         "/dev/cu.usbserial-2"},
        {"all taken",
         "",
         {"usbserial", "wchusb"},
         macPorts,
         QSet<QString>(macPorts.begin(), macPorts.end()),
         ""},
        {"no hint matches: first free", "", {"SLAB"}, macPorts, {}, "/dev/cu.usbmodem1"},
        {"no hints", "", {}, macPorts, {"/dev/cu.usbmodem1"}, "/dev/cu.usbserial-2"},
        {"hints are case-sensitive", "", {"USBSERIAL"}, macPorts, {}, "/dev/cu.usbmodem1"},
        {"current one still listed",
         "/dev/cu.usbmodem1",
         {"usbserial"},
         macPorts,
         {"/dev/cu.usbmodem1"},
         "/dev/cu.usbmodem1"},
        {"current one gone",
         "/dev/cu.usbserial-9",
         {"usbserial"},
         macPorts,
         {},
         "/dev/cu.usbserial-2"},
        {"local device names", "", {"usbmodem"}, linuxPorts, {}, "/dev/ttyACM0"},
        {"local device names, taken", "", {"wchusb"}, linuxPorts, {"/dev/ttyUSB0"}, "/dev/ttyUSB1"},
        {"no ports", "/dev/ttyUSB0", {"usbserial"}, {}, {}, ""},
    };
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("store.ini")));
    zf::test::ManualClock clock;
    zf::test::ManualScheduler scheduler(clock);
    for (const Case& c : cases) {
        // A new model for each case keeps an earlier selection from influencing the next pick.
        BoardModel board(QStringLiteral("b"), QStringLiteral("B"), c.hints, 115200, clock,
                         scheduler, store);
        board.setSelectedPort(c.selected);
        board.pickDefaultPort(c.ports, c.taken);
        EXPECT_EQ(board.selectedPort(), c.expected) << c.what;
    }
}

using BoardModelConnection = BoardFixture;

TEST_F(BoardModelConnection, TickNeverOpensABoardThatWasNotConnected)
{
    board->setSelectedPort(pty.path());
    scheduler.advance(3.0);
    EXPECT_FALSE(board->connected());
    // A new model counts as disconnected by the user, which is what holds the tick back although
    // the selected device exists.
    EXPECT_TRUE(board->userDisconnected());
    EXPECT_TRUE(logs.isEmpty());
}

TEST_F(BoardModelConnection, ConnectLogsThenAsksForStatusAfterTwoAndAHalfSeconds)
{
    board->setSelectedPort(pty.path());
    board->connect(false);
    ASSERT_TRUE(board->connected());
    EXPECT_FALSE(board->userDisconnected());
    EXPECT_EQ(logs, QStringList{QStringLiteral("Helmet: connected to ") + pty.path()});
    EXPECT_EQ(pty.speed(), baud);

    // Stops 0.1 s short of the follow-up step, to show that neither the lines nor the callbacks
    // come early.
    scheduler.advance(2.4);
    EXPECT_EQ(statusCalls, 0);
    EXPECT_EQ(connectedCalls, 0);
    // The marker is read back here, so the next line after it can be STATUS.
    expectNothingWritten();

    scheduler.advance(0.1);
    EXPECT_EQ(nextLine(), "STATUS");
    EXPECT_EQ(nextLine(), "SCREEN?");
    EXPECT_EQ(statusCalls, 1);
    EXPECT_EQ(connectedCalls, 1);
    EXPECT_EQ(logs.size(), 1);
}

TEST_F(BoardModelConnection, DisconnectByRequestWithinTheFollowUpStillTellsTheOwner)
{
    board->setSelectedPort(pty.path());
    board->connect(false);
    // Set before closing, because the close handler chooses its log text by this flag:
    // "disconnected" here, and "USB connection lost" when the user did not ask for it.
    board->setUserDisconnected(true);
    board->port().close();
    ASSERT_TRUE(waitUntil([&] { return !board->connected(); }));
    EXPECT_EQ(logs.last(), QStringLiteral("Helmet: disconnected"));
    EXPECT_EQ(statusCalls, 1);

    scheduler.advance(2.5);
    // One call came from the close and one from the follow-up step, which still runs on the closed
    // port. The owner is told, but no STATUS or SCREEN? is written.
    EXPECT_EQ(statusCalls, 2);
    EXPECT_EQ(connectedCalls, 1);
    EXPECT_TRUE(pty.readAvailable(100).isEmpty());

    // Closed by request: the tick leaves it closed although the device is there.
    scheduler.advance(5.0);
    EXPECT_FALSE(board->connected());
}

TEST_F(BoardModelConnection, ErrorsFollowTheLastAttemptThatWasNotQuiet)
{
    QTemporaryDir devices;
    const QString missing = devices.filePath(QStringLiteral("ttyUSB7"));

    board->setSelectedPort(missing);
    // A quiet attempt fails without leaving an error, so that automatic retries do not put a
    // message in front of the user.
    board->connect(true);
    EXPECT_FALSE(board->error().has_value());

    board->connect(false);
    EXPECT_EQ(board->error(), QStringLiteral("Can't open ") + missing +
                                  QStringLiteral(": No such file or directory"));
    EXPECT_FALSE(board->connected());

    board->setSelectedPort(QString());
    board->connect(false);
    // An empty selection takes the same path as a missing device, just with no name in the
    // message.
    EXPECT_EQ(board->error(), QStringLiteral("Can't open : No such file or directory"));

    board->setSelectedPort(pty.path());
    board->connect(false);
    EXPECT_TRUE(board->connected());
    // A successful connection clears the earlier error. The failed attempts left no log entry
    // either, as the next check shows.
    EXPECT_FALSE(board->error().has_value());
    EXPECT_EQ(logs, QStringList{QStringLiteral("Helmet: connected to ") + pty.path()});
}

TEST_F(BoardModelConnection, UnplugLogsOnceAndTheTickReconnectsWhenTheDeviceIsBack)
{
    QTemporaryDir devices;
    const QString link = devices.filePath(QStringLiteral("ttyUSB0"));
    // The model is given a symbolic link, so the device name can vanish and come back while the
    // terminal behind it changes. A pseudo-terminal's own path could not be chosen again.
    ASSERT_TRUE(QFile::link(pty.path(), link));
    board->setSelectedPort(link);
    board->connect(false);
    scheduler.advance(2.5);
    ASSERT_EQ(nextLine(), "STATUS");
    ASSERT_EQ(nextLine(), "SCREEN?");
    boardSays("S WIFI=1 CAM=1 REC=1 MODE=VIDEO LIVE=1");
    // Sent to the first terminal and left unanswered, so that it is still pending when the device
    // is lost.
    board->setCamera(QStringLiteral("VV"), QStringLiteral("03"));
    logs.clear();
    statusCalls = 0;

    pty.unplug();
    // The link has to go as well, otherwise the name would remain and the tick could try to open
    // it.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(waitUntil([&] { return !board->connected(); }));
    EXPECT_EQ(board->status(), CamStatus{});
    EXPECT_FALSE(board->userDisconnected());
    EXPECT_EQ(statusCalls, 1);
    EXPECT_EQ(logs, QStringList{QStringLiteral("Helmet: USB connection lost — reconnecting…")});
    // What the board reported and what is still waiting for it survive the loss.
    EXPECT_TRUE(board->pendingSettings().contains(QStringLiteral("VV")));

    // No device, no attempt; a path that can't be opened fails quietly.
    scheduler.advance(2.0);
    EXPECT_FALSE(board->connected());
    // The name now exists but leads to a directory, which cannot be opened as a port. The tick's
    // attempt has to fail without setting an error.
    ASSERT_TRUE(QFile::link(devices.path(), link));
    scheduler.advance(2.0);
    EXPECT_FALSE(board->connected());
    EXPECT_FALSE(board->error().has_value());
    ASSERT_TRUE(QFile::remove(link));

    Pty again;
    ASSERT_TRUE(again.isOpen());
    ASSERT_TRUE(QFile::link(again.path(), link));
    // One second is enough for a tick to find the name again and reopen the port.
    scheduler.advance(1.0);
    ASSERT_TRUE(board->connected());
    EXPECT_EQ(logs.last(), QStringLiteral("Helmet: connected to ") + link);
    // The failed attempts in between have not repeated the message.
    EXPECT_EQ(logs.count(QStringLiteral("Helmet: USB connection lost — reconnecting…")), 1);
    // The waiting setting goes out once it is more than 6 s old, before the follow-up step.
    scheduler.advance(2.5);
    // About 5 s of manual time passed between setting VV and the reconnection. It passes the 6 s
    // limit roughly a second later, while STATUS waits for the full 2.5 s, which fixes the order
    // of these three lines.
    EXPECT_EQ(again.readLine().value_or("<nothing>"), "CAM VV 03");
    EXPECT_EQ(again.readLine().value_or("<nothing>"), "STATUS");
    EXPECT_EQ(again.readLine().value_or("<nothing>"), "SCREEN?");
}

TEST_F(BoardModelConnection, ConnectPressedAgainWhileConnectedStaysConnected)
{
    connectBoard();
    board->connect(false);
    // The close notice of the reopening is queued ahead of this line.
    boardSays("LOG after");
    // The close notice belongs to the port that was replaced. Taking it for a loss of the new
    // connection would mark the board as disconnected and add a line to the log.
    EXPECT_TRUE(board->connected());
    EXPECT_EQ(logs, (QStringList{QStringLiteral("Helmet: connected to ") + pty.path(),
                                 QStringLiteral("Helmet: after")}));
}

TEST_F(BoardModelConnection, DamagedChunksAreTakenOnlyWhileConnected)
{
    connectBoard();
    // Each of the two lines holds a control character and adds one to the count of damaged chunks.
    boardSays(QList<QByteArray>{"bad\x1b line", "worse\x01"});
    board->setUserDisconnected(true);
    board->port().close();
    ASSERT_TRUE(waitUntil([&] { return !board->connected(); }));
    // Returns 0 while disconnected but does not reset the count, so the two are still there after
    // the reconnection. The call that returns them clears it, and the next one gives 0.
    EXPECT_EQ(board->takeBadChunks(), 0);
    board->connect(false);
    ASSERT_TRUE(board->connected());
    EXPECT_EQ(board->takeBadChunks(), 2);
    EXPECT_EQ(board->takeBadChunks(), 0);
}

} // namespace
