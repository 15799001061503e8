/*
 * Opens the settings sheet from the gear on a board camera's card and checks what it shows, what
 * it writes to the board through a pseudo-terminal, and what it stores. Tests store camera "A",
 * open the window, connect if they need a link, and then open the sheet, which asks a connected
 * board for its STATUS. Settings take a round trip: a choice sends a line, and the picker moves
 * only when boardSays() delivers the matching OK. The Wi-Fi form and the Bluetooth wake end in the
 * same kind of WIFI line, so both are tested against the same limits. The last tests take the
 * camera away while the sheet is open.
 */
#include "FakeBleCentral.h"
#include "PickerHands.h"
#include "UiFixture.h"
#include "catalog/Hero3Modes.h"
#include "catalog/NumSettings.h"
#include "editor/CYDLayoutEditor.h"
#include "platform/PlatformWords.h"
#include "ui/ElidedLabel.h"
#include "ui/FormState.h"
#include "ui/Hero3ConfigView.h"
#include "ui/SettingPicker.h"
#include "ui/SheetHeader.h"
#include "ui/WakeWifiButton.h"
#include "ui/WrapLabel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace zf;
using namespace zf::test;

namespace {

using State = BleCentral::State;

// Adds to the window fixture a pty, the sheet opened last, and lookups by object name. The lookups
// return null, false or an empty text for a part that isn't there, so a test can ask about absent
// parts too.
class BoardSheetTest : public UiFixture {
protected:
    BoardSheetTest() : UiFixture(18690) {}

    void SetUp() override
    {
        UiFixture::SetUp();
        ASSERT_TRUE(pty.isOpen()) << pty.error().toStdString();
        addDevice("ttyUSB0", pty.path());
    }

    // The window with one board camera "A" on the pty.
    void openWindow(CameraKind kind = CameraKind::board, const QString& model = "hero3plus-black")
    {
        storeCameras({camera("A", kind, model)});
        open();
    }

    // Connects through the card, as a person does, and drains what the connection sends.
    void connectBoard()
    {
        click(child<QPushButton>(boardCard("A"), "connect"));
        ASSERT_TRUE(board().connected()) << board().error().value_or(QString()).toStdString();
        // Lines that are due some time after connecting go out once the test clock has moved by
        // this delay, and the drain below takes them with the rest.
        scheduler.advance(BoardModel::connectFollowUpSeconds);
        linesUntilMark(board(), pty);
    }

    // Clicks the card's gear and returns the sheet it opened.
    Hero3ConfigView* openSheet()
    {
        BoardCard* card = boardCard("A");
        // The ASSERT macros can't be used in a function that returns a value, so the check is an
        // EXPECT followed by an early return.
        EXPECT_NE(card, nullptr);
        if (!card)
            return nullptr;
        click(child<QToolButton>(card, "configure"));
        sheet = card->sheetView();
        EXPECT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet && sheet->isVisible());
        return sheet;
    }

    // Connects before opening, so that the sheet finds a live link and sends its STATUS. Taking
    // that line here lets the tests compare everything sent afterwards exactly.
    Hero3ConfigView* openConnected(CameraKind kind = CameraKind::board,
                                   const QString& model = "hero3plus-black")
    {
        openWindow(kind, model);
        connectBoard();
        openSheet();
        // The sheet asks for the board's facts when it opens.
        EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"STATUS"}));
        return sheet;
    }

    // Dereferences the lookup, so it must not be called once the camera has been removed; tests
    // that remove it use rig().board("A") or a QPointer instead.
    BoardModel& board() const { return *rig().board("A"); }

    // Searches below the current sheet only, and gives null when the sheet has been destroyed or
    // the name or type doesn't match.
    template <typename T> T* part(const QString& name) const
    {
        return sheet ? sheet->findChild<T*>(name) : nullptr;
    }
    bool shows(const QString& name) const
    {
        auto* widget = part<QWidget>(name);
        // isVisibleTo() asks whether the part would be seen if the sheet were. A part in a hidden
        // section counts as hidden, while one scrolled out of view still counts as shown.
        return widget && widget->isVisibleTo(sheet);
    }
    QString caption(const QString& name) const
    {
        auto* label = part<WrapLabel>(name);
        // A hidden, absent or blank label all give an empty text, so comparing with an empty text
        // means "nothing is said here".
        return label && label->isVisibleTo(sheet) ? label->text() : QString();
    }
    // Unlike caption(), this reads the text even when the label is hidden; visibility has to be
    // checked separately with shows().
    QString value(const QString& name) const
    {
        auto* label = part<ElidedLabel>(name);
        return label ? label->text() : QString();
    }
    // The labels of the pickers of one settings section, in order.
    QStringList pickerNames(const QString& section) const
    {
        QStringList names;
        auto* group = part<QGroupBox>(section);
        // A hidden section gives an empty list, so a test can expect an empty list where the
        // section must not appear.
        if (!group || !group->isVisibleTo(sheet))
            return names;
        for (SettingPicker* picker : group->findChildren<SettingPicker*>())
            names << picker->accessibleName();
        return names;
    }

    // Replaces a field's text the way typing or pasting does.
    static void type(QLineEdit* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        field->setFocus();
        // With everything selected, insert() replaces the old text in one edit and del() clears
        // it. setText() would not do, as it doesn't emit textEdited() the way a user's edit does.
        field->selectAll();
        if (text.isEmpty())
            field->del();
        else
            field->insert(text);
        pump();
    }

    Pty pty;
    // Becomes null by itself when the sheet is destroyed, so tests can check that closing deletes
    // it and that losing the camera doesn't.
    QPointer<Hero3ConfigView> sheet;
};

// Expected when both fields hold such characters; the two texts below are for one field alone.
const QString tabsRefused =
    QStringLiteral("Wi-Fi names and passwords can't contain tabs or line breaks.");
const QString nameTabsRefused = QStringLiteral("Wi-Fi names can't contain tabs or line breaks.");
const QString passwordTabsRefused =
    QStringLiteral("Wi-Fi passwords can't contain tabs or line breaks.");

// --- sections

