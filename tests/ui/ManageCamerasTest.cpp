/*
 * Drives the camera manager as a user would, with clicks on its check boxes, arrows, remove
 * buttons and add menu. A change is then looked for in several places that must agree: the rows of
 * the manager, the Rig's list, the stored list and the card grid behind the sheet. A test stores
 * its cameras first and then calls openManager(), which opens the window and its sheet; rows are
 * addressed by position and looked up again after a change.
 */
#include "UiFixture.h"
#include "catalog/GoProModels.h"
#include "platform/PlatformWords.h"
#include "ui/CameraListModel.h"
#include "ui/CameraRow.h"
#include "ui/ElidedLabel.h"
#include "ui/ManageCamerasView.h"
#include "ui/SheetState.h"

#include <QCheckBox>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using namespace zf;
using namespace zf::test;

namespace {

class ManageCamerasTest : public UiFixture {
protected:
    ManageCamerasTest() : UiFixture(18650) {}

    // Calls open() itself, so cameras have to be stored before it. The check inside is an EXPECT
    // because a fatal assertion can't be used in a function that returns a value. The reference is
    // good until the sheet closes, when manager() becomes null.
    ManageCamerasView& openManager()
    {
        open();
        click(child<QPushButton>(view.get(), "manageCameras"));
        EXPECT_TRUE(view->manage().configuring());
        return *view->manager();
    }

    // Looked up by position at each use, because after a move or a removal the same position
    // belongs to another camera.
    CameraRow* row(int position) const { return view->manager()->row(position); }
    template <typename T> T* in(int position, const QString& name) const
    {
        return child<T>(row(position), name);
    }
    // The order the Rig holds in memory. It is compared side by side with storedIDs(), so a change
    // that reaches just one of the two is noticed.
    QStringList ids() const
    {
        QStringList result;
        for (const CameraConfig& config : rig().cameras())
            result << config.id;
        return result;
    }
    QStringList storedIDs() const
    {
        QStringList result;
        for (const CameraConfig& config : storedCameras())
            result << config.id;
        return result;
    }
};

} // namespace

TEST_F(ManageCamerasTest, RowsShowEveryCameraHiddenOnesIncluded)
{
    // The hidden camera sits in the middle, so a manager that skipped it would show two rows and
    // have C at position 1.
    storeCameras({camera("A", CameraKind::uno),
                  camera("B", CameraKind::hero7, "hero9-black", false),
                  camera("C", CameraKind::cyd)});
    ManageCamerasView& manager = openManager();
    EXPECT_EQ(manager.size(), QSize(500, 460));
    ASSERT_EQ(manager.model()->rowCount(), 3);
    EXPECT_TRUE(in<QCheckBox>(0, "show")->isChecked());
    EXPECT_FALSE(in<QCheckBox>(1, "show")->isChecked());
    EXPECT_EQ(in<QCheckBox>(0, "show")->toolTip(), "Show this camera");
    EXPECT_EQ(in<ElidedLabel>(1, "name")->text(), rig().name(*rig().config("B")));
    EXPECT_EQ(in<ElidedLabel>(1, "subtitle")->text(), GoProModels::model("hero9-black").name +
                                                          " \u00b7 " +
                                                          PlatformWords::wifiConnection());
    EXPECT_EQ(in<ElidedLabel>(2, "subtitle")->text(),
              GoProModels::model("hero3plus-black").name + " \u00b7 CYD \u00b7 USB");
    // The arrows follow the position: the top row can't go up and the bottom row can't go down,
    // while the middle one can do both.
    EXPECT_FALSE(in<QToolButton>(0, "moveUp")->isEnabled());
    EXPECT_TRUE(in<QToolButton>(0, "moveDown")->isEnabled());
    EXPECT_TRUE(in<QToolButton>(1, "moveUp")->isEnabled());
    EXPECT_FALSE(in<QToolButton>(2, "moveDown")->isEnabled());
    EXPECT_EQ(in<QToolButton>(2, "remove")->toolTip(), "Remove this camera");
    for (const char* name : {"moveUp", "moveDown", "remove"})
        EXPECT_FALSE(in<QToolButton>(0, name)->icon().isNull()) << name;
}

