/*
 * Drives the CYD layout editor through mouse events, key events and actions, then compares its
 * model, its widgets, the stored settings and the lines sent to the board. A typical test stores a
 * layout, makes the rig, opens the editor for CYD and acts on it. Edits from the canvas, the
 * inspector, the parts list and the actions meet in one model, and the tests check that a change
 * made in one place shows in the others. Edits stay in the editor's copy until Save, which is
 * checked by counting store writes and reading what the board received.
 */
#include "editor/CYDLayoutEditor.h"

#include "PickerHands.h"
#include "RigFixture.h"
#include "editor/LayoutCanvas.h"
#include "editor/LayoutEditorModel.h"
#include "editor/PartPreview.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zf;
using zf::test::chooseByKeys;
using zf::test::pokeWithoutChoosing;
using zf::test::Pty;
using zf::test::RigFixture;
using Kind = LayoutPart::Kind;

namespace {

constexpr int cameraPort = 18730;

// Gives each test the rig fixture plus helpers to store a layout, open the editor and act on its
// widgets. Every test declares the rig before the editor, so the editor is destroyed first.
class CYDLayoutEditorTest : public RigFixture {
protected:
    CYDLayoutEditorTest() : RigFixture(cameraPort) {}

    // The CYD's landscape layout holds these parts; its portrait one is empty.
    void storeParts(const std::vector<LayoutPart>& parts)
    {
        // Both keys are written, since the editor works on both orientations. Clearing the write
        // counts last lets a test count only later writes.
        store.setValue("cydlayout.CYD", CYDLayout{parts, false}.encode());
        store.setValue("cydlayoutP.CYD", CYDLayout{{}, true}.encode());
        store.writes.clear();
    }

    // Shows the editor without running a modal loop, so the test keeps control. It has to be shown
    // because isVisible() is false for any child of a hidden window.
    std::unique_ptr<CYDLayoutEditor> open(Rig& rig)
    {
        auto editor = std::make_unique<CYDLayoutEditor>(rig, QStringLiteral("CYD"));
        editor->show();
        return editor;
    }

