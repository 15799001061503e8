/*
 * Runs the firmware flashing code against shell scripts standing in for esptool, inside a sandbox
 * of temporary folders. One group of tests drives FirmwareFiles directly: how an esptool is found,
 * which arguments it gets, and what text comes back on failure. The other group drives
 * FirmwareManager with a board on a pseudo-terminal, where a flash goes from releasing the port
 * through a pause and the tool run to taking the port back. Time is manual: pauses pass only when
 * a test advances the scheduler, while child processes run in real time and are waited for. Rows
 * in a table share one sandbox, so most loops clear it before laying out the next case.
 */
#include "FakeFileManager.h"
#include "FirmwareTestKit.h"
#include "ManualClock.h"
#include "ManualScheduler.h"
#include "Pty.h"
#include "TestSupport.h"
#include "firmware/FirmwareManager.h"
#include "platform/SettingsStore.h"
#include "board/BoardModel.h"
#include "serial/SerialPort.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace zf;
using zf::test::camera;
using zf::test::FakeFileManager;
using zf::test::FirmwareSandbox;
using zf::test::waitUntil;
using Kind = FirmwareState::Kind;

namespace {

// The members are public because the lambdas in FailureTexts reach them through a FirmwareFlash
// reference, which protected access would refuse from a derived test class. The clock is declared
// before the scheduler and files, and box before files, since those are constructed from them.
class FirmwareFlash : public ::testing::Test {
public:
    // The version is a folder name, and for a tool in the board package that name alone decides
    // which is newest and which command spelling it takes.
    QString packageTool(const QString& version, const QString& name = "esptool") const
    {
        return box.paths().esp32Package + "/tools/esptool_py/" + version + "/" + name;
    }
    QString folder(const CameraConfig& cam) const { return files.folder(cam); }
    // Each image holds its own name as content. boot_app0.bin is optional: leaving it out must
    // drop its offset from the command, not fail the flash.
    void addImages(const CameraConfig& cam, bool bootApp0)
    {
        QStringList names{"app.bin", "bootloader.bin", "partitions.bin"};
        if (bootApp0)
            names << "boot_app0.bin";
        for (const QString& name : names)
            FirmwareSandbox::writeFile(folder(cam) + "/" + name, name.toUtf8());
    }
    QByteArray flashLog(const CameraConfig& cam) const
    {
        return FirmwareSandbox::readFile(folder(cam) + "/flash.log");
    }

    FirmwareSandbox box;
    zf::test::ManualClock clock;
    zf::test::ManualScheduler scheduler{clock};
    FirmwareFiles files{box.paths(), clock};
};

} // namespace

TEST_F(FirmwareFlash, EsptoolArgumentsPerChip)
{
    struct Row {
        CameraConfig cam;
        bool bootApp0;
        QString chip;
        QString offset;
    };
    // The uno and cyd rows carry a chip that contradicts the expected one, which shows that their
    // kind fixes the chip. CYD is given esp32c3 yet must be flashed as esp32 at 0x1000. For the
    // board kind the configured chip counts.
    const Row rows[] = {
        {camera("Uno", CameraKind::uno, BoardChip::esp32), true, "esp32s3", "0x0"},
        {camera("CYD", CameraKind::cyd, BoardChip::esp32c3), true, "esp32", "0x1000"},
        {camera("B6", CameraKind::board, BoardChip::esp32c6), false, "esp32c6", "0x0"},
        {camera("B2", CameraKind::board, BoardChip::esp32s2), false, "esp32s2", "0x1000"},
        {camera("B3", CameraKind::board, BoardChip::esp32c3), true, "esp32c3", "0x0"},
    };
    box.writeEsptool(packageTool("5.0.2"), "Hash of data verified.", 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cam.id.toStdString());
        addImages(row.cam, row.bootApp0);
        const QString f = folder(row.cam);

        // An empty optional means success; a failure returns a text, which may itself be empty.
        EXPECT_EQ(files.writeFlash(*FirmwareFiles::spec(row.cam), f, "/dev/ttyACM0"), std::nullopt);

        // The tail is a list of offset and file pairs, so the order matters: an offset separated
        // from its file would write an image to the wrong address. Version 5.0.2 takes the dashed
        // write-flash.
        QStringList expected{packageTool("5.0.2"),
                             "--chip",
                             row.chip,
                             "--port",
                             "/dev/ttyACM0",
                             "--baud",
                             "921600",
                             "write-flash",
                             row.offset,
                             f + "/bootloader.bin",
                             "0x8000",
                             f + "/partitions.bin"};
        if (row.bootApp0)
            expected << "0xe000" << f + "/boot_app0.bin";
        expected << "0x10000" << f + "/app.bin";
        EXPECT_EQ(box.recordedArguments("esptool"), expected);
        // The tool runs with the configured toolPath as its PATH, not the one this process has.
        EXPECT_EQ(box.recordedPath("esptool"), box.paths().toolPath);
        EXPECT_EQ(flashLog(row.cam), "Hash of data verified.\n");
    }
}