struct KindCase {
    CameraKind kind;
    bool cydScreen;
    bool usbSpeed;
};

class BoardSheetKind : public BoardSheetTest, public testing::WithParamInterface<KindCase> {};

TEST_P(BoardSheetKind, SectionsFollowTheBoardKind)
{
    const KindCase c = GetParam();
    // The board isn't connected here, so the sections shown can only come from the stored kind and
    // model.
    openWindow(c.kind);
    openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->size().width(), ConfigSheet::sheetWidth);
    EXPECT_TRUE(shows("name"));
    EXPECT_TRUE(shows("cameraModel"));
    EXPECT_TRUE(shows("cameraWifi"));
    EXPECT_TRUE(shows("streamOutput"));
    EXPECT_TRUE(shows("boardFirmware"));
    EXPECT_EQ(shows("cydScreen"), c.cydScreen);
    EXPECT_EQ(shows("usbSpeed"), c.usbSpeed);
    EXPECT_EQ(caption("nameCaption"),
              "Shown in the app and on the CYD screen (first 11 characters).");
    // Sections in the order a person reads them.
    QList<QGroupBox*> order;
    for (const char* name : {"name", "cameraModel", "cameraWifi", "streamOutput", "boardFirmware",
                             "videoMode", "settingResultSection"}) {
        auto* group = part<QGroupBox>(name);
        ASSERT_NE(group, nullptr) << name;
        order << group;
    }
    // The top edges are mapped into the sheet's coordinates, as y() counts from each widget's own
    // parent. The strict comparison also catches two sections at the same height.
    for (qsizetype i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1]->mapTo(sheet, QPoint()).y(), order[i]->mapTo(sheet, QPoint()).y())
            << order[i]->objectName().toStdString();
}

// The three kinds differ in two sections: uno has neither, cyd has both, and board has the USB
// speed but no screen section.
INSTANTIATE_TEST_SUITE_P(Kinds, BoardSheetKind,
                         testing::Values(KindCase{CameraKind::uno, false, false},
                                         KindCase{CameraKind::cyd, true, true},
                                         KindCase{CameraKind::board, false, true}));

// One camera model with what its sheet should hold. The numeric counts are taken from the
// NumSettings tables, so a longer table needs no change here.
struct FamilyCase {
    const char* model;
    bool videoModes;       // the mode pickers rather than the no-menu line
    QStringList moreVideo; // empty: no HERO3 sections
    size_t numeric;        // pickers in "Camera settings"
    bool wake;
    bool legacyTexts;
};

class BoardSheetFamily : public BoardSheetTest, public testing::WithParamInterface<FamilyCase> {};

TEST_P(BoardSheetFamily, SettingsSectionsFollowTheModel)
{
    const FamilyCase c = GetParam();
    openWindow(CameraKind::board, c.model);
    openSheet();
    ASSERT_NE(sheet, nullptr);
    // The list of extra video pickers also serves as the family mark: a row with an empty list
    // expects none of the HERO3 sections.
    const bool legacy = !c.moreVideo.isEmpty();
    EXPECT_EQ(shows("videoMode"), legacy);
    if (legacy) {
        EXPECT_EQ(shows("resolutionAndFrameRate"), c.videoModes);
        // Just one of the two may show: the mode picker, or the line saying there is no menu.
        // hero2 is the row that has the section but no modes.
        EXPECT_EQ(!caption("noModes").isEmpty(), !c.videoModes);
    }
    EXPECT_EQ(pickerNames("moreVideoSettings"), c.moreVideo);
    EXPECT_EQ(shows("photoAndTimeLapse"), legacy);
    EXPECT_EQ(shows("camera"), legacy);
    // Sections that don't show count as 0 pickers, so this also checks that HERO3 models have no
    // "Camera settings".
    EXPECT_EQ(static_cast<size_t>(pickerNames("cameraSettings").size()), c.numeric);
    EXPECT_EQ(shows("wake"), c.wake);
    EXPECT_EQ(caption("wifiCaption"),
              c.legacyTexts
                  ? "Use the camera's Wi-Fi name and password. The board saves them, so this picks "
                    "which camera it drives. The password is also used for every camera command."
                  : "Use the camera's Wi-Fi name and password (on the camera: Preferences \u2192 "
                    "Wireless Connections \u2192 Camera Info). The board saves them.");
    EXPECT_EQ(caption("settingResult"),
              c.legacyTexts ? "The camera can't report its current settings, so these show the "
                              "last value set from this app."
                            : "Values the camera doesn't have are refused, and show "
                              "\u201crefused\u201d here.");
    // Every picker starts at "—".
    for (SettingPicker* picker : sheet->findChildren<SettingPicker*>()) {
        EXPECT_EQ(picker->currentText(), "\u2014") << picker->accessibleName().toStdString();
        EXPECT_TRUE(picker->hasDashRow());
    }
}

// Expected for the Black models, and again after a removal, when the sheet falls back to HERO3+
// Black.
const QStringList blackVideo{"Looping video", "Protune", "White balance"};
const QStringList otherVideo{"Looping video"};

INSTANTIATE_TEST_SUITE_P(
    Families, BoardSheetFamily,
    testing::Values(
        FamilyCase{"hero3plus-black", true, blackVideo, 0, false, true},
        FamilyCase{"hero3-black", true, blackVideo, 0, false, true},
        FamilyCase{"hero3-white", true, otherVideo, 0, false, true},
        FamilyCase{"hero3-silver", true, otherVideo, 0, false, true},
        FamilyCase{"hero3plus-silver", true, otherVideo, 0, false, true},
        FamilyCase{"hero2", false, otherVideo, 0, false, true},
        FamilyCase{"hero7-black", false, {}, NumSettings::gpControl().size(), false, false},
        FamilyCase{"hero11-black", false, {}, NumSettings::openGoPro().size(), true, false}));