    // Finds a descendant by type and object name, so the names used here must match those the
    // editor sets. EXPECT only records a miss and the test goes on; a test that must stop uses
    // ASSERT on the result.
    template <typename T> static T* child(const QWidget& parent, const char* name)
    {
        T* found = parent.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // A press, moves in small steps and a release, as a hand makes them.
    static void drag(QWidget* widget, QPoint from, QPoint to)
    {
        // sendEvent() delivers at once, so the effects can be checked as soon as drag() returns.
        // buttons is the state after the event, hence none on release.
        const auto send = [widget](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(widget, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 4; ++i)
            send(QEvent::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }

    static std::array<qint64, 4> rect(const LayoutPart& p) { return {p.x, p.y, p.w, p.h}; }
};

TEST_F(CYDLayoutEditorTest, ShowsTheLandscapeScreenAtTwiceItsSize)
{
    const LayoutPart frame = LayoutPart::make(Kind::frame, "Uno", 10, 20, 50, 40);
    storeParts({frame});
    auto rig = makeRig();
    auto editor = open(*rig);
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    EXPECT_EQ(child<QLabel>(*editor, "title")->text(), "CYD screen layout — HERO3+ #2");
    EXPECT_EQ(child<QPushButton>(*editor, "save")->text(), "Save");
    EXPECT_EQ(editor->canvas()->size(), QSize(640, 480));
    EXPECT_EQ(child<QLabel>(*editor, "canvasCaption")->text(),
              "320 × 240 pixels, shown at 2×. Positions snap to 2 px.");
    ASSERT_EQ(editor->canvas()->previews().size(), 1u);
    EXPECT_EQ(editor->canvas()->previews()[0]->geometry(), QRect(20, 40, 100, 80));
    EXPECT_EQ(child<QLabel>(*editor, "count")->text(), "1 of 32 parts · 1 camera(s)");
    EXPECT_FALSE(child<QLabel>(*editor, "cameraWarning")->isVisible());
    EXPECT_TRUE(child<QLabel>(*editor, "noSelection")->isVisible());

    QTest::mouseClick(child<QPushButton>(*editor, "portrait"), Qt::LeftButton);
    EXPECT_TRUE(editor->model().portrait());
    // 240 * 1.6 = 384 and 320 * 1.6 = 512. The portrait screen has its own parts, and storeParts()
    // left it empty.
    EXPECT_EQ(editor->canvas()->size(), QSize(384, 512));
    EXPECT_EQ(child<QLabel>(*editor, "canvasCaption")->text(),
              "240 × 320 pixels, shown at 1.6×. Positions snap to 2 px.");
    EXPECT_TRUE(editor->canvas()->previews().empty());
}

TEST_F(CYDLayoutEditorTest, DraggingMovesAndResizesTheSnappedPart)
{
    const LayoutPart frame = LayoutPart::make(Kind::frame, "Uno", 10, 20, 50, 40);
    storeParts({frame});
    auto rig = makeRig();
    auto editor = open(*rig);
    LayoutCanvas* canvas = editor->canvas();

    // 21 points right at scale 2 is 10 pixels; 7 down is 3, snapped to 2.
    drag(canvas, QPoint(40, 60), QPoint(61, 67));
    EXPECT_EQ(rect(editor->model().layout().parts[0]), (std::array<qint64, 4>{20, 22, 50, 40}));
    EXPECT_EQ(editor->model().selected(), frame.id);
    // The release must end the move, so that no start position is left over for the next drag.
    EXPECT_FALSE(editor->model().moveStart());
    EXPECT_EQ(canvas->previews()[0]->geometry(), QRect(40, 44, 100, 80));
    EXPECT_TRUE(canvas->previews()[0]->isSelected());
    EXPECT_EQ(child<QSpinBox>(*editor, "X")->value(), 20);

    // The handle at the bottom-right corner resizes.
    const QRect handle = canvas->previews()[0]->handleRect().translated(QPoint(40, 44));
    // handleRect() is relative to the preview, hence the shift by its corner (40, 44) above. 20
    // points right and 20 up are 10 pixels each, so 50 x 40 becomes 60 x 30.
    drag(canvas, handle.center(), handle.center() + QPoint(20, -20));
    EXPECT_EQ(rect(editor->model().layout().parts[0]), (std::array<qint64, 4>{20, 22, 60, 30}));
    EXPECT_FALSE(editor->model().sizeStart());

    // Dragged far past the edge, it stops at the edge.
    drag(canvas, QPoint(60, 60), QPoint(2000, 2000));
    // The size stays, so the limits are 320 - 60 = 260 and 240 - 30 = 210.
    EXPECT_EQ(rect(editor->model().layout().parts[0]), (std::array<qint64, 4>{260, 210, 60, 30}));
}

TEST_F(CYDLayoutEditorTest, TapsSelectAndClear)
{
    const LayoutPart below = LayoutPart::make(Kind::frame, "Uno", 10, 10, 100, 100);
    const LayoutPart above = LayoutPart::make(Kind::dot, "Uno", 20, 20, 16, 16);
    storeParts({below, above});
    auto rig = makeRig();
    auto editor = open(*rig);
    LayoutCanvas* canvas = editor->canvas();

    // Canvas point (50, 50) is pixel (25, 25), which lies inside both parts; the later one in the
    // list wins.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(50, 50)); // the dot, drawn on top
    EXPECT_EQ(editor->model().selected(), above.id);
    EXPECT_EQ(child<QListWidget>(*editor, "parts")->currentRow(), 1);
    EXPECT_TRUE(child<QWidget>(*editor, "inspector")->isVisible());
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(150, 150));
    EXPECT_EQ(editor->model().selected(), below.id);
    // A press that moves less than 2 points is still a tap.
    drag(canvas, QPoint(150, 150), QPoint(151, 150));
    // The whole part is compared, so a tap must leave it exactly as it was stored.
    EXPECT_EQ(editor->model().layout().parts[0], below);

    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(500, 400));
    EXPECT_FALSE(editor->model().selected());
    EXPECT_FALSE(child<QWidget>(*editor, "inspector")->isVisible());
    EXPECT_TRUE(child<QLabel>(*editor, "noSelection")->isVisible());
    for (PartPreview* preview : canvas->previews())
        EXPECT_FALSE(preview->isSelected());

    // Choosing a row selects the part.
    child<QListWidget>(*editor, "parts")->setCurrentRow(0);
    EXPECT_EQ(editor->model().selected(), below.id);
}

TEST_F(CYDLayoutEditorTest, InspectorEditsTheSelectedPart)
{
    const LayoutPart label =
        LayoutPart::make(Kind::text, std::nullopt, 10, 10, 100, 16, QStringLiteral("Hi"));
    storeParts({label});
    auto rig = makeRig();
    auto editor = open(*rig);
    // Selecting in the model is enough to fill the inspector; no click is needed.
    editor->model().setSelected(label.id);

    auto* text = child<QLineEdit>(*editor, "text");
    EXPECT_EQ(text->text(), "Hi");
    EXPECT_FALSE(child<QWidget>(*editor, "camera")->isVisible());
    text->clear();
    QTest::keyClicks(text, QString(70, QLatin1Char('x')));
    // The text stops at 60 characters, so the last 10 keys have no effect.
    EXPECT_EQ(editor->model().layout().parts[0].text, QString(60, QLatin1Char('x')));

    auto* w = child<QSpinBox>(*editor, "W");
    w->setFocus();
    w->selectAll();
    QTest::keyClicks(w, "500");
    QTest::keyClick(w, Qt::Key_Return);
    // 500 is limited to the screen's 320, and x goes from 10 to 0 so that the part still fits.
    EXPECT_EQ(rect(editor->model().layout().parts[0]), (std::array<qint64, 4>{0, 10, 320, 16}));
    EXPECT_EQ(w->value(), 320);
    // Return entered the number without saving.
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(store.writes.value("cydlayout.CYD"), 0);

    QTest::mouseClick(child<QToolButton>(*editor, "duplicate"), Qt::LeftButton);
    EXPECT_EQ(editor->model().layout().parts.size(), 2u);
    QTest::mouseClick(child<QToolButton>(*editor, "delete"), Qt::LeftButton);
    EXPECT_EQ(editor->model().layout().parts.size(), 1u);
    EXPECT_FALSE(editor->model().selected());
}

TEST_F(CYDLayoutEditorTest, TheCameraPickerChangesOnlyOnAChoiceFromItsList)
{
    const LayoutPart name = LayoutPart::make(Kind::name, "CYD", 10, 10, 100, 16);
    storeParts({name});
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    connectBoard(*rig, scheduler, "CYD", pty);
    // Takes away the lines already sent, so that the later check sees only those the editor
    // causes.
    linesUntilMark(*rig->board("CYD"), pty);
    store.writes.clear();
    auto editor = open(*rig);
    editor->model().setSelected(name.id);
    auto* camera = child<QComboBox>(*editor, "camera");
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(camera->isVisible());
    // Row 1 is chosen below, so the list needs at least two entries.
    ASSERT_GE(camera->count(), 2);

    pokeWithoutChoosing(camera);
    EXPECT_EQ(editor->model().layout().parts[0].cameraID, "CYD");
    EXPECT_TRUE(editor->isVisible());

    // The row's data holds the camera id, while its text is only the name shown; the part must
    // store the id.
    const QString other = camera->itemData(1).toString();
    chooseByKeys(camera, camera->itemText(1));
    EXPECT_EQ(editor->model().layout().parts[0].cameraID, other);
    // Still only the editor's copy: nothing stored or sent before Save.
    EXPECT_TRUE(store.writes.isEmpty());
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty), QList<QByteArray>{});
    EXPECT_TRUE(editor->isVisible());
}