TEST_F(FirmwareFlash, EsptoolFromTheBoardPackage)
{
    struct Tool {
        QString version;
        QString name;
        bool executable;
    };
    struct Row {
        const char* name;
        std::vector<Tool> tools;
        QString found; // version/name, empty for none
        // True when the tool is to be called with write-flash, false for write_flash.
        bool dashed;
    };
    // Versions compare as numbers, so 10.0 beats 9.0 although it sorts lower as text. A folder
    // such as v5 has no leading number: its tool is still found, but falls back to the underscore
    // form. An unusable file does not end the search, which goes on to esptool.py beside it or to
    // an older version.
    const Row rows[] = {
        {"newest wins, dashed from 5",
         {{"4.7.0", "esptool", true}, {"5.0.2", "esptool", true}},
         "5.0.2/esptool",
         true},
        {"before 5: underscore form", {{"4.7.0", "esptool", true}}, "4.7.0/esptool", false},
        {"the python script", {{"4.5.1", "esptool.py", true}}, "4.5.1/esptool.py", false},
        {"not executable is skipped",
         {{"5.1.0", "esptool", false}, {"4.7.0", "esptool", true}},
         "4.7.0/esptool",
         false},
        {"script beside a plain file",
         {{"5.0.0", "esptool", false}, {"5.0.0", "esptool.py", true}},
         "5.0.0/esptool.py",
         true},
        {"numeric order",
         {{"9.0", "esptool", true}, {"10.0", "esptool", true}},
         "10.0/esptool",
         true},
        {"no leading digit", {{"v5", "esptool", true}}, "v5/esptool", false},
        {"nothing usable", {{"5.0.2", "readme", true}}, "", false},
        {"no package", {}, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, a newer version left by an earlier row would win the search.
        box.clear();
        for (const Tool& tool : row.tools) {
            if (tool.executable)
                FirmwareSandbox::writeScript(packageTool(tool.version, tool.name), "exit 0\n");
            else
                FirmwareSandbox::writeFile(packageTool(tool.version, tool.name), "#!/bin/sh\n");
        }
        const auto found = files.findEsptool();
        // These rows also depend on there being no bundled copy and no esptool on the process's
        // PATH, since the search covers both.
        if (row.found.isEmpty()) {
            EXPECT_EQ(found, std::nullopt);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->first, box.paths().esp32Package + "/tools/esptool_py/" + row.found);
        EXPECT_EQ(found->second, row.dashed);
    }
}

TEST_F(FirmwareFlash, EsptoolFromTheUserPathAfterTheBoardPackage)
{
    struct Tool {
        QString dir; // under the sandbox root
        QString name;
        QString versionAnswer; // empty: a plain file, not executable
    };
    struct Row {
        const char* name;
        std::vector<Tool> tools;
        QString path;  // the process's PATH, ":"-separated folders under the root ("." as is)
        QString found; // under the root; "package" for the board package's; empty for none
        bool dashed;
    };
    const QString v5 = "esptool v5.0.2\n5.0.2";
    const QString v4 = "esptool.py v4.7.0\n4.7.0";
    // Here the version comes from the tool's own answer, as there is no version folder to read.
    // The name outranks the folder order: with esptool.py in a and esptool in b, b/esptool wins
    // for the path a:b. The number is read whole, so v10.1 counts as 10 and is dashed, not as 1.
    const Row rows[] = {
        {"dashed from version 5", {{"pipx", "esptool", v5}}, "pipx", "pipx/esptool", true},
        {"underscore before 5", {{"venv", "esptool.py", v4}}, "venv", "venv/esptool.py", false},
        {"esptool before esptool.py, wherever they are",
         {{"a", "esptool.py", v5}, {"b", "esptool", v4}},
         "a:b",
         "b/esptool",
         false},
        {"first folder on the path wins",
         {{"a", "esptool", v4}, {"b", "esptool", v5}},
         "a:b",
         "a/esptool",
         false},
        {"not executable is skipped",
         {{"a", "esptool", ""}, {"b", "esptool", v5}},
         "a:b",
         "b/esptool",
         true},
        {"whole leading number", {{"a", "esptool", "esptool v10.1\n10.1"}}, "a", "a/esptool", true},
        {"bare version line", {{"a", "esptool", "some warning\n5.1.0"}}, "a", "a/esptool", true},
        {"version unreadable: underscore",
         {{"a", "esptool", "Traceback (most recent call last)"}},
         "a",
         "a/esptool",
         false},
        {"board package first",
         {{"package", "esptool", "x"}, {"a", "esptool", v5}},
         "a",
         "package",
         false},
        {"relative folders are not searched", {{"cwd", "esptool", v5}}, ".", "", false},
        {"empty path", {{"a", "esptool", v5}}, "", "", false},
    };
    // The working directory belongs to the whole process, so it is kept here and put back after
    // each search.
    const QString cwd = QDir::currentPath();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.clear();
        for (const Tool& tool : row.tools) {
            if (tool.dir == "package") {
                FirmwareSandbox::writeScript(packageTool("4.7.0"), "exit 0\n");
                continue;
            }
            const QString path = box.root() + "/" + tool.dir + "/" + tool.name;
            if (tool.versionAnswer.isEmpty())
                FirmwareSandbox::writeFile(path, "#!/bin/sh\n");
            else
                box.writeEsptool(path, "", 0, tool.versionAnswer);
        }
        QStringList folders;
        // The dot stays relative on purpose; turning it into an absolute folder would defeat the
        // row about relative folders.
        for (const QString& dir : row.path.split(u':', Qt::SkipEmptyParts))
            folders << (dir == "." ? dir : box.root() + "/" + dir);
        const zf::test::ScopedEnv path("PATH", QFile::encodeName(folders.join(u':')));
        QDir().mkpath(box.root() + "/cwd");
        // The cwd folder holds a working version 5 tool in that row, so a search that followed the
        // dot would find it and fail the test.
        QDir::setCurrent(box.root() + "/cwd");

        const auto found = files.findEsptool();

        // Restored before the checks, because a failing ASSERT returns from the test at once and
        // would leave later tests in the sandbox folder.
        QDir::setCurrent(cwd);
        if (row.found.isEmpty()) {
            EXPECT_EQ(found, std::nullopt);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->first,
                  row.found == "package" ? packageTool("4.7.0") : box.root() + "/" + row.found);
        EXPECT_EQ(found->second, row.dashed);
    }
}

