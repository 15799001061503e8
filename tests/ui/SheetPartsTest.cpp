/*
 * Tests the parts that camera sheets are made of, first alone and then inside the sheets of real
 * cards. Two patterns recur. Parts that edit the configuration write through the Rig, and the
 * tests compare the Rig, the stored list and the control. Parts that command a camera hand on a
 * request and keep showing the last accepted value until the camera confirms a new one. Time is
 * moved by the scheduler, while a pseudo-terminal, a fake Wi-Fi camera and a Bluetooth object
 * stand in for the hardware; the window has to be open before a part is built over its Rig.
 */
#include "FakeBleCentral.h"
#include "FakeCamera.h"
#include "UiFixture.h"
#include "catalog/GoProModels.h"
#include "platform/PlatformWords.h"
#include "ui/BoardCard.h"
#include "ui/ElidedLabel.h"
#include "ui/FormState.h"
#include "ui/Hero3ModeSection.h"
#include "ui/Hero7Card.h"
#include "ui/ModelPicker.h"
#include "ui/OutputSettings.h"
#include "ui/SettingPicker.h"
#include "ui/SheetHeader.h"
#include "ui/SheetState.h"
#include "ui/USBSpeedSettings.h"
#include "ui/WakeWifiButton.h"
#include "ui/WrapLabel.h"
#include "wifi/GoProBLE.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

using namespace zf;
using namespace zf::test;

namespace {

class SheetPartsTest : public UiFixture {
protected:
    SheetPartsTest() : UiFixture(18670) {}

    // A section on its own, as a sheet would hold it, over the window's Rig.
    template <typename T> std::unique_ptr<T> section(const QString& camID)
    {
        // T needs a constructor that takes the Rig and a camera id. The Rig belongs to the open
        // window, so open() comes first. The caller owns the result, and as a local of the test it
        // goes away before the window does.
        auto made = std::make_unique<T>(rig(), camID);
        made->resize(480, made->sizeHint().height());
        made->show();
        pump();
        return made;
    }

    static QString shown(QWidget* root, const QString& name)
    {
        // Gives an empty string for a label that is missing, hidden or without text, so the
        // callers can compare with one value for "nothing to read". isVisibleTo() asks about the
        // label relative to `root`, so the answer doesn't depend on `root` itself being on screen.
        auto* label = root->findChild<WrapLabel*>(name);
        return label && label->isVisibleTo(root) ? label->text() : QString();
    }
};

// Ceiling of a wait for real I/O, one a Debug build with sanitizers meets on a starved machine; a
// passing wait ends at once.
constexpr int patience = 300000;

// The full pairing hint, compared as a whole, so a change of its wording in the picker has to be
// made here too.
const QString pairing = QString::fromUtf8(
    "This camera turns its Wi-Fi off when idle. Use Wake Wi-Fi (Bluetooth). Pair it once first: "
    "on the camera, Preferences \u2192 Wireless Connections \u2192 Connect Device \u2192 GoPro "
    "Quik App.");

} // namespace

TEST_F(SheetPartsTest, ModelPickerListsEveryFamilyUnderItsHeading)
{
    storeCameras({camera("A", CameraKind::hero7, "hero7-black")});
    open();
    auto picker = section<ModelPicker>("A");
    EXPECT_EQ(picker->title(), "Camera model");
    auto* combo = child<QComboBox>(picker.get(), "model");
    ASSERT_NE(combo, nullptr);

    // Flattens the expected menu into strings in catalogue order: a heading becomes "# Open GoPro
    // (HERO9 and newer)", a model "HERO7 Black = hero7-black". One comparison then covers
    // headings, order, names and ids.
    QStringList expected;
    for (const GoProAPI api : allGoProAPIs()) {
        expected << QStringLiteral("# ") + (api == GoProAPI::legacy ? "HERO3-era commands"
                                            : api == GoProAPI::gpControl
                                                ? "gpControl (HERO4\u2013HERO8)"
                                                : "Open GoPro (HERO9 and newer)");
        for (const GoProModel& model : GoProModels::models(api))
            expected << model.name + QStringLiteral(" = ") + model.id;
    }
    QStringList listed;
    const QAbstractItemModel* entries = combo->model();
    for (int i = 0; i < combo->count(); ++i) {
        const QModelIndex index = entries->index(i, 0);
        // A heading is a row that can be neither selected nor enabled. If either flag were left
        // on, the row would be listed as a model and the comparison would fail.
        const bool heading = !(entries->flags(index) & (Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        listed << (heading ? QStringLiteral("# ") + combo->itemText(i)
                           : combo->itemText(i) + QStringLiteral(" = ") +
                                 combo->itemData(i).toString());
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(combo->currentText(), "HERO7 Black");
}

TEST_F(SheetPartsTest, ModelPickerCaptionsFollowTheModel)
{
    // The note and the pairing hint are independent: hero2 has just a note, hero9-black just the
    // hint, max2 has both and hero7-black neither.
    const struct {
        const char* model;
        QString note;
        bool pairs;
    } cases[] = {
        {"hero2", "Basic control. Settings menus are for the HERO3 family.", false},
        {"max2", "Live view shows one lens.", true},
        {"hero9-black", {}, true},
        {"hero7-black", {}, false},
        {"no-such-camera", {}, false},
    };
    // One camera per case, with the model id doubling as the camera id, so the loop below can
    // build the picker from the same string.
    std::vector<CameraConfig> cameras;
    for (const auto& row : cases)
        cameras.push_back(camera(row.model, CameraKind::hero7, row.model));
    storeCameras(cameras);
    open();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.model);
        auto picker = section<ModelPicker>(row.model);
        EXPECT_EQ(shown(picker.get(), "note"), row.note);
        EXPECT_EQ(shown(picker.get(), "pairing"), row.pairs ? pairing : QString());
        auto* combo = child<QComboBox>(picker.get(), "model");
        // An unknown model selects no row at all, because showing some other model as chosen would
        // be wrong.
        if (QString(row.model) == "no-such-camera")
            EXPECT_EQ(combo->currentIndex(), -1);
        else
            EXPECT_EQ(combo->currentData().toString(), row.model);
    }
}

TEST_F(SheetPartsTest, ChoosingAModelReachesTheRigAndTheStoredList)
{
    // B is there to show that a choice made for A leaves its neighbour's entry alone.
    storeCameras({camera("A", CameraKind::hero7, "hero7-black"),
                  camera("B", CameraKind::board, "hero3-black")});
    open();
    auto picker = section<ModelPicker>("A");
    auto* combo = child<QComboBox>(picker.get(), "model");
    choose(combo, "HERO9 Black");

    // The choice has to arrive in three places: the configuration in the Rig, the stored list, and
    // the running camera model that talks to the hardware.
    EXPECT_EQ(rig().config("A")->model, "hero9-black");
    const std::vector<CameraConfig> stored = storedCameras();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].model, "hero9-black");
    EXPECT_EQ(stored[1].model, "hero3-black");
    EXPECT_EQ(rig().hero7("A")->modelID(), "hero9-black");
    // Joined with a separator, so a second line of this kind would show up in the comparison.
    EXPECT_EQ(logTexts().filter(" is now a ").join('|'), "HERO7 White is now a HERO9 Black");
    EXPECT_EQ(combo->currentText(), "HERO9 Black");
    EXPECT_EQ(shown(picker.get(), "pairing"), pairing);

    // Taking the model it already has changes nothing.
    choose(combo, "HERO9 Black");
    // Still one log line, which shows that choosing the same row again didn't go through as a
    // change.
    EXPECT_EQ(logTexts().filter(" is now a ").size(), 1);

    // Another view changing the model is shown here too.
    rig().setModel("A", "hero2");
    // The Rig was changed behind the picker's back, so the picker gets a turn of the event loop to
    // follow. The pairing hint must go with the old model.
    pump();
    EXPECT_EQ(combo->currentText(), "HERO2 + Wi-Fi BacPac");
    EXPECT_EQ(shown(picker.get(), "pairing"), QString());
}