TEST_F(CYDLayoutEditorTest, StoredNamesWithLineBreaksShowOnOneLine)
{
    const QString stored = QString::fromUtf8("Left\nhelmet\r\ncam\u2028x");
    store.setValue("name.Uno", stored);
    store.setValue("name.CYD", QStringLiteral("Desk\tCYD"));
    const LayoutPart name = LayoutPart::make(Kind::name, "Uno", 10, 10, 100, 16);
    storeParts({name});
    auto rig = makeRig();
    auto editor = open(*rig);
    editor->model().setSelected(name.id);

    EXPECT_EQ(child<QLabel>(*editor, "title")->text(), "CYD screen layout \u2014 Desk CYD");
    QStringList rows;
    // A row's detail (its camera's name) is drawn from the text its tooltip also shows.
    const auto* list = child<QListWidget>(*editor, "parts");
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text() << list->item(i)->toolTip();
    // Each break character becomes one space: CR and LF give two, hence the double space after
    // helmet, and U+2028 gives one.
    EXPECT_TRUE(rows.contains("Left helmet  cam x")) << rows.join('|').toStdString();
    auto* camera = child<QComboBox>(*editor, "camera");
    for (int i = 0; i < camera->count(); ++i) {
        EXPECT_FALSE(camera->itemText(i).contains('\n'));
        EXPECT_FALSE(camera->itemText(i).contains('\t'));
    }
    EXPECT_EQ(camera->currentText(), "Left helmet  cam x");
    // Only the display changes; the stored name keeps its line breaks.
    EXPECT_EQ(store.value("name.Uno").toString(), stored);
}

