/*
 * Opens the window over a stored camera list and reads what a user would see: cards, labels,
 * buttons and the log, found by object name. Changes go in through the Rig or through clicks, and
 * the checks then look for them in the card grid, the count label, the stored list or the bytes a
 * board receives. Tests with a camera list of their own store it before the view is made, because
 * the view comes up with that list. The last two tests build the ContentView themselves instead of
 * calling open(), since they need to look at it before it is shown.
 */
#include "ui/MainWindow.h"

#include "UiFixture.h"
#include "catalog/GoProModels.h"
#include "platform/PlatformWords.h"
#include "ui/ElidedLabel.h"
#include "ui/ManageCamerasView.h"
#include "ui/SheetState.h"
#include "wifi/GoProBLE.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

using namespace zf;
using namespace zf::test;

namespace {

class MainWindowTest : public UiFixture {
protected:
    MainWindowTest() : UiFixture(18610) {}

    // Searches below `view`, so a test has to create the view before it calls this or
    // shownCount().
    QPushButton* button(const QString& name) const { return child<QPushButton>(view.get(), name); }
    QString shownCount() const { return child<QLabel>(view.get(), "shownCount")->text(); }
};

} // namespace

// Both stored cameras are hidden, so the list has entries while the grid has none. The empty state
// has to depend on what is shown, not on whether cameras exist.
TEST_F(MainWindowTest, EmptyStateOffersTheCameraManager)
{
    storeCameras(
        {camera("A", CameraKind::board, {}, false), camera("B", CameraKind::hero7, {}, false)});
    open();
    EXPECT_EQ(shownCount(), "0 shown");
    EXPECT_TRUE(child<QWidget>(view.get(), "emptyState")->isVisible());
    EXPECT_FALSE(child<QWidget>(view.get(), "cardScroll")->isVisible());
    EXPECT_EQ(child<QLabel>(view.get(), "noCamerasShown")->text(), "No cameras shown");
    EXPECT_FALSE(button("recordAll")->isEnabled());
    EXPECT_FALSE(button("stopAll")->isEnabled());
    EXPECT_TRUE(view->cards().isEmpty());

    click(button("addOrShowCameras"));
    // The state flag and the manager window are checked together, since one without the other
    // would leave a sheet that is open but not known to be, or the reverse.
    EXPECT_TRUE(view->manage().configuring());
    ASSERT_NE(view->manager(), nullptr);
    EXPECT_TRUE(view->manager()->isVisible());
    EXPECT_EQ(view->manager()->windowModality(), Qt::WindowModal);

    click(child<QPushButton>(view->manager(), "done"));
    // The flag drops during the click itself, while the manager pointer is checked after pump()
    // has let the event loop finish the closing.
    EXPECT_FALSE(view->manage().configuring());
    pump();
    EXPECT_EQ(view->manager(), nullptr);
}

// No list is stored here, so the window comes up with its three default cameras.
TEST_F(MainWindowTest, DefaultCamerasGetACardEachInListOrder)
{
    open();
    EXPECT_EQ(shownCount(), "3 shown");
    EXPECT_EQ(cardIDs(), QStringList({"Uno", "CYD", "HERO7"}));
    ASSERT_NE(boardCard("Uno"), nullptr);
    ASSERT_NE(hero7Card("HERO7"), nullptr);
    // Taken from the catalogue, so these checks are about how a subtitle is put together (model,
    // board, connection) and survive a change of the model's name.
    const QString hero3 = GoProModels::model("hero3plus-black").name;
    EXPECT_EQ(child<ElidedLabel>(boardCard("Uno"), "subtitle")->text(),
              hero3 + " \u00b7 Uno R4 \u00b7 USB");
    EXPECT_EQ(child<ElidedLabel>(boardCard("CYD"), "subtitle")->text(),
              hero3 + " \u00b7 CYD \u00b7 USB");
    EXPECT_EQ(child<ElidedLabel>(boardCard("Uno"), "name")->text(), "HERO3+ #1");
    EXPECT_EQ(child<ElidedLabel>(hero7Card("HERO7"), "subtitle")->text(),
              GoProModels::model("hero7-white").name + " \u00b7 " +
                  PlatformWords::wifiConnection());
    EXPECT_TRUE(button("recordAll")->isEnabled());
    EXPECT_TRUE(button("stopAll")->isEnabled());
}

