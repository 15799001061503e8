/*
 * Drives the real firmware section widget with fake command-line tools and reads back what it
 * displays. A test puts images on disk, stores its cameras, calls open() and only then builds a
 * section, since the section needs the board model that exists by then. Clicks and direct calls to
 * the firmware manager change a camera's state, and the section's text and buttons are compared as
 * one value. Time moves only by hand: the clock gives the times in the texts, the scheduler runs
 * delayed steps, and a held tool stays running until it is released.
 */
#include "ui/FirmwareSection.h"

#include "FakeFileManager.h"
#include "UiFixture.h"
#include "firmware/FolderLock.h"
#include "style/ViewStyle.h"
#include "ui/Hero3ConfigView.h"
#include "ui/WrapLabel.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>

using namespace zf;
using namespace zf::test;
using Kind = FirmwareState::Kind;

namespace {

// For tools and threads to finish in a Debug+ASan build on a loaded machine; a passing wait
// returns at once.
constexpr int ceilingMs = 60000;

const QString ellipsis = QString(QChar(0x2026));
const QString dot = QString(QChar(0x00b7));

// What a person sees of the section: the status, the red reason and which buttons respond.
struct Shown {
    QString status;
    QString reason; // empty when none is shown
    // These three tell whether the button is enabled, not whether it can be seen.
    bool flash = false;
    bool rebuild = false;
    bool show = false;
    // Compares every field, so one EXPECT_EQ covers the texts and the buttons together.
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it when a comparison fails;
// without it the failure would print raw bytes.
void PrintTo(const Shown& shown, std::ostream* os)
{
    *os << '"' << shown.status.toStdString() << "\" reason \"" << shown.reason.toStdString()
        << "\" flash " << shown.flash << " rebuild " << shown.rebuild << " show " << shown.show;
}

// Gives each test one serial device, US English texts and fake build and flash tools. The helpers
// fall into three groups: some prepare files and tools, some read the widget, and some wait for
// the manager to finish its work.
class FirmwareSectionTest : public UiFixture {
protected:
    FirmwareSectionTest() : UiFixture(18680) {}

