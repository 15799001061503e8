/*
 * Clicks the card of a board camera and checks both ends of the serial link: what the widgets
 * show, and which lines come out of a pseudo-terminal registered as the camera's port. The device
 * entry is made first, then camera "A" is stored, the window opened and the Connect button
 * clicked; later steps rely on that order. From there a test either clicks and reads the lines
 * sent, or feeds report lines with boardSays() and looks at the card. Most controls are expected
 * to change on the board's report and not on the click, so many tests check the card before and
 * after the report.
 */
#include "PickerHands.h"
#include "UiFixture.h"
#include "ui/ElidedLabel.h"
#include "ui/StatusRow.h"
#include "ui/WrapLabel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QToolButton>

using namespace zf;
using namespace zf::test;

namespace {

class BoardCardTest : public UiFixture {
protected:
    BoardCardTest() : UiFixture(18620) {}

    void SetUp() override
    {
        UiFixture::SetUp();
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs on a
        // terminal that did not open.
        ASSERT_TRUE(pty.isOpen()) << pty.error().toStdString();
        addDevice("ttyUSB0", pty.path());
    }

    // One board camera of `model` on the pty.
    BoardCard& openBoard(const QString& model = "hero3plus-black")
    {
        // The camera is stored before the window opens, and the card is looked up only after that,
        // when it can exist.
        storeCameras({camera("A", CameraKind::board, model)});
        open();
        return *boardCard("A");
    }

    // Connects by a click and leaves the line drained. Without the drain, the lines that
    // connecting causes would turn up in the first exact comparison of the calling test.
    void connectByCard()
    {
        click(button("connect"));
        ASSERT_TRUE(board().connected()) << board().error().value_or(QString()).toStdString();
        // Moves the test clock by the follow-up delay, so that lines due after connecting go out
        // now and are drained too.
        scheduler.advance(BoardModel::connectFollowUpSeconds);
        linesUntilMark(board(), pty);
    }

    // Looks the model up on each call and dereferences the result, so it may be used only while
    // the rig has a board for "A".
    BoardModel& board() const { return *rig().board("A"); }
    QPushButton* button(const QString& name) const
    {
        return child<QPushButton>(boardCard("A"), name);
    }
    StatusRow* row(const QString& name) const { return child<StatusRow>(boardCard("A"), name); }

    Pty pty;
};

} // namespace

TEST_F(BoardCardTest, PickerListsThePortsAndWritesTheSelection)
{
    // The second terminal is registered before the window opens, so the picker is expected to hold
    // two rows from the start.
    Pty second;
    ASSERT_TRUE(second.isOpen());
    addDevice("ttyUSB1", second.path());
    openBoard();
    auto* picker = child<QComboBox>(boardCard("A"), "port");
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), deviceDir() + "/ttyUSB0");
    EXPECT_EQ(picker->currentIndex(), 0);
    // Neither the wheel nor a key turns it; a row taken from its list does.
    pokeWithoutChoosing(picker);
    EXPECT_EQ(board().selectedPort(), deviceDir() + "/ttyUSB0");
    chooseByKeys(picker, picker->itemText(1));
    EXPECT_EQ(board().selectedPort(), deviceDir() + "/ttyUSB1");
    // The label drops the directory, and the "cu." prefix as well: /dev/cu.usbmodem1101 gives
    // usbmodem1101, while ttyACM0 stays whole.
    EXPECT_EQ(BoardCard::portLabel("/dev/cu.usbmodem1101"), "usbmodem1101");
    EXPECT_EQ(BoardCard::portLabel("/dev/ttyACM0"), "ttyACM0");
}

TEST_F(BoardCardTest, ConnectAndDisconnectFollowTheBoard)
{
    openBoard();
    auto* picker = child<QComboBox>(boardCard("A"), "port");
    auto* refresh = child<QToolButton>(boardCard("A"), "refreshPorts");
    EXPECT_EQ(button("connect")->text(), "Connect");
    EXPECT_TRUE(button("connect")->isEnabled());
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_FALSE(child<QWidget>(boardCard("A"), "controls")->isEnabled());
    EXPECT_EQ(row("usb")->valueText(), "\u2014");

    connectByCard();
    EXPECT_EQ(button("connect")->text(), "Disconnect");
    // The port can't be changed or the list refreshed while the link is open; both must wait for
    // Disconnect.
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_TRUE(child<QWidget>(boardCard("A"), "controls")->isEnabled());
    EXPECT_EQ(row("usb")->valueText(), "OK");

    click(button("connect"));
    EXPECT_FALSE(board().connected());
    // connected() alone doesn't tell a port the user closed from one that was lost. This flag
    // keeps the difference, and the wait below checks that the port stays closed.
    EXPECT_TRUE(board().userDisconnected());
    EXPECT_EQ(button("connect")->text(), "Connect");
    // The board's tick leaves a port closed by the user closed.
    scheduler.advance(3.0);
    pump();
    EXPECT_FALSE(board().connected());
    EXPECT_TRUE(picker->isEnabled());
}