TEST_F(CYDLayoutEditorTest, AddPartFollowsTheSelectedCameraOrTheCYD)
{
    const LayoutPart frame = LayoutPart::make(Kind::frame, "Uno", 10, 10, 100, 100);
    const LayoutPart header = LayoutPart::make(Kind::header, std::nullopt, 0, 0, 320, 24);
    storeParts({frame, header});
    auto rig = makeRig();
    auto editor = open(*rig);
    auto* addName = child<QAction>(*editor, "add.N");

    // The header has no camera, so the new name part falls back to the CYD itself.
    editor->model().setSelected(header.id);
    addName->trigger();
    EXPECT_EQ(editor->model().layout().parts.back().cameraID, "CYD");
    editor->model().setSelected(frame.id);
    addName->trigger();
    EXPECT_EQ(editor->model().layout().parts.back().cameraID, "Uno");

    // Four parts exist by now, so the loop adds 28 to reach the limit of 32.
    while (editor->model().layout().parts.size() < 32)
        addName->trigger();
    EXPECT_FALSE(child<QPushButton>(*editor, "addPart")->isEnabled());
    EXPECT_EQ(child<QLabel>(*editor, "count")->text(), "32 of 32 parts · 2 camera(s)");
}

TEST_F(CYDLayoutEditorTest, TheCameraWarningComesWithTheEighthCamera)
{
    std::vector<LayoutPart> parts;
    // C0 to C7 are eight different cameras, so the warning shows on reaching the limit, not on
    // passing it.
    for (int i = 0; i < 8; ++i)
        parts.push_back(LayoutPart::make(Kind::dot, QStringLiteral("C%1").arg(i), 0, 0, 8, 8));
    storeParts(parts);
    auto rig = makeRig();
    auto editor = open(*rig);
    auto* warning = child<QLabel>(*editor, "cameraWarning");
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->text(), "The CYD can follow up to 8 cameras.");
    // Part ids survive being stored and read back, so the id from the local vector still finds the
    // part. Removing it leaves seven cameras.
    editor->model().remove(parts[3].id);
    EXPECT_FALSE(warning->isVisible());
}