TEST_F(SheetPartsTest, ModelPickerOfARemovedCameraShowsNothing)
{
    storeCameras({camera("A", CameraKind::hero7), camera("B", CameraKind::hero7)});
    open();
    auto picker = section<ModelPicker>("A");
    EXPECT_TRUE(picker->isVisible());
    // The picker outlives its camera here, so it has to cope with an id the Rig no longer knows
    // and hide itself.
    rig().remove(*rig().config("A"));
    pump();
    EXPECT_FALSE(picker->isVisible());

    // This id never existed. An explicit show() comes before refresh(), so the picker must hide
    // itself even after someone else made it visible.
    auto missing = std::make_unique<ModelPicker>(rig(), "gone");
    missing->show();
    missing->refresh();
    EXPECT_FALSE(missing->isVisible());
}

namespace {

// A person selects what a field holds, types `text` and presses Return.
void typeInto(QLineEdit* field, const QString& text)
{
    // A failed ASSERT leaves just this helper; the calling test carries on after it.
    ASSERT_NE(field, nullptr);
    // The field is given the focus in an active window first, as it would have when a person types
    // into it.
    field->window()->activateWindow();
    field->setFocus();
    pump();
    // Clearing with Backspace comes before the typing, so an empty `text` leaves the field blank
    // and Return then commits that blank.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    // Return commits the entry; the tests check the Rig and the store after it.
    QTest::keyClick(field, Qt::Key_Return);
    pump();
}

} // namespace

TEST_F(SheetPartsTest, OutputFieldsWriteThroughTheRig)
{
    storeCameras({camera("A", CameraKind::hero7)});
    open();
    auto output = section<OutputSettings>("A");
    EXPECT_EQ(output->title(), QString::fromUtf8("Stream output (OBS, VLC\u2026)"));
    const qint64 port = rig().config("A")->outputPort;
    EXPECT_EQ(child<QLineEdit>(output.get(), "port")->text(), QString::number(port));

    auto* sendOut = child<QCheckBox>(output.get(), "sendVideoOut");
    ASSERT_NE(sendOut, nullptr);
    // Aimed at the left end, where the box is drawn. The widget can be wider than its box and
    // label, and a click in the middle might land where it doesn't toggle.
    QTest::mouseClick(sendOut, Qt::LeftButton, {}, QPoint(8, sendOut->height() / 2));
    pump();
    EXPECT_TRUE(rig().config("A")->outputEnabled);
    EXPECT_TRUE(storedCameras().at(0).outputEnabled);

    // The blanks around the address must be trimmed before it is stored, and the field has to show
    // the trimmed text too.
    typeInto(child<QLineEdit>(output.get(), "sendTo"), "  192.168.1.20 ");
    EXPECT_EQ(rig().config("A")->outputHost, "192.168.1.20");
    EXPECT_EQ(storedCameras().at(0).outputHost, "192.168.1.20");
    EXPECT_EQ(child<QLineEdit>(output.get(), "sendTo")->text(), "192.168.1.20");

    typeInto(child<QLineEdit>(output.get(), "port"), "6000");
    EXPECT_EQ(rig().config("A")->outputPort, 6000);
    EXPECT_EQ(storedCameras().at(0).outputPort, 6000);
    // The address row is composed from the host and port just entered, so it shows that both have
    // taken effect together.
    EXPECT_EQ(child<QLabel>(output.get(), "address")->text(), "udp://192.168.1.20:6000");
    EXPECT_TRUE(shown(output.get(), "howTo")
                    .contains(QString::fromUtf8("File \u2192 Open Network \u2192 udp://@:6000") +
                              PlatformWords::outputHowToEnd()));

    // A cleared host goes to this computer; the address row shows it as stored.
    typeInto(child<QLineEdit>(output.get(), "sendTo"), "");
    // An empty host is a valid entry and not an error, unlike the bad addresses in the next test.
    EXPECT_EQ(storedCameras().at(0).outputHost, "");
    EXPECT_EQ(child<QLabel>(output.get(), "address")->text(), "udp://:6000");
    EXPECT_EQ(shown(output.get(), "sendToError"), QString());
    EXPECT_EQ(shown(output.get(), "portError"), QString());
}