TEST_F(BoardSheetTest, FieldsOfEverySectionStartInOneColumn)
{
    // The cyd kind with a HERO3+ Black shows both the board's own sections and the HERO3 ones, so
    // one sheet has all the fields listed below.
    openConnected(CameraKind::cyd);
    const QStringList fields{"cameraName",
                             "model",
                             "wifiName",
                             "sendTo",
                             "smoothingBuffer",
                             "speed",
                             "resolutionAndFrameRate",
                             "settingBS"};
    // -1 means no field measured yet. The first field sets the column, so the fields are compared
    // with each other and not with a fixed position.
    int column = -1;
    for (const QString& name : fields) {
        auto* field = part<QWidget>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        const int x = field->mapTo(sheet, QPoint()).x();
        if (column < 0)
            column = x;
        EXPECT_EQ(x, column) << name.toStdString();
    }
}

TEST_F(BoardSheetTest, ChangingTheModelSwapsTheSettingsSectionsAtOnce)
{
    openWindow(CameraKind::board, "hero3plus-black");
    openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(shows("videoMode"));
    auto* subtitle = sheet->header()->findChild<WrapLabel*>("subtitle");
    ASSERT_NE(subtitle, nullptr);
    // The header is compared with the card's text, so the two must agree; the prefix check after
    // it fixes which model they name.
    EXPECT_EQ(subtitle->text(), child<ElidedLabel>(boardCard("A"), "subtitle")->text());
    EXPECT_TRUE(subtitle->text().startsWith("HERO3+ Black \u00b7 "));
    choose(part<QComboBox>("model"), "HERO9 Black");
    // The picker offers display names, but the configuration keeps the model's identifier: "HERO9
    // Black" is stored as hero9-black.
    EXPECT_EQ(rig().config("A")->model, "hero9-black");
    // The header follows the card, which follows the model.
    EXPECT_TRUE(subtitle->text().startsWith("HERO9 Black \u00b7 "))
        << subtitle->text().toStdString();
    EXPECT_EQ(subtitle->text(), child<ElidedLabel>(boardCard("A"), "subtitle")->text());
    EXPECT_FALSE(shows("videoMode"));
    EXPECT_EQ(static_cast<size_t>(pickerNames("cameraSettings").size()),
              NumSettings::openGoPro().size());
    EXPECT_TRUE(shows("wake"));
}

// --- settings

TEST_F(BoardSheetTest, Hero3SettingSendsItsLineAndShowsOnlyTheAcceptedValue)
{
    openConnected();
    auto* protune = part<SettingPicker>("settingPT");
    ASSERT_NE(protune, nullptr);
    choose(protune, "On");
    // The line carries codes and not captions: the Protune choice "On" goes out as PT 01.
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"CAM PT 01"}));
    EXPECT_TRUE(logTexts().contains("\u2192 " + board().displayName() + ": CAM PT 01"));
    // Still the old value until the camera takes it.
    EXPECT_EQ(protune->currentText(), "\u2014");
    EXPECT_EQ(caption("settingResult"), "Sending\u2026");

    // The reply repeats the command and adds OK. This report, not the click, moves the picker from
    // the dash to "On".
    boardSays(pty, {"R CAM PT 01 OK"});
    EXPECT_EQ(protune->currentText(), "On");
    EXPECT_EQ(caption("settingResult"), "Camera accepted it");

    // "—" stays offered and sends nothing; neither does the value already shown.
    choose(protune, "\u2014");
    choose(protune, "On");
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>());
    EXPECT_EQ(protune->currentText(), "On");
}

TEST_F(BoardSheetTest, NumericSettingSendsItsLineAndFollowsTheReply)
{
    openConnected(CameraKind::board, "hero7-black");
    // Setting and option are read from the table instead of being written out, so the test holds
    // if the table changes. Two options are needed because the second is used.
    const NumSetting& setting = NumSettings::gpControl().front();
    ASSERT_GE(setting.options.size(), 2u);
    const NumOption& option = setting.options[1];
    // Pickers of numeric settings are found by the setting's id: id 5, say, would give the object
    // name "setting5".
    auto* picker = part<SettingPicker>(QStringLiteral("setting%1").arg(setting.id));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->accessibleName(), setting.name);

    choose(picker, option.label);
    EXPECT_EQ(linesUntilMark(board(), pty),
              QList<QByteArray>(
                  {QStringLiteral("SET %1 %2").arg(setting.id).arg(option.value).toUtf8()}));
    EXPECT_EQ(picker->currentText(), "\u2014");

    // A refusal leaves the picker at its earlier value, here the dash, and only the result line
    // tells what happened.
    boardSays(pty, {QStringLiteral("R SET %1 %2 ERR").arg(setting.id).arg(option.value).toUtf8()});
    EXPECT_EQ(picker->currentText(), "\u2014");
    EXPECT_EQ(caption("settingResult"), board().lastSettingResult());
    EXPECT_TRUE(caption("settingResult").startsWith("The camera refused that value"));

    // No new choice is made before this report: an OK for the setting and value is enough to move
    // the picker.
    boardSays(pty, {QStringLiteral("R SET %1 %2 OK").arg(setting.id).arg(option.value).toUtf8()});
    EXPECT_EQ(picker->currentText(), option.label);
    choose(picker, "\u2014");
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>());
}

TEST_F(BoardSheetTest, VideoModeSendsOneSequence)
{
    openConnected();
    auto* resolution = part<QComboBox>("resolutionAndFrameRate");
    ASSERT_NE(resolution, nullptr);
    ASSERT_TRUE(resolution->isEnabled());
    // The sequence comes from the same tables the app uses. At least two commands are needed, or
    // the waiting between parts would not be tested.
    const std::vector<Hero3VideoMode> modes = Hero3Modes::modes("hero3plus-black");
    ASSERT_GE(modes.size(), 2u);
    const Hero3VideoMode& mode = modes[1];
    const std::vector<Hero3Command> commands = Hero3Modes::commands(mode, std::nullopt);
    ASSERT_GE(commands.size(), 2u);
    // Only log lines with the arrow are counted, as these mark what was sent to a board; replies
    // add none to the count.
    const qsizetype logged = logTexts().filter("\u2192 ").size();
    // Each row carries the two codes VV and FS joined as its data, so the row is found by them and
    // then chosen by its visible text.
    choose(resolution, resolution->itemText(resolution->findData(mode.vv + mode.fs)));

    // The first part goes out (and is logged); each next part follows the board's acceptance.
    const auto camLine = [](const Hero3Command& command) {
        return ("CAM " + command.first + ' ' + command.second).toUtf8();
    };
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({camLine(commands[0])}));
    // Each OK for part i - 1 must release exactly part i. With three commands the loop runs twice,
    // and the last OK is given after it.
    for (size_t i = 1; i < commands.size(); ++i) {
        boardSays(pty, {"R " + camLine(commands[i - 1]) + " OK"});
        EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({camLine(commands[i])}));
    }
    boardSays(pty, {"R " + camLine(commands.back()) + " OK"});
    EXPECT_EQ(resolution->currentData().toString(), mode.vv + mode.fs);
    // The whole sequence counts as one action for the user, so it adds one arrow line however many
    // parts it has.
    EXPECT_EQ(logTexts().filter("\u2192 ").size(), logged + 1);
}

