/*
 * Checks how settings and recording commands are delivered to a board that may refuse, stay
 * silent, restart or be disconnected. A test gives the model a command, reads the line it wrote to
 * the pseudo-terminal, answers as the board and moves manual time to trigger resends. Camera
 * settings go out part by part, with up to three tries, and the result text follows each step.
 * Lines written must be read in order, because expectNothingWritten sends a marker and expects it
 * to be the next line.
 */
#include "BoardFixture.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace zf;
using zf::test::BoardFixture;
using zf::test::waitUntil;

namespace {

// These are the exact texts lastSettingResult() returns, so a change of wording in the model has
// to be made here as well.
const QString sending = QStringLiteral("Sending…");
const QString accepted = QStringLiteral("Camera accepted it");
const QString nextPart = QStringLiteral("Accepted — sending the next part…");
const QString refused = QStringLiteral("Camera didn't take it — retrying…");
const QString givenUp =
    QStringLiteral("The camera didn't take it after 3 tries — is it connected?");

// Counts the send about to be judged, not the failures: the first resend is try 2.
QString tryingAgain(int n)
{
    return QStringLiteral("Trying again (%1 of 3)…").arg(n);
}

using BoardDelivery = BoardFixture;

TEST_F(BoardDelivery, SequenceIsSentPartByPartAsEachIsConfirmed)
{
    connectBoard();
    QStringList results;
    // The changed signal may come several times with the same result, so a text is recorded just
    // when it differs from the last one. That leaves the order of the transitions to compare.
    QObject::connect(board.get(), &BoardModel::changed, [&] {
        if (results.isEmpty() || results.last() != board->lastSettingResult())
            results.append(board->lastSettingResult());
    });
    board->setCameraSequence({{"VV", "03"}, {"FV", "0a"}, {"FS", "01"}});
    EXPECT_EQ(nextLine(), "CAM VV 03");
    boardSays("R CAM VV 03 OK");
    EXPECT_EQ(nextLine(), "CAM FV 0a");
    // The answer spells the value 0A while 0a was sent. It still confirms the part, so the hex
    // digits are matched without regard to case.
    boardSays("R CAM FV 0A OK");
    EXPECT_EQ(nextLine(), "CAM FS 01");
    boardSays("R CAM FS 01 OK");
    expectNothingWritten();

    EXPECT_EQ(results, (QStringList{sending, nextPart, accepted}));
    // The outgoing line is logged for the first part alone, whereas each confirmation is logged.
    EXPECT_EQ(logs, (QStringList{QStringLiteral("→ Helmet: CAM VV 03"),
                                 QStringLiteral("Helmet: setting VV=03 ok"),
                                 QStringLiteral("Helmet: setting FV=0a ok"),
                                 QStringLiteral("Helmet: setting FS=01 ok")}));
    EXPECT_TRUE(board->pendingSettings().isEmpty());
    EXPECT_EQ(board->settingValues(),
              (QMap<QString, QString>{{"VV", "03"}, {"FV", "0a"}, {"FS", "01"}}));
}

TEST_F(BoardDelivery, RefusedPartIsResentSoonerAndTheSequenceGoesOn)
{
    connectBoard();
    board->setCameraSequence({{"VV", "03"}, {"FV", "0a"}, {"FS", "01"}});
    EXPECT_EQ(nextLine(), "CAM VV 03");
    boardSays("R CAM VV 03 OK");
    EXPECT_EQ(nextLine(), "CAM FV 0a");

    boardSays("R CAM FV 0a ERR");
    EXPECT_EQ(board->lastSettingResult(), refused);
    // advanceUntil moves in steps of 0.25 s, so the measured wait may be up to one step too long,
    // which the bounds allow for. If the resend does not come within 10 s it returns -1, and the
    // lower bound fails.
    const double waited = advanceUntil(
        [&] { return board->pendingSettings().value(QStringLiteral("FV")).tries == 2; }, 10.0);
    EXPECT_GE(waited, 1.5);
    EXPECT_LE(waited, 2.5);
    EXPECT_EQ(board->lastSettingResult(), tryingAgain(2));
    EXPECT_EQ(nextLine(), "CAM FV 0a");

    boardSays("R CAM FV 0a OK");
    EXPECT_EQ(nextLine(), "CAM FS 01");
    EXPECT_EQ(board->lastSettingResult(), nextPart);
    // Resends and later parts are not logged.
    EXPECT_EQ(logs.count(QStringLiteral("→ Helmet: CAM FV 0a")), 0);
}

TEST_F(BoardDelivery, UnansweredSettingIsSentThreeTimesThenGivenUp)
{
    connectBoard();
    board->setCameraSequence({{"VV", "03"}, {"FV", "0a"}});
    EXPECT_EQ(nextLine(), "CAM VV 03");
    // Drops the log line of the first send, so that the failure is the one entry left to compare
    // at the end.
    logs.clear();

    // The tries value 0 marks the last step, at which the setting is given up and no further line
    // is written.
    const std::pair<QString, int> steps[] = {
        {tryingAgain(2), 2}, {tryingAgain(3), 3}, {givenUp, 0}};
    for (const auto& [text, tries] : steps) {
        SCOPED_TRACE(text.toStdString());
        const double waited =
            advanceUntil([&] { return board->lastSettingResult() == text; }, 10.0);
        // The wait is measured afresh for each step. Two resends and the giving up thus take
        // between 18 and 21 s after the first send.
        EXPECT_GE(waited, 6.0);
        EXPECT_LE(waited, 7.0);
        if (tries > 0) {
            EXPECT_EQ(board->pendingSettings().value(QStringLiteral("VV")).tries, tries);
            EXPECT_EQ(nextLine(), "CAM VV 03");
        }
    }
    expectNothingWritten();
    EXPECT_TRUE(board->pendingSettings().isEmpty());
    // Giving up VV also discards FV, which was still queued and has not been sent.
    EXPECT_TRUE(board->settingQueue().empty());
    EXPECT_EQ(logs, QStringList{QStringLiteral("Helmet: setting VV=03 failed after 3 tries")});
}

TEST_F(BoardDelivery, SingleSettingDropsTheRestOfASequence)
{
    connectBoard();
    board->setCameraSequence({{"VV", "03"}, {"FV", "0a"}, {"FS", "01"}});
    EXPECT_EQ(nextLine(), "CAM VV 03");
    boardSays("R CAM VV 03 OK");
    EXPECT_EQ(nextLine(), "CAM FV 0a");
    // At this point FV is sent but unconfirmed and FS is still queued. The single setting goes out
    // at once, without waiting for FV, and FS is dropped.
    board->setCamera(QStringLiteral("PT"), QStringLiteral("01"));
    EXPECT_EQ(nextLine(), "CAM PT 01");
    EXPECT_TRUE(board->settingQueue().empty());
    // The part already sent stays pending beside the new one.
    EXPECT_EQ(board->pendingSettings().keys(), (QList<QString>{"FV", "PT"}));
    // Both answers arrive in one write, and the result turns to accepted with nothing left to
    // send.
    boardSays(QList<QByteArray>{"R CAM FV 0a OK", "R CAM PT 01 OK"});
    expectNothingWritten();
    EXPECT_EQ(board->lastSettingResult(), accepted);
}

TEST_F(BoardDelivery, QueuedPartsHandedBackAreSentAsGiven)
{
    connectBoard();
    board->setCameraSequence({{"VV", "03"}, {"FV", "0a"}, {"FS", "01"}});
    EXPECT_EQ(nextLine(), "CAM VV 03");

    // The rest of a sequence given as a new sequence starts with its own first part.
    board->setCameraSequence(board->settingQueue());
    // The queue held FV and FS while VV was still unanswered. Handing it back sends FV at once and
    // leaves FS waiting; if the model emptied its queue before reading the argument, nothing would
    // be left to send.
    EXPECT_EQ(nextLine(), "CAM FV 0a");
    EXPECT_EQ(board->settingQueue(), (std::vector<BoardModel::SettingItem>{{"FS", "01"}}));

    // A queued part given as a single setting, though the single setting drops the queue.
    const BoardModel::SettingItem& queued = board->settingQueue().front();
    // The arguments refer to the queue's own element, so the model has to take their values before
    // it clears the queue. Otherwise the line read next could not be relied on to be CAM FS 01.
    board->setCamera(queued.first, queued.second);
    EXPECT_EQ(nextLine(), "CAM FS 01");
    EXPECT_TRUE(board->settingQueue().empty());
    // None of the three was answered, so all stay pending. QMap returns its keys sorted, hence not
    // in the order they were sent.
    EXPECT_EQ(board->pendingSettings().keys(), (QList<QString>{"FS", "FV", "VV"}));
    expectNothingWritten();
}

TEST_F(BoardDelivery, BootMakesEveryPendingSettingDueAtTheNextTick)
{
    connectBoard();
    board->setCamera(QStringLiteral("VV"), QStringLiteral("03"));
    EXPECT_EQ(nextLine(), "CAM VV 03");
    scheduler.advance(6.5); // VV resent once: tries 2
    EXPECT_EQ(nextLine(), "CAM VV 03");
    board->setCamera(QStringLiteral("FV"), QStringLiteral("0a"));
    EXPECT_EQ(nextLine(), "CAM FV 0a");
    scheduler.advance(0.2);
    boardSays("BOOT reason=POWERON");
    // VV was resent within the last 6.5 s and FV is about a second old, so neither would be due by
    // age. The restart alone makes both go out within this second.
    scheduler.advance(1.0);
    QList<QByteArray> resent{nextLine(), nextLine()};
    // Sorted because the test does not fix the order in which settings due at the same tick are
    // written.
    std::sort(resent.begin(), resent.end());
    EXPECT_EQ(resent, (QList<QByteArray>{"CAM FV 0a", "CAM VV 03"}));
    // VV was sent at first, again by age and again after the restart, which makes three. FV has
    // had its first send and the one after the restart.
    EXPECT_EQ(board->pendingSettings().value(QStringLiteral("VV")).tries, 3);
    EXPECT_EQ(board->pendingSettings().value(QStringLiteral("FV")).tries, 2);

    // At three tries a restart gives the setting up instead.
    boardSays("BOOT reason=BROWNOUT");
    scheduler.advance(1.0);
    // FV stood at two tries, so it may go out once more, while VV has used up its three and is
    // dropped without another line.
    EXPECT_EQ(nextLine(), "CAM FV 0a");
    EXPECT_FALSE(board->pendingSettings().contains(QStringLiteral("VV")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Helmet: setting VV=03 failed after 3 tries")));
}

TEST_F(BoardDelivery, SettingMadeWhileDisconnectedIsResentOnceConnectedAndOld)
{
    board->setCamera(QStringLiteral("VV"), QStringLiteral("03"));
    EXPECT_EQ(board->lastSettingResult(), sending);
    EXPECT_TRUE(logs.isEmpty());
    // Not connected: the tick waits.
    scheduler.advance(8.0);
    // Eight seconds would be enough for a resend on an open port. While disconnected no try is
    // used up, so the count stays at the first one.
    EXPECT_EQ(board->pendingSettings().value(QStringLiteral("VV")).tries, 1);

    board->setSelectedPort(pty.path());
    board->connect(false);
    scheduler.advance(1.0);
    // The setting is already older than the resend delay, so the first tick after connecting sends
    // it. It comes ahead of STATUS, which is not due until 2.5 s after the connection.
    EXPECT_EQ(nextLine(), "CAM VV 03");
    EXPECT_EQ(board->pendingSettings().value(QStringLiteral("VV")).tries, 2);
    EXPECT_EQ(board->lastSettingResult(), tryingAgain(2));
}

TEST_F(BoardDelivery, NumericSettingIsSentOnceAndAnsweredByItsReply)
{
    connectBoard();
    board->setNumeric(2, 12);
    EXPECT_EQ(board->lastSettingResult(), sending);
    EXPECT_EQ(nextLine(), "SET 2 12");
    EXPECT_EQ(logs, QStringList{QStringLiteral("→ Helmet: SET 2 12")});
    // Far longer than the 6 to 7 s after which a camera setting would be resent; a numeric one is
    // not repeated.
    scheduler.advance(20.0);
    expectNothingWritten();
    boardSays("R SET 2 12 OK");
    EXPECT_EQ(board->lastSettingResult(), accepted);
    EXPECT_EQ(logs.size(), 1);
}

// One direction of the recording switch: the command written, the status that fulfils it, the
// status that contradicts it and the log text once the tries are used up.
struct RecordingCase {
    bool on;
    const char* command;
    const char* reached;
    const char* missed;
    const char* failure;
};

class BoardRecording : public BoardFixture, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(BoardRecording, MatchingStatusEndsTheRetries)
{
    const RecordingCase& c = GetParam();
    connectBoard();
    board->setRecording(c.on);
    EXPECT_EQ(nextLine(), c.command);
    // Stays below the 4 s at which the first retry could come, so the status arrives while a
    // single command is out.
    scheduler.advance(3.0);
    boardSays(c.reached);
    EXPECT_FALSE(board->desiredRec().has_value());
    // Long enough for two more retries, had the matching status not cleared the wish.
    scheduler.advance(10.0);
    expectNothingWritten();
    EXPECT_EQ(logs, QStringList{QStringLiteral("→ Helmet: ") + QString::fromUtf8(c.command)});
}

TEST_P(BoardRecording, UnmetStatusIsRetriedThreeTimesInAllThenReported)
{
    const RecordingCase& c = GetParam();
    connectBoard();
    // The board reports the opposite state first, so the model knows that the wish is unmet.
    boardSays(c.missed);
    board->setRecording(c.on);
    EXPECT_EQ(nextLine(), c.command);
    // setRecording itself counts as try 1, so the loop waits for tries 2 and 3.
    for (int n = 2; n <= 3; ++n) {
        const double waited = advanceUntil([&] { return board->recTries() == n; }, 10.0);
        EXPECT_GE(waited, 4.0);
        EXPECT_LE(waited, 5.0);
        EXPECT_EQ(nextLine(), c.command);
    }
    const QString failure = QString::fromUtf8(c.failure);
    // The third command gets a full interval to take effect before the failure is logged, about 12
    // to 15 s after the first one.
    const double waited = advanceUntil([&] { return logs.contains(failure); }, 10.0);
    EXPECT_GE(waited, 4.0);
    EXPECT_LE(waited, 5.0);
    EXPECT_FALSE(board->desiredRec().has_value());
    expectNothingWritten();
    // Unlike a camera setting, a repeated recording command is logged each time it is written.
    EXPECT_EQ(logs.count(QStringLiteral("→ Helmet: ") + QString::fromUtf8(c.command)), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoardRecording,
    ::testing::Values(RecordingCase{true, "REC", "S WIFI=1 CAM=1 REC=1", "S WIFI=1 CAM=1 REC=0",
                                    "Helmet: camera didn't start recording after 3 tries"},
                      RecordingCase{false, "STOP", "S WIFI=1 CAM=1 REC=0", "S WIFI=1 CAM=1 REC=1",
                                    "Helmet: camera didn't stop recording after 3 tries"}),
    [](const auto& row) { return std::string(row.param.on ? "Start" : "Stop"); });

TEST_F(BoardDelivery, RecordingRetriesWaitWhileDisconnected)
{
    board->setRecording(true);
    EXPECT_TRUE(logs.isEmpty());
    scheduler.advance(20.0);
    // Twenty seconds would use up the three tries on an open port. The wish and its count stay as
    // they were until there is a connection.
    EXPECT_EQ(board->recTries(), 1);
    EXPECT_EQ(board->desiredRec(), true);

    board->setSelectedPort(pty.path());
    board->connect(false);
    scheduler.advance(1.0);
    EXPECT_EQ(nextLine(), "REC");
    EXPECT_EQ(board->recTries(), 2);
}

} // namespace