TEST_F(SheetPartsTest, OutputRefusesAddressesAndPortsItCannotSendTo)
{
    storeCameras({camera("A", CameraKind::hero7)});
    open();
    auto output = section<OutputSettings>("A");
    auto* host = child<QLineEdit>(output.get(), "sendTo");
    auto* port = child<QLineEdit>(output.get(), "port");
    // Known good values go in first, so a refusal has something definite to return to.
    typeInto(host, "10.0.0.7");
    typeInto(port, "6001");
    // A copy of the whole entry, so the loop also notices a refused address that changes some
    // other setting.
    const CameraConfig before = *rig().config("A");

    // The hosts fail for different reasons: an octet above 255, a name instead of an address,
    // three parts instead of four, the broadcast address, and a hexadecimal part. The ports are no
    // number, negative, above 65535, zero, too large even for 64 bits (twenty nines), and split by
    // a blank.
    const struct {
        QLineEdit* field;
        const char* typed;
        const char* error;
    } cases[] = {
        {host, "999.1.1.1", "sendToError"},
        {host, "localhost", "sendToError"},
        {host, "10.0.0", "sendToError"},
        {host, "255.255.255.255", "sendToError"},
        {host, "0x7f.0.0.1", "sendToError"},
        {port, "abc", "portError"},
        {port, "-1", "portError"},
        {port, "70000", "portError"},
        {port, "0", "portError"},
        {port, "99999999999999999999", "portError"},
        {port, "60 00", "portError"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.typed);
        typeInto(row.field, row.typed);
        EXPECT_EQ(*rig().config("A"), before);
        EXPECT_EQ(storedCameras().at(0), before);
        const QString note = shown(output.get(), row.error);
        // The note must quote what was typed, because the field itself no longer shows it after
        // the refusal.
        EXPECT_TRUE(note.contains(QString::fromUtf8("\u201c") + row.typed)) << note.toStdString();
        EXPECT_TRUE(note.endsWith("Nothing was changed.")) << note.toStdString();
        // The field goes back to what is stored.
        EXPECT_EQ(host->text(), "10.0.0.7");
        EXPECT_EQ(port->text(), "6001");
        // The note stays while the person moves on to another field.
        (row.field == host ? port : host)->setFocus();
        pump();
        // Moving the focus must not count as a fresh good entry, which would wipe the note before
        // it was read.
        EXPECT_EQ(shown(output.get(), row.error), note);
    }
    // A good entry clears the note.
    typeInto(port, "6002");
    EXPECT_EQ(shown(output.get(), "portError"), QString());
    EXPECT_EQ(storedCameras().at(0).outputPort, 6002);
    typeInto(host, "10.0.0.8");
    EXPECT_EQ(shown(output.get(), "sendToError"), QString());
}

TEST_F(SheetPartsTest, SmoothingIsOneOfItsChoices)
{
    storeCameras({camera("A", CameraKind::hero7)});
    open();
    auto output = section<OutputSettings>("A");
    auto* smoothing = child<QComboBox>(output.get(), "smoothingBuffer");
    QStringList labels;
    for (int i = 0; i < smoothing->count(); ++i)
        labels << smoothing->itemText(i);
    // The exact rows in order; the choices below are made by these texts.
    EXPECT_EQ(labels, QStringList({"Off (lowest delay, may be choppy)", "0.5 s", "1 s", "2 s",
                                   "3 s", "5 s"}));
    EXPECT_EQ(smoothing->currentText(), "0.5 s");

    choose(smoothing, "Off (lowest delay, may be choppy)");
    // "Off" is stored as the number 0.0, a delay of nothing, and needs no separate switch.
    EXPECT_EQ(rig().config("A")->smoothing, 0.0);
    EXPECT_EQ(storedCameras().at(0).smoothing, 0.0);
    choose(smoothing, "3 s");
    EXPECT_EQ(storedCameras().at(0).smoothing, 3.0);

    // Typing at the picker picks at most one of its rows; nothing else is ever stored.
    for (const char* typed : {"nan", "1e309", "-1", "inf"}) {
        SCOPED_TRACE(typed);
        smoothing->setFocus();
        QTest::keyClicks(smoothing, typed);
        pump();
        // Compared exactly, so the number must come back from the store as the very value in the
        // list of choices.
        const double stored = storedCameras().at(0).smoothing;
        EXPECT_TRUE(std::find(OutputSettings::smoothingChoices().begin(),
                              OutputSettings::smoothingChoices().end(),
                              stored) != OutputSettings::smoothingChoices().end())
            << stored;
    }

    // A value from elsewhere that is no choice selects nothing.
    CameraConfig odd = *rig().config("A");
    // 1.5 lies between the rows "1 s" and "2 s". Picking the nearest would show a delay that isn't
    // in use, so no row may be selected.
    odd.smoothing = 1.5;
    rig().update(odd);
    pump();
    EXPECT_EQ(smoothing->currentIndex(), -1);
}

