/*
 * Plays the board's side of a serial line and checks what the controller does with the messages:
 * its model state, the log, the status callbacks, the stored settings and the bytes it writes
 * back. Lines that need no history sit in tables run by parameterized tests, while sequences,
 * timing and disconnects have tests of their own. The tests share the fixture's board, pty, store,
 * clock and scheduler. The camera family is set before connecting, and an expected line is read
 * before silence is checked.
 */
#include "BoardFixture.h"

#include <QVariantMap>

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <utility>

using namespace zf;
using zf::test::BoardFixture;
using zf::test::waitUntil;

namespace {

// One line from the board and everything it should change, log and write back. The board's
// camera is a legacy one; the controller starts from its creation values.
struct LineCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within the table.
    const char* name;
    QByteArray line;
    QStringList logs;
    QByteArray writtenBack; // empty: nothing
    int statusCalls = 0;
    std::function<void(const BoardModel&)> check;
};

const LineCase lineCases[] = {
    {"Status",
     "S WIFI=1 CAM=1 REC=0 MODE=VIDEO LIVE=1 GEN=GPCONTROL",
     {},
     {},
     1,
     [](const BoardModel& b) {
         // The values follow the order WIFI, CAM, REC, MODE, LIVE. The next row sends only an
         // unknown field and must end up with a default status.
         EXPECT_EQ(b.status(), (CamStatus{true, true, false, QStringLiteral("VIDEO"), true}));
         // The reported family differs from the legacy camera, yet nothing is written back: a
         // status line records GEN without answering it.
         EXPECT_EQ(b.boardGen(), QStringLiteral("GPCONTROL"));
     }},
    {"StatusWithoutFields",
     "S X=1",
     {},
     {},
     1,
     [](const BoardModel& b) { EXPECT_EQ(b.status(), CamStatus{}); }},
    {"AckImage",
     "ACK IMG",
     {},
     {},
     0,
     [](const BoardModel& b) { EXPECT_FALSE(b.frameInFlight()); }},
    {"ScreenPortrait",
     "SCREEN P",
     {"Helmet: screen is now portrait"},
     {},
     0,
     [](const BoardModel& b) { EXPECT_TRUE(b.screenPortrait()); }},
    {"ScreenUnchanged",
     "SCREEN L",
     {},
     {},
     0,
     [](const BoardModel& b) { EXPECT_FALSE(b.screenPortrait()); }},
    {"LayoutEcho", "LAYOUTEL 0 CAM 0 0 160 120", {}, {}, 0, nullptr},
    {"LayoutEchoSelf", "LAYOUTSELF 2", {}, {}, 0, nullptr},
    {"LayoutEchoName", "LAYOUTNAME 1 Helmet", {}, {}, 0, nullptr},
    {"LayoutEnd", "LAYOUTEND", {}, {}, 0, nullptr},
    {"Ssid",
     "CFG SSID=GP 24 x=1",
     {},
     {},
     0,
     [](const BoardModel& b) { EXPECT_EQ(b.boardSSID(), QStringLiteral("GP 24 x=1")); }},
    {"EmptySsid",
     "CFG SSID=",
     {},
     {},
     0,
     [](const BoardModel& b) { EXPECT_EQ(b.boardSSID(), QString()); }},
    {"ConfigFacts",
     "CFG CHIP=esp32s3 BLE=1 GEN=AUTO",
     {},
     {},
     0,
     [](const BoardModel& b) {
         EXPECT_EQ(b.chip(), QStringLiteral("esp32s3"));
         EXPECT_TRUE(b.boardHasBLE());
         EXPECT_EQ(b.boardGen(), QStringLiteral("AUTO"));
     }},
    {"ConfigOtherFamily",
     "CFG GEN=OPENGOPRO",
     {},
     "GEN LEGACY",
     0,
     [](const BoardModel& b) { EXPECT_EQ(b.boardGen(), QStringLiteral("OPENGOPRO")); }},
    {"CameraAccepted",
     "R CAM VV 0A OK",
     {"Helmet: setting VV=0a ok"},
     {},
     0,
     [](const BoardModel& b) {
         EXPECT_EQ(b.settingValues(),
                   (QMap<QString, QString>{{QStringLiteral("VV"), QStringLiteral("0a")}}));
         EXPECT_EQ(b.lastSettingResult(), QStringLiteral("Camera accepted it"));
     }},
    {"CameraRefusedNotPending",
     "R CAM VV 0a NO",
     {},
     {},
     0,
     [](const BoardModel& b) { EXPECT_EQ(b.lastSettingResult(), QString()); }},
    {"CameraMalformed",
     "R CAM VV",
     {},
     {},
     0,
     [](const BoardModel& b) { EXPECT_TRUE(b.settingValues().isEmpty()); }},
    {"BootCrash",
     "BOOT reason=WDT_TASK",
     {"Helmet: board restarted — it crashed (WDT_TASK)."},
     {},
     0,
     nullptr},
    {"BootOther", "BOOT reason=SW_RESET", {"Helmet: board started (SW_RESET)"}, {}, 0, nullptr},
    {"Log", "LOG joined GP24 at -61 dBm", {"Helmet: joined GP24 at -61 dBm"}, {}, 0, nullptr},
    {"Other", "whatever the board says", {"Helmet: whatever the board says"}, {}, 0, nullptr},
    {"LowerCaseStatus",
     "s WIFI=1",
     {"Helmet: s WIFI=1"},
     {},
     0,
     [](const BoardModel& b) { EXPECT_EQ(b.status(), CamStatus{}); }},
};