TEST_F(CYDLayoutEditorTest, CancelDropsEveryEditAndSaveSendsBoth)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    connectBoard(*rig, scheduler, "CYD", pty);
    linesUntilMark(*rig->board("CYD"), pty);
    const CYDLayout landscape = rig->layout("CYD", false);
    const CYDLayout portrait = rig->layout("CYD", true);
    store.writes.clear();

    auto editor = open(*rig);
    EXPECT_EQ(child<QPushButton>(*editor, "save")->text(), "Save and send to CYD");
    // The edits touch both orientations: a preset on the landscape screen, then a new text on the
    // portrait one.
    child<QAction>(*editor, "preset.5")->trigger();
    QTest::mouseClick(child<QPushButton>(*editor, "portrait"), Qt::LeftButton);
    child<QAction>(*editor, "add.T")->trigger();
    QTest::mouseClick(child<QPushButton>(*editor, "cancel"), Qt::LeftButton);
    EXPECT_EQ(editor->result(), QDialog::Rejected);
    EXPECT_TRUE(store.writes.isEmpty());
    EXPECT_EQ(rig->layout("CYD", false), landscape);
    EXPECT_EQ(rig->layout("CYD", true), portrait);
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty), QList<QByteArray>{});

    // The new editor is built before this assignment destroys the old one. It takes its copy from
    // the rig again, without the cancelled edits.
    editor = open(*rig);
    EXPECT_EQ(editor->model().landscape(), landscape);
    child<QAction>(*editor, "add.T")->trigger();
    const CYDLayout edited = editor->model().landscape();
    QTest::mouseClick(child<QPushButton>(*editor, "save"), Qt::LeftButton);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(rig->layout("CYD", false), edited);
    EXPECT_EQ(store.writes.value("cydlayout.CYD"), 1);
    // Save writes both orientations once each, although only landscape was edited.
    EXPECT_EQ(store.writes.value("cydlayoutP.CYD"), 1);
    const QList<QByteArray> sent = linesUntilMark(*rig->board("CYD"), pty);
    // The new text part is centred on the screen: (320 - 120) / 2 = 100 and (240 - 16) / 2 = 112.
    EXPECT_TRUE(sent.contains("EL T -1 100 112 120 16 Label"));
    EXPECT_TRUE(sent.contains("LAYOUT BEGIN P"));
}

} // namespace