TEST_F(SheetPartsTest, USBSpeedWritesTheBaud)
{
    // The two kinds start with different speeds, which shows that the picker reads the camera's
    // own value and not the row marked as default.
    storeCameras({camera("B", CameraKind::board), camera("C", CameraKind::cyd)});
    open();
    auto speed = section<USBSpeedSettings>("B");
    EXPECT_EQ(speed->title(), "USB speed");
    auto* picker = child<QComboBox>(speed.get(), "speed");
    QStringList labels;
    for (int i = 0; i < picker->count(); ++i)
        labels << picker->itemText(i);
    EXPECT_EQ(labels, QStringList({"2,000,000 (default)", "1,500,000", "921,600",
                                   "115,200 (no live video)"}));
    // An any-ESP board starts below the default the label names.
    EXPECT_EQ(picker->currentText(), "921,600");
    // The section is a temporary that lives until the end of this statement; the text is copied
    // out before it goes.
    EXPECT_EQ(section<USBSpeedSettings>("C")->findChild<QComboBox*>("speed")->currentText(),
              "2,000,000 (default)");

    choose(picker, "115,200 (no live video)");
    // Checked in the configuration, in the store and on the running board model, since the board
    // needs the new speed itself.
    EXPECT_EQ(rig().config("B")->baud, 115200);
    EXPECT_EQ(storedCameras().at(0).baud, 115200);
    EXPECT_EQ(rig().board("B")->baud(), 115200);
    // The second camera keeps its speed, so the write touched one entry.
    EXPECT_EQ(storedCameras().at(1).baud, 2000000);

    CameraConfig odd = *rig().config("B");
    // A speed without a row of its own: as with smoothing, nothing is selected.
    odd.baud = 57600;
    rig().update(odd);
    pump();
    EXPECT_EQ(picker->currentIndex(), -1);
}

