/*
 * Runs a LayoutEditorModel through load, edit and save against a Rig, and checks the places a
 * layout can end up: the rig's own copy, the settings store and the lines sent to the board.
 * Loading gives the model its own copies of the landscape and portrait layouts; edits stay there
 * until save hands both back. A Pty plays the board's end of the connection. The sent lines are
 * read in order, so start-up traffic has to be drained before an edit whose output is compared.
 */
#include "RigFixture.h"
#include "editor/LayoutEditorModel.h"

#include <gtest/gtest.h>

using namespace zf;
using zf::test::Pty;
using zf::test::RigFixture;
using Kind = LayoutPart::Kind;
using Preset = CYDLayout::Preset;

namespace {

constexpr int cameraPort = 18720;

class LayoutEditorSave : public RigFixture {
protected:
    LayoutEditorSave() : RigFixture(cameraPort) {}

    // Connects the default rig's CYD and drops everything its start-up sends.
    void connectCYD(Rig& rig, Pty& pty)
    {
        connectBoard(rig, scheduler, "CYD", pty);
        // Draining up to the mark means that the next linesUntilMark call returns just what was
        // sent after connecting. The save test compares from index 0 and the closing test expects
        // an empty list, so both depend on this.
        linesUntilMark(*rig.board("CYD"), pty);
    }
};

TEST_F(LayoutEditorSave, OpensOnTheStoredLayoutsAndTheBoardsOrientation)
{
    // The layout is stored before makeRig, so the rig built next starts out with it. The closing
    // true marks it as a portrait layout, matching the P in the store key.
    CYDLayout portrait{{LayoutPart::make(Kind::dot, QStringLiteral("Uno"), 4, 4, 14, 14)}, true};
    store.setValue("cydlayoutP.CYD", portrait.encode());
    auto rig = makeRig();

    auto m = LayoutEditorModel::load(*rig, "CYD");
    EXPECT_FALSE(m->portrait());
    EXPECT_EQ(m->landscape(), rig->layout("CYD", false));
    EXPECT_EQ(m->portraitLayout(), portrait);

    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    connectCYD(*rig, pty);
    // The board reports its orientation itself. The model is loaded again after the report,
    // because the first one was opened while no board had said anything and stands on landscape.
    boardSays(*rig, pty, {"SCREEN P"});
    m = LayoutEditorModel::load(*rig, "CYD");
    EXPECT_TRUE(m->portrait());
    EXPECT_EQ(m->layout(), portrait);

    // A camera that is no board opens on the landscape screen.
    EXPECT_FALSE(LayoutEditorModel::load(*rig, "HERO7")->portrait());
}

TEST_F(LayoutEditorSave, CameraChoicesStartWithTheCYDsOwn)
{
    // The CYD is stored last on purpose: its place at the front of the choices then comes from the
    // lookup and not from the stored order.
    storeCameras({camera("Uno", CameraKind::uno, 1), camera("HERO7", CameraKind::hero7, 2, false),
                  camera("CYD", CameraKind::cyd, 3)});
    auto rig = makeRig();
    EXPECT_EQ(LayoutEditorModel::cameraChoices(*rig, "CYD"), (QStringList{"CYD", "Uno", "HERO7"}));
    // An unknown name moves nothing to the front and is not added to the list either, so the
    // stored order comes back unchanged.
    EXPECT_EQ(LayoutEditorModel::cameraChoices(*rig, "gone"), (QStringList{"Uno", "HERO7", "CYD"}));
}

TEST_F(LayoutEditorSave, SaveStoresBothLayoutsAndSendsThemToTheBoard)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    connectCYD(*rig, pty);