TEST_F(BoardSheetTest, AnOpenListSurvivesTheBoardsStatusLines)
{
    openConnected();
    auto* resolution = part<QComboBox>("resolutionAndFrameRate");
    resolution->showPopup();
    pump();
    ASSERT_TRUE(resolution->view()->isVisible());
    const int rows = resolution->count();
    // A row is highlighted by hand so the test can tell an untouched list from one that was
    // refilled, which could lose the highlight even if the list stayed open.
    resolution->view()->setCurrentIndex(resolution->model()->index(2, 0));
    // The second line differs in REC, so the board's state really changes and there is a reason to
    // redraw while the list is open.
    boardSays(pty, {"S WIFI=1 CAM=1 REC=0 MODE=VIDEO", "S WIFI=1 CAM=1 REC=1 MODE=VIDEO"});
    EXPECT_TRUE(resolution->view()->isVisible());
    EXPECT_EQ(resolution->view()->currentIndex().row(), 2);
    EXPECT_EQ(resolution->count(), rows);
    // Closes the list so that no popup window is left open when the fixture is taken down.
    resolution->hidePopup();
}

TEST_F(BoardSheetTest, PickersChangeOnlyOnAChoiceFromTheirOpenList)
{
    // A current video mode with a choice of field of view, so every HERO3 picker kind shows.
    const std::vector<Hero3VideoMode>& modes = Hero3Modes::modes("hero3plus-black");
    // The field of view picker is needed on screen, so the test looks for a mode with two or more
    // fields of view instead of naming one.
    const auto wide = std::find_if(modes.begin(), modes.end(),
                                   [](const Hero3VideoMode& m) { return m.fovs.size() >= 2; });
    ASSERT_NE(wide, modes.end());
    // A second mode with another identity is kept for the end, where choosing it must count as a
    // change.
    const auto other = std::find_if(modes.begin(), modes.end(), [&](const Hero3VideoMode& m) {
        return m.identity() != wide->identity();
    });
    ASSERT_NE(other, modes.end());
    // Stored before the window opens, so the model starts with these as its accepted values and no
    // report from the board is needed to show the pickers.
    store.setValue(
        "h3settings.A",
        QVariantMap{{"VV", wide->vv}, {"FS", wide->fs}, {"FV", wide->fovs.front()}, {"BS", "01"}});
    openConnected();
    // Snapshots of everything a stray change could touch: the stored list, the configuration, the
    // accepted settings and the log. They are compared after the pokes.
    const QByteArray storedList = store.value("cameras").toByteArray();
    const CameraConfig before = *rig().config("A");
    const QMap<QString, QString> accepted = board().settingValues();
    const qsizetype logged = logTexts().size();

    const QStringList pickers{
        "resolutionAndFrameRate", "fieldOfView", "settingBS", "settingLO", "model", "speed",
        "smoothingBuffer",        "chip"};
    for (const QString& name : pickers) {
        SCOPED_TRACE(name.toStdString());
        auto* picker = part<QComboBox>(name);
        ASSERT_NE(picker, nullptr);
        // A hidden picker would pass the poke without proving anything, so it must be on show
        // first.
        ASSERT_TRUE(picker->isVisibleTo(sheet));
        // Scrolls the picker into view before the poke, so that the wheel and keys are tried on a
        // picker that is really on screen.
        sheet->reveal(picker);
        pump();
        pokeWithoutChoosing(picker);
        pump();
    }
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>());
    EXPECT_EQ(store.value("cameras").toByteArray(), storedList);
    EXPECT_EQ(*rig().config("A"), before);
    EXPECT_EQ(board().settingValues(), accepted);
    EXPECT_EQ(logTexts().size(), logged) << logTexts().join('\n').toStdString();

    // A row taken from the open list goes out once.
    chooseByKeys(part<QComboBox>("settingBS"), "100%");
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"CAM BS 02"}));
    auto* resolution = part<QComboBox>("resolutionAndFrameRate");
    chooseByKeys(resolution, resolution->itemText(resolution->findData(other->identity())));
    // The first part of the sequence; the rest waits for the board's acceptance.
    const Hero3Command first = Hero3Modes::commands(*other, wide->fovs.front()).front();
    EXPECT_EQ(linesUntilMark(board(), pty),
              QList<QByteArray>({("CAM " + first.first + ' ' + first.second).toUtf8()}));
    chooseByKeys(part<QComboBox>("speed"), "2,000,000 (default)");
    // The speed is a setting of the link on this side: it goes into the configuration and the
    // store, and no line is sent to the board.
    EXPECT_EQ(rig().config("A")->baud, 2000000);
    EXPECT_EQ(storedCameras().front().baud, 2000000);
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>());
}

// --- Wi-Fi