namespace {

using Sent = std::vector<std::vector<Hero3Command>>;
using Values = QMap<QString, QString>;

// The section as a sheet holds it, with every list it hands on kept in `sent`.
std::unique_ptr<Hero3ModeSection> modeSection(Sent& sent, const QString& modelID,
                                              const Values& values, bool enabled = true)
{
    // The callback keeps a reference to `sent`, so that list must outlive the section; the tests
    // declare it first for this reason. Nothing is sent anywhere, the lists are merely collected.
    auto made = std::make_unique<Hero3ModeSection>(
        [&sent](std::vector<Hero3Command> commands) { sent.push_back(std::move(commands)); });
    // Filled before it is sized and shown, so the height hint already counts the controls this
    // model has.
    made->refresh(modelID, values, enabled);
    made->resize(480, made->sizeHint().height());
    made->show();
    pump();
    return made;
}

QStringList rows(QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

TEST_F(SheetPartsTest, VideoModeSectionShowsWhatTheCameraAccepted)
{
    Sent sent;
    const QString none =
        QString::fromUtf8("This model has no video mode menu here \u2014 set it on the camera.");
    const QString footer = "Only the combinations this model supports are listed. PAL frame "
                           "rates also switch the camera to PAL.";
    // A mode is recognised from VV and FS together: 03 with 05 is 1080p 30 and 03 with 04 is 1080p
    // 25, while VV alone or an unknown VV of 77 leaves the dash. The field of view appears either
    // as a picker or as fixed text. An FV of 07 still shows "Wide" in the hero3plus-black picker,
    // and hero3-white has the fixed text "Wide".
    const struct {
        const char* model;
        Values values;
        const char* mode;     // shown row, "" when no picker
        const char* fovValue; // the fixed line, "" when absent
        const char* fov;      // the picker's row, "" when absent
    } cases[] = {
        {"hero2", {{"VV", "03"}, {"FS", "05"}}, "", "", ""},
        {"hero3plus-black", {{"VV", "03"}}, "\u2014", "", ""},
        {"hero3plus-black",
         {{"VV", "03"}, {"FS", "04"}, {"FV", "01"}},
         "1080p 25  (PAL)",
         "",
         "Medium"},
        {"hero3plus-black", {{"VV", "03"}, {"FS", "05"}, {"FV", "07"}}, "1080p 30", "", "Wide"},
        {"hero3plus-black",
         {{"VV", "09"}, {"FS", "06"}},
         "1080p SuperView 48",
         "Fixed in this mode",
         ""},
        {"hero3-white", {{"VV", "03"}, {"FS", "05"}, {"FV", "00"}}, "1080p 30", "Wide", ""},
        {"hero3plus-black", {{"VV", "77"}, {"FS", "05"}}, "\u2014", "", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.model) + " " + row.mode);
        auto section = modeSection(sent, row.model, row.values);
        EXPECT_EQ(section->title(), "Video mode");
        auto* mode = child<QComboBox>(section.get(), "resolutionAndFrameRate");
        auto* fov = child<QComboBox>(section.get(), "fieldOfView");
        auto* fovValue = child<QLabel>(section.get(), "fieldOfViewValue");
        // hero2 is the one case without a mode menu. It must show the explanation in place of the
        // picker and the footer, and the rest of the loop doesn't apply to it.
        const bool modes = QString(row.model) != "hero2";
        EXPECT_EQ(shown(section.get(), "noModes"), modes ? QString() : none);
        EXPECT_EQ(mode->isVisibleTo(section.get()), modes);
        EXPECT_EQ(shown(section.get(), "note"), modes ? footer : QString());
        if (!modes)
            continue;
        EXPECT_EQ(mode->currentText(), QString::fromUtf8(row.mode));
        // The dash row may exist only while there is no accepted mode to show; otherwise it would
        // be a choice with no meaning.
        EXPECT_EQ(rows(mode).contains(QString::fromUtf8("\u2014")),
                  QString::fromUtf8(row.mode) == QString::fromUtf8("\u2014"));
        // The fixed text and the picker are compared separately, so a section that shows both at
        // once fails.
        EXPECT_EQ(fovValue->isVisibleTo(section.get()) ? fovValue->text() : QString(),
                  QString(row.fovValue));
        EXPECT_EQ(fov->isVisibleTo(section.get()) ? fov->currentText() : QString(),
                  QString(row.fov));
        auto* safest = child<QPushButton>(section.get(), "safestMode");
        EXPECT_TRUE(safest->isVisibleTo(section.get()));
        EXPECT_EQ(safest->text(), "Use the safest mode (1080p 30 Wide)");
    }
    // Showing values must not look like a choice by the user: filling the pickers in all these
    // cases has sent no command.
    EXPECT_TRUE(sent.empty());

    // Disabled: no control can be used, the notes stay.
    auto off = modeSection(sent, "hero3plus-black", {{"VV", "03"}, {"FS", "05"}}, false);
    // Covers the child widgets at any depth, labels included. A disabled label is still visible,
    // so the footer can be read afterwards.
    for (QWidget* control : off->findChildren<QWidget*>())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_EQ(shown(off.get(), "note"), footer);
}

TEST_F(SheetPartsTest, ChoosingAVideoModeSendsOneCommandList)
{
    Sent sent;
    // The starting point of the whole test: 1080p 30 with the Medium field of view.
    const Values accepted{{"VV", "03"}, {"FS", "05"}, {"FV", "01"}};
    auto section = modeSection(sent, "hero3plus-black", accepted);
    auto* mode = child<QComboBox>(section.get(), "resolutionAndFrameRate");

    choose(mode, "720p 50  (PAL)");
    ASSERT_EQ(sent.size(), 1u);
    // The order counts: VM 01 switches to PAL first, then come resolution 01 and frame rate 07 for
    // 720p 50. FV 01 repeats the accepted field of view, so the change of mode doesn't lose
    // Medium.
    EXPECT_EQ(sent[0],
              (std::vector<Hero3Command>{{"VM", "01"}, {"VV", "01"}, {"FS", "07"}, {"FV", "01"}}));
    // Nothing changes on screen until the camera accepts it.
    EXPECT_EQ(mode->currentText(), "1080p 30");

    // The mode already accepted is no change.
    choose(mode, "1080p 30");
    // The count stays at 1, so choosing the accepted mode again handed on no list, not even an
    // empty one.
    EXPECT_EQ(sent.size(), 1u);

    choose(child<QComboBox>(section.get(), "fieldOfView"), "Narrow");
    ASSERT_EQ(sent.size(), 2u);
    // The mode isn't touched, so the list holds the field of view alone. As with the mode, the
    // picker keeps showing the accepted Medium.
    EXPECT_EQ(sent[1], (std::vector<Hero3Command>{{"FV", "02"}}));
    EXPECT_EQ(child<QComboBox>(section.get(), "fieldOfView")->currentText(), "Medium");

    click(child<QPushButton>(section.get(), "safestMode"));
    ASSERT_EQ(sent.size(), 3u);
    // The button is labelled Wide, so the field of view 00 is expected here and not the accepted
    // 01.
    EXPECT_EQ(sent[2], Hero3Modes::commands(*Hero3Modes::safeDefault("hero3plus-black"),
                                            QStringLiteral("00")));

    // Without an accepted mode the "—" row sends nothing.
    section->refresh("hero3plus-black", {{"FV", "01"}}, true);
    // The refresh took VV and FS away, so the dash row is back and can be chosen on the next line.
    pump();
    choose(mode, QString::fromUtf8("\u2014"));
    EXPECT_EQ(sent.size(), 3u);
    section->refresh("hero3plus-black", accepted, true);
    pump();
    // With a mode accepted again the dash row must be gone, which makes the first real mode the
    // first row.
    EXPECT_EQ(rows(mode).first(), "4K 15");
}

TEST_F(SheetPartsTest, VideoModeReachesABoardAsOneSequence)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen()) << pty.error().toStdString();
    addDevice("ttyUSB0", pty.path());
    storeCameras({camera("A", CameraKind::board, "hero3plus-black")});
    open();
    // The Rig owns the board; the reference is used by the section and its redraw, which live no
    // longer than this test.
    BoardModel& board = *rig().board("A");
    click(child<QPushButton>(boardCard("A"), "connect"));
    ASSERT_TRUE(board.connected());
    // Runs the work that follows a connect and empties the line, so the sequence below starts from
    // silence.
    scheduler.advance(BoardModel::connectFollowUpSeconds);
    linesUntilMark(board, pty);

    // Wired as the board's sheet wires it.
    auto section = std::make_unique<Hero3ModeSection>([&board](std::vector<Hero3Command> commands) {
        board.setCameraSequence(std::move(commands));
    });
    // Reads the model, the reported values and the connection afresh at each call, so the section
    // never works from a stale copy.
    const auto redraw = [&] {
        section->refresh(rig().config("A")->model, board.settingValues(), board.connected());
    };
    // The section is the context object of the connection, so the connection ends when the section
    // is destroyed and redraw can't run on a dead one.
    QObject::connect(&board, &BoardModel::changed, section.get(), redraw);
    redraw();
    section->show();
    // The board's confirmations fill its setting values; the section learns of them through the
    // changed signal, with no further call here.
    boardSays(pty, {"R CAM VV 03 OK", "R CAM FS 05 OK", "R CAM FV 01 OK"});
    auto* mode = child<QComboBox>(section.get(), "resolutionAndFrameRate");
    EXPECT_EQ(mode->currentText(), "1080p 30");

    choose(mode, "720p 50  (PAL)");
    // One command and no more: the next has to wait until the camera has answered this one.
    EXPECT_EQ(linesUntilMark(board, pty), QList<QByteArray>({"CAM VM 01"}));
    EXPECT_EQ(mode->currentText(), "1080p 30");
    // Each confirmation lets the next command out, and what the board is sent is read away before
    // the next answer is given.
    for (const char* part : {"VM 01", "VV 01", "FS 07"}) {
        boardSays(pty, {QByteArray("R CAM ") + part + " OK"});
        linesUntilMark(board, pty);
    }
    // Shown as soon as the camera has taken resolution and frame rate.
    EXPECT_EQ(mode->currentText(), "720p 50  (PAL)");
    boardSays(pty, {"R CAM FV 01 OK"});
    // After the last confirmation nothing more is sent, so the sequence has ended and no command
    // is repeated.
    EXPECT_EQ(linesUntilMark(board, pty), QList<QByteArray>());
    EXPECT_EQ(mode->currentText(), "720p 50  (PAL)");
    EXPECT_EQ(child<QComboBox>(section.get(), "fieldOfView")->currentText(), "Medium");
}