TEST_F(FirmwareFlash, EsptoolOnTheUserPathWritesTheBoard)
{
    const CameraConfig cam = camera("CYD", CameraKind::cyd);
    addImages(cam, false);
    // With no bundled copy and no board package in the sandbox, the search gets as far as the
    // user's PATH.
    const QString tool = box.userPath() + "/esptool";
    box.writeEsptool(tool, "Hash of data verified.", 0, "esptool.py v4.7.0\n4.7.0");

    EXPECT_EQ(files.writeFlash(*FirmwareFiles::spec(cam), folder(cam), "/dev/ttyUSB0"),
              std::nullopt);

    const QString f = folder(cam);
    EXPECT_EQ(box.recordedArguments("esptool"),
              (QStringList{tool, "--chip", "esp32", "--port", "/dev/ttyUSB0", "--baud", "921600",
                           "write_flash", "0x1000", f + "/bootloader.bin", "0x8000",
                           f + "/partitions.bin", "0x10000", f + "/app.bin"}));
    // Asking the tool for its version leaves no record, so the single call is the write itself.
    EXPECT_EQ(box.recordedCalls("esptool").size(), 1);
    // Being found through the user's PATH does not change the environment the tool runs in.
    EXPECT_EQ(box.recordedPath("esptool"), box.paths().toolPath);
    EXPECT_EQ(flashLog(cam), "Hash of data verified.\n");
}