TEST_F(BoardCardTest, ConnectIsDisabledWithoutAPortAndAFailureShowsInRed)
{
    openBoard();
    // The change is made on the model and not in the picker, so this also checks that the card
    // redraws for a change it did not start.
    board().setSelectedPort(QString());
    EXPECT_FALSE(button("connect")->isEnabled());
    EXPECT_EQ(child<QComboBox>(boardCard("A"), "port")->currentIndex(), -1);

    // A selection outside the list shows nothing selected but still connects to that path.
    board().setSelectedPort(dir.filePath("missing"));
    EXPECT_EQ(child<QComboBox>(boardCard("A"), "port")->currentIndex(), -1);
    EXPECT_TRUE(button("connect")->isEnabled());
    auto* error = child<WrapLabel>(boardCard("A"), "error");
    EXPECT_FALSE(error->isVisible());
    click(button("connect"));
    EXPECT_FALSE(board().connected());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), board().error().value_or("<none>"));
}

TEST_F(BoardCardTest, StatusRowsModeAndNetworkFollowTheStatusLine)
{
    openBoard();
    connectByCard();
    EXPECT_FALSE(child<QWidget>(boardCard("A"), "network")->isVisible());
    // The network name contains a space: the value after SSID= has to be taken whole, not cut at
    // the first blank.
    boardSays(pty, {"S WIFI=1 CAM=0 REC=0 MODE=MULTI", "CFG SSID=Helmet cam"});
    EXPECT_EQ(row("wifi")->valueText(), "OK");
    EXPECT_EQ(row("camera")->valueText(), "\u2014");
    EXPECT_EQ(child<ElidedLabel>(boardCard("A"), "mode")->text(), "MULTI");
    // MULTI has no segment of its own name; it lights the third one, whose object name stays
    // modeTIMELAPSE.
    EXPECT_TRUE(button("modeTIMELAPSE")->isChecked());
    EXPECT_FALSE(button("modeVIDEO")->isChecked());
    EXPECT_TRUE(child<QWidget>(boardCard("A"), "network")->isVisible());
    EXPECT_EQ(child<ElidedLabel>(boardCard("A"), "network")->text(), "Helmet cam");

    boardSays(pty, {"S WIFI=1 CAM=1 REC=0 MODE=SOMETHING"});
    EXPECT_EQ(child<ElidedLabel>(boardCard("A"), "mode")->text(), "SOMETHING");
    // An unknown mode word is shown as it came, while the segments fall back to VIDEO.
    EXPECT_TRUE(button("modeVIDEO")->isChecked());
}

TEST_F(BoardCardTest, ModeSegmentSendsAndWaitsForTheBoard)
{
    openBoard();
    connectByCard();
    click(button("modePHOTO"));
    // The whole list is compared, so an extra line fails the test just as an absent one does.
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"MODE PHOTO"}));
    // Nothing changes until the board reports the new mode.
    EXPECT_TRUE(button("modeVIDEO")->isChecked());
    EXPECT_FALSE(button("modePHOTO")->isChecked());
    EXPECT_TRUE(logTexts().contains("\u2192 " + board().displayName() + ": MODE PHOTO"));
    boardSays(pty, {"S WIFI=1 CAM=1 REC=0 MODE=PHOTO"});
    EXPECT_TRUE(button("modePHOTO")->isChecked());

    click(button("modeTIMELAPSE"));
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"MODE TIMELAPSE"}));
}

// Expected card for one camera model. powerOff and offLine are read only when powerRow is true,
// which is why the hero11-black row leaves them empty.
struct FamilyCase {
    const char* model;
    const char* third;
    bool powerRow;
    bool powerOn;
    const char* powerOff;
    QList<QByteArray> offLine;
};

class BoardCardFamily : public BoardCardTest, public testing::WithParamInterface<FamilyCase> {};

TEST_P(BoardCardFamily, ThirdSegmentAndPowerRowFollowTheFamily)
{
    const FamilyCase c = GetParam();
    openBoard(c.model);
    connectByCard();
    EXPECT_EQ(button("modeTIMELAPSE")->text(), c.third);
    // The On button can be hidden alone, as for hero7-black, so the row is judged by the widget
    // that holds the button.
    EXPECT_EQ(child<QWidget>(boardCard("A"), "powerOn")->parentWidget()->isVisible(), c.powerRow);
    EXPECT_EQ(button("powerOn")->isVisible(), c.powerOn);
    if (c.powerRow) {
        EXPECT_EQ(button("powerOff")->text(), c.powerOff);
        click(button("powerOff"));
        EXPECT_EQ(linesUntilMark(board(), pty), c.offLine);
    }
    if (c.powerOn) {
        click(button("powerOn"));
        EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"POWER ON"}));
    }
}

// For hero7-black only the caption differs: "Sleep" sends the same POWER OFF line as "Power off".
INSTANTIATE_TEST_SUITE_P(
    Families, BoardCardFamily,
    testing::Values(FamilyCase{"hero3plus-black", "Lapse", true, true, "Power off", {"POWER OFF"}},
                    FamilyCase{"hero7-black", "Multi", true, false, "Sleep", {"POWER OFF"}},
                    FamilyCase{"hero11-black", "Lapse", false, false, "", {}}));