TEST_F(BoardSheetTest, SaveNeedsAConnectedBoardANameOf1To32AndAPasswordUpTo64)
{
    openConnected();
    auto* save = part<QPushButton>("saveWifi");
    auto* name = part<QLineEdit>("wifiName");
    auto* password = part<QLineEdit>("password");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled()) << "an empty name";

    // One filling of the form with its expected outcome. reason stays empty when Save is on, and
    // also when just the name is empty, since that needs no explanation.
    struct Case {
        QString ssid;
        QString password;
        bool enabled;
        QString reason; // said under the button while it is off for the fields' sake
    };
    // The actual byte count and a full stop are added in each case, so 33 letters n end the text
    // with "33.".
    const QString longName = QStringLiteral("Wi-Fi names can have at most 32 bytes (accented "
                                            "letters and symbols take 2 to 4 each); this one has ");
    const QString longPassword = QStringLiteral("Wi-Fi passwords can have at most 64 characters.");
    // A network name is counted in bytes of UTF-8, as the Wi-Fi standard and the board count it:
    // "€" takes 3, an "é" written as e + combining accent 3. A password is counted in characters
    // as the user sees them: a flag made of two code points is one.
    const QString euro = QStringLiteral("\u20ac");
    const QString accented = QStringLiteral("e\u0301");
    const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
    // Ten euro signs and "nn" make 3 * 10 + 2 = 32 bytes and pass, while eleven make 33 and fail.
    // 64 flags pass although they take 256 UTF-16 units. When several reasons apply, the one about
    // tabs comes first, then the name's length, then the password's.
    const Case cases[] = {
        {QString(32, 'n'), QString(), true, {}},
        {QString(33, 'n'), QString(), false, longName + "33."},
        {QString(), QStringLiteral("secret"), false, {}},
        {QStringLiteral("Cam"), QString(64, 'p'), true, {}},
        {QStringLiteral("Cam"), QString(65, 'p'), false, longPassword},
        {euro.repeated(10) + "nn", flag.repeated(64), true, {}},
        {euro.repeated(11), QString(), false, longName + "33."},
        {accented.repeated(11), QString(), false, longName + "33."},
        {QStringLiteral("Cam"), flag.repeated(65), false, longPassword},
        {QString(33, 'n'), QString(65, 'p'), false, longName + "33. " + longPassword},
        {QString(40, 'n'), QStringLiteral("a\tb"), false,
         passwordTabsRefused + ' ' + longName + "40."},
    };
    for (const Case& c : cases) {
        // The fields are filled one after the other, so a mix of old and new values exists in
        // between; only the state after both is checked.
        type(name, c.ssid);
        type(password, c.password);
        EXPECT_EQ(save->isEnabled(), c.enabled)
            << c.ssid.size() << " / " << c.password.size() << " UTF-16 units";
        EXPECT_EQ(caption("wifiError"), c.reason);
    }
    // Typing alone, allowed or not, has sent nothing: Save was not clicked.
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>());
}

TEST_F(BoardSheetTest, SaveSendsTheWifiLineAndEmptiesOnlyThePassword)
{
    openConnected();
    const QString ssid = QStringLiteral("Helmet cam \u00e9t\u00e9");
    QString secret;
    for (char c = ' '; c <= '~'; ++c)
        secret += QLatin1Char(c);
    // 60 ASCII characters beginning with a space, plus three beyond ASCII, make 63 and stay under
    // the limit of 64. The space at the front shows that the password isn't trimmed.
    secret = secret.left(60) + QStringLiteral("\u00fc\u00df\u4e2d");
    type(part<QLineEdit>("wifiName"), ssid);
    type(part<QLineEdit>("password"), secret);
    EXPECT_EQ(sheet->form().password(), secret);
    click(part<QPushButton>("saveWifi"));

    // Name and password travel as UTF-8 with a tab between the parts, which is why neither may
    // contain a tab.
    EXPECT_EQ(linesUntilMark(board(), pty),
              QList<QByteArray>({"WIFI\t" + ssid.toUtf8() + '\t' + secret.toUtf8()}));
    // The password is cleared in the widget and in the form behind it; the name stays, so it can
    // be seen what was sent.
    EXPECT_EQ(part<QLineEdit>("password")->text(), QString());
    EXPECT_EQ(sheet->form().password(), QString());
    EXPECT_EQ(part<QLineEdit>("wifiName")->text(), ssid);
    // The log names the network but not the password.
    EXPECT_TRUE(logTexts().contains("\u2192 " + board().displayName() + ": new Wi-Fi " + ssid));
    for (const QString& line : rig().log())
        EXPECT_FALSE(line.contains(QStringLiteral("~")) && line.contains(QStringLiteral("!\"#")));
}

TEST_F(BoardSheetTest, ReturnInThePasswordFieldSavesAndKeepsTheSheetOpen)
{
    openConnected();
    auto* password = part<QLineEdit>("password");
    // Nothing to save yet (no name): Return neither sends nor drops the typed password.
    type(password, QStringLiteral("secret-1"));
    QTest::keyClick(password, Qt::Key_Return);
    pump();
    EXPECT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(password->text(), "secret-1");
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>());

    type(part<QLineEdit>("wifiName"), QStringLiteral("GP-1"));
    // Typing the name moved the focus away, so it is put back before Return is pressed.
    password->setFocus();
    QTest::keyClick(password, Qt::Key_Return);
    pump();
    EXPECT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"WIFI\tGP-1\tsecret-1"}));
    EXPECT_EQ(password->text(), QString());
    EXPECT_FALSE(rig().log().join('\n').contains("secret-1"));
}

TEST_F(BoardSheetTest, TabsAndLineBreaksAreRefusedWithANote)
{
    openConnected();
    auto* save = part<QPushButton>("saveWifi");
    // A tab separates the parts of the WIFI line, and a line feed or carriage return could end it
    // early, so each of the three is tried.
    const QString bad[] = {QStringLiteral("a\tb"), QStringLiteral("a\nb"), QStringLiteral("a\rb")};
    for (const QString& text : bad) {
        type(part<QLineEdit>("wifiName"), text);
        type(part<QLineEdit>("password"), QStringLiteral("fine"));
        EXPECT_FALSE(save->isEnabled());
        EXPECT_EQ(caption("wifiError"), nameTabsRefused);

        // Now both fields are bad, and one message covers both instead of two messages in a row.
        type(part<QLineEdit>("password"), text);
        EXPECT_FALSE(save->isEnabled());
        EXPECT_EQ(caption("wifiError"), tabsRefused);

        // With the name in order again, the message must narrow to the password; it is worked out
        // from both fields at each edit.
        type(part<QLineEdit>("wifiName"), QStringLiteral("Cam"));
        EXPECT_FALSE(save->isEnabled());
        EXPECT_EQ(caption("wifiError"), passwordTabsRefused);
        // Space on a disabled button must do nothing. That is proved at the end of the test, where
        // no line may have been sent.
        QTest::keyClick(save, Qt::Key_Space);
        pump();
    }
    type(part<QLineEdit>("password"), QStringLiteral("fine"));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_FALSE(shows("wifiError"));
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>());
}

