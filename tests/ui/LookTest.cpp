// The window as a person sees it: readable texts in light and dark palettes, tooltips on every
// icon-only button, the log's copy and a small window that never hides a control.
#include "Drawn.h"
#include "Palettes.h"
#include "UiFixture.h"
#include "editor/CYDLayoutEditor.h"
#include "editor/LayoutEditorModel.h"
#include "rig/LiveManager.h"
#include "style/ViewStyle.h"
#include "ui/CameraRow.h"
#include "ui/ElidedLabel.h"
#include "ui/Hero3ConfigView.h"
#include "ui/Hero7ConfigView.h"
#include "ui/LogView.h"
#include "ui/ManageCamerasView.h"
#include "ui/WrapLabel.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace zf;
using namespace zf::test;

namespace {

// The application's palette for one test, the one before it back afterwards.
class AppPalette {
public:
    // m_before is set in the initialiser list, before the body replaces the palette. Pumping lets
    // widgets handle the change before the test goes on.
    explicit AppPalette(const QPalette& palette) : m_before(QApplication::palette())
    {
        QApplication::setPalette(palette);
        pump();
    }
    // Runs on an early return from a failed ASSERT too, so one palette's failure doesn't colour
    // later tests.
    ~AppPalette()
    {
        QApplication::setPalette(m_before);
        pump();
    }

private:
    QPalette m_before;
};

class LookTest : public UiFixture {
protected:
    LookTest() : UiFixture(18770) {}

    void SetUp() override
    {
        UiFixture::SetUp();
        ASSERT_TRUE(pty.isOpen());
        // Gives the pty a device name, so that a board model selecting ttyUSB0 talks to the test
        // itself.
        addDevice("ttyUSB0", pty.path());
    }

    // Every camera kind, the first board connected, a Wi-Fi camera and some log lines.
    void openRig(QSize size = QSize(1180, 860))
    {
        storeCameras({camera("Uno", CameraKind::uno), camera("CYD", CameraKind::cyd),
                      camera("HERO7", CameraKind::hero7, "hero7-black"),
                      camera("Gp", CameraKind::board, "hero5-black")});
        open(size);
        BoardModel& board = *rig().board("Uno");
        board.setSelectedPort(deviceDir() + "/ttyUSB0");
        board.connect(false);
        ASSERT_TRUE(board.connected());
        // The order matters: the scheduler first moves on by the follow-up delay, then what the
        // board was sent is read, and only then does the board report its state. The cards then
        // show a connected, recording camera rather than empty values.
        scheduler.advance(BoardModel::connectFollowUpSeconds);
        linesUntilMark(board, pty);
        boardSays(pty, {"S WIFI=1 CAM=1 REC=1 MODE=VIDEO"});
    }