TEST_F(MainWindowTest, UnknownModelShowsTheCatalogueFallbackName)
{
    // The board has a model id the catalogue doesn't know. The subtitle must still begin with a
    // real model name, that of hero3plus-black.
    storeCameras({camera("X", CameraKind::board, "no-such-model")});
    open();
    EXPECT_TRUE(child<ElidedLabel>(boardCard("X"), "subtitle")
                    ->text()
                    .startsWith(GoProModels::model("hero3plus-black").name + " \u00b7 "));
}

TEST_F(MainWindowTest, GridFollowsHidingShowingAndReorderingAtOnce)
{
    storeCameras({camera("A", CameraKind::board), camera("B", CameraKind::hero7),
                  camera("C", CameraKind::cyd)});
    open();
    // Kept to compare by address after the reordering below, which would reveal a grid that
    // rebuilds its cards.
    QWidget* cardB = hero7Card("B");
    ASSERT_NE(cardB, nullptr);

    // There is no pump() between this call and the checks, so the grid and the count must be
    // updated before setVisible() returns.
    rig().setVisible(*rig().config("A"), false);
    EXPECT_EQ(cardIDs(), QStringList({"B", "C"}));
    EXPECT_EQ(shownCount(), "2 shown");

    // The step counts places in the whole list, hidden cameras included: A, B, C becomes A, C, B,
    // and with A hidden the grid shows C, B.
    rig().move(*rig().config("C"), -1);
    EXPECT_EQ(cardIDs(), QStringList({"C", "B"}));
    // The card stays the same widget when only the order changes.
    EXPECT_EQ(hero7Card("B"), cardB);

    // A returns to the front, because hiding never took it out of its place in the list.
    rig().setVisible(*rig().config("A"), true);
    EXPECT_EQ(cardIDs(), QStringList({"A", "C", "B"}));
    EXPECT_EQ(shownCount(), "3 shown");

    // cardB isn't used from here on, since its card leaves the grid with the camera.
    rig().remove(*rig().config("B"));
    pump();
    EXPECT_EQ(cardIDs(), QStringList({"A", "C"}));
}

TEST_F(MainWindowTest, GridReflowsIntoColumnsOfAtLeast240)
{
    storeCameras({camera("A", CameraKind::board), camera("B", CameraKind::board),
                  camera("C", CameraKind::board), camera("D", CameraKind::board)});
    open(QSize(1100, 900));
    // Counts distinct left edges: four cards in two columns have the edges a, b, a, b, which gives
    // 2.
    const auto columns = [&] {
        QList<int> xs;
        for (QWidget* card : view->cards()) {
            if (!xs.contains(card->x()))
                xs << card->x();
        }
        return xs.size();
    };
    pump();
    const int wide = columns();
    // A lower bound, because four columns of 240 need 960 of the 1100 pixels and may fit as well,
    // depending on margins and gaps.
    EXPECT_GE(wide, 3);
    for (QWidget* card : view->cards())
        EXPECT_GE(card->width(), 240);

    view->resize(760, 560);
    pump();
    // Three columns of 240 would take 720 of the 760 pixels and leave 40 for margins and gaps, so
    // the grid has to drop to two.
    EXPECT_EQ(columns(), 2);
    for (QWidget* card : view->cards())
        EXPECT_GE(card->width(), 240);
}