    void SetUp() override
    {
        UiFixture::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(pty.isOpen()) << pty.error().toStdString();
        addDevice("ttyUSB0", pty.path());
        // The expected texts, such as "9:30 AM", are US English, so they must not depend on the
        // locale of the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void TearDown() override
    {
        // A test may stop early while a tool is still held. Both must be let go before the wait
        // below, or the work would never end and the wait would last its full minute.
        box.release("arduino-cli");
        box.release("esptool");
        // Flashes still in their pause start now, so nothing is left waiting on the scheduler.
        scheduler.advance(1.0);
        // Work has to end while the manager and the sandbox still exist, so this comes before the
        // base class takes things down.
        waitUntil([&] { return idle(); }, ceilingMs);
        UiFixture::TearDown();
        QLocale::setDefault(savedLocale);
    }

    QString port() const { return deviceDir() + "/ttyUSB0"; }
    QString esptool() const { return box.paths().esp32Package + "/tools/esptool_py/5.0.2/esptool"; }

    // Images in the camera's folder as a build leaves them; "app.bin" modified at `modified`.
    void putImages(const CameraConfig& cam, const QDateTime& modified = {})
    {
        // The manager decides the folder, so the images land where it will look for them.
        const QString folder = firmware->folder(cam);
        // Each file contains just its own name. A bundled copy reads "app.bin image" instead, so a
        // test can tell whether a file was replaced.
        for (const QString name : {"app.bin", "bootloader.bin", "partitions.bin"})
            FirmwareSandbox::writeFile(folder + "/" + name, name.toUtf8());
        // Without a valid time the file keeps the moment it was written, which suits tests that
        // don't check the build date.
        if (modified.isValid()) {
            QFile app(folder + "/app.bin");
            // Qt sets file times only on an open file, and ReadWrite opens it without emptying it,
            // as WriteOnly alone would.
            ASSERT_TRUE(app.open(QIODevice::ReadWrite));
            ASSERT_TRUE(app.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    }

    // The build tool and the three sketches, so every board camera compiles.
    void installArduino(int status = 0, const QString& output = "Sketch uses 912345 bytes")
    {
        // A status other than 0 makes the build fail. Calling this again changes how the next
        // build ends, which the test of all states uses to get one good build and one failed one.
        box.installBuildTool(output, {"bin", "bootloader.bin", "partitions.bin"}, status);
        box.addSketch("Vendrix");
        box.addSketch("Quillet");
        box.addSketch("Pelmora");
    }

    // The section on its own, as the board sheet holds it, at the sheet's width.
    std::unique_ptr<FirmwareSection> section(const QString& id)
    {
        // The board is dereferenced at once, so the camera must be stored and open() called before
        // this, and the id must be that of a board the rig knows.
        auto made = std::make_unique<FirmwareSection>(rig(), *rig().board(id), id, *firmware);
        // heightForWidth() is -1 for a widget whose height doesn't depend on its width; the size
        // hint is used then.
        made->resize(480, made->heightForWidth(480) > 0 ? made->heightForWidth(480)
                                                        : made->sizeHint().height());
        // The section must really be shown, because press() and the chip picker checks use
        // isVisible(), which is false for children of a hidden parent.
        made->show();
        pump();
        return made;
    }

    // Children are found by object name here and in the helpers below, so renaming one in the
    // widget breaks them. The result is null when there is no such button.
    static QPushButton* button(FirmwareSection& s, const QString& name)
    {
        return s.findChild<QPushButton*>(name);
    }
    static QComboBox* chipPicker(FirmwareSection& s) { return s.findChild<QComboBox*>("chip"); }
    static QString status(FirmwareSection& s) { return s.findChild<WrapLabel*>("status")->text(); }
    static QString note(FirmwareSection& s) { return s.findChild<WrapLabel*>("note")->text(); }
    static QTextEdit* reason(FirmwareSection& s) { return s.findChild<QTextEdit*>("reason"); }

    // Reads everything a row of expectations compares. Reason text left in a hidden field counts
    // as no reason.
    static Shown shown(FirmwareSection& s)
    {
        // isVisibleTo() asks whether the field would show if the section did, so the answer does
        // not depend on the section's own visibility.
        QTextEdit* red = reason(s);
        return {status(s), red->isVisibleTo(&s) ? red->toPlainText() : QString(),
                button(s, "flashToBoard")->isEnabled(), button(s, "buildAgain")->isEnabled(),
                button(s, "showFiles")->isEnabled()};
    }

    // A person's click on a button whose work should still be on its way: no events run after it.
    static void press(QPushButton* b)
    {
        ASSERT_NE(b, nullptr);
        // A click on a disabled button would do nothing and the test would fail later with a less
        // clear message, so this is checked first.
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // A flash is looked for in the states, builds in busy() and the queue. A camera that only
    // waits for its turn therefore also counts as work.
    bool idle() const
    {
        for (const FirmwareState& state : firmware->states()) {
            if (state.kind == Kind::flashing)
                return false;
        }
        return !firmware->busy() && firmware->queuedIds().empty();
    }
    void waitIdle()
    {
        // A fatal failure leaves only this helper, so after a timeout the test goes on and its
        // later checks may fail too.
        ASSERT_TRUE(waitUntil([&] { return idle(); }, ceilingMs));
    }

    // One entry for each run of the build tool, with its arguments. The list grows through the
    // whole test, so later checks expect 2 and then 3 entries, not 1 each time.
    QStringList buildCalls() const { return box.recordedCalls("arduino-cli"); }

    // The terminal behind ttyUSB0. As a member it stays open until the fixture is destroyed, after
    // TearDown.
    Pty pty;
    // Default-constructed, so it copies the default locale before SetUp changes it; TearDown puts
    // it back.
    QLocale savedLocale;
    // A time the files were made before this run.
    const QDateTime earlier = QDateTime(QDate(2025, 12, 24), QTime(18, 5));
};

} // namespace

// Brings nine cameras into nine different states, then reads them all in one pass. The finished
// states come first; the flash and the build that must stay unfinished are held last, since
// waitIdle() could not return after that.
TEST_F(FirmwareSectionTest, EachStateShowsItsTextReasonAndButtons)
{
    const QStringList ids{"none",     "ready",   "built",       "failed",  "queued",
                          "building", "flashed", "flashFailed", "flashing"};
    std::vector<CameraConfig> cameras;
    for (const QString& id : ids)
        cameras.push_back(camera(id, CameraKind::board, "hero3-black"));
    // Every camera has firmware from earlier, so none builds at start-up.
    for (const CameraConfig& cam : cameras)
        putImages(cam, earlier);
    storeCameras(cameras);
    open();
    // A board without a port can't be flashed, so all of them get the one device; otherwise the
    // flash button would be off for that reason and not because of the state.
    for (const QString& id : ids)
        rig().board(id)->setSelectedPort(port());
    auto config = [&](const QString& id) { return *rig().config(id); };

    installArduino();
    firmware->build(config("built"));
    waitIdle();

    // Only the middle line becomes the reason, without its leading "!". The progress line before
    // it and the exit status after it are left out.
    installArduino(1, "Compiling sketch...\n!Vendrix.ino:12:5: error: 'WiFi' was not declared in "
                      "this scope\nCompilation error: exit status 1");
    firmware->build(config("failed"));
    waitIdle();
    installArduino();

    // The builds above ended at 9:30:00. Adding 75 s gives 9:31:15, so the flash below shows 9:31
    // AM and can be told from them.
    clock.advance(75);
    box.writeEsptool(esptool(), "Hash of data verified.", 0);
    firmware->flash(config("flashed"), rig().board("flashed"));
    // A flash pauses on the scheduler before it starts the tool; 0.6 s gets past that pause.
    scheduler.advance(0.6);
    waitIdle();

    // The tool's last line is not the reason here: the expected text is the line with the fatal
    // error, in the middle of the output.
    box.writeEsptool(esptool(),
                     "Connecting....\nA fatal error occurred: Failed to connect to ESP32\n"
                     "Hard resetting via RTS pin...",
                     2);
    firmware->flash(config("flashFailed"), rig().board("flashFailed"));
    scheduler.advance(0.6);
    waitIdle();

    box.hold("esptool");
    firmware->flash(config("flashing"), rig().board("flashing"));
    scheduler.advance(0.6);
    // The third call is this flash, after "flashed" and "flashFailed". Waiting for it makes sure
    // the tool is running and held, not still about to start.
    ASSERT_TRUE(waitUntil([&] { return box.recordedCalls("esptool").size() == 3; }, ceilingMs));

    box.hold("arduino-cli");
    firmware->build(config("building"));
    // The held build of "building" keeps this one in the queue, which gives the waiting state.
    firmware->build(config("queued"));
    // "built" and "failed" made the first two calls, so the third shows that "building" has
    // reached the tool.
    ASSERT_TRUE(waitUntil([&] { return buildCalls().size() == 3; }, ceilingMs));

    // Removed only now, because a camera without an image at start-up would be built. The other
    // two images remain, yet the row expects nothing to flash or show.
    QFile::remove(firmware->folder(config("none")) + "/app.bin");

    // The values after each id follow the order of Shown: status, reason, flash, rebuild, show.
    // While work runs or waits, flash and rebuild are off, but the earlier files can still be
    // shown.
    const struct {
        QString id;
        Shown expected;
    } rows[] = {
        {"none", {"Not built yet", "", false, true, false}},
        {"ready", {"Ready " + dot + " built Dec 24, 2025 6:05 PM", "", true, true, true}},
        {"built", {"Ready " + dot + " built Jan 2, 2026 9:30 AM", "", true, true, true}},
        // The images of the earlier build are still there to flash.
        {"failed",
         {"Build failed " + dot + " tried 9:30:00 AM",
          "Vendrix.ino:12:5: error: 'WiFi' was not declared in this scope", true, true, true}},
        {"queued", {"Waiting to build" + ellipsis, "", false, false, true}},
        {"building", {"Building" + ellipsis + " (about 2 minutes)", "", false, false, true}},
        {"flashed", {"Flashed 9:31 AM", "", true, true, true}},
        {"flashFailed",
         {"Flash failed", "A fatal error occurred: Failed to connect to ESP32", true, true, true}},
        {"flashing", {"Flashing" + ellipsis, "", false, false, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        // Made after the states were reached, so this checks what a new section reads, not how an
        // open one follows changes.
        auto s = section(row.id);
        EXPECT_EQ(shown(*s), row.expected);
        EXPECT_EQ(button(*s, "buildAgain")->text(), "Build again");
        // The chip can be chosen in every state.
        EXPECT_TRUE(chipPicker(*s)->isVisible());
        EXPECT_TRUE(chipPicker(*s)->isEnabled());
    }
}

TEST_F(FirmwareSectionTest, DatesAndTimesFollowTheLocale)
{
    // An evening time separates the 12-hour and 24-hour locales: 6:05 PM against 18:05. A ready
    // state shows date and time, a flashed one only the time.
    const QDateTime at(QDate(2025, 12, 24), QTime(18, 5));
    const struct {
        QLocale locale;
        QString ready;
        QString flashed;
    } rows[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Dec 24, 2025 6:05 PM", "6:05 PM"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "24 Dec 2025 18:05", "18:05"},
        {QLocale(QLocale::German, QLocale::Germany), "24. Dez. 2025 18:05", "18:05"},
        {QLocale(QLocale::French, QLocale::France), QString::fromUtf8("24 déc. 2025 18:05"),
         "18:05"},
        {QLocale(QLocale::Japanese, QLocale::Japan), QString::fromUtf8("2025年12月24日 18:05"),
         "18:05"},
        {QLocale(QLocale::Korean, QLocale::SouthKorea),
         QString::fromUtf8("2025년 12월 24일 오후 6:05"), QString::fromUtf8("오후 6:05")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale.name().toStdString());
        EXPECT_EQ(FirmwareSection::statusText(FirmwareState::ready(at), true, row.locale),
                  "Ready " + dot + " built " + row.ready);
        EXPECT_EQ(FirmwareSection::statusText(FirmwareState::flashed(at), true, row.locale),
                  "Flashed " + row.flashed);
    }

    // The section itself uses the user's locale.
    const CameraConfig cam = camera("A", CameraKind::board);
    // The date in the text comes from the modification time of app.bin, so the file gets the same
    // time as the rows above.
    putImages(cam, at);
    storeCameras({cam});
    open();
    // Changed before the section is made, so its first text already uses it. TearDown restores the
    // locale from before the test.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto s = section("A");
    EXPECT_EQ(status(*s), "Ready " + dot + " built 24. Dez. 2025 18:05");
}

TEST_F(FirmwareSectionTest, WithoutAPortFlashingIsOffAndTheCaptionSaysSo)
{
    // With these images and no build tool, the caption starts with "Comes with the app".
    box.addBundled("board-esp32", {"app.bin", "bootloader.bin", "partitions.bin"});
    const CameraConfig cam = camera("A", CameraKind::board);
    putImages(cam, earlier);
    storeCameras({cam});
    open();
    auto s = section("A");
    const QString tail = " and keeps the board's saved settings.";
    EXPECT_EQ(note(*s), "Comes with the app when the camera was added, ready to flash. Flashing "
                        "uses the port " +
                            port() + tail);
    EXPECT_TRUE(button(*s, "flashToBoard")->isEnabled());

    // The board is unplugged and the card's port list refreshed: no port is left to pick.
    QFile::remove(deviceDir() + "/ttyUSB0");
    // Removing the device file is not enough: the card reads its ports again on this click, and
    // the open section then follows the board's change.
    click(child<QToolButton>(boardCard("A"), "refreshPorts"));
    ASSERT_EQ(rig().board("A")->selectedPort(), QString());
    EXPECT_EQ(note(*s), "Comes with the app when the camera was added, ready to flash. Flashing "
                        "uses the port (none picked)" +
                            tail);
    // Only flashing needs a port. Rebuilding and showing the files stay possible.
    EXPECT_EQ(shown(*s),
              (Shown{"Ready " + dot + " built Dec 24, 2025 6:05 PM", "", false, true, true}));

    // Plugged in again, it is picked and can be flashed.
    addDevice("ttyUSB0", pty.path());
    click(child<QToolButton>(boardCard("A"), "refreshPorts"));
    EXPECT_TRUE(button(*s, "flashToBoard")->isEnabled());
    EXPECT_TRUE(note(*s).contains(port()));
}

// Firmware is built when both the tool and the camera's sketch are there. If one is missing,
// bundled images are copied, and without those either there is only "Try again". Caption and
// button must agree on this in each row.
TEST_F(FirmwareSectionTest, WhereTheFilesComeFromFollowsTheBuildToolAndSketch)
{
    const std::vector<CameraConfig> cameras{camera("U", CameraKind::uno),
                                            camera("C", CameraKind::cyd),
                                            camera("B", CameraKind::board, "hero3-black")};
    // With images in place nothing is built at start-up, so the rows can change tools and files
    // with no work running.
    for (const CameraConfig& cam : cameras)
        putImages(cam);
    storeCameras(cameras);
    open();

    const QString middle = " when the camera was added, ready to flash.";
    const QString noImage = "No firmware image comes with the app for this board.";
    const struct {
        const char* name;
        bool tool;
        bool sketches;
        bool bundled;
        QString id;
        QString source;
        QString button;
        bool chipPicker;
    } rows[] = {
        {"no build tool", false, true, true, "B", "Comes with the app" + middle, "Copy again",
         true},
        {"no sketch", true, false, true, "B", "Comes with the app" + middle, "Copy again", true},
        {"no build tool, no images", false, true, false, "B", noImage, "Try again", true},
        {"no sketch, no images", true, false, false, "B", noImage, "Try again", true},
        {"any ESP board", true, true, false, "B", "Built from Vendrix" + middle, "Build again",
         true},
        {"Uno R4", true, true, false, "U", "Built from Quillet" + middle, "Build again", false},
        {"CYD", true, true, false, "C", "Built from Pelmora" + middle, "Build again", false},
        {"CYD without the tool", false, true, true, "C", "Comes with the app" + middle,
         "Copy again", false},
        {"CYD without the tool or images", false, true, false, "C", noImage, "Try again", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row sets tool, sketches and images anew, adding or removing them, because the
        // previous row's files are still on disk.
        if (row.tool)
            box.installBuildTool("", {"bin", "bootloader.bin", "partitions.bin"}, 0);
        else
            QFile::remove(box.paths().buildTool);
        for (const QString sketch : {"Vendrix", "Quillet", "Pelmora"}) {
            if (row.sketches)
                box.addSketch(sketch);
            else
                QDir(box.paths().sketchbook + "/" + sketch).removeRecursively();
        }
        QDir(box.paths().resources).removeRecursively();
        if (row.bundled) {
            for (const QString name : {"uno", "cyd", "board-esp32"})
                box.addBundled(name, {"app.bin", "bootloader.bin", "partitions.bin"});
        }
        auto s = section(row.id);
        EXPECT_TRUE(note(*s).startsWith(row.source)) << note(*s).toStdString();
        EXPECT_EQ(button(*s, "buildAgain")->text(), row.button);
        // Only the camera of kind board offers a chip; the Uno and the CYD hide the picker.
        EXPECT_EQ(chipPicker(*s)->isVisible(), row.chipPicker);
    }
}

TEST_F(FirmwareSectionTest, WithoutABuildToolOrImagesItSaysHowToGetFirmware)
{
    CameraConfig cam = camera("A", CameraKind::board, "hero3-black");
    // Not the default chip, so the folder named in the caption must follow the camera's chip:
    // board-esp32c3 instead of board-esp32.
    cam.chip = BoardChip::esp32c3;
    storeCameras({cam});
    // Start-up asks for its firmware: there is no way to get it here.
    open();
    waitIdle();
    auto s = section("A");

    const QString tried = "Build failed " + dot + " tried ";
    // Nothing was ever built, so there is nothing to flash or show, but another try must stay
    // possible.
    EXPECT_EQ(shown(*s), (Shown{tried + "9:30:00 AM", noBuildTool, false, true, false}));
    EXPECT_EQ(button(*s, "buildAgain")->text(), "Try again");
    EXPECT_EQ(note(*s), "No firmware image comes with the app for this board. To build it, "
                        "install arduino-cli with its esp32 core and put the Vendrix sketch in " +
                            box.paths().sketchbook +
                            "; or put the images (app.bin, bootloader.bin, partitions.bin) in " +
                            box.paths().resources +
                            "/Firmware/board-esp32c3. Flashing uses the port " + port() +
                            " and keeps the board's saved settings.");

    // Trying again visibly runs: the state passes through the queue and the time is new.
    QStringList seen;
    // Records the text at each change. Qt calls slots in the order they were connected, so a
    // section connected earlier has updated its text by then. The section is also the context
    // object, so the connection ends with it.
    QObject::connect(firmware.get(), &FirmwareManager::changed, s.get(),
                     [&] { seen << status(*s); });
    // 9:30:00 plus 65 s is 9:31:05. The seconds in the text let a second failure with the same
    // reason be told from the first.
    clock.advance(65);
    press(button(*s, "buildAgain"));
    waitIdle();
    pump();
    EXPECT_EQ(seen, (QStringList{"Waiting to build" + ellipsis,
                                 "Getting the files ready" + ellipsis, tried + "9:31:05 AM"}));
    EXPECT_EQ(shown(*s), (Shown{tried + "9:31:05 AM", noBuildTool, false, true, false}));

    // Images put where it says make the next try a copy.
    box.addBundled("board-esp32c3", {"app.bin", "bootloader.bin", "partitions.bin"});
    // New files on disk raise no signal, so the section has to be told to look again before its
    // button can change to "Copy again".
    s->refresh();
    EXPECT_EQ(button(*s, "buildAgain")->text(), "Copy again");
    click(button(*s, "buildAgain"));
    waitIdle();
    EXPECT_EQ(shown(*s),
              (Shown{"Ready " + dot + " built Jan 2, 2026 9:31 AM", "", true, true, true}));
}

TEST_F(FirmwareSectionTest, CopyingTheBundledFilesAgain)
{
    box.addBundled("board-esp32", {"app.bin", "bootloader.bin", "partitions.bin"});
    const CameraConfig cam = camera("A", CameraKind::board);
    putImages(cam, earlier);
    storeCameras({cam});
    open();
    auto s = section("A");
    ASSERT_EQ(button(*s, "buildAgain")->text(), "Copy again");

    // The copy's result comes back through the event loop, which has not run yet.
    press(button(*s, "buildAgain"));
    // Flashing is off while the files are replaced, but the folder with the earlier images can
    // still be opened.
    EXPECT_EQ(shown(*s), (Shown{"Getting the files ready" + ellipsis, "", false, false, true}));
    EXPECT_TRUE(chipPicker(*s)->isEnabled());

    // Moved after the press and before the result is handled. The text below says 9:32, so the
    // time is taken when the copy ends, not when it was asked for.
    clock.advance(120);
    ASSERT_TRUE(waitUntil([&] { return firmware->state(cam).kind == Kind::ready; }, ceilingMs));
    EXPECT_EQ(shown(*s),
              (Shown{"Ready " + dot + " built Jan 2, 2026 9:32 AM", "", true, true, true}));
    // putImages() wrote just "app.bin", so this content proves that the bundled file replaced it.
    EXPECT_EQ(FirmwareSandbox::readFile(firmware->folder(cam) + "/app.bin"), "app.bin image");

    // Without bundled files for its chip either, the copy fails and says why.
    QDir(box.paths().resources).removeRecursively();
    click(button(*s, "buildAgain"));
    ASSERT_TRUE(waitUntil([&] { return firmware->state(cam).kind == Kind::failed; }, ceilingMs));
    // A failed copy leaves the images of the last good one, so they can still be flashed and
    // shown.
    EXPECT_EQ(shown(*s),
              (Shown{"Build failed " + dot + " tried 9:32:00 AM", noBuildTool, true, true, true}));
    EXPECT_EQ(button(*s, "buildAgain")->text(), "Try again");
}

TEST_F(FirmwareSectionTest, AChipChosenWhileBuildingIsStoredAndBuiltOnRequest)
{
    installArduino();
    const CameraConfig cam = camera("A", CameraKind::board, "hero3-black");
    putImages(cam, earlier);
    storeCameras({cam});
    open();
    auto s = section("A");
    QComboBox* chips = chipPicker(*s);
    QStringList labels;
    for (int i = 0; i < chips->count(); ++i)
        labels << chips->itemText(i);
    EXPECT_EQ(labels,
              (QStringList{"ESP32 (classic)", "ESP32-S2", "ESP32-S3", "ESP32-C3", "ESP32-C6"}));
    EXPECT_EQ(chips->currentText(), "ESP32 (classic)");

    box.hold("arduino-cli");
    click(button(*s, "buildAgain"));
    // The build must have reached the tool with the old chip before another is chosen, or the
    // check of its arguments below would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return buildCalls().size() == 1; }, ceilingMs));
    EXPECT_EQ(shown(*s),
              (Shown{"Building" + ellipsis + " (about 2 minutes)", "", false, false, true}));

    choose(chips, "ESP32-C3");
    EXPECT_EQ(rig().config("A")->chip, BoardChip::esp32c3);
    ASSERT_EQ(storedCameras().size(), 1u);
    EXPECT_EQ(storedCameras()[0].chip, BoardChip::esp32c3);
    EXPECT_EQ(chips->currentText(), "ESP32-C3");
    // The running build goes on for the old chip; nothing new waits.
    EXPECT_TRUE(firmware->queuedIds().empty());
    EXPECT_EQ(status(*s), "Building" + ellipsis + " (about 2 minutes)");

    box.release("arduino-cli");
    waitIdle();
    ASSERT_EQ(buildCalls().size(), 1);
    // The space at the end matters: without it, esp32:esp32:esp32c3 would match as well.
    EXPECT_TRUE(buildCalls()[0].contains("--fqbn esp32:esp32:esp32 "))
        << buildCalls()[0].toStdString();
    EXPECT_EQ(status(*s), "Ready " + dot + " built Jan 2, 2026 9:30 AM");

    click(button(*s, "buildAgain"));
    waitIdle();
    ASSERT_EQ(buildCalls().size(), 2);
    EXPECT_TRUE(buildCalls()[1].contains("--fqbn esp32:esp32:esp32c3:CDCOnBoot=cdc "));

    // When nothing runs, a new chip builds at once; the chip it already has does not.
    choose(chips, "ESP32-S3");
    waitIdle();
    ASSERT_EQ(buildCalls().size(), 3);
    EXPECT_TRUE(buildCalls()[2].contains("--fqbn esp32:esp32:esp32s3:CDCOnBoot=cdc "));
    // Choosing the chip the camera already has must start nothing, so the count stays at 3.
    choose(chips, "ESP32-S3");
    waitIdle();
    EXPECT_EQ(buildCalls().size(), 3);

    // A chip stored elsewhere shows here too.
    CameraConfig edited = *rig().config("A");
    edited.chip = BoardChip::esp32c6;
    // Goes through the rig and not the picker, and the open section must follow without a call to
    // refresh().
    rig().update(edited);
    EXPECT_EQ(chips->currentText(), "ESP32-C6");
}

TEST_F(FirmwareSectionTest, AnEmptiedFolderKeepsItsTextButHasNothingToFlashOrShow)
{
    installArduino();
    const CameraConfig cam = camera("A", CameraKind::board);
    putImages(cam, earlier);
    storeCameras({cam});
    open();
    auto s = section("A");
    // A real build gives the manager a ready state with its own time, 9:30 AM, in place of the
    // older file date.
    click(button(*s, "buildAgain"));
    waitIdle();
    const Shown built{"Ready " + dot + " built Jan 2, 2026 9:30 AM", "", true, true, true};
    EXPECT_EQ(shown(*s), built);

    ASSERT_TRUE(QDir(firmware->folder(cam)).removeRecursively());
    // The disk alone does not redraw the section.
    EXPECT_EQ(shown(*s), built);
    s->refresh();
    // The status comes from the manager's state and stays; flashing and showing depend on the
    // files, which are gone.
    EXPECT_EQ(shown(*s), (Shown{built.status, "", false, true, false}));
}

TEST_F(FirmwareSectionTest, FlashingTheBoardOnItsPort)
{
    const CameraConfig cam = camera("A", CameraKind::board);
    putImages(cam, earlier);
    storeCameras({cam});
    open();
    // Connected first, so the board holds the port and the flash has to make it let go.
    click(child<QPushButton>(boardCard("A"), "connect"));
    BoardModel& board = *rig().board("A");
    ASSERT_TRUE(board.connected()) << board.error().value_or(QString()).toStdString();
    auto s = section("A");

    box.writeEsptool(esptool(), "Writing at 0x00010000...\nHash of data verified.", 0);
    box.hold("esptool");
    click(button(*s, "flashToBoard"));
    EXPECT_EQ(shown(*s), (Shown{"Flashing" + ellipsis, "", false, false, true}));
    EXPECT_TRUE(chipPicker(*s)->isEnabled());
    // The port must be free before esptool runs. The scheduler has not moved yet, so the board
    // disconnects ahead of the tool's start.
    ASSERT_TRUE(waitUntil([&] { return !board.connected(); }, ceilingMs));

    scheduler.advance(0.6);
    ASSERT_TRUE(waitUntil([&] { return box.recordedCalls("esptool").size() == 1; }, ceilingMs));
    // Skips the first recorded argument and compares the next four: the chip and the port.
    EXPECT_EQ(box.recordedArguments("esptool").mid(1, 4),
              (QStringList{"--chip", "esp32", "--port", port()}));
    EXPECT_EQ(status(*s), "Flashing" + ellipsis);

    // An hour passes while the tool is held. The text says 10:30 AM, so the time shown is the end
    // of the flash and not its start.
    clock.advance(3600);
    box.release("esptool");
    waitIdle();
    EXPECT_EQ(shown(*s), (Shown{"Flashed 10:30 AM", "", true, true, true}));
    // The board gets its port back 2 s after the result.
    scheduler.advance(2.0);
    EXPECT_TRUE(board.connected());

    // A failing flash: the reason in red, caption size, and it can be copied.
    box.writeEsptool(esptool(),
                     "Connecting....\nA fatal error occurred: Failed to connect to "
                     "ESP32: No serial data received.",
                     2);
    click(button(*s, "flashToBoard"));
    scheduler.advance(0.6);
    waitIdle();
    const QString why =
        "A fatal error occurred: Failed to connect to ESP32: No serial data received.";
    EXPECT_EQ(shown(*s), (Shown{"Flash failed", why, true, true, true}));
    QTextEdit* red = reason(*s);
    EXPECT_EQ(red->palette().color(QPalette::Text), style::red());
    // Smaller than the section's own font, yet the next check wants room for at least one full
    // line.
    EXPECT_LT(red->font().pointSizeF(), s->font().pointSizeF());
    EXPECT_GE(red->height(), red->fontMetrics().height());
    // Emptied first, so that text left from earlier can't make the copy check pass.
    QGuiApplication::clipboard()->clear();
    // A text edit takes mouse events on its viewport, but the keys go to the edit itself.
    QTest::mouseClick(red->viewport(), Qt::LeftButton);
    QTest::keyClick(red, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(red, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), why);
    scheduler.advance(2.0);
    EXPECT_TRUE(board.connected());
}

// Another copy of the application holds the camera's folder: the section says so until the
// build or flash runs, and offers nothing meanwhile.
TEST_F(FirmwareSectionTest, AnUpdateWaitingForAnotherCopySaysSo)
{
    const CameraConfig cam = camera("A", CameraKind::board);
    putImages(cam, earlier);
    storeCameras({cam});
    open();
    // The loop ends with a flash, which needs a port.
    rig().board("A")->setSelectedPort(port());
    installArduino();
    box.writeEsptool(esptool(), "Hash of data verified.", 0);
    auto s = section("A");
    const QString waiting = "Waiting for another copy of Zanfrey, which is updating this "
                            "camera's firmware" +
                            ellipsis;

    for (const bool flash : {false, true}) {
        SCOPED_TRACE(flash ? "flash" : "build");
        // The kernel's lock makes no difference between processes and open files: another open
        // file of it stands for the other copy.
        std::optional<FolderLock> other = FolderLock::take(firmware->folder(cam), {});
        ASSERT_TRUE(other.has_value());
        // The lock is already taken, so the update started here has to wait for it.
        click(button(*s, flash ? "flashToBoard" : "buildAgain"));
        // Needed for the flash, which pauses before it goes for the folder; the build does not
        // depend on it.
        scheduler.advance(0.6);
        ASSERT_TRUE(waitUntil([&] { return status(*s) == waiting; }, ceilingMs));
        EXPECT_EQ(shown(*s), (Shown{waiting, "", false, false, true}));

        // Destroying the lock lets the waiting update go on by itself, without another click.
        other.reset();
        waitIdle();
        EXPECT_EQ(firmware->state(cam).kind, flash ? Kind::flashed : Kind::ready);
        EXPECT_TRUE(button(*s, "flashToBoard")->isEnabled());
    }
}

TEST_F(FirmwareSectionTest, ShowFilesRevealsTheCamerasFolder)
{
    // The request to the file manager goes over D-Bus, so without a session bus there is nothing
    // to check.
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    FakeFileManager fake;
    ASSERT_TRUE(fake.serve());
    const CameraConfig cam = camera("3F2504E0-4F89-11D3", CameraKind::board);
    putImages(cam);
    storeCameras({cam});
    open();
    auto s = section(cam.id);

    click(button(*s, "showFiles"));
    EXPECT_TRUE(waitUntil([&] { return !fake.shown.isEmpty(); }, ceilingMs));
    // Of the camera's id only 3F2504E0 appears in the folder name.
    EXPECT_EQ(
        fake.shown.value(0),
        QStringList{QUrl::fromLocalFile(box.paths().firmware + "/board-3F2504E0").toString()});
}

TEST_F(FirmwareSectionTest, ARemovedCameraHidesTheSectionEvenWhileItsFlashRuns)
{
    const CameraConfig cam = camera("A", CameraKind::board);
    const CameraConfig other = camera("B", CameraKind::board);
    putImages(cam);
    putImages(other);
    storeCameras({cam, other});
    open();
    click(child<QPushButton>(boardCard("A"), "connect"));
    ASSERT_TRUE(rig().board("A")->connected());
    auto s = section("A");

    box.writeEsptool(esptool(), "Hash of data verified.", 0);
    box.hold("esptool");
    click(button(*s, "flashToBoard"));
    scheduler.advance(0.6);
    // The tool must be running before the camera is removed; otherwise the test would only cover a
    // flash that never began.
    ASSERT_TRUE(waitUntil([&] { return box.recordedCalls("esptool").size() == 1; }, ceilingMs));

    // Becomes null when the model is deleted, so the check below can see that without touching a
    // dead object.
    QPointer<BoardModel> board = rig().board("A");
    rig().remove(*rig().config("A"));
    settle();
    EXPECT_FALSE(s->isVisible());
    EXPECT_TRUE(board.isNull()) << "the removed camera's controller is gone";

    // The flash ends and the other camera builds: the section is redrawn without its controller.
    box.release("esptool");
    // Work on the other camera makes the manager report changes, which reach the section although
    // its own board is gone.
    firmware->build(other);
    waitIdle();
    // Two seconds after a flash the board would get its port back. With the board deleted, this
    // step must still run without harm.
    scheduler.advance(2.0);
    // The result is kept under the id even though the camera has been removed.
    EXPECT_EQ(firmware->states().value("A").kind, Kind::flashed);
    s->refresh();
    EXPECT_FALSE(s->isVisible());
}

TEST_F(FirmwareSectionTest, TryingAgainKeepsTheKeyboardWhereItWas)
{
    storeCameras({camera("C", CameraKind::cyd, "hero3-black")});
    open();
    // No tool and no images exist, so the start-up attempt fails and leaves the button at "Try
    // again", which fails the same way in each round.
    waitIdle();
    click(child<QToolButton>(boardCard("C"), "configure"));
    QPointer<Hero3ConfigView> sheet = boardCard("C")->sheetView();
    ASSERT_NE(sheet, nullptr);
    // Short enough to scroll, as on a laptop screen.
    sheet->resize(560, 520);
    sheet->activateWindow();
    // Qt reports a focus widget only for the active window, so the focus checks need this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    auto* s = sheet->findChild<FirmwareSection*>();
    ASSERT_NE(s, nullptr);
    QPushButton* again = button(*s, "buildAgain");
    ASSERT_EQ(again->text(), "Try again");
    QScrollBar* scroll = sheet->findChild<QScrollArea*>()->verticalScrollBar();
    // If everything fitted, the scroll position could not change and the checks on it would always
    // pass.
    ASSERT_GT(scroll->maximum(), 0);
    sheet->findChild<QScrollArea*>()->ensureWidgetVisible(again);
    const int at = scroll->value();
    again->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), again);

    // The second round starts from the focus the first one left, which shows that it was really
    // given back.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Pressed with the keyboard: the try runs, and the button is off while it does.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_FALSE(again->isEnabled());
        // Qt moves the focus on when the focused widget is disabled, and a scroll area follows it.
        // The focus must therefore stay within the section, or the sheet would jump.
        QWidget* holder = QApplication::focusWidget();
        EXPECT_TRUE(holder == s || s->isAncestorOf(holder))
            << (holder ? holder->objectName().toStdString() : "no focus");
        EXPECT_EQ(scroll->value(), at);

        waitIdle();
        pump();
        EXPECT_TRUE(again->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), again);
        EXPECT_EQ(scroll->value(), at);
        // The key press must not have opened the sheet's layout editor.
        EXPECT_EQ(sheet->layoutEditor(), nullptr);
    }
    // Tab goes on from the button as before.
    QTest::keyClick(again, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), again);
    // The section may hold the focus while the button is off, but Tab must not stop on it
    // afterwards.
    EXPECT_NE(QApplication::focusWidget(), s);
}