TEST_F(SheetPartsTest, VideoModeReachesAWifiCameraAsOneSequence)
{
    // Listening before the window opens, because the window starts talking to its cameras by
    // itself.
    FakeCamera fake(QHostAddress(QStringLiteral("10.5.5.9")),
                    {quint16(endpoint.port), quint16(endpoint.openGoProPort)});
    ASSERT_TRUE(fake.isListening());
    storeCameras({camera("W", CameraKind::hero7, "hero3-black")});
    open();
    Hero7Model& hero7 = *rig().hero7("W");

    auto section = std::make_unique<Hero3ModeSection>([&hero7](std::vector<Hero3Command> commands) {
        // The task is not awaited. The sequence goes on through the event loop while the section
        // gives control back to the user.
        [[maybe_unused]] QCoro::Task<> task = hero7.setLegacySequence(std::move(commands));
    });
    // Each change of the camera model redraws the section from the values accepted so far. The
    // section is the context object, so the connection ends with it.
    QObject::connect(&hero7, &Hero7Model::changed, section.get(),
                     [&] { section->refresh("hero3-black", hero7.legacyValues(), true); });
    section->refresh("hero3-black", hero7.legacyValues(), true);
    section->show();
    // The Rig's first status poll (after a password read) is recorded before the record starts
    // anew; any later one is left out of what is compared.
    ASSERT_TRUE(waitUntil([&] { return !fake.paths().filter("/camera/se?").isEmpty(); }, patience));
    pump();
    // Wipes the requests of the opening phase, so the counts below start at zero.
    fake.clear();
    // Keeps the commands and drops status polls and other requests. Order and repeats are
    // preserved, so the final comparison also catches a command sent twice or out of turn.
    const auto commands = [&] {
        QStringList paths;
        for (const QString& path : fake.paths()) {
            if (path.startsWith("/camera/") && !path.startsWith("/camera/se?"))
                paths << path;
        }
        return paths;
    };
    // The timers of the window's own (polls and the like); the sequence's pause is one more.
    const std::size_t timers = scheduler.pending();

    auto* mode = child<QComboBox>(section.get(), "resolutionAndFrameRate");
    // The camera has confirmed no mode yet, so the picker stands on the dash.
    EXPECT_EQ(mode->currentText(), QString::fromUtf8("\u2014"));
    // The first mode of the list without a field of view, because the camera has reported none to
    // carry over.
    const std::vector<Hero3Command> expected =
        Hero3Modes::commands(Hero3Modes::modes("hero3-black").front(), std::nullopt);
    // Rebuilds the text of the row the way the picker writes it. A mode that says nothing about
    // PAL counts as not PAL.
    choose(mode,
           Hero3Modes::modes("hero3-black").front().label +
               (Hero3Modes::modes("hero3-black").front().pal.value_or(false) ? "  (PAL)" : ""));
    // Turns the commands into request paths: code VV with value 03 becomes "/camera/VV?t=&p=%03".
    QStringList wanted;
    for (const auto& [code, hex] : expected)
        wanted << QStringLiteral("/camera/") + code + QStringLiteral("?t=&p=%") + hex;
    for (int i = 1; i <= int(expected.size()); ++i) {
        SCOPED_TRACE(i);
        // The command answered and the pause after it begun, also after the last one.
        ASSERT_TRUE(waitUntil([&] { return scheduler.pending() == timers + 1; }, patience));
        // Exactly i commands after i rounds: the next one may not leave before the pause has been
        // moved forward.
        EXPECT_EQ(commands().size(), i);
        scheduler.advance(Hero7Model::sequencePause);
    }
    // The result text is waited for after the last pause, since the sequence finishes over the
    // event loop and not inside advance().
    ASSERT_TRUE(waitUntil([&] { return hero7.lastResult() == "Video mode set"; }, patience));
    pump();
    EXPECT_EQ(commands(), wanted);
    EXPECT_EQ(mode->currentText(),
              Hero3Modes::modes("hero3-black").front().label +
                  (Hero3Modes::modes("hero3-black").front().pal.value_or(false) ? "  (PAL)" : ""));
    // The camera's answers alone have filled in the mode, so the dash row has to disappear.
    EXPECT_FALSE(rows(mode).contains(QString::fromUtf8("\u2014")));
}

TEST_F(SheetPartsTest, WakeButtonFollowsTheBluetoothWake)
{
    int pressed = 0;
    std::optional<QString> ssid;
    // The button doesn't wake anything itself. It calls this function, and its text and state then
    // follow the shared Bluetooth object.
    WakeWifiButton wake(ble, [&] {
        ++pressed;
        ble.wakeWifi([&](std::optional<QString> name, std::optional<QString>) { ssid = name; });
    });
    wake.show();
    pump();
    auto* button = child<QPushButton>(&wake, "wakeWifi");
    EXPECT_EQ(button->text(), "Wake camera Wi-Fi (Bluetooth)");
    EXPECT_TRUE(button->isEnabled());
    // No progress yet: no line under the button.
    EXPECT_EQ(shown(&wake, "message"), QString());

    click(button);
    // One click, one call. The wake is in progress from here on, because nothing in this test
    // answers it.
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(ble.busy());
    EXPECT_EQ(button->text(), QString::fromUtf8("Waking\u2026"));
    EXPECT_FALSE(button->isEnabled());
    // Compared with the object's own message, so the wording can change without touching this
    // test; the next check makes sure it isn't just empty.
    EXPECT_EQ(shown(&wake, "message"), ble.message());
    EXPECT_FALSE(ble.message().isEmpty());
    // A click on the disabled button must not reach the function, or a second wake would start on
    // top of the first.
    QTest::mouseClick(button, Qt::LeftButton);
    pump();
    EXPECT_EQ(pressed, 1);

    // Time runs out with no answer, which ends the wake. The button returns to normal while the
    // last message stays readable.
    scheduler.advance(GoProBLE::timeoutSeconds);
    pump();
    EXPECT_FALSE(ble.busy());
    EXPECT_EQ(button->text(), "Wake camera Wi-Fi (Bluetooth)");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(shown(&wake, "message"), ble.message());

    // Turned off by its sheet: the button can't be pressed, the line stays.
    wake.setEnabled(false);
    // Bluetooth is idle at this point, so it is the sheet's switch alone that turns the button
    // off.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(shown(&wake, "message"), ble.message());
    QTest::mouseClick(button, Qt::LeftButton);
    pump();
    EXPECT_EQ(pressed, 1);
}