TEST_F(CYDLayoutEditorTest, KeysMoveAndDeleteTheSelectedPart)
{
    const LayoutPart frame = LayoutPart::make(Kind::frame, "Uno", 10, 20, 50, 40);
    const LayoutPart dot = LayoutPart::make(Kind::dot, "Uno", 200, 100, 16, 16);
    const LayoutPart text = LayoutPart::make(Kind::text, std::nullopt, 100, 200, 60, 20);
    storeParts({frame, dot, text});
    auto rig = makeRig();
    auto editor = open(*rig);
    LayoutCanvas* canvas = editor->canvas();
    // Looks a part up by id, because indexes shift after a removal. A part that is gone gives -1
    // four times, which no expected rectangle matches.
    const auto shown = [&](const QUuid& id) {
        const auto i = editor->model().index(id);
        return i ? rect(editor->model().layout().parts[static_cast<size_t>(*i)])
                 : std::array<qint64, 4>{-1, -1, -1, -1};
    };

    // A click selects the frame and gives the canvas the keys.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(30, 50));
    ASSERT_EQ(editor->model().selected(), frame.id);
    EXPECT_EQ(canvas->focusPolicy(), Qt::StrongFocus);
    // An arrow key moves the part by 2 pixels, or by 20 with Shift.
    QTest::keyClick(canvas, Qt::Key_Right);
    EXPECT_EQ(shown(frame.id), (std::array<qint64, 4>{12, 20, 50, 40}));
    QTest::keyClick(canvas, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(shown(frame.id), (std::array<qint64, 4>{12, 40, 50, 40}));
    QTest::keyClick(canvas, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(canvas, Qt::Key_Up);
    EXPECT_EQ(shown(frame.id), (std::array<qint64, 4>{0, 38, 50, 40})); // 12 - 20 stops at 0
    // 30 steps of 20 are 600 pixels, more than the screen is wide, so the right edge must stop the
    // part.
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(shown(frame.id), (std::array<qint64, 4>{270, 38, 50, 40})); // 320 - 50
    // The inspector follows.
    EXPECT_EQ(child<QSpinBox>(*editor, "X")->value(), 270);

    QTest::keyClick(canvas, Qt::Key_Delete);
    EXPECT_FALSE(editor->model().index(frame.id));
    EXPECT_FALSE(editor->model().selected());
    // Nothing selected: the keys do nothing.
    QTest::keyClick(canvas, Qt::Key_Delete);
    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_EQ(editor->model().layout().parts.size(), 2u);

    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(410, 210));
    ASSERT_EQ(editor->model().selected(), dot.id);
    QTest::keyClick(canvas, Qt::Key_Backspace);
    EXPECT_FALSE(editor->model().index(dot.id));

    // In the parts list Delete removes the selected row's part.
    auto* list = child<QListWidget>(*editor, "parts");
    list->setCurrentRow(0);
    ASSERT_EQ(editor->model().selected(), text.id);
    // Keys typed into the inspector edit its fields, never the part list.
    auto* x = child<QSpinBox>(*editor, "X");
    x->setFocus();
    // A key event that a widget ignores goes on to its parent, so the check also covers how the
    // field's parents treat these two keys.
    QTest::keyClick(x, Qt::Key_Backspace);
    QTest::keyClick(x, Qt::Key_Delete);
    EXPECT_TRUE(editor->model().index(text.id));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(editor->model().layout().parts.empty());
    EXPECT_TRUE(child<QLabel>(*editor, "noSelection")->isVisible());
}

TEST_F(CYDLayoutEditorTest, SidebarKeepsItsPlaceWhenTheScreenTurns)
{
    storeParts({LayoutPart::make(Kind::frame, "Uno", 10, 20, 50, 40)});
    auto rig = makeRig();
    auto editor = open(*rig);
    auto* list = child<QListWidget>(*editor, "parts");
    // Measured relative to the editor, so a move of the window itself does not matter.
    const QPoint landscape = list->mapTo(editor.get(), QPoint(0, 0));
    const int width = list->width();
    // The canvas goes from 640 x 480 to 384 x 512 here, which must not shift or widen the list
    // beside it.
    QTest::mouseClick(child<QPushButton>(*editor, "portrait"), Qt::LeftButton);
    ASSERT_TRUE(editor->model().portrait());
    // Qt applies many layout changes through posted events; without this call the old positions
    // might be compared.
    QApplication::processEvents();
    EXPECT_EQ(list->mapTo(editor.get(), QPoint(0, 0)), landscape);
    EXPECT_EQ(list->width(), width);
}

TEST_F(CYDLayoutEditorTest, LongTextsAreCutShortInThePartsList)
{
    const QString longText(60, QLatin1Char('W'));
    storeParts({LayoutPart::make(Kind::text, std::nullopt, 0, 0, 60, 20, longText),
                LayoutPart::make(Kind::name, "Uno", 0, 40, 60, 20)});
    auto rig = makeRig();
    auto editor = open(*rig);
    auto* list = child<QListWidget>(*editor, "parts");
    // Every row fits the list's width: nothing scrolls sideways, the label is never pushed out.
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_LE(list->visualItemRect(list->item(0)).width(), list->viewport()->width());
    // What the list draws: both labels whole, the long text ending in an ellipsis.
    QImage drawn = list->viewport()->grab().toImage();
    // Counts the pixels of a row between two x positions that differ from its background, which is
    // sampled near the right end at half height. The range is clipped to the row. Anything drawn
    // counts, so the checks below ask only for more than 0.
    const auto inked = [&](int row, int from, int to) {
        const QRect r = list->visualItemRect(list->item(row));
        const QColor back = drawn.pixelColor(r.right() - 1, r.center().y());
        int count = 0;
        for (int x = std::max(from, r.left()); x < std::min(to, r.right()); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                count += drawn.pixelColor(x, y) != back;
        return count;
    };
    const QFontMetrics metrics(list->font());
    const int label = metrics.horizontalAdvance(QStringLiteral("Text label"));
    // The range is as wide as the words "Text label", so ink there shows that the long text did
    // not push the label out.
    EXPECT_GT(inked(0, 0, label), 0);
    EXPECT_GT(inked(1, list->viewport()->width() - 40, list->viewport()->width()), 0);
    EXPECT_EQ(list->item(0)->toolTip(), QStringLiteral("“%1”").arg(longText));
}