TEST_F(BoardSheetTest, EyeButtonShowsAndHidesThePassword)
{
    // No connection is made: showing the password concerns the form alone.
    openWindow();
    openSheet();
    auto* password = part<QLineEdit>("password");
    auto* eye = part<QToolButton>("showPassword");
    ASSERT_NE(eye, nullptr);
    type(password, QStringLiteral("secret"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(eye->icon().isNull());
    click(eye);
    // The form holds the choice and the field follows it, so both are checked; the typed text has
    // to survive the change of echo mode.
    EXPECT_TRUE(sheet->form().showPassword());
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->text(), "secret");
    click(eye);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
}

TEST_F(BoardSheetTest, SavedOnBoardAndTheNameFieldFollowTheReports)
{
    openWindow();
    openSheet();
    EXPECT_EQ(value("savedOnBoard"), "Connect the board to see");
    EXPECT_EQ(part<QLineEdit>("wifiName")->text(), QString());
    // The sheet is closed and the event loop settled, so that the next openSheet() shows a new
    // sheet and not the old one.
    sheet->close();
    settle();

    connectBoard();
    openSheet();
    // Takes the STATUS line sent on opening; its content is checked in other tests.
    linesUntilMark(board(), pty);
    // Three states are told apart: not connected, connected but not yet reported, and the reported
    // name.
    EXPECT_EQ(value("savedOnBoard"), "\u2026");
    boardSays(pty, {"CFG SSID=Helmet cam"});
    EXPECT_EQ(value("savedOnBoard"), "Helmet cam");
    // The field was filled when the sheet opened, not by later reports.
    EXPECT_EQ(part<QLineEdit>("wifiName")->text(), QString());
    sheet->close();
    settle();

    // A new showing starts with an empty form filled from the board.
    openSheet();
    EXPECT_EQ(part<QLineEdit>("wifiName")->text(), "Helmet cam");
    EXPECT_EQ(part<QLineEdit>("password")->text(), QString());
    // Typing is kept while the board keeps reporting.
    auto* password = part<QLineEdit>("password");
    type(password, QStringLiteral("typed"));
    // The report now names another network. Neither the focus, the typed password nor the name
    // filled in at opening may change.
    boardSays(pty, {"S WIFI=1 CAM=1 REC=0 MODE=VIDEO", "CFG SSID=Other"});
    EXPECT_TRUE(password->hasFocus());
    EXPECT_EQ(password->text(), "typed");
    EXPECT_EQ(part<QLineEdit>("wifiName")->text(), "Helmet cam");
}

// --- board facts, opening, disconnected

TEST_F(BoardSheetTest, BoardSectionShowsOnlyOnceTheChipIsKnown)
{
    openConnected();
    EXPECT_FALSE(shows("board"));
    // With BLE=0 the board can't do the wake, so the row shows the text for a wake by the
    // computer, taken from PlatformWords.
    boardSays(pty, {"CFG CHIP=esp32s3 BLE=0"});
    EXPECT_TRUE(shows("board"));
    EXPECT_EQ(value("chip"), "esp32s3");
    // GEN was not in the report, so this row still waits while the chip is already shown; the next
    // CFG line fills it in.
    EXPECT_EQ(value("cameraCommands"), "\u2026");
    EXPECT_EQ(value("bluetoothWake"), PlatformWords::bluetoothWakeByComputer());
    boardSays(pty, {"CFG GEN=LEGACY BLE=1"});
    EXPECT_EQ(value("cameraCommands"), "LEGACY");
    EXPECT_EQ(value("bluetoothWake"), "Yes");
}

TEST_F(BoardSheetTest, OpeningWritesStatusOnceOnlyWhenConnected)
{
    openWindow();
    connectBoard();
    const qsizetype logged = rig().log().size();
    openSheet();
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"STATUS"}));
    // STATUS is sent by the sheet itself and not on a user's command, so it must leave no trace in
    // the log.
    EXPECT_EQ(rig().log().size(), logged);
    // Redraws write nothing more.
    boardSays(pty, {"S WIFI=1 CAM=1 REC=0 MODE=VIDEO"});
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>());
    sheet->close();
    settle();

    // Disconnected: nothing is written, not even later.
    click(child<QPushButton>(boardCard("A"), "connect"));
    ASSERT_FALSE(board().connected());
    openSheet();
    sheet->close();
    settle();
    // The user's disconnect is cleared and the port opened directly, so that a line held back by
    // the sheet would show up now. The test clock isn't moved, so the connection's own follow-up
    // isn't due yet.
    board().setUserDisconnected(false);
    board().connect(false);
    ASSERT_TRUE(board().connected());
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>());
}

TEST_F(BoardSheetTest, DisconnectedBoardDisablesWhatTalksToTheCamera)
{
    openWindow(CameraKind::cyd, "hero11-black");
    openSheet();
    // A valid name is typed so that Save can be off only for want of a connection.
    type(part<QLineEdit>("wifiName"), QStringLiteral("Cam"));
    EXPECT_FALSE(part<QPushButton>("saveWifi")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("wakeWifi")->isEnabled());
    for (SettingPicker* picker : sheet->findChildren<SettingPicker*>())
        EXPECT_FALSE(picker->isEnabled()) << picker->accessibleName().toStdString();
    // Name and screen layout belong to the app's own data and must stay editable without a board.
    EXPECT_TRUE(part<QLineEdit>("cameraName")->isEnabled());
    EXPECT_TRUE(part<QPushButton>("editLayout")->isEnabled());
    sheet->close();
    settle();

    // The first part used a model with numeric settings and wake; this switch brings in the HERO3
    // sections, which have their own controls to disable.
    rig().setModel("A", "hero3plus-black");
    openSheet();
    EXPECT_FALSE(part<QWidget>("videoMode")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("safestMode")->isEnabled());
    sheet->close();
    settle();

    // The same sheet with a link is the counter-check: without it, pickers that are always
    // disabled would pass the test.
    connectBoard();
    openSheet();
    EXPECT_TRUE(part<QWidget>("videoMode")->isEnabled());
    for (SettingPicker* picker : sheet->findChildren<SettingPicker*>())
        EXPECT_TRUE(picker->isEnabled()) << picker->accessibleName().toStdString();
}