TEST_F(FirmwareFlash, PrivateCopyOfTheBundledEsptoolIsRefreshedBySize)
{
    const QString resource = box.paths().resources + "/esptool/esptool";
    const QString copy = box.paths().appSupport + "/esptool";
    // A board package tool is present throughout, so the next search also shows that the bundled
    // esptool comes before it.
    FirmwareSandbox::writeScript(packageTool("5.0.2"), "exit 0\n");
    EXPECT_EQ(files.bundledEsptool(), std::nullopt);

    FirmwareSandbox::writeFile(resource, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(files.findEsptool(), std::pair(copy, true));
    EXPECT_EQ(FirmwareSandbox::readFile(copy), "#!/bin/sh\nexit 0\n");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
    // The resource is a plain file without execute permission, so the mode has to be set on the
    // copy.
    EXPECT_EQ(info.st_mode & 07777, 0755u);

    // Same size: used as it is, whatever it holds.
    FirmwareSandbox::writeFile(copy, "#!/bin/sh\nexit 1\n");
    // Both scripts are 17 bytes long, so the changed content goes unnoticed and the copy is left
    // alone.
    EXPECT_EQ(files.bundledEsptool(), copy);
    EXPECT_EQ(FirmwareSandbox::readFile(copy), "#!/bin/sh\nexit 1\n");

    // Another size: refreshed.
    FirmwareSandbox::writeFile(resource, "#!/bin/sh\nexit 0 # newer\n");
    // The resource is now 25 bytes against the copy's 17, which triggers a new copy.
    EXPECT_EQ(files.bundledEsptool(), copy);
    EXPECT_EQ(FirmwareSandbox::readFile(copy), "#!/bin/sh\nexit 0 # newer\n");

    // The copy cannot be made: the resource file itself.
    QDir(box.paths().appSupport).removeRecursively();
    // A plain file where the folder should be makes creating the folder fail, so no copy can be
    // written.
    FirmwareSandbox::writeFile(box.paths().appSupport, "a file in the way");
    EXPECT_EQ(files.bundledEsptool(), resource);
}

TEST_F(FirmwareFlash, FailureTexts)
{
    // 24 characters of text and 300 of filler make 324; the reported text keeps the first 160,
    // which is the opening and 136 z's.
    const QString longLine = "A fatal error occurred: " + QString(300, u'z');
    struct Row {
        const char* name;
        std::function<void(FirmwareFlash&)> arrange;
        QString text;
        // True where only the start can be compared, because the system's own reason follows it.
        bool prefix;
    };
    // The text is the last output line that mentions an error or a failure, so the Failed line
    // beats both the earlier error line and the later bye. If no line does, the last line is used.
    // Output that is not valid UTF-8 gives an empty text.
    const Row rows[] = {
        {"no esptool", [](FirmwareFlash&) {}, "esptool not found", false},
        {"error then failed then neither",
         [](FirmwareFlash& t) {
             t.box.writeEsptool(t.packageTool("4.7.0"),
                                "Connecting...\nA serial exception error occurred\n"
                                "Failed to connect to ESP32: No serial data received.\n"
                                "For troubleshooting steps visit the manual\n\nbye",
                                2);
         },
         "Failed to connect to ESP32: No serial data received.", false},
        {"neither word",
         [](FirmwareFlash& t) { t.box.writeEsptool(t.packageTool("4.7.0"), "one\ntwo", 1); }, "two",
         false},
        {"long line",
         [&](FirmwareFlash& t) { t.box.writeEsptool(t.packageTool("4.7.0"), longLine, 1); },
         longLine.left(160), false},
        {"no output", [](FirmwareFlash& t) { t.box.writeEsptool(t.packageTool("4.7.0"), "", 1); },
         "", false},
        {"not UTF-8",
         [](FirmwareFlash& t) {
             FirmwareSandbox::writeScript(t.packageTool("4.7.0"),
                                          "printf 'Failed \\377\\n'\nexit 1\n");
         },
         "", false},
        {"cannot start",
         [](FirmwareFlash& t) {
             // The first write makes the file executable and the second only replaces its content.
             // It is therefore accepted by the search but cannot be started, as its interpreter
             // does not exist. Without the execute bit the row would end in "esptool not found"
             // instead.
             FirmwareSandbox::writeScript(t.packageTool("4.7.0"), "");
             FirmwareSandbox::writeFile(t.packageTool("4.7.0"), "#!/nonexistent/interpreter\n");
         },
         "Couldn't start " + packageTool("4.7.0") + ": ", true},
        {"log cannot be opened",
         [](FirmwareFlash& t) {
             t.box.writeEsptool(t.packageTool("4.7.0"), "fine", 0);
             // A folder in the log's place makes opening the log fail. The flash must then report
             // failure even though this tool would exit with 0.
             QDir().mkpath(t.folder(camera("CYD", CameraKind::cyd)) + "/flash.log");
         },
         "", false},
    };
    const CameraConfig cam = camera("CYD", CameraKind::cyd);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.clear();
        // Clearing removes the images too, so they are written again before the row adds its own
        // tool or obstacle.
        addImages(cam, false);
        row.arrange(*this);
        const auto text = files.writeFlash(*FirmwareFiles::spec(cam), folder(cam), "/dev/ttyUSB0");
        // Checks only that a text is present; the empty text expected by some rows is still a
        // failure and must not be taken for success.
        ASSERT_TRUE(text);
        if (row.prefix) {
            EXPECT_TRUE(text->startsWith(row.text)) << text->toStdString();
            EXPECT_GT(text->size(), row.text.size());
        } else {
            EXPECT_EQ(*text, row.text);
        }
        EXPECT_LE(text->size(), 160);
        // A failed write leaves the images in place, so the flash can be tried again.
        EXPECT_TRUE(QFileInfo::exists(folder(cam) + "/app.bin"));
    }
}