TEST_F(ManageCamerasTest, SingleCameraHasBothArrowsDisabled)
{
    storeCameras({camera("A", CameraKind::board)});
    openManager();
    // A lone row is first and last at once, so both limits apply to it.
    EXPECT_FALSE(in<QToolButton>(0, "moveUp")->isEnabled());
    EXPECT_FALSE(in<QToolButton>(0, "moveDown")->isEnabled());
}

TEST_F(ManageCamerasTest, CheckboxHidesAndShowsAtOnce)
{
    storeCameras({camera("A", CameraKind::board), camera("B", CameraKind::hero7)});
    openManager();
    click(in<QCheckBox>(0, "show"));
    // The same click must reach the Rig, the store and the grid, and the row itself stays in the
    // manager with its box cleared.
    EXPECT_FALSE(rig().config("A")->visible);
    EXPECT_FALSE(storedCameras().at(0).visible);
    EXPECT_EQ(cardIDs(), QStringList({"B"}));
    EXPECT_FALSE(in<QCheckBox>(0, "show")->isChecked());

    click(in<QCheckBox>(0, "show"));
    EXPECT_TRUE(storedCameras().at(0).visible);
    EXPECT_EQ(cardIDs(), QStringList({"A", "B"}));
}

TEST_F(ManageCamerasTest, ArrowsReorderTheListAndTheGrid)
{
    storeCameras({camera("A", CameraKind::board), camera("B", CameraKind::hero7),
                  camera("C", CameraKind::cyd)});
    openManager();
    // A and B swap places, giving B, A, C.
    click(in<QToolButton>(0, "moveDown"));
    EXPECT_EQ(ids(), QStringList({"B", "A", "C"}));
    EXPECT_EQ(storedIDs(), QStringList({"B", "A", "C"}));
    EXPECT_EQ(cardIDs(), QStringList({"B", "A", "C"}));
    // B is now at the top, so the disabled arrow must have passed to its row.
    EXPECT_FALSE(in<QToolButton>(0, "moveUp")->isEnabled());

    // From B, A, C the last row moves up one place: B, C, A.
    click(in<QToolButton>(2, "moveUp"));
    EXPECT_EQ(ids(), QStringList({"B", "C", "A"}));
    EXPECT_EQ(cardIDs(), QStringList({"B", "C", "A"}));
}

TEST_F(ManageCamerasTest, DragMovesRowsAndStoresTheList)
{
    storeCameras({camera("A", CameraKind::board), camera("B", CameraKind::hero7),
                  camera("C", CameraKind::cyd), camera("D", CameraKind::uno)});
    ManageCamerasView& manager = openManager();
    EXPECT_EQ(manager.list()->dragDropMode(), QAbstractItemView::InternalMove);
    // What the list does on a drop: the dragged row to its destination.
    ASSERT_TRUE(manager.model()->moveRow({}, 0, {}, 3));
    // The destination of moveRow() is the gap before a row, counted while the dragged row is still
    // in place. Moving row 0 to 3 therefore puts A in front of D, at final position 2.
    EXPECT_EQ(ids(), QStringList({"B", "C", "A", "D"}));
    EXPECT_EQ(storedIDs(), QStringList({"B", "C", "A", "D"}));
    // Upwards, the destination equals the final position: D goes from 3 to 0 in front of B.
    ASSERT_TRUE(manager.model()->moveRow({}, 3, {}, 0));
    EXPECT_EQ(ids(), QStringList({"D", "B", "C", "A"}));
    EXPECT_EQ(in<ElidedLabel>(0, "name")->text(), rig().name(*rig().config("D")));
    EXPECT_EQ(cardIDs(), QStringList({"D", "B", "C", "A"}));
    // Onto itself: nothing changes.
    ASSERT_TRUE(manager.model()->moveRow({}, 1, {}, 2));
    // Row 1 to gap 2 is the gap right below itself, so the order stays, and the call still reports
    // success.
    EXPECT_EQ(ids(), QStringList({"D", "B", "C", "A"}));
}