TEST_F(MainWindowTest, RecordAllAndStopAllReachConnectedBoards)
{
    // The pseudo-terminal plays the board. It is registered as a device before open(), and the
    // camera is then expected to have that port selected without any choice by the user.
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    addDevice("ttyUSB0", pty.path());
    storeCameras({camera("A", CameraKind::board)});
    open();
    BoardModel* board = rig().board("A");
    ASSERT_EQ(board->selectedPort(), deviceDir() + "/ttyUSB0");
    click(child<QPushButton>(boardCard("A"), "connect"));
    ASSERT_TRUE(board->connected());
    // Lets the delayed work after a connect happen now and reads its lines away, so that they
    // can't mix with the commands compared below.
    scheduler.advance(BoardModel::connectFollowUpSeconds);
    linesUntilMark(*board, pty);

    click(button("recordAll"));
    // The whole list is compared, so a repeated REC or any extra command fails as well.
    EXPECT_EQ(linesUntilMark(*board, pty), QList<QByteArray>({"REC"}));
    click(button("stopAll"));
    EXPECT_EQ(linesUntilMark(*board, pty), QList<QByteArray>({"STOP"}));
    EXPECT_TRUE(logTexts().contains("\u2192 " + board->displayName() + ": STOP"));
}

TEST_F(MainWindowTest, LogListFollowsTheNewestLine)
{
    open();
    auto* list = child<QListView>(view.get(), "logList");
    ASSERT_NE(list, nullptr);
    for (int i = 1; i <= 40; ++i)
        rig().addLog(QStringLiteral("line %1").arg(i));
    pump();
    // Compared with the Rig's own log instead of 40, since opening the window may have logged
    // lines of its own.
    EXPECT_EQ(list->model()->rowCount(), static_cast<int>(rig().log().size()));
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    EXPECT_TRUE(list->model()
                    ->index(list->model()->rowCount() - 1, 0)
                    .data()
                    .toString()
                    .endsWith("line 40"));

    // At the limit the count stays put and the last row is always the newest line.
    for (int i = 41; i <= Rig::logLimit + 20; ++i)
        rig().addLog(QStringLiteral("line %1").arg(i));
    pump();
    // The two loops add logLimit + 20 lines in all, so at least the 20 oldest must have been
    // dropped by now.
    EXPECT_EQ(list->model()->rowCount(), Rig::logLimit);
    EXPECT_TRUE(list->model()
                    ->index(Rig::logLimit - 1, 0)
                    .data()
                    .toString()
                    .endsWith(QStringLiteral("line %1").arg(Rig::logLimit + 20)));
    // The rows must lose their oldest line together with the Rig's log, or the two would drift
    // apart by a row.
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), rig().log().first());
}

TEST_F(MainWindowTest, NewWindowHasARigOfItsOwnOverTheSameEntries)
{
    storeCameras({camera("A", CameraKind::board), camera("B", CameraKind::hero7)});
    auto* first = new MainWindow(services(), ble);
    first->show();
    pump();
    EXPECT_EQ(first->windowTitle(), "Zanfrey");
    // The shortcut hands back no pointer, so the new window is looked up among the application's
    // visible top-level windows.
    QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
    pump();
    QList<MainWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(widget); window && window->isVisible())
            windows << window;
    }
    ASSERT_EQ(windows.size(), 2);
    // Qt promises no order for topLevelWidgets(), so the second window is whichever one isn't
    // `first`.
    MainWindow* second = windows.at(0) == first ? windows.at(1) : windows.at(0);
    EXPECT_NE(&second->content()->rig(), &first->content()->rig());
    EXPECT_EQ(second->content()->rig().cameras(), first->content()->rig().cameras());
    EXPECT_EQ(second->content()->cards().size(), 2);

    // What one window changes, the other shows at once and never writes back.
    Rig& firstRig = first->content()->rig();
    Rig& secondRig = second->content()->rig();
    firstRig.setVisible(*firstRig.config("A"), false);
    pump();
    EXPECT_EQ(first->content()->cards().size(), 1);
    EXPECT_EQ(second->content()->cards().size(), 1);
    EXPECT_EQ(child<QLabel>(second, "shownCount")->text(), "1 shown");
    secondRig.setVisible(*secondRig.config("A"), true);
    pump();
    // Fatal on a mismatch, because the card at index 0 is read further down.
    ASSERT_EQ(first->content()->cards().size(), 2);

    secondRig.board("A")->setDisplayName("Helmet");
    pump();
    // List order puts A first, so index 0 is the card of the renamed board.
    auto* firstCard = qobject_cast<BoardCard*>(first->content()->cards().at(0));
    ASSERT_NE(firstCard, nullptr);
    EXPECT_EQ(child<ElidedLabel>(firstCard, "name")->text(), "Helmet");

    secondRig.remove(*secondRig.config("B"));
    pump();
    EXPECT_EQ(first->content()->cards().size(), 1);
    EXPECT_EQ(child<QLabel>(first, "shownCount")->text(), "1 shown");
    // The first window now writes the list after the second one removed B. If it still held its
    // old copy, B would come back; the stored list must be exactly the changed A.
    CameraConfig output = *firstRig.config("A");
    output.outputEnabled = true;
    firstRig.update(output);
    EXPECT_EQ(storedCameras(), std::vector<CameraConfig>{output});
    delete second;
    delete first;
    pump();
}