TEST_F(BoardSheetTest, RenamingStoresTheNameAndLongNamesKeepTheSheetWidth)
{
    openWindow();
    openSheet();
    auto* name = part<QLineEdit>("cameraName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), board().displayName());
    // The name is stored on each edit, without a button: model, store and window title all have it
    // right after typing.
    type(name, QStringLiteral("Helmet"));
    EXPECT_EQ(board().displayName(), "Helmet");
    EXPECT_EQ(store.value("name.A").toString(), "Helmet");
    EXPECT_EQ(sheet->windowTitle(), "Configure Helmet");

    // A name far wider than the sheet. A label that asked for its full text width would push the
    // sheet or its content wider.
    const QString huge = QString(10000, QLatin1Char('W'));
    type(name, huge);
    EXPECT_EQ(store.value("name.A").toString(), huge);
    EXPECT_EQ(sheet->size().width(), ConfigSheet::sheetWidth);
    // The minimum size hint is checked too, because a larger one could force the sheet wider at a
    // later layout.
    EXPECT_LE(sheet->minimumSizeHint().width(), ConfigSheet::sheetWidth);
    auto* content = sheet->scrollArea()->widget();
    EXPECT_LE(content->width(), sheet->scrollArea()->viewport()->width());
    // Storing the name makes the sheet redraw; that must not take the focus or rewrite the field
    // while the user types.
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(name->text(), huge);
}

// --- wake

TEST_F(BoardSheetTest, WakeOnABoardWithBluetoothSendsBlewake)
{
    openConnected(CameraKind::board, "hero11-black");
    // BLE=1 is what sends the wake to the board; in the next test no such report comes and the
    // computer does it.
    boardSays(pty, {"CFG CHIP=esp32s3 GEN=OPENGOPRO BLE=1"});
    linesUntilMark(board(), pty);
    click(part<QPushButton>("wakeWifi"));
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"BLEWAKE"}));
    EXPECT_TRUE(logTexts().contains("\u2192 " + board().displayName() + ": BLEWAKE"));
    // No Bluetooth central was created on the computer, so the board did the wake alone.
    EXPECT_EQ(bleScript->made, 0);
}

TEST_F(BoardSheetTest, WakeByTheComputerSendsWhatItFoundWithoutTouchingTheForm)
{
    openConnected(CameraKind::board, "hero11-black");
    // Other values are typed first, to show that the network found by the wake goes to the board
    // directly and not through the form.
    type(part<QLineEdit>("wifiName"), QStringLiteral("Typed"));
    type(part<QLineEdit>("password"), QStringLiteral("typed-pw"));
    click(part<QPushButton>("wakeWifi"));
    ASSERT_EQ(bleScript->made, 1);
    EXPECT_EQ(part<QPushButton>("wakeWifi")->text(), "Waking\u2026");
    // The button stays off while a wake runs, so a second one can't be started over it.
    EXPECT_FALSE(part<QPushButton>("wakeWifi")->isEnabled());

    cameraWakes(QByteArray("GP2450"), QByteArray("cake-98"));
    pump();

    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"WIFI\tGP2450\tcake-98"}));
    EXPECT_EQ(part<QLineEdit>("wifiName")->text(), "Typed");
    EXPECT_EQ(part<QLineEdit>("password")->text(), "typed-pw");
    EXPECT_EQ(sheet->form().ssid(), "Typed");
    EXPECT_TRUE(part<QPushButton>("wakeWifi")->isEnabled());
    EXPECT_EQ(caption("message"), ble.message());
}

// A network the board can't take is refused with a reason: nothing reaches the board and the
// wake does not read as a success.
TEST_F(BoardSheetTest, WakeRefusesANetworkTheBoardCantUse)
{
    // Tab, carriage return, line feed and a zero byte are tried. The zero byte is added as a
    // single char, because a literal such as "GP\0" would end at it when converted.
    const std::pair<QByteArray, QByteArray> rows[] = {
        {"GP\t2450", "cake-98"}, {"GP2450", "cake\t98"},
        {"GP2450", "cake-98\r"}, {"GP2450", "cake\n98"},
        {"GP\n2450", "cake-98"}, {QByteArray("GP") + '\0' + "2450", "cake-98"},
    };
    openConnected(CameraKind::board, "hero11-black");
    for (const auto& [ssid, password] : rows) {
        SCOPED_TRACE(ssid.toStdString() + " / " + password.toStdString());
        click(part<QPushButton>("wakeWifi"));
        cameraWakes(ssid, password);
        pump();
        // The wake must have ended, not just failed: the next round clicks the same button again.
        EXPECT_FALSE(ble.busy());
        EXPECT_EQ(ble.message(), GoProBLE::unusableText());
        EXPECT_EQ(caption("message"), GoProBLE::unusableText());
        EXPECT_TRUE(linesUntilMark(board(), pty).isEmpty());
        for (const QString& line : logTexts())
            EXPECT_FALSE(line.contains("Wi-Fi")) << line.toStdString();
    }

    // Longer than a network name or password can be, or no name at all: the message says why.
    const struct {
        // Raw bytes as the camera would give them. Eleven euro signs are 33 bytes, so the byte
        // limit of the typed form holds for a found network too.
        QByteArray ssid;
        QByteArray password;
        QString message;
    } limits[] = {
        {QByteArray(33, 'n'), "cake-98",
         QStringLiteral("The camera's Wi-Fi name can't be used. Wi-Fi names can have at most 32 "
                        "bytes (accented letters and symbols take 2 to 4 each); this one has 33.")},
        {QStringLiteral("\u20ac").repeated(11).toUtf8(), "cake-98",
         QStringLiteral("The camera's Wi-Fi name can't be used. Wi-Fi names can have at most 32 "
                        "bytes (accented letters and symbols take 2 to 4 each); this one has 33.")},
        {"GP2450", QByteArray(65, 'p'),
         QStringLiteral("The camera's Wi-Fi password can't be used. Wi-Fi passwords can have at "
                        "most 64 characters.")},
        {"", "cake-98", GoProBLE::emptyNameText()},
    };
    for (const auto& row : limits) {
        SCOPED_TRACE(row.ssid.toStdString() + " / " + row.password.toStdString());
        click(part<QPushButton>("wakeWifi"));
        cameraWakes(row.ssid, row.password);
        pump();
        EXPECT_FALSE(ble.busy());
        EXPECT_EQ(caption("message"), row.message);
        EXPECT_TRUE(linesUntilMark(board(), pty).isEmpty());
    }
    // The longest of both still go.
    click(part<QPushButton>("wakeWifi"));
    // 32 and 64 are the limits themselves, so this pair must go through, which also shows that the
    // refusals before it left the wake usable.
    cameraWakes(QByteArray(32, 'n'), QByteArray(64, 'p'));
    pump();
    EXPECT_EQ(linesUntilMark(board(), pty),
              QList<QByteArray>({"WIFI\t" + QByteArray(32, 'n') + '\t' + QByteArray(64, 'p')}));
}