class BoardLines : public BoardFixture, public ::testing::WithParamInterface<LineCase> {};

// Runs one row on a fresh connection. The order of the checks matters: nextLine takes the expected
// reply off the line, so expectNothingWritten then catches a second reply as well as an unwanted
// one.
TEST_P(BoardLines, EachLineHasItsEffect)
{
    const LineCase& c = GetParam();
    connectBoard();
    boardSays(c.line);
    EXPECT_EQ(logs, c.logs);
    EXPECT_EQ(statusCalls, c.statusCalls);
    if (!c.writtenBack.isEmpty()) {
        EXPECT_EQ(nextLine(), c.writtenBack);
    }
    expectNothingWritten();
    if (c.check)
        c.check(*board);
}

INSTANTIATE_TEST_SUITE_P(Table, BoardLines, ::testing::ValuesIn(lineCases),
                         [](const auto& row) { return std::string(row.param.name); });

using BoardProtocol = BoardFixture;

// A wanted recording outlives a status that contradicts it and is dropped once the board reports
// it met: still wanted after REC=0, cleared by REC=1.
TEST_F(BoardProtocol, StatusLinesReplaceTheWholeStatusAndMeetTheWantedRecording)
{
    connectBoard();
    board->setRecording(true);
    ASSERT_EQ(nextLine(), "REC");
    boardSays("S WIFI=1 CAM=1 REC=0 MODE=PHOTO");
    EXPECT_EQ(board->desiredRec(), true);
    // Runs of spaces separate fields like one space, an empty MODE reads as ? and the unknown X is
    // ignored. CAM was 1 in the line before but is missing here, so it must fall back to false
    // instead of keeping its old value.
    boardSays("S  WIFI=1   REC=1 MODE= X=a=b");
    EXPECT_EQ(board->status(), (CamStatus{true, false, true, QStringLiteral("?"), false}));
    EXPECT_FALSE(board->desiredRec().has_value());
    EXPECT_EQ(statusCalls, 2);
}