namespace {

// Notes what runs behind a window at its first paint.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(std::function<void()> onPaint) : m_onPaint(std::move(onPaint)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The member is emptied before the callback runs, so a paint that arrives during the
        // callback or later finds nothing to call.
        if (event->type() == QEvent::Paint && m_onPaint)
            std::exchange(m_onPaint, nullptr)();
        // False passes the event on, so the window still paints. The filter runs ahead of the
        // widget, which means the callback sees the state just before that paint.
        return false;
    }

private:
    std::function<void()> m_onPaint;
};

} // namespace

// The whole window is there at its first paint; the firmware checks and builds and the first
// camera polls start right after it.
TEST_F(MainWindowTest, BackgroundWorkStartsRightAfterTheFirstPaint)
{
    // Created without show(), so the cards and the count can be checked while nothing has been
    // painted.
    view = std::make_unique<ContentView>(services(), ble);
    view->resize(1100, 900);
    EXPECT_EQ(cardIDs(), QStringList({"Uno", "CYD", "HERO7"}));
    EXPECT_EQ(shownCount(), "3 shown");

    // Both flags start as true, the failing value, so a callback that never ran can't pass for a
    // quiet first paint.
    bool pollingAtPaint = true;
    bool buildsAtPaint = true;
    bool painted = false;
    FirstPaint probe([&] {
        painted = true;
        pollingAtPaint = rig().hero7("HERO7")->isPolling();
        buildsAtPaint = !firmware->states().isEmpty();
    });
    view->installEventFilter(&probe);
    view->show();
    // Polling serves as the sign that the background work has begun; the firmware states are read
    // after it.
    ASSERT_TRUE(waitUntil([&] { return rig().hero7("HERO7")->isPolling(); }));
    EXPECT_TRUE(painted);
    EXPECT_FALSE(pollingAtPaint);
    EXPECT_FALSE(buildsAtPaint);
    EXPECT_TRUE(firmware->states().contains("Uno"));
    EXPECT_TRUE(firmware->states().contains("CYD"));
}

// A window that is never painted starts the same work a moment later.
TEST_F(MainWindowTest, BackgroundWorkStartsAlsoWithoutAPaint)
{
    view = std::make_unique<ContentView>(services(), ble);
    // Building the view alone must not start the polling. The view is never shown in this test, so
    // no paint can be what starts it afterwards.
    EXPECT_FALSE(rig().hero7("HERO7")->isPolling());
    ASSERT_TRUE(waitUntil([&] { return rig().hero7("HERO7")->isPolling(); }));
    EXPECT_TRUE(firmware->states().contains("Uno"));
}