    // Finds an open sheet by its type among the top-level windows, or gives null. Visibility is
    // required because a closed sheet can stay in that list until it is deleted.
    template <typename T> static T* sheetOf()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* sheet = qobject_cast<T*>(widget); sheet && sheet->isVisible())
                return sheet;
        }
        return nullptr;
    }

    // The colour a text is drawn on: the selection, a list, or the window.
    static QColor backgroundOf(const QWidget* widget)
    {
        QPalette::ColorRole role = QPalette::Window;
        for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
            if (auto* row = qobject_cast<const CameraRow*>(up); row && row->highlighted()) {
                role = QPalette::Highlight;
                break;
            }
            if (qobject_cast<const QAbstractItemView*>(up)) {
                role = QPalette::Base;
                break;
            }
        }
        // The Active group is named outright, so the result doesn't depend on which window has the
        // focus.
        return widget->palette().color(QPalette::Active, role);
    }

    // Every text shown under `root` reaches the contrast for its size on its background.
    static void expectReadable(QWidget* root, const QString& where)
    {
        ASSERT_NE(root, nullptr) << where.toStdString();
        int checked = 0;
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            QString text;
            // A label holding a pixmap shows no text to measure, so it ends up with an empty
            // string and is skipped below.
            if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull())
                text = label->text();
            else if (auto* elided = qobject_cast<ElidedLabel*>(widget))
                text = elided->text();
            else if (auto* wrapped = qobject_cast<WrapLabel*>(widget))
                text = wrapped->text();
            // Disabled widgets are left out, since faded text is how they show their state.
            // isVisibleTo() asks only about hiding up to root.
            if (text.isEmpty() || !widget->isVisibleTo(root) || !widget->isEnabled())
                continue;
            ++checked;
            const QFont font = widget->font();
            // Large means 18 points, or 14 when bold: bold 14 counts as large, regular 14 doesn't.
            // A font sized in pixels reports -1 points and so counts as small.
            const bool large = font.pointSizeF() >= 18 || (font.bold() && font.pointSizeF() >= 14);
            const QColor ink = widget->palette().color(QPalette::Active, QPalette::WindowText);
            EXPECT_GE(style::contrast(ink, backgroundOf(widget)),
                      large ? style::largeTextContrast : style::textContrast)
                << where.toStdString() << ": " << widget->objectName().toStdString() << " \""
                << text.left(40).toStdString() << "\" in " << ink.name().toStdString() << " on "
                << backgroundOf(widget).name().toStdString();
        }
        // Keeps the check from passing because it found nothing: at least four texts must have
        // been measured.
        EXPECT_GT(checked, 3) << where.toStdString();
    }

    // Buttons showing only a symbol say what they do.
    static void expectTooltips(QWidget* root, const QString& where)
    {
        ASSERT_NE(root, nullptr) << where.toStdString();
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
            // Leaves buttons that have an icon and no text. Those with neither are skipped, as
            // they show no symbol to explain.
            if (!button->text().isEmpty() || button->icon().isNull())
                continue;
            EXPECT_FALSE(button->toolTip().isEmpty())
                << where.toStdString() << ": " << button->objectName().toStdString();
            // A tooltip needs a pointer resting on the button; screen readers go by the accessible
            // name, so both are required.
            EXPECT_FALSE(button->accessibleName().isEmpty())
                << where.toStdString() << ": " << button->objectName().toStdString();
        }
    }

    LogView* log() const { return child<LogView>(view.get(), "logList"); }

    // The text of a label-like widget, empty for others.
    static QString shownText(QWidget* widget)
    {
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull())
            return label->text();
        if (auto* elided = qobject_cast<ElidedLabel*>(widget))
            return elided->text();
        if (auto* wrapped = qobject_cast<WrapLabel*>(widget))
            return wrapped->text();
        return {};
    }

    Pty pty;
};

} // namespace

// Each pass builds everything anew under one palette: main window, camera manager, both sheets and
// the layout editor. The window is destroyed at the end of the pass, before AppPalette puts the
// old palette back.
TEST_F(LookTest, EveryTextReadsInLightAndDarkPalettes)
{
    for (const NamedPalette& named : palettes()) {
        SCOPED_TRACE(named.name.toStdString());
        AppPalette shown(named.palette);
        openRig();
        expectReadable(view.get(), "main window");
        // Selected log lines too.
        const QPalette logColors = log()->palette();
        // Log lines are items drawn by the list, not label widgets, so expectReadable() doesn't
        // reach them and the list's own palette is checked instead.
        EXPECT_GE(style::contrast(logColors.color(QPalette::HighlightedText),
                                  logColors.color(QPalette::Highlight)),
                  style::textContrast);

        click(child<QPushButton>(view.get(), "manageCameras"));
        ManageCamerasView* manager = view->manager();
        auto* list = child<QListView>(manager, "cameraList");
        // With row 1 selected and row 0 not, a single pass over the manager measures names on the
        // selection as well as on the plain list.
        list->setCurrentIndex(list->model()->index(1, 0));
        pump();
        ASSERT_TRUE(manager->row(1)->highlighted());
        ASSERT_FALSE(manager->row(0)->highlighted());
        expectReadable(manager, "camera manager");
        // Hidden cameras' names are secondary, also on the selection.
        child<QAbstractButton>(manager->row(1), "show")->click();
        pump();
        // Selected again, so that the hidden camera's row is measured on the selection whatever
        // the click on "show" did to it.
        list->setCurrentIndex(list->model()->index(1, 0));
        pump();
        expectReadable(manager, "camera manager, hidden camera selected");
        manager->accept();
        pump();

        click(child<QToolButton>(boardCard("Uno"), "configure"));
        expectReadable(sheetOf<Hero3ConfigView>(), "board sheet");
        sheetOf<Hero3ConfigView>()->close();
        click(child<QToolButton>(hero7Card("HERO7"), "configure"));
        expectReadable(sheetOf<Hero7ConfigView>(), "Wi-Fi sheet");
        sheetOf<Hero7ConfigView>()->close();

        CYDLayoutEditor editor(rig(), "CYD");
        editor.show();
        pump();
        expectReadable(&editor, "layout editor");
        editor.close();
        view.reset();
        pump();
    }
}

