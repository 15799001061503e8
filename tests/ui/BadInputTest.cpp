/*
 * Drives the camera window with awkward but possible input: huge, multi-line and right-to-left
 * names, fifty cameras, double clicks, and names that look like QString::arg() markers. Each test
 * fills the store before open(), then works the widgets and compares what the cards, the manager's
 * list and the rig hold. The marker test also plays two boards over pseudo-terminals, following
 * the text from a status line to the other board, the card and the log.
 */
#include "UiFixture.h"
#include "rig/LiveManager.h"
#include "ui/CameraListModel.h"
#include "ui/CameraRow.h"
#include "ui/ElidedLabel.h"
#include "ui/ManageCamerasView.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace zf;
using namespace zf::test;

namespace {

class BadInputTest : public UiFixture {
protected:
    BadInputTest() : UiFixture(18660) {}

    // Every visible control of `root` lies inside `root` and has some width; controls inside
    // `scrolled` are reached by scrolling and left out.
    static void expectInReach(QWidget* root, QWidget* scrolled = nullptr)
    {
        const QRect area = root->rect();
        // Only buttons are looked at; the stream address, a line edit, needs its own check in the
        // test.
        for (QAbstractButton* control : root->findChildren<QAbstractButton*>()) {
            // isVisibleTo() asks whether the control would show if root did, so a card scrolled
            // out of sight is still checked.
            if (!control->isVisibleTo(root) || (scrolled && scrolled->isAncestorOf(control)))
                continue;
            // Moved into root's coordinates, since a control nested in another widget has a
            // position relative to that parent.
            const QRect placed(control->mapTo(root, QPoint(0, 0)), control->size());
            EXPECT_TRUE(area.contains(placed))
                << control->objectName().toStdString() << " at " << placed.x() << ","
                << placed.width() << " in " << area.width();
            // A control squeezed to almost nothing would still lie inside the area, so its width
            // is checked separately.
            EXPECT_GT(control->width(), 8) << control->objectName().toStdString();
        }
    }
};

} // namespace

TEST_F(BadInputTest, LongMultiLineAndRightToLeftNamesKeepControlsInReach)
{
    // Far wider than the 760-pixel window, so a layout that took its minimum width from the name
    // would push the buttons out.
    const QString huge(10000, QLatin1Char('W'));
    store.setValue("name.A", huge);
    store.setValue("name.B", QStringLiteral("first line\nsecond line\r\nthird"));
    store.setValue("name.C", QString::fromUtf8("\xd7\x9e\xd7\xa6\xd7\x9c\xd7\x9e\xd7\x94 "
                                               "\xd7\xa7\xd7\x93\xd7\x9e\xd7\x99\xd7\xaa 1"));
    store.setValue("name.D", huge + "\n" + huge);
    storeCameras({camera("A", CameraKind::board), camera("B", CameraKind::hero7),
                  camera("C", CameraKind::cyd), camera("D", CameraKind::hero7)});
    open(QSize(760, 560));
    pump();
    auto* scroll = child<QScrollArea>(view.get(), "cardScroll");
    // The viewport's width leaves out the vertical scroll bar, so it is the room a card really
    // has.
    const int room = scroll->viewport()->width();
    ASSERT_EQ(view->cards().size(), 4);
    for (QWidget* card : view->cards()) {
        EXPECT_LE(card->x() + card->width(), room);
        EXPECT_GE(card->width(), 240);
        expectInReach(card);
        // The stream address is shown whole, beside the switch or on a line of its own.
        auto* address = child<QLineEdit>(card, "address");
        ASSERT_NE(address, nullptr);
        EXPECT_GE(address->width(), address->fontMetrics().horizontalAdvance(address->text()));
    }
    // The label keeps the full name in text() and shortens only shownText(); checking both shows
    // that eliding doesn't alter the name itself.
    EXPECT_EQ(child<ElidedLabel>(boardCard("A"), "name")->text(), huge);
    EXPECT_LT(child<ElidedLabel>(boardCard("A"), "name")->shownText().size(), 200);
    EXPECT_FALSE(child<ElidedLabel>(hero7Card("B"), "name")->shownText().contains('\n'));
    // The main window's own controls stay reachable too.
    expectInReach(view.get(), scroll);

    rig().addLog(huge);
    rig().addLog("a\nb");
    pump();

    click(child<QPushButton>(view.get(), "manageCameras"));
    ManageCamerasView* manager = view->manager();
    ASSERT_NE(manager, nullptr);
    for (int i = 0; i < 4; ++i) {
        CameraRow* row = manager->row(i);
        ASSERT_NE(row, nullptr);
        EXPECT_LE(row->x() + row->width(), manager->list()->viewport()->width());
        expectInReach(row);
    }
}