TEST_F(ManageCamerasTest, RemoveTakesEffectWithoutAsking)
{
    storeCameras({camera("A", CameraKind::board), camera("B", CameraKind::hero7)});
    openManager();
    // Gives the camera an entry of its own in the store, so the end of the test can show that
    // removing the camera leaves that entry alone.
    rig().board("A")->setDisplayName("Chest");
    click(in<QToolButton>(0, "remove"));
    pump();
    EXPECT_EQ(ids(), QStringList({"B"}));
    EXPECT_EQ(storedIDs(), QStringList({"B"}));
    EXPECT_EQ(cardIDs(), QStringList({"B"}));
    EXPECT_EQ(view->manager()->model()->rowCount(), 1);
    // Fatal, because the next line searches for a label inside this row.
    ASSERT_NE(row(0), nullptr);
    EXPECT_EQ(in<ElidedLabel>(0, "name")->text(), rig().name(*rig().config("B")));
    // The camera's other stored entries stay.
    EXPECT_EQ(store.value("name.A").toString(), "Chest");
}

TEST_F(ManageCamerasTest, AddMenuOffersEveryKindFamilyAndModel)
{
    storeCameras({camera("A", CameraKind::board)});
    ManageCamerasView& manager = openManager();
    QMenu* menu = manager.addMenu();
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles,
              QStringList({"Through the Uno R4 (ESP32-S3 relay)", "Through the CYD (USB)",
                           "Through any ESP relay board (USB)", PlatformWords::overWifiTitle()}));
    // Each kind has its own submenu. The family headings are separators with a text, so they are
    // collected apart and don't count as models.
    for (QAction* kind : menu->actions()) {
        QStringList sections;
        int models = 0;
        for (QAction* entry : kind->menu()->actions()) {
            if (entry->isSeparator())
                sections << entry->text();
            else
                ++models;
        }
        EXPECT_EQ(sections, QStringList({"HERO3-era commands", "gpControl (HERO4\u2013HERO8)",
                                         "Open GoPro (HERO9 and newer)"}));
        // Equal to the size of the catalogue, so no kind leaves a model out.
        EXPECT_EQ(models, static_cast<int>(GoProModels::all().size()));
    }

    // The object name is built from the kind and the model id: here kind hero7 with model
    // hero3-black.
    auto* add = manager.findChild<QAction*>("add.hero7.hero3-black");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), GoProModels::model("hero3-black").name);
    // Triggered twice to show that the same model may be added again. The two new entries follow
    // A, and the second one gets the ending " #2" to tell it apart.
    add->trigger();
    add->trigger();
    pump();
    ASSERT_EQ(rig().cameras().size(), 3u);
    EXPECT_EQ(rig().cameras().at(1).kind, CameraKind::hero7);
    EXPECT_EQ(rig().cameras().at(1).model, "hero3-black");
    EXPECT_EQ(storedCameras().size(), 3u);
    EXPECT_EQ(manager.model()->rowCount(), 3);
    EXPECT_EQ(in<ElidedLabel>(2, "name")->text(), GoProModels::model("hero3-black").name + " #2");
    EXPECT_EQ(view->cards().size(), 3);

    // A different kind and model, so an action that ignored its own kind or model would be caught.
    manager.findChild<QAction*>("add.cyd.hero12-black")->trigger();
    EXPECT_EQ(rig().cameras().back().kind, CameraKind::cyd);
    EXPECT_EQ(rig().cameras().back().model, "hero12-black");
}

TEST_F(ManageCamerasTest, ReturnClosesTheSheet)
{
    ManageCamerasView& manager = openManager();
    EXPECT_EQ(child<QPushButton>(&manager, "done")->text(), "Done");
    // Sent to the sheet itself and not to its button, so Return must work as "Done" without the
    // button being clicked.
    QTest::keyClick(&manager, Qt::Key_Return);
    pump();
    EXPECT_FALSE(view->manage().configuring());
    EXPECT_EQ(view->manager(), nullptr);
}