// Measures against the pixels a card really drew, where the palette test above trusts colour
// roles. A card that paints its own fill could pass there and still be hard to read.
TEST_F(LookTest, CardTextsReadOnTheFillOfTheCard)
{
    for (const NamedPalette& named : palettes()) {
        SCOPED_TRACE(named.name.toStdString());
        AppPalette shown(named.palette);
        openRig();
        // A live view too: its status line and the stream-out caption.
        rig().live().start(*rig().config("Uno"));
        pump();
        int checked = 0;
        for (QWidget* card : view->cards()) {
            // One picture for each card, taken after the live view has started and events were
            // pumped, so its status line is in it.
            const QImage image = card->grab().toImage();
            for (QWidget* widget : card->findChildren<QWidget*>()) {
                const QString text = shownText(widget);
                if (text.isEmpty() || !widget->isVisibleTo(card) || !widget->isEnabled())
                    continue;
                ++checked;
                // Moves the widget's rectangle into the card's coordinates, since the picture was
                // taken of the whole card.
                const QRect area(widget->mapTo(card, QPoint(0, 0)), widget->size());
                // What the card drew behind the text, not the colour its palette names.
                const QColor fill = dominant(image, area);
                const QColor ink = widget->palette().color(QPalette::Active, QPalette::WindowText);
                const std::string what =
                    card->objectName().toStdString() + ": " + widget->objectName().toStdString() +
                    " \"" + text.left(40).toStdString() + "\" in " + ink.name().toStdString() +
                    " on " + fill.name().toStdString();
                // Every text must reach the contrast for normal text here; large ones get no lower
                // limit.
                EXPECT_GE(style::contrast(ink, fill), style::textContrast) << what;
                // Words as drawn too (a lone dash is a stroke thinner than a pixel, drawn
                // lighter whatever its colour).
                if (text.contains(QRegularExpression(QStringLiteral("[\\p{L}\\p{N}]"))))
                    EXPECT_GE(drawnContrast(image, area, fill), style::textContrast) << what;
            }
        }
        // Counted over all the cards of one pass, so that skipped or missing texts can't make the
        // loop pass empty.
        EXPECT_GT(checked, 20);
        // "USB", a subtitle, the live view's status, the stream-out caption.
        for (const char* name : {"subtitle", "liveStatus"})
            EXPECT_NE(child<QWidget>(boardCard("Uno"), name), nullptr) << name;
        view.reset();
        pump();
    }
}

TEST_F(LookTest, SelectedLogLinesReadAsDrawn)
{
    for (const NamedPalette& named : palettes()) {
        SCOPED_TRACE(named.name.toStdString());
        AppPalette shown(named.palette);
        open();
        // Two kinds of line: ordinary words with a non-ASCII arrow, then characters made of thin
        // strokes, which smoothing makes paler and so hardest to keep readable.
        rig().addLog(
            QStringLiteral("HERO3+ #1: connected to /dev/ttyUSB0 \u2192 MODE VIDEO 1080p"));
        rig().addLog(QStringLiteral("il1|.,:;' thin strokes"));
        pump();
        LogView* list = log();
        ASSERT_NE(list, nullptr);
        // Taken after pumping, when the two new lines are the last ones. If opening had logged
        // three lines, rows would be 5 and the loop would take rows 3 and 4.
        const int rows = list->model()->rowCount();
        for (int row : {rows - 2, rows - 1}) {
            const QModelIndex index = list->model()->index(row, 0);
            // ClearAndSelect leaves one line selected at a time, so the second line isn't measured
            // next to a selected first.
            list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            // The picture covers only the visible part of the list, so the line has to be scrolled
            // in before its rectangle is asked for.
            list->scrollTo(index);
            pump();
            const QImage image = list->viewport()->grab().toImage();
            const QRect area = list->visualRect(index);
            const QColor back = dominant(image, area);
            // Drawn selected.
            EXPECT_EQ(back.name(), named.palette.color(QPalette::Highlight).name());
            EXPECT_GE(drawnContrast(image, area, back), style::textContrast)
                << index.data().toString().toStdString() << " on " << back.name().toStdString();
        }
        view.reset();
        pump();
    }
}