TEST_F(BadInputTest, FiftyCamerasFillTheGridAndTheManager)
{
    std::vector<CameraConfig> cameras;
    for (int i = 0; i < 50; ++i) {
        // Even numbers are boards and odd ones hero7, 25 of each; the last, cam49, is a hero7.
        const CameraKind kind = i % 2 ? CameraKind::hero7 : CameraKind::board;
        cameras.push_back(camera(QStringLiteral("cam%1").arg(i), kind));
    }
    storeCameras(cameras);
    open(QSize(760, 560));
    EXPECT_EQ(view->cards().size(), 50);
    const int room = child<QScrollArea>(view.get(), "cardScroll")->viewport()->width();
    for (QWidget* card : view->cards())
        EXPECT_LE(card->x() + card->width(), room);

    click(child<QPushButton>(view.get(), "manageCameras"));
    ManageCamerasView* manager = view->manager();
    EXPECT_EQ(manager->model()->rowCount(), 50);
    manager->list()->scrollToBottom();
    pump();
    CameraRow* last = manager->row(49);
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(child<QToolButton>(last, "moveDown")->isEnabled());
    // Moving the last row up puts cam49 at index 48, so the remove below, on row 49, takes a
    // different camera.
    click(child<QToolButton>(last, "moveUp"));
    EXPECT_EQ(rig().cameras().at(48).id, "cam49");
    click(child<QToolButton>(manager->row(49), "remove"));
    pump();
    // The rig, the cards and the manager's model must all drop from 50 to 49; a view that missed
    // the removal would still show 50.
    EXPECT_EQ(rig().cameras().size(), 49u);
    EXPECT_EQ(view->cards().size(), 49);
    EXPECT_EQ(manager->model()->rowCount(), 49);

    // A camera added at the end of a long list comes into view.
    manager->list()->scrollToTop();
    // The list was scrolled to the top first, so the new row can be in view only if adding it
    // scrolled there. The action is triggered directly, without opening a menu.
    manager->findChild<QAction*>("add.hero7.hero9-black")->trigger();
    pump();
    ASSERT_EQ(manager->model()->rowCount(), 50);
    // The whole row must fit in the viewport; a partly visible one fails.
    EXPECT_TRUE(manager->list()->viewport()->rect().contains(
        manager->list()->visualRect(manager->model()->index(49, 0))));
}

TEST_F(BadInputTest, DoubleClicksStartOneLiveViewAndOneSheet)
{
    storeCameras({camera("A", CameraKind::board)});
    open();
    auto* watch = child<QPushButton>(boardCard("A"), "watchLive");
    doubleClick(watch);
    settle();
    // Exactly one session: the second click neither started another nor stopped the first.
    EXPECT_EQ(rig().live().sessionIDs(), QStringList({"A"}));
    auto* stop = child<QPushButton>(boardCard("A"), "stop");
    ASSERT_NE(stop, nullptr);
    doubleClick(stop);
    settle();
    EXPECT_TRUE(rig().live().sessionIDs().isEmpty());

    auto* manage = child<QPushButton>(view.get(), "manageCameras");
    doubleClick(manage);
    settle();
    int sheets = 0;
    // Adds 1 for each visible manager among the application's top-level widgets; a hidden one is
    // not counted.
    for (QWidget* widget : QApplication::topLevelWidgets())
        sheets += qobject_cast<ManageCamerasView*>(widget) && widget->isVisible();
    EXPECT_EQ(sheets, 1);
}