TEST_F(BoardSheetTest, WakeEndingAfterTheCameraIsGoneSendsNothing)
{
    openWindow(CameraKind::board, "hero11-black");
    connectBoard();
    openSheet();
    EXPECT_EQ(linesUntilMark(board(), pty), QList<QByteArray>({"STATUS"}));
    click(part<QPushButton>("wakeWifi"));
    ASSERT_EQ(bleScript->made, 1);
    // A guarded pointer, since the model is to be destroyed while the test watches; a plain one
    // would dangle.
    QPointer<BoardModel> controller = &board();
    rig().remove(*rig().config("A"));
    settle();
    // The section goes with the camera's model, although the wake it started is still running.
    EXPECT_FALSE(part<QPushButton>("wakeWifi")->isVisibleTo(sheet));

    // The camera answers only now, after its board has left the rig; the result has nowhere to go
    // and must be dropped.
    cameraWakes(QByteArray("GP2450"), QByteArray("cake-98"));
    settle();
    EXPECT_FALSE(ble.busy());
    // Once the Rig has let the controller go its port is closed: whatever reached the board is
    // there to read.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return controller.isNull();
    }));
    // Read straight from the pty: linesUntilMark() needs a board model, and there is none left.
    EXPECT_EQ(pty.readAvailable(0), QByteArray());
    for (const QString& line : logTexts())
        EXPECT_FALSE(line.contains("GP2450")) << line.toStdString();
}

// --- layout editor, removal

TEST_F(BoardSheetTest, EditScreenLayoutOpensTheLayoutEditor)
{
    openWindow(CameraKind::cyd);
    openSheet();
    click(part<QPushButton>("editLayout"));
    // Guarded, so that the check after reject() can see that the editor was destroyed and not
    // merely hidden.
    QPointer<CYDLayoutEditor> editor = sheet->layoutEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    editor->reject();
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(sheet->layoutEditor(), nullptr);
    // The flag went back, so the button opens it again.
    click(part<QPushButton>("editLayout"));
    ASSERT_NE(sheet->layoutEditor(), nullptr);
    EXPECT_TRUE(sheet->layoutEditor()->isVisible());
}

TEST_F(BoardSheetTest, CameraRemovedWhileOpenKeepsASafeSheet)
{
    // The cyd kind with a HERO7 Black has the screen section and the numeric settings, all of
    // which must vanish with the camera.
    openConnected(CameraKind::cyd, "hero7-black");
    click(part<QPushButton>("editLayout"));
    ASSERT_NE(sheet->layoutEditor(), nullptr);
    // A valid network name, so that Save being off at the end can only come from the lost board.
    type(part<QLineEdit>("wifiName"), QStringLiteral("Cam"));
    // Fetched before the removal and used after it, which works because the sheet keeps its
    // widgets and is checked to be still alive.
    auto* name = part<QLineEdit>("cameraName");

    QPointer<BoardModel> controller = &board();
    rig().remove(*rig().config("A"));
    settle();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(rig().board("A"), nullptr);
    // The Rig lets the controller go once its port has closed.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return controller.isNull();
    }));
    settle();
    for (const char* gone : {"streamOutput", "boardFirmware", "cydScreen", "usbSpeed",
                             "cameraModel", "cameraSettings"})
        EXPECT_FALSE(shows(gone)) << gone;
    // The layout editor was open for this camera, so it has to close with it.
    EXPECT_EQ(sheet->layoutEditor(), nullptr);
    // Treated as a HERO3+ Black, with nothing to talk to.
    EXPECT_TRUE(shows("videoMode"));
    EXPECT_EQ(pickerNames("moreVideoSettings"), blackVideo);
    EXPECT_FALSE(part<QWidget>("videoMode")->isEnabled());
    for (SettingPicker* picker : sheet->findChildren<SettingPicker*>())
        EXPECT_FALSE(picker->isEnabled());
    EXPECT_FALSE(name->isEnabled());
    EXPECT_FALSE(part<QPushButton>("saveWifi")->isEnabled());
    EXPECT_EQ(value("savedOnBoard"), "Connect the board to see");

    // The form still works, and closing is clean.
    type(part<QLineEdit>("password"), QStringLiteral("pw"));
    click(part<QToolButton>("showPassword"));
    // Done must still close the sheet without a camera behind it, and the null pointer below shows
    // that it was deleted.
    click(sheet->header()->doneButton());
    settle();
    EXPECT_TRUE(sheet.isNull());
}

} // namespace