TEST_F(FirmwareFlash, AFlashEndsWithEsptoolThoughAHelperKeepsItsOutputOpen)
{
    // The helper holds esptool's output open long after esptool has said its last word.
    const CameraConfig cam = camera("CYD", CameraKind::cyd);
    addImages(cam, false);
    const QString pidFile = folder(cam) + "/helper.pid";
    // The background loop inherits the script's output and never ends by itself. Waiting for that
    // output to close, rather than for esptool to exit, would hang here.
    const QString script = QString("while :; do sleep 1; done &\n"
                                   "echo $! > '%1'\n"
                                   "echo 'A fatal error occurred: Failed to connect to ESP32'\n"
                                   "exit 2\n")
                               .arg(pidFile);
    FirmwareSandbox::writeScript(packageTool("4.7.0"), script);

    const auto text = files.writeFlash(*FirmwareFiles::spec(cam), folder(cam), "/dev/ttyUSB0");

    EXPECT_EQ(text, "A fatal error occurred: Failed to connect to ESP32");
    const pid_t helper = FirmwareSandbox::readFile(pidFile).trimmed().toInt();
    // A missing or unreadable pid file converts to 0, which would not name the helper.
    ASSERT_GT(helper, 0);
    // Since the loop has no end of its own, its disappearance means that writeFlash stopped it
    // along with the tool.
    EXPECT_TRUE(waitUntil([&] { return !zf::test::running(helper); }, 30000))
        << "the helper was left running";
}