// Names and mode texts are the user's and the boards' own: a "%1" or "%L1" inside one is shown and
// sent as it stands and never takes the place of a later field.
TEST_F(BadInputTest, MarkersInNamesAndModeTextsStayAsTheyAre)
{
    struct Row {
        QString name;
        QByteArray mode; // one word, as a status line carries it
    };
    // Each text would spoil a chained arg(). In "%1: %2", filling in "Cam %2" first gives "Cam %2:
    // %2", and the next arg() would replace both markers. "%L1" is the localized form of the same
    // marker.
    const Row rows[] = {
        {"Cam %2", "%1"}, {"%1", "%6"},        {"%9%8%7", "%2%3"},           {"%%", "%%"},
        {"%L1", "%L1"},   {"100% %L2", "%L2"}, {"%1%2%3%4%5%6%7%8%9", "%9"}, {"%0 %10 %99", "%5"},
    };
    // Counts on across the rows, two devices for each, so no device name is reused: ttyUSB0 and
    // ttyUSB1 for the first row, ttyUSB14 and ttyUSB15 for the last.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString() + " / " + row.mode.toStdString());
        const QString mode = QString::fromUtf8(row.mode);
        const QString cydName = row.name + QStringLiteral(" CYD");
        Pty boardPty;
        Pty cydPty;
        ASSERT_TRUE(boardPty.isOpen() && cydPty.isOpen());
        const QString boardDevice = QStringLiteral("ttyUSB%1").arg(n++);
        const QString cydDevice = QStringLiteral("ttyUSB%1").arg(n++);
        addDevice(boardDevice, boardPty.path());
        addDevice(cydDevice, cydPty.path());

        CameraConfig board = camera("U", CameraKind::board);
        // The name doubles as the output host, so the markers also pass through the code that
        // builds the stream address.
        board.outputHost = row.name;
        board.outputPort = 5001;
        board.smoothing = 0;
        store.setValue("name.U", row.name);
        store.setValue("name.C", cydName);
        storeCameras({board, camera("C", CameraKind::cyd)});
        open();
        for (const auto& [id, device] : {std::pair{QStringLiteral("U"), boardDevice},
                                         std::pair{QStringLiteral("C"), cydDevice}}) {
            BoardModel& model = *rig().board(id);
            model.setSelectedPort(deviceDir() + '/' + device);
            model.connect(false);
            ASSERT_TRUE(model.connected());
        }
        // Model time is moved on to the work that follows a connect. What both boards were sent by
        // then is read off and dropped, so that the comparison below sees only the lines caused by
        // the new status.
        scheduler.advance(BoardModel::connectFollowUpSeconds);
        BoardModel& cyd = *rig().board("C");
        linesUntilMark(*rig().board("U"), boardPty);
        linesUntilMark(cyd, cydPty);

        // The status feed of the CYD.
        boardSays(boardPty, {"S WIFI=1 CAM=1 REC=0 MODE=" + row.mode + " LIVE=1"});
        // For the first row this is "CNAME 0 Cam %2", a CST line with MODE=%1, and "CNAME 1 Cam %2
        // CYD". The expected text is joined with +, never arg(), so the markers can't change the
        // expectation itself. Comparing the joined lines also catches an extra or reordered one.
        EXPECT_EQ(QString::fromUtf8(linesUntilMark(cyd, cydPty).join('\n')),
                  "CNAME 0 " + row.name + "\nCST 0 WIFI=1 CAM=1 REC=0 MODE=" + mode +
                      " LINK=1\nCNAME 1 " + cydName);

        // The views.
        BoardCard* card = boardCard("U");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(child<ElidedLabel>(card, "name")->text(), row.name);
        EXPECT_EQ(child<ElidedLabel>(card, "mode")->text(), mode);
        EXPECT_EQ(child<QLineEdit>(card, "address")->text(), "udp://" + row.name + ":5001");

        // The log: a command, and the watchdog's restart once video has stalled.
        rig().live().start(*rig().config("U"));
        boardSays(boardPty, {"S WIFI=1 CAM=1 REC=0 MODE=" + row.mode + " LIVE=1"});
        // The test supplies no video, so these ticks carry model time past the watchdog's 10 s
        // limit without a real wait.
        for (int i = 0; i < 42; ++i)
            scheduler.advance(LiveManager::tickSeconds);
        const QStringList log = logTexts();
        EXPECT_TRUE(log.contains("\u2192 " + row.name + ": LIVE ON"))
            << log.join('\n').toStdString();
        EXPECT_TRUE(log.contains(row.name + ": no video for 10 s \u2014 restarting live view"))
            << log.join('\n').toStdString();
        EXPECT_TRUE(log.contains(cydName + ": screen layouts sent"));

        // The next row uses the ids U and C again, so the session is stopped and the view
        // destroyed first. settle() runs while both pseudo-terminals are still open, as they close
        // only at the end of this pass.
        rig().live().stop("U");
        view.reset();
        settle();
    }
}