TEST_F(BoardCardTest, RecordButtonFollowsTheReportedState)
{
    openBoard();
    connectByCard();
    QPushButton* record = button("record");
    EXPECT_EQ(record->text(), "Record");
    click(record);
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"REC"}));
    // Still "Record" until a status line reports recording.
    EXPECT_EQ(record->text(), "Record");
    boardSays(pty, {"S WIFI=1 CAM=1 REC=1 MODE=VIDEO"});
    EXPECT_EQ(record->text(), "Stop");
    // The same button now sends STOP, because its action follows the last reported REC value and
    // not the number of clicks.
    click(record);
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"STOP"}));
}

TEST_F(BoardCardTest, DisconnectedBoardKeepsPortRowAndLiveViewUsable)
{
    openBoard();
    EXPECT_FALSE(button("modeVIDEO")->isEnabled());
    EXPECT_FALSE(button("record")->isEnabled());
    EXPECT_FALSE(button("powerOn")->isEnabled());
    EXPECT_TRUE(child<QComboBox>(boardCard("A"), "port")->isEnabled());
    EXPECT_TRUE(button("connect")->isEnabled());
    EXPECT_TRUE(button("watchLive")->isEnabled());
}

TEST_F(BoardCardTest, SerialDeviceDisappearingWhileShown)
{
    openBoard();
    connectByCard();
    // The entry goes first: the freed pty number may be another test program's next terminal.
    QFile::remove(deviceDir() + "/ttyUSB0");
    pty.unplug();
    // The loss of the terminal reaches the model through the event loop, so the test waits for it
    // before looking at the card.
    ASSERT_TRUE(waitUntil([&] { return !board().connected(); }, 10000));
    pump();
    EXPECT_EQ(button("connect")->text(), "Connect");
    EXPECT_EQ(row("usb")->valueText(), "\u2014");
    click(child<QToolButton>(boardCard("A"), "refreshPorts"));
    EXPECT_EQ(child<QComboBox>(boardCard("A"), "port")->count(), 0);
    EXPECT_FALSE(button("connect")->isEnabled());
}

TEST_F(BoardCardTest, AnOpenErrorGoesWhenThePortListOrTheSelectionChanges)
{
    // A device entry that is no serial port: opening it fails with a message.
    QFile plain(dir.filePath("plain"));
    // Opened and closed only to create an empty file for the device entry to lead to.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    addDevice("ttyUSB1", plain.fileName());
    Pty third;
    ASSERT_TRUE(third.isOpen());
    openBoard();
    auto* picker = child<QComboBox>(boardCard("A"), "port");
    auto* error = child<WrapLabel>(boardCard("A"), "error");
    const QString bad = deviceDir() + "/ttyUSB1";

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // The cases share one card and run in this order. The last one deletes the device entries, the
    // bad one included, so no other case could follow it.
    const std::vector<Case> cases{
        {"another port chosen", [&] { chooseByKeys(picker, deviceDir() + "/ttyUSB0"); }},
        {"a port appears",
         [&] {
             addDevice("ttyUSB2", third.path());
             click(child<QToolButton>(boardCard("A"), "refreshPorts"));
         }},
        {"the list empties",
         [&] {
             // QDir::Files alone would pass over entries that lead to terminals, since Qt lists
             // device files only with QDir::System. The name list is complete before the loop
             // starts, so deleting entries doesn't disturb it.
             for (const QString& name : QDir(deviceDir()).entryList(QDir::System | QDir::Files))
                 QFile::remove(deviceDir() + '/' + name);
             click(child<QToolButton>(boardCard("A"), "refreshPorts"));
             EXPECT_EQ(picker->count(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round has to bring the error back first; the first case, for one, leaves ttyUSB0
        // selected.
        chooseByKeys(picker, bad);
        ASSERT_EQ(board().selectedPort(), bad);
        click(button("connect"));
        ASSERT_FALSE(board().connected());
        ASSERT_TRUE(error->isVisible());
        c.change();
        EXPECT_FALSE(error->isVisible());
        EXPECT_EQ(board().error(), std::nullopt);
    }
}

TEST_F(BoardCardTest, DoubleClicksOnConnectLeaveAConsistentCard)
{
    openBoard();
    // Compares the card with the model instead of a fixed state: whether a double click ends
    // connected or not is left open, but caption, USB row and port must agree.
    const auto consistent = [&] {
        EXPECT_EQ(button("connect")->text(), board().connected() ? "Disconnect" : "Connect");
        EXPECT_EQ(row("usb")->valueText(), board().connected() ? "OK" : "\u2014");
        EXPECT_EQ(board().connected(), board().port().isOpen());
    };
    for (int round = 0; round < 4; ++round) {
        doubleClick(button("connect"));
        consistent();
    }
    click(button("connect"));
    consistent();
}