TEST_F(BoardProtocol, GenIsSentBackOnlyForConfigLinesNamingAnotherFamily)
{
    struct Case {
        const char* what;
        GoProAPI api;
        QList<QByteArray> lines;
        QList<QByteArray> written;
    };
    // The first row shows that the family is remembered between lines: GEN arrives with the
    // status, and the later CFG line triggers GEN LEGACY although it has no GEN field itself. In
    // the last row the reply goes out twice, because answering does not change what the board has
    // reported.
    const Case cases[] = {
        {"status GEN never answers, a later CFG does",
         GoProAPI::legacy,
         {"S WIFI=1 GEN=GPCONTROL", "CFG CHIP=esp32 BLE=0"},
         {"GEN LEGACY"}},
        {"AUTO", GoProAPI::gpControl, {"CFG GEN=AUTO", "CFG CHIP=esp32"}, {}},
        {"same family", GoProAPI::openGoPro, {"CFG GEN=OPENGOPRO BLE=1"}, {}},
        {"nothing reported yet", GoProAPI::legacy, {"CFG CHIP=esp32c3"}, {}},
        {"each CFG line",
         GoProAPI::openGoPro,
         {"CFG GEN=LEGACY", "CFG BLE=1"},
         {"GEN OPENGOPRO", "GEN OPENGOPRO"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new controller per row, so that a family reported in one row cannot cause a reply in
        // the next.
        board = makeBoard();
        board->setApi(c.api);
        connectBoard();
        boardSays(c.lines);
        for (const QByteArray& line : c.written)
            EXPECT_EQ(nextLine(), line);
        expectNothingWritten();
        board->setUserDisconnected(true);
        board->port().close();
        ASSERT_TRUE(waitUntil([&] { return !board->connected(); }));
    }
}

TEST_F(BoardProtocol, ScreenOrientationLogsOnlyChanges)
{
    connectBoard();
    boardSays(QList<QByteArray>{"SCREEN P", "SCREEN P", "SCREEN L", "SCREEN L"});
    EXPECT_EQ(logs, (QStringList{QStringLiteral("Helmet: screen is now portrait"),
                                 QStringLiteral("Helmet: screen is now landscape")}));
    EXPECT_FALSE(board->screenPortrait());
}

TEST_F(BoardProtocol, AcceptedValuesAreStoredForTheNextStart)
{
    board->setApi(GoProAPI::gpControl);
    connectBoard();
    boardSays(QList<QByteArray>{"R SET 2 12 OK", "R SET 3 3 OK", "R SET 2 9 OK", "R CAM VV 0A OK",
                                "R CAM FV 03 OK", "R SET 59 5000000000 OK", "R CAM V9 01 OK"});
    // Stored at the latest when the controller goes.
    board.reset();
    auto next = makeBoard();
    // Read by a second controller on the same store. Setting 2 was accepted with 12 and later with
    // 9, and the last one wins. 5000000000 does not fit in 32 bits, so the value has to stay
    // 64-bit through reply, store and reload.
    EXPECT_EQ(next->numValues(), (QMap<QString, qint64>{{QStringLiteral("2"), 9},
                                                        {QStringLiteral("3"), 3},
                                                        {QStringLiteral("59"), 5000000000}}));
    // An OK alone does not get a value kept: V9 was accepted too, yet it is absent here.
    EXPECT_EQ(next->settingValues(),
              (QMap<QString, QString>{{QStringLiteral("VV"), QStringLiteral("0a")},
                                      {QStringLiteral("FV"), QStringLiteral("03")}}));
}

// A numeric reply on a board whose camera is of `api`, after the application sent `asked` (when
// given): what is kept, in the controller and in the stored entry, and the result text.
struct NumericReplyCase {
    const char* name;
    GoProAPI api;
    std::optional<std::pair<qint64, qint64>> asked;
    QList<QByteArray> replies;
    QMap<QString, qint64> kept;
    QString result;
};

// Both texts must stay above numericReplyCases, which copies them: objects in one source file are
// initialised in the order of their definition.
const QString accepted = QStringLiteral("Camera accepted it");
const QString refused = QStringLiteral(
    "The camera refused that value (this model may not have it, or not with the other settings)");

// For an openGoPro camera, id 87 is kept only if the application asked for it, whereas 121 is kept
// unasked. One request covers one reply: in AskedIdAnsweredOnlyOnce the ERR uses it up, so the
// later OK still sets the result text but its value 3 is dropped. The legacy camera does not even
// keep id 2, which gpControl keeps.
const NumericReplyCase numericReplyCases[] = {
    {"KnownId", GoProAPI::gpControl, {}, {"R SET 2 12 OK"}, {{"2", 12}}, accepted},
    {"KnownIdOfTheOtherFamily",
     GoProAPI::openGoPro,
     {},
     {"R SET 121 4 OK"},
     {{"121", 4}},
     accepted},
    {"AskedId", GoProAPI::openGoPro, std::pair{87, 3}, {"R SET 87 3 OK"}, {{"87", 3}}, accepted},
    {"AskedIdAnsweredOnlyOnce",
     GoProAPI::openGoPro,
     std::pair{87, 3},
     {"R SET 87 3 ERR", "R SET 87 3 OK"},
     {},
     accepted},
    {"IdOfAnotherModel", GoProAPI::openGoPro, {}, {"R SET 87 3 OK"}, {}, accepted},
    {"UnknownId", GoProAPI::gpControl, {}, {"R SET 5000 1 OK"}, {}, accepted},
    {"LegacyCamera", GoProAPI::legacy, {}, {"R SET 2 12 OK"}, {}, accepted},
    {"Refused", GoProAPI::gpControl, std::pair{2, 12}, {"R SET 2 12 ERR"}, {}, refused},
    {"ValueNotANumber", GoProAPI::gpControl, {}, {"R SET 2 twelve OK"}, {}, QString()},
    {"IdNotANumber", GoProAPI::gpControl, {}, {"R SET two 12 OK"}, {}, QString()},
    {"Short", GoProAPI::gpControl, {}, {"R SET 2 12"}, {}, QString()},
};

// Found by gtest through the argument's namespace, so it has to stay in the same one as the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const NumericReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class NumericReplies : public BoardFixture,
                       public ::testing::WithParamInterface<NumericReplyCase> {};

TEST_P(NumericReplies, OnlyOfferedOrAskedIdsAreKept)
{
    const NumericReplyCase& c = GetParam();
    board->setApi(c.api);
    connectBoard();
    if (c.asked) {
        board->setNumeric(c.asked->first, c.asked->second);
        EXPECT_EQ(nextLine(), QStringLiteral("SET %1 %2").arg(c.asked->first).arg(c.asked->second));
    }
    boardSays(c.replies);
    EXPECT_EQ(board->numValues(), c.kept);
    EXPECT_EQ(board->lastSettingResult(), c.result);
    // Saving may wait in the scheduler, so the store is looked at only after the due jobs have
    // run.
    scheduler.runDue();
    QVariantMap stored;
    for (auto it = c.kept.cbegin(); it != c.kept.cend(); ++it)
        stored.insert(it.key(), it.value());
    // With nothing kept there must be no entry at all, not an empty map.
    EXPECT_EQ(store.value(QStringLiteral("numsettings.cam1")),
              c.kept.isEmpty() ? QVariant() : QVariant(stored));
}

INSTANTIATE_TEST_SUITE_P(Table, NumericReplies, ::testing::ValuesIn(numericReplyCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(BoardProtocol, NumericRepliesForEverNewIdsDoNotGrowTheStoredMap)
{
    board->setApi(GoProAPI::gpControl);
    connectBoard();
    boardSays("R SET 2 9 OK");
    // In batches the serial port hands over without holding back its reader.
    for (int batch = 0; batch < 10; ++batch) {
        // Each reply carries an id not used before: batch 0 covers 1000 to 1399 and batch 9 ends
        // at 4999, 4000 ids in all. Kept unfiltered, each would add an entry to the map and to its
        // stored copy.
        QList<QByteArray> flood;
        for (int i = 0; i < 400; ++i)
            flood.append("R SET " + QByteArray::number(1000 + batch * 400 + i) + " 1 OK");
        boardSays(flood);
    }
    const QMap<QString, qint64> kept{{QStringLiteral("2"), 9}};
    EXPECT_EQ(board->numValues(), kept);
    scheduler.runDue();
    EXPECT_EQ(store.value(QStringLiteral("numsettings.cam1")), QVariant(QVariantMap{{"2", 9}}));

    boardSays("R SET 3 8 OK");
    EXPECT_EQ(board->numValues(),
              (QMap<QString, qint64>{{QStringLiteral("2"), 9}, {QStringLiteral("3"), 8}}));
}

TEST_F(BoardProtocol, WritesNeedAConnectionAndLogAsAsked)
{
    struct Case {
        const char* what;
        std::function<void(BoardModel&)> act;
        QByteArray written; // empty: nothing
        QStringList logs;
    };
    // The Wi-Fi command separates its parts with tabs, so the space in GP 24 passes unchanged. A
    // tab inside a part would shift the fields, and a line feed would end the command early and
    // make STOP a line of its own; setWifi drops such input without writing or logging. The log
    // entry names the network but leaves out the password.
    const Case cases[] = {
        {"send",
         [](BoardModel& b) { b.send(QStringLiteral("MODE PHOTO")); },
         "MODE PHOTO",
         {"→ Helmet: MODE PHOTO"}},
        {"quiet send",
         [](BoardModel& b) { b.send(QStringLiteral("LIVE ON"), true); },
         "LIVE ON",
         {}},
        {"gen", [](BoardModel& b) { b.sendGen(); }, "GEN LEGACY", {}},
        {"wifi",
         [](BoardModel& b) { b.setWifi(QStringLiteral("GP 24"), QStringLiteral("s3cr=t")); },
         "WIFI\tGP 24\ts3cr=t",
         {"→ Helmet: new Wi-Fi GP 24"}},
        {"wifi ssid with a line feed",
         [](BoardModel& b) { b.setWifi(QStringLiteral("GP\nSTOP"), QStringLiteral("pw")); },
         {},
         {}},
        {"wifi password with a tab",
         [](BoardModel& b) { b.setWifi(QStringLiteral("GP"), QStringLiteral("a\tb")); },
         {},
         {}},
        {"wifi password with a carriage return",
         [](BoardModel& b) { b.setWifi(QStringLiteral("GP"), QStringLiteral("a\rb")); },
         {},
         {}},
    };
    connectBoard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logs.clear();
        c.act(*board);
        if (!c.written.isEmpty()) {
            EXPECT_EQ(nextLine(), c.written);
        }
        expectNothingWritten();
        EXPECT_EQ(logs, c.logs);
    }

    board->setUserDisconnected(true);
    board->port().close();
    ASSERT_TRUE(waitUntil([&] { return !board->connected(); }));
    logs.clear();
    for (const Case& c : cases)
        c.act(*board);
    board->sendFrame(0, QByteArrayLiteral("\xff\xd8\xff\xd9"));
    EXPECT_TRUE(logs.isEmpty());
    // A picture that could not be sent must not count as in flight, or the gate would hold back
    // later ones for no reason.
    EXPECT_FALSE(board->frameInFlight());
    board->connect(false);
    expectNothingWritten();
}

TEST_F(BoardProtocol, PictureGateLetsOnePictureOutUntilAcknowledgedOrOneAndAHalfSeconds)
{
    connectBoard();
    // The line feed inside the data is deliberate: the receiver has to go by the announced length,
    // not by line ends.
    const QByteArray jpeg = QByteArrayLiteral("\xff\xd8 picture \n bytes \xff\xd9");
    auto expectPicture = [&](int slot) {
        EXPECT_EQ(nextLine(), QByteArray("IMG ") + QByteArray::number(slot) + ' ' +
                                  QByteArray::number(jpeg.size()));
        EXPECT_EQ(pty.readExactly(jpeg.size()).value_or("<nothing>"), jpeg);
    };

    board->sendFrame(3, jpeg);
    expectPicture(3);
    EXPECT_TRUE(board->frameInFlight());
    clock.advance(0.2);
    board->sendFrame(3, jpeg);
    clock.advance(1.2);
    board->sendFrame(4, jpeg);
    expectNothingWritten();
    clock.advance(0.2); // 1.6 s after the first
    // Slot 5 comes out next, which shows two things: the pictures offered at 0.2 s and 1.4 s were
    // discarded rather than queued, and those attempts did not restart the wait, which counts from
    // the last picture sent.
    board->sendFrame(5, jpeg);
    expectPicture(5);

    boardSays("ACK IMG");
    EXPECT_FALSE(board->frameInFlight());
    // The clock has not moved since slot 5 went out; the acknowledgement alone opens the gate.
    board->sendFrame(6, jpeg);
    expectPicture(6);
    EXPECT_TRUE(logs.isEmpty());
}

} // namespace