TEST_F(SheetPartsTest, SettingPickerShowsOnlyTheAcceptedValue)
{
    const std::vector<SettingPicker::Row> rows{{"Off", 0}, {"On", 1}};
    // `alwaysDash` says whether the dash row stays once a value is known; `accepted` is what the
    // camera confirmed, with no value meaning unknown.
    struct Case {
        const char* name;
        bool alwaysDash;
        std::optional<QVariant> accepted;
        QStringList shownRows;
        QString selected;
    };
    const QString dash = QString::fromUtf8("\u2014");
    const std::vector<Case> cases{
        {"no value, dash while unknown", false, std::nullopt, {dash, "Off", "On"}, dash},
        {"value known, dash while unknown", false, QVariant(1), {"Off", "On"}, "On"},
        {"no value, dash always", true, std::nullopt, {dash, "Off", "On"}, dash},
        {"value known, dash always", true, QVariant(0), {dash, "Off", "On"}, "Off"},
        // A value the rows do not know selects nothing rather than a wrong row.
        {"value outside the rows", true, QVariant(7), {dash, "Off", "On"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingPicker picker("Setting", rows, c.alwaysDash);
        picker.setAccepted(c.accepted);
        // The rows are read after setAccepted(), because that call decides whether the dash is
        // among them.
        QStringList shownRows;
        for (int i = 0; i < picker.count(); ++i)
            shownRows << picker.itemText(i);
        EXPECT_EQ(shownRows, c.shownRows);
        // An empty text means that no row is selected, not even the dash, which would claim that
        // the value is unknown.
        EXPECT_EQ(picker.currentText(), c.selected);
    }
}

TEST_F(SheetPartsTest, SettingPickerHandsOnAChoiceAndWaitsForTheCamera)
{
    // Built with a lasting dash row, so the dash can be chosen although a value is known.
    SettingPicker picker("Setting", {{"Off", 0}, {"On", 1}}, true);
    picker.setAccepted(QVariant(0));
    picker.resize(240, picker.sizeHint().height());
    picker.show();
    pump();
    QList<QVariant> sent;
    QObject::connect(&picker, &SettingPicker::chosen, [&](const QVariant& v) { sent << v; });

    choose(&picker, QString::fromUtf8("\u2014"));
    choose(&picker, "Off");
    EXPECT_TRUE(sent.isEmpty()) << "the dash row and the accepted row send nothing";
    // Choosing the dash must not leave the picker standing on it; it shows the accepted value
    // again.
    EXPECT_EQ(picker.currentText(), "Off");

    choose(&picker, "On");
    // Compared as a whole list with the row's value and not its label, so a signal sent twice
    // would fail.
    EXPECT_EQ(sent, QList<QVariant>{QVariant(1)});
    // Still the accepted value until the camera says otherwise.
    EXPECT_EQ(picker.currentText(), "Off");
    picker.setAccepted(QVariant(1));
    EXPECT_EQ(picker.currentText(), "On");
}

TEST_F(SheetPartsTest, EachCardsGearOpensItsSheetWithAFreshForm)
{
    storeCameras({camera("B", CameraKind::board), camera("W", CameraKind::hero7)});
    open();
    // Puts both card types behind one shape, so the loop can treat them alike. The sheet is
    // fetched through a function because the pointer changes: it is null while closed, and
    // reopening makes it valid again.
    struct Card {
        QWidget* card;
        std::function<ConfigSheet*()> sheet;
        SheetState* state;
    };
    BoardCard* board = boardCard("B");
    Hero7Card* hero7 = hero7Card("W");
    ASSERT_NE(board, nullptr);
    ASSERT_NE(hero7, nullptr);
    const std::vector<Card> cards{
        {board, [board] { return board->sheetView(); }, &board->sheet()},
        {hero7, [hero7] { return hero7->sheetView(); }, &hero7->sheet()},
    };
    for (const Card& c : cards) {
        SCOPED_TRACE(c.card->objectName().toStdString());
        auto* gear = child<QToolButton>(c.card, "configure");
        ASSERT_NE(gear, nullptr);
        EXPECT_EQ(gear->toolTip(), "Configure this camera");
        EXPECT_FALSE(gear->icon().isNull());
        click(gear);
        ConfigSheet* sheet = c.sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(c.state->configuring());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(sheet->header()->findChild<ElidedLabel*>("title")->text().startsWith(
            "Configure "));
        // Leaves something in the form that must be gone when the sheet is opened a second time.
        sheet->form().setPassword("typed");

        // Return is "Done".
        QTest::keyClick(sheet, Qt::Key_Return);
        // The sheet is gone after this, so `sheet` may no longer be used; the checks ask the card
        // again.
        settle();
        EXPECT_EQ(c.sheet(), nullptr);
        EXPECT_FALSE(c.state->configuring());

        click(gear);
        ASSERT_NE(c.sheet(), nullptr);
        // The password typed before is not there, so the form is a new one and nothing typed
        // outlives its sheet.
        EXPECT_EQ(c.sheet()->form().password(), QString());
        // The second round closes with the button, so both ways out are covered for both cards.
        click(c.sheet()->header()->doneButton());
        settle();
        EXPECT_EQ(c.sheet(), nullptr);
    }
}

TEST_F(SheetPartsTest, NamesKeepToOneLineInTheFieldTheStoreAndEveryView)
{
    // A name stored by an earlier version may hold line breaks: shown folded, left as stored.
    const QString storedB = QStringLiteral("Chest\r\nmount");
    const QString storedW = QString::fromUtf8("Helmet\u2028left\tside");
    // Written straight into the store before open(), past the rules the name field applies.
    store.setValue("name.B", storedB);
    store.setValue("name.W", storedW);
    storeCameras({camera("B", CameraKind::board), camera("W", CameraKind::hero7)});
    open();
    // Folding turns each break character into one blank, so "\r\n" gives two blanks between
    // "Chest" and "mount".
    EXPECT_EQ(rig().displayName("B"), "Chest  mount");
    EXPECT_EQ(rig().displayName("W"), "Helmet left side");
    EXPECT_EQ(child<ElidedLabel>(boardCard("B"), "name")->text(), "Chest  mount");
    // Showing a folded name must not write it back: the store still holds the text with its
    // breaks.
    EXPECT_EQ(store.value("name.B").toString(), storedB);
    EXPECT_EQ(store.value("name.W").toString(), storedW);

    // The card, a way to reach its current sheet, and the camera id, from which the key of the
    // stored name is built.
    struct Sheet {
        QWidget* card;
        std::function<ConfigSheet*()> sheet;
        QString id;
    };
    BoardCard* board = boardCard("B");
    Hero7Card* hero7 = hero7Card("W");
    const std::vector<Sheet> sheets{
        {board, [board] { return board->sheetView(); }, "B"},
        {hero7, [hero7] { return hero7->sheetView(); }, "W"},
    };
    for (const Sheet& c : sheets) {
        SCOPED_TRACE(c.id.toStdString());
        click(child<QToolButton>(c.card, "configure"));
        ConfigSheet* sheet = c.sheet();
        ASSERT_NE(sheet, nullptr);
        auto* field = child<QLineEdit>(sheet, "cameraName");
        ASSERT_NE(field, nullptr);
        EXPECT_FALSE(field->text().contains('\n'));
        EXPECT_FALSE(field->text().contains('\t'));

        // Pasted over the whole name, then typed after: every break is a blank as it goes in.
        QGuiApplication::clipboard()->setText(
            QString::fromUtf8("Left\nhelmet\r\nrig\u2028cam\u2029x\u0085y\tz"));
        field->setFocus();
        field->selectAll();
        QTest::keySequence(field, QKeySequence::Paste);
        QTest::keyClicks(field, "!");
        pump();
        // Each break becomes one blank: one for "\n", two for "\r\n", and one each for U+2028,
        // U+2029, U+0085 and the tab. The "!" typed after the paste must come last.
        const QString oneLine = QStringLiteral("Left helmet  rig cam x y z!");
        EXPECT_EQ(field->text(), oneLine);
        // Folding keeps the length, so the cursor belongs at the end; if replacing the text had
        // moved it, further typing would land in the wrong place.
        EXPECT_EQ(field->cursorPosition(), oneLine.size());
        // No Return was pressed, so the name is stored while it is being typed, and the sheet's
        // title and the card follow along.
        EXPECT_EQ(store.value("name." + c.id).toString(), oneLine);
        EXPECT_EQ(rig().displayName(c.id), oneLine);
        EXPECT_EQ(sheet->header()->findChild<ElidedLabel*>("title")->text(),
                  "Configure " + oneLine);
        EXPECT_EQ(child<ElidedLabel>(c.card, "name")->text(), oneLine);
        click(sheet->header()->doneButton());
        settle();
    }
}

TEST_F(SheetPartsTest, TheWheelScrollsTheSheetPastItsPickers)
{
    storeCameras({camera("B", CameraKind::board)});
    open();
    click(child<QToolButton>(boardCard("B"), "configure"));
    ConfigSheet* sheet = boardCard("B")->sheetView();
    ASSERT_NE(sheet, nullptr);
    auto* smoothing = child<QComboBox>(sheet, "smoothingBuffer");
    ASSERT_NE(smoothing, nullptr);
    // The choice before any wheel turn, which must survive both of them.
    const QString before = smoothing->currentText();
    QScrollBar* bar = sheet->scrollArea()->verticalScrollBar();
    // Scrolls the picker into view first; the position is read after pump(), so the later
    // comparison measures the wheel alone.
    sheet->reveal(smoothing);
    pump();
    const int scrolled = bar->value();

    const QPoint centre = smoothing->rect().center();
    // One notch towards the user: Qt counts in eighths of a degree, and 120 of them are 15
    // degrees, with the minus sign scrolling down.
    QWheelEvent wheel(centre, smoothing->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Delivered straight to the picker, so it arrives there whatever has the focus.
    QApplication::sendEvent(smoothing, &wheel);
    pump();
    EXPECT_EQ(smoothing->currentText(), before);
    // The picker has to let the event through to the form. Ignoring the turn without passing it on
    // would keep the choice but leave the form standing still.
    EXPECT_GT(bar->value(), scrolled);
    EXPECT_EQ(rig().config("B")->smoothing, CameraConfig::defaults("B", CameraKind::board).smoothing);

    // A real wheel turn would first give the focus to a picker that takes it from the wheel.
    for (QComboBox* picker : sheet->findChildren<QComboBox*>()) {
        if (picker->isVisible()) {
            // Strong focus takes Tab and clicks but not the wheel, unlike Qt::WheelFocus. Hidden
            // pickers are left out, since a wheel can't reach them.
            EXPECT_EQ(picker->focusPolicy(), Qt::StrongFocus) << picker->objectName().toStdString();
        }
    }

    // Also once the user has put the focus on it: the form scrolls, the picker stays.
    sheet->reveal(smoothing);
    pump();
    // Read again after the second reveal, which may have moved the form.
    const int focused = bar->value();
    smoothing->setFocus();
    QApplication::sendEvent(smoothing, &wheel);
    pump();
    EXPECT_EQ(smoothing->currentText(), before);
    EXPECT_GT(bar->value(), focused);
    // Neither turn may have reached the configuration, so the camera still has the smoothing it
    // was created with.
    EXPECT_EQ(rig().config("B")->smoothing,
              CameraConfig::defaults("B", CameraKind::board).smoothing);
}