namespace {

// A relay board on a pseudo-terminal, run by its real controller.
class FlashingABoard : public FirmwareFlash {
public:
    void SetUp() override
    {
        ASSERT_TRUE(pty.isOpen()) << pty.error().toStdString();
        // Board and manager share one clock and scheduler, so a single advance moves the board's
        // own tick and the manager's pauses together, as they would run in the application.
        board = std::make_unique<BoardModel>("CYD", "Screen", QStringList{}, 921600, clock,
                                             scheduler, store);
        board->setSelectedPort(pty.path());
        manager = std::make_unique<FirmwareManager>(box.paths(), clock, scheduler);
        addImages(cam, true);
    }

    CameraConfig cam = camera("CYD", CameraKind::cyd);
    QTemporaryDir dir;
    SettingsStore store{dir.path() + "/settings.ini"};
    zf::test::Pty pty;
    // Members are destroyed in reverse order, so the manager goes first, then the board, and only
    // then the terminal and the settings store the board was set up with.
    std::unique_ptr<BoardModel> board;
    std::unique_ptr<FirmwareManager> manager;
};

} // namespace

TEST_F(FlashingABoard, PortIsReleasedAndRetakenTwoSecondsAfterTheResult)
{
    struct Row {
        const char* name;
        bool connectedBefore;
        int status;
        FirmwareState::Kind result;
        QString message;
    };
    // The time line of each row, in scheduler seconds: flash at 0, tool not yet run at 0.5,
    // started by 0.6, and the port retaken 2.0 after the result, provided the board was connected
    // before.
    const Row rows[] = {
        {"connected, success", true, 0, Kind::flashed, ""},
        {"connected, failure", true, 2, Kind::flashFailed,
         "A fatal error occurred: Failed to connect"},
        {"disconnected, success", false, 0, Kind::flashed, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fatal error line is printed in the success rows as well, so the exit status alone
        // must decide the result.
        box.writeEsptool(packageTool("5.0.2"),
                         "esptool v5.0.2\nA fatal error occurred: Failed to connect", row.status);
        if (row.connectedBefore) {
            board->connect(false);
            ASSERT_TRUE(board->connected()) << board->error().value_or("").toStdString();
        }

        manager->flash(cam, board.get());

        EXPECT_EQ(manager->state(cam), FirmwareState::flashing());
        // Marking the board as disconnected by the user keeps its own tick from reopening the port
        // while esptool needs it.
        EXPECT_TRUE(board->userDisconnected());
        EXPECT_FALSE(board->port().isOpen());
        // The port closes at once, but the connected state follows a little later and has to be
        // waited for.
        ASSERT_TRUE(waitUntil([&] { return !board->connected(); }));
        scheduler.advance(0.5);
        EXPECT_EQ(box.recordedCalls("esptool").size(), 0) << "esptool ran before the pause";

        scheduler.advance(0.1);
        // The script runs in real time, so the result is awaited with a real timeout while the
        // manual clock stands still.
        ASSERT_TRUE(waitUntil([&] { return manager->state(cam).kind != Kind::flashing; }, 10000));
        // Because the clock has not moved since the result was published, this is exactly the time
        // stored in the flashed state.
        const QDateTime publishedAt = clock.now();
        EXPECT_EQ(manager->state(cam).kind, row.result);
        if (row.result == Kind::flashed)
            EXPECT_EQ(manager->state(cam), FirmwareState::flashed(publishedAt));
        else
            EXPECT_EQ(manager->state(cam).message, row.message);
        const QStringList arguments = box.recordedArguments("esptool");
        // Index 0 is the tool's own path; the next four arguments carry the chip and the port.
        EXPECT_EQ(arguments.mid(1, 4), (QStringList{"--chip", "esp32", "--port", pty.path()}));

        // The board's own tick must not take the port back meanwhile.
        scheduler.advance(1.9);
        EXPECT_FALSE(board->connected());
        // This completes the two seconds: 1.9 and 0.1 after the result.
        scheduler.advance(0.1);
        EXPECT_EQ(board->connected(), row.connectedBefore);
        EXPECT_EQ(board->userDisconnected(), !row.connectedBefore);
        // Several more seconds show that the outcome lasts: a board that was disconnected before
        // the flash is not connected later by its tick.
        scheduler.advance(5.0);
        EXPECT_EQ(board->connected(), row.connectedBefore);

        if (board->connected()) {
            // Set before closing the port, or the board's tick could open it again before the next
            // row, which must begin disconnected.
            board->setUserDisconnected(true);
            board->port().close();
            ASSERT_TRUE(waitUntil([&] { return !board->connected(); }));
        }
        box.clear();
        addImages(cam, true);
    }
}

TEST_F(FlashingABoard, NothingHappensWithoutImagesOrForAWifiCamera)
{
    board->connect(false);
    ASSERT_TRUE(board->connected());
    // One required image missing is enough to count as having no images, though the other three
    // remain.
    QFile::remove(folder(cam) + "/app.bin");
    box.writeEsptool(packageTool("5.0.2"), "", 0);

    manager->flash(cam, board.get());
    manager->flash(camera("CYD", CameraKind::hero7), board.get());
    // Longer than the pause before a flash and the two seconds after it together, so a flash begun
    // by mistake would show up.
    scheduler.advance(3.0);
    zf::test::pump(50);

    // Both requests are dropped without leaving even a failed state, unlike the missing port in
    // the next test.
    EXPECT_TRUE(manager->states().isEmpty());
    EXPECT_TRUE(board->connected());
    EXPECT_FALSE(board->userDisconnected());
    EXPECT_TRUE(box.recordedCalls("esptool").isEmpty());
}

TEST_F(FlashingABoard, NoPortPickedLeavesTheBoardAlone)
{
    board->setSelectedPort("");
    manager->flash(cam, board.get());
    // The images are complete here, so the missing port is what stops the flash, and it is
    // reported to the user.
    EXPECT_EQ(manager->state(cam), FirmwareState::flashFailed("Pick the board's USB port first"));
    EXPECT_EQ(scheduler.pending(), 1u) << "only the board's own tick";
}

TEST_F(FirmwareFlash, ShowInFinderAsksTheFileManagerOverDBus)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    FakeFileManager fake;
    // The fake must be on the bus before the first request, or a request sent too early would go
    // unseen and the empty check below would prove nothing.
    ASSERT_TRUE(fake.serve());
    FirmwareManager manager(box.paths(), clock, scheduler);
    const CameraConfig cam = camera("3F2504E0-4F89", CameraKind::board);

    manager.showInFinder(cam);
    zf::test::pump(100);
    EXPECT_TRUE(fake.shown.isEmpty()) << "no folder yet";

    addImages(cam, false);
    manager.showInFinder(cam);
    // The request travels over the bus, so it arrives only after the event loop has run.
    ASSERT_TRUE(waitUntil([&] { return !fake.shown.isEmpty(); }));
    // The folder is passed as a file URL. Its name joins the kind and a shortened id:
    // 3F2504E0-4F89 contributes just 3F2504E0.
    EXPECT_EQ(
        fake.shown.first(),
        QStringList{QUrl::fromLocalFile(box.paths().firmware + "/board-3F2504E0").toString()});

}