// Visits the same screens as the palette test, but once, since tooltips don't depend on colours.
TEST_F(LookTest, EveryIconOnlyButtonHasATooltip)
{
    openRig();
    expectTooltips(view.get(), "main window");
    click(child<QPushButton>(view.get(), "manageCameras"));
    expectTooltips(view->manager(), "camera manager");
    view->manager()->accept();
    pump();
    click(child<QToolButton>(boardCard("Uno"), "configure"));
    expectTooltips(sheetOf<Hero3ConfigView>(), "board sheet");
    sheetOf<Hero3ConfigView>()->close();
    click(child<QToolButton>(hero7Card("HERO7"), "configure"));
    expectTooltips(sheetOf<Hero7ConfigView>(), "Wi-Fi sheet");
    sheetOf<Hero7ConfigView>()->close();
    CYDLayoutEditor editor(rig(), "CYD");
    // Puts a part on the layout, so the editor isn't checked only in its empty state.
    editor.model().add(LayoutPart::Kind::frame, QStringLiteral("CYD"));
    editor.show();
    pump();
    expectTooltips(&editor, "layout editor");
}

TEST_F(LookTest, LogCopiesEverySelectedLineInOrder)
{
    open();
    const QStringList lines = rig().log();
    for (int i = 1; i <= 5; ++i)
        rig().addLog(QStringLiteral("line %1").arg(i));
    pump();
    LogView* list = log();
    ASSERT_NE(list, nullptr);
    const int first = static_cast<int>(lines.size()); // "line 1"
    const auto rowAt = [&](int i) {
        return list->visualRect(list->model()->index(first + i, 0)).center();
    };
    // Expected texts come from the log itself, so they hold whatever it adds to a line.
    const QStringList all = rig().log();
    QClipboard* clipboard = QGuiApplication::clipboard();

    // A click, then Ctrl+click further up: both lines, in log order.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowAt(3));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowAt(1));
    // Emptied before each copy, so that a copy that does nothing can't pass on the text before it.
    clipboard->clear();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    // The later line was clicked first, yet the earlier one must come first: order follows the
    // log, not the clicks.
    EXPECT_EQ(clipboard->text(), all.at(first + 1) + "\n" + all.at(first + 3));

    // Shift+click: the range from the last click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowAt(4));
    clipboard->clear();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringList(all.mid(first + 1, 4)).join("\n"));

    // Ctrl+A, then "Copy" from the context menu: every line.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), all.size());
    // With this policy Qt builds the context menu from the widget's actions, so triggering the
    // action does what choosing the entry would, without opening a menu.
    EXPECT_EQ(list->contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction* copy = nullptr;
    for (QAction* action : list->actions()) {
        if (action->text() == "Copy")
            copy = action;
    }
    ASSERT_NE(copy, nullptr);
    clipboard->clear();
    copy->trigger();
    EXPECT_EQ(clipboard->text(), all.join("\n"));

    // Nothing selected: the clipboard keeps what it had.
    list->clearSelection();
    // Set after the selection is cleared, so the text can only change if copying nothing
    // overwrites the clipboard.
    clipboard->setText("kept");
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "kept");
}

TEST_F(LookTest, TheSmallestWindowHidesNoControlWithoutAScrollBar)
{
    openRig(QSize(760, 560));
    view->resize(760, 560);
    pump();
    // A minimum size above 760 by 560 would make resize() stop short of it, and the checks below
    // would then measure a larger window.
    ASSERT_EQ(view->size(), QSize(760, 560));
    // Everything outside the card grid is whole in the window.
    for (const char* name : {"manageCameras", "recordAll", "stopAll", "log"}) {
        auto* widget = child<QWidget>(view.get(), name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_TRUE(
            view->rect().contains(QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size())))
            << name;
    }
    // Cards are whole across; down the grid scrolls to every card's record button.
    auto* scroll = child<QScrollArea>(view.get(), "cardScroll");
    QWidget* viewport = scroll->viewport();
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    for (QWidget* card : view->cards()) {
        // Without a horizontal scroll bar, a card wider than the viewport would have a part nobody
        // could reach.
        EXPECT_LE(card->width(), viewport->width());
        auto* record = child<QPushButton>(card, "record");
        ASSERT_NE(record, nullptr);
        // Scrolls as a person would, then pumps, so that the position mapped below is the one
        // after scrolling.
        scroll->ensureWidgetVisible(record);
        pump();
        const QRect shown(record->mapTo(viewport, QPoint(0, 0)), record->size());
        EXPECT_TRUE(viewport->rect().contains(shown)) << card->objectName().toStdString();
        // The bar is required only when the cards are taller than the viewport; if they all fit,
        // none is needed.
        if (scroll->widget()->height() > viewport->height()) {
            EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
        }
    }
}