    auto m = LayoutEditorModel::load(*rig, "CYD");
    const CYDLayout portraitBefore = m->portraitLayout();
    m->applyPreset(Preset::four, LayoutEditorModel::cameraChoices(*rig, "CYD"), "CYD");
    m->add(Kind::text, QStringLiteral("CYD"));
    // A part that was just added is the selected one, which is why selected() can be dereferenced
    // here without a check.
    m->setText(*m->selected(), QStringLiteral("Hello"));
    // Clearing the record after the edits makes the counts of 1 below belong to save alone.
    store.writes.clear();
    m->save(*rig, "CYD");

    EXPECT_EQ(rig->layout("CYD", false), m->landscape());
    EXPECT_EQ(rig->layout("CYD", true), portraitBefore);
    EXPECT_EQ(CYDLayout::decode(store.value("cydlayout.CYD").toByteArray()), m->landscape());
    EXPECT_EQ(CYDLayout::decode(store.value("cydlayoutP.CYD").toByteArray()), portraitBefore);
    // Both are stored every time, changed or not.
    EXPECT_EQ(store.writes.value("cydlayout.CYD"), 1);
    EXPECT_EQ(store.writes.value("cydlayoutP.CYD"), 1);

    const QStringList ids = rig->slotIDs("CYD");
    EXPECT_EQ(ids, (QStringList{"CYD", "Uno", "HERO7"}));
    // The lines are built with the rig's own slot order, because a part refers to its camera by a
    // position in that list. Landscape goes first, then portrait, then the SELF line; another
    // order fails the comparison.
    QList<QByteArray> expected = utf8(m->landscape().lines("CYD", ids));
    expected += utf8(m->portraitLayout().lines("CYD", ids));
    expected += "SELF 0";
    const QList<QByteArray> sent = linesUntilMark(*rig->board("CYD"), pty);
    // More lines may follow the layouts, so the leading part of what was sent is compared and the
    // rest is left open.
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(sent.mid(0, expected.size()), expected);
    EXPECT_TRUE(sent.contains("EL T -1 100 112 120 16 Hello"));
    EXPECT_EQ(texts(*rig).last(), "HERO3+ #2: screen layouts sent");
}

TEST_F(LayoutEditorSave, SaveWithoutABoardOnlyStores)
{
    auto rig = makeRig();
    auto m = LayoutEditorModel::load(*rig, "CYD");
    m->setPortrait(true);
    m->add(Kind::dot, QStringLiteral("Uno"));
    // With no board connected there is nothing to send, so the log must not grow by a message that
    // claims layouts were sent.
    const qsizetype logged = rig->log().size();
    m->save(*rig, "CYD");
    EXPECT_EQ(rig->layout("CYD", true), m->portraitLayout());
    EXPECT_EQ(CYDLayout::decode(store.value("cydlayoutP.CYD").toByteArray()), m->portraitLayout());
    EXPECT_EQ(rig->log().size(), logged);
}

TEST_F(LayoutEditorSave, ClosingWithoutSavingLeavesEverythingAsItWas)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    connectCYD(*rig, pty);
    const CYDLayout landscape = rig->layout("CYD", false);
    const CYDLayout portrait = rig->layout("CYD", true);
    store.writes.clear();
    {
        // The inner block destroys the model with its edits unsaved. The preset changes the
        // landscape layout; after setPortrait the removal and the new frame change the portrait
        // one, so both have something to lose.
        auto m = LayoutEditorModel::load(*rig, "CYD");
        m->applyPreset(Preset::list, {"Uno"}, std::nullopt);
        m->setPortrait(true);
        m->remove(m->layout().parts.at(0).id);
        m->add(Kind::frame, std::nullopt);
    }
    EXPECT_TRUE(store.writes.isEmpty());
    EXPECT_EQ(rig->layout("CYD", false), landscape);
    EXPECT_EQ(rig->layout("CYD", true), portrait);
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty), QList<QByteArray>{});

    // The next opening starts again from the stored layouts.
    auto again = LayoutEditorModel::load(*rig, "CYD");
    EXPECT_EQ(again->landscape(), landscape);
    EXPECT_EQ(again->portraitLayout(), portrait);
}

} // namespace
