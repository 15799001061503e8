/*
 * Runs FirmwareFiles in a sandbox folder, with shell scripts in place of the build tool, and
 * compares what ends up on disk. A compile goes from the tool's output in the scratch folder .out
 * to a checked set of images that replaces the set in the board's folder; copyBundled does the
 * same from prebuilt files. A failure comes back as an empty optional, its reason in the failure
 * argument, and lastError condenses build.log to one line. Later tests cut an update short or take
 * away its room and check that the earlier set stays whole.
 */
#include "FirmwareTestKit.h"
#include "ManualClock.h"
#include "TestSupport.h"
#include "firmware/FirmwareFiles.h"
#include "firmware/ImageSet.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace zf;
using zf::test::camera;
using zf::test::FirmwareSandbox;
using zf::test::running;

namespace {

const QString missingTool = zf::test::noBuildTool;

// Holds the sandbox, a clock the test controls and one spec for each of the two chips. The tests
// compile with the esp32 spec and copy prebuilt images with the esp32c3 one, whose bootloader goes
// to another address.
class FirmwareBuild : public ::testing::Test {
public:
    // A fixed locale keeps the results independent of the machine. TearDown returns to the
    // system's, so a test that changes the default need not restore it.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    QString folder() const { return box.paths().firmware + "/cyd-CYD"; }
    QString file(const QString& name) const { return folder() + "/" + name; }
    QByteArray read(const QString& name) const { return FirmwareSandbox::readFile(file(name)); }
    // Defined further down, after the FileSizeLimit class that its body needs.
    std::optional<QDateTime> updateWithRoom(rlim_t room, bool compile, const QString& source,
                                            QString* failure) const;

    FirmwareSandbox box;
    zf::test::ManualClock clock;
    // The result of spec is dereferenced while the fixture is built, so both of these cameras must
    // be kinds that have firmware.
    FirmwareSpec cyd = *FirmwareFiles::spec(camera("CYD", CameraKind::cyd));
    FirmwareSpec c3 = *FirmwareFiles::spec(camera("B", CameraKind::board, BoardChip::esp32c3));
};

} // namespace

TEST_F(FirmwareBuild, CompileRunsTheBuildToolAndCollectsItsFiles)
{
    // The '!' is a mark for the scripted tool and does not reach the log. The list names the
    // output files by suffix, where plain "bin" becomes app.bin, and the last argument is the exit
    // status.
    box.installBuildTool("Compiling sketch...\n!warning: unused variable\nSketch uses 912345 bytes",
                         {"bin", "bootloader.bin", "partitions.bin"}, 0);
    box.addSketch("Pelmora");
    box.addBootApp0("2.0.17", "old boot");
    // 3.0.10 is newer than 3.0.7 by number but comes before it as text, so comparing the folder
    // names as strings would pick the wrong file.
    box.addBootApp0("3.0.10", "new boot");
    box.addBootApp0("3.0.7", "mid boot");
    // A leftover from an earlier build. The scratch folder has to be gone after a successful
    // compile, together with whatever it held before.
    FirmwareSandbox::writeFile(file(".out/stale.bin"), "stale");
    const FirmwareFiles files(box.paths(), clock);

    const auto at = files.compile(cyd, folder());

    ASSERT_EQ(at, clock.now());
    // The cache folder's name joins the sketch and the board's full name, with ':' and '=' turned
    // into '_'. Another sketch or another board option thus gets a build folder of its own.
    const QString cache =
        box.paths().cache + "/build-Pelmora-esp32_esp32_esp32_PartitionScheme_min_spiffs";
    EXPECT_EQ(
        box.recordedArguments("arduino-cli"),
        (QStringList{"compile", "--fqbn", "esp32:esp32:esp32:PartitionScheme=min_spiffs",
                     "--libraries", box.paths().sketchbook + "/libraries", "--build-path", cache,
                     "--output-dir", folder() + "/.out", box.paths().sketchbook + "/Pelmora"}));
    // The tool gets its search path from the Paths table and not from the environment of the
    // calling process.
    EXPECT_EQ(box.recordedPath("arduino-cli"), box.paths().toolPath);
    EXPECT_EQ(read("build.log"),
              "Compiling sketch...\nwarning: unused variable\nSketch uses 912345 bytes\n");
    EXPECT_EQ(read("app.bin"), "built bin");
    EXPECT_EQ(read("bootloader.bin"), "built bootloader.bin");
    EXPECT_EQ(read("partitions.bin"), "built partitions.bin");
    EXPECT_EQ(read("boot_app0.bin"), "new boot");
    EXPECT_FALSE(QFileInfo::exists(file(".out")));
    // The text pins the flash addresses too: the esp32 bootloader belongs at 0x1000, while the
    // esp32c3 text in the copy test has it at 0x0.
    EXPECT_EQ(read("README.txt"),
              "Firmware for this board, built 2026-01-02 09:30 from Pelmora "
              "(esp32:esp32:esp32:PartitionScheme=min_spiffs).\n"
              "The app's Flash button writes it. By hand, with esptool:\n"
              "  esptool --chip esp32 --port <port> --baud 921600 write-flash \\\n"
              "    0x1000 bootloader.bin 0x8000 partitions.bin 0xe000 boot_app0.bin 0x10000 "
              "app.bin\n"
              "The board's saved settings (Wi-Fi, screen layout, theme...) are kept.");
}

TEST_F(FirmwareBuild, ReadmeDateIsTheSameInEveryLocale)
{
    // The Egyptian locale writes numbers with other digits, so a date formatted through the
    // default locale would show up here.
    const QLocale locales[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::German, QLocale::Germany),
                               QLocale(QLocale::Arabic, QLocale::Egypt),
                               QLocale(QLocale::Chinese, QLocale::China)};
    // The single-digit hour and minute check the padding, 01:06, and the 42 seconds must not
    // appear.
    const QDateTime at(QDate(2026, 12, 17), QTime(1, 6, 42));
    for (const QLocale& locale : locales) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        EXPECT_TRUE(FirmwareFiles::buildReadme(cyd, at).startsWith(
            "Firmware for this board, built 2026-12-17 01:06 from Pelmora "
            "(esp32:esp32:esp32:PartitionScheme=min_spiffs).\n"));
    }
}

TEST_F(FirmwareBuild, ABuildToolNamedWithoutAFolderIsLookedUpOnThePath)
{
    const QString root = box.root();
    // A file without the execute permission and a folder of the right name are both passed over,
    // and the search goes on to the next entry of PATH.
    FirmwareSandbox::writeFile(root + "/plain/arduino-cli", "not executable");
    QDir().mkpath(root + "/folder/arduino-cli");
    FirmwareSandbox::writeScript(root + "/second/arduino-cli", "exit 0\n");
    FirmwareSandbox::writeScript(root + "/third/arduino-cli", "exit 0\n");
    // Bait for the row with '.': the working folder is set to the root below, so a lookup that
    // followed '.' would find this file before the one in third.
    FirmwareSandbox::writeScript(root + "/arduino-cli", "exit 0\n");
    Paths named = box.paths();
    named.buildTool = "arduino-cli";
    const FirmwareFiles files(named, clock);
    struct Row {
        QString path;
        QString found;
    };
    const Row rows[] = {
        {"", ""},
        {root + "/plain", ""},
        {root + "/folder", ""},
        {root + "/plain:" + root + "/folder:" + root + "/second:" + root + "/third",
         root + "/second/arduino-cli"},
        // Relative folders would make the working folder choose the tool.
        {".:" + root + "/third", root + "/third/arduino-cli"},
    };
    // The working folder belongs to the whole process, so it is put back after the loop for the
    // tests that follow.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(root);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const zf::test::ScopedEnv path("PATH", QFile::encodeName(row.path));
        EXPECT_EQ(files.buildTool(), row.found);
    }
    QDir::setCurrent(cwd);

    // A path in the table is taken as it is, when it can run.
    const FirmwareFiles withPath(box.paths(), clock);
    // The same object answers differently before and after the tool is installed, so the lookup is
    // done anew for each call and a tool installed later is found.
    EXPECT_EQ(withPath.buildTool(), "");
    box.installBuildTool("ok", {}, 0);
    EXPECT_EQ(withPath.buildTool(), box.paths().buildTool);
}

TEST_F(FirmwareBuild, CompileKeepsAnOlderBootApp0WhenTheCoreHasNone)
{
    box.installBuildTool("ok", {"bin", "bootloader.bin", "partitions.bin"}, 0);
    // boot_app0.bin comes from the installed core and not from the sketch build. With no core in
    // the sandbox the file already in the folder is carried over into the new set, and the compile
    // still succeeds.
    FirmwareSandbox::writeFile(file("boot_app0.bin"), "kept");
    const FirmwareFiles files(box.paths(), clock);
    ASSERT_TRUE(files.compile(cyd, folder()));
    EXPECT_EQ(read("boot_app0.bin"), "kept");
}

TEST_F(FirmwareBuild, FindBootApp0TriesNewestVersionFirst)
{
    const FirmwareFiles files(box.paths(), clock);
    EXPECT_EQ(files.findBootApp0(), std::nullopt);
    box.addBootApp0("2.0.17", "a");
    // The newest version folder exists here but lacks the file, so the search has to fall back to
    // 3.0.7. Adding the file afterwards makes 3.0.10 win.
    QDir().mkpath(box.paths().esp32Package + "/hardware/esp32/3.0.10/tools");
    box.addBootApp0("3.0.7", "b");
    EXPECT_EQ(files.findBootApp0(),
              box.paths().esp32Package + "/hardware/esp32/3.0.7/tools/partitions/boot_app0.bin");
    box.addBootApp0("3.0.10", "c");
    EXPECT_EQ(files.findBootApp0(),
              box.paths().esp32Package + "/hardware/esp32/3.0.10/tools/partitions/boot_app0.bin");
}

TEST_F(FirmwareBuild, CompileFailures)
{
    // The line is 23 + 200 = 223 characters long, so its summary has to be cut to 160.
    const QString longLine = "sketch.ino:9:1: error: " + QString(200, u'x');
    const QString cannotStart = QString("Couldn't start %1: ").arg(box.paths().buildTool);
    const QString missingOutput = "Missing bootloader.bin after the build: ";
    // A row sets up one way to fail. The summary is what lastError makes of the log afterwards; it
    // is compared as a prefix where the system's own error text follows.
    struct Row {
        const char* name;
        std::function<void(FirmwareBuild&)> arrange;
        QString summary;
        bool summaryIsPrefix;
        std::optional<QString> logStart; // absent: "build.log" is no readable file
        bool outExists;
        QByteArray app; // the folder's "app.bin" afterwards
    };
    const Row rows[] = {
        {"no build tool", [](FirmwareBuild&) {}, missingTool, false, missingTool, false,
         "earlier image"},
        {"compile error",
         [](FirmwareBuild& t) {
             // Several lines tell of an error and the first one becomes the summary, as later ones
             // are often consequences of it.
             t.box.installBuildTool("Compiling...\n!Pelmora.ino:3:1: error: 'x' was not declared\n"
                                    "!Pelmora.ino:4:1: error: second\nError during build: exit "
                                    "status 1",
                                    {}, 1);
         },
         "Pelmora.ino:3:1: error: 'x' was not declared", false, QString("Compiling...\n"), true,
         "earlier image"},
        {"missing board package",
         [](FirmwareBuild& t) {
             t.box.installBuildTool("Detecting libraries\n!Platform 'esp32:esp32' not found", {},
                                    1);
         },
         "Platform 'esp32:esp32' not found", false, QString("Detecting libraries\n"), true,
         "earlier image"},
        {"no matching line",
         [](FirmwareBuild& t) { t.box.installBuildTool("one\ntwo\n\nlast words", {}, 2); },
         "last words", false, QString("one\n"), true, "earlier image"},
        {"long line",
         [&](FirmwareBuild& t) { t.box.installBuildTool("start\n" + longLine, {}, 1); },
         longLine.left(160), false, QString("start\n"), true, "earlier image"},
        {"tool cannot start",
         [](FirmwareBuild& t) {
             FirmwareSandbox::writeScript(t.box.paths().buildTool, "exit 0\n");
             // Rewriting the contents leaves the script executable, so it passes as a build tool
             // and the failure comes when it is started: the interpreter on its first line does
             // not exist.
             FirmwareSandbox::writeFile(t.box.paths().buildTool,
                                        "#!/nonexistent/interpreter\nexit 0\n");
         },
         cannotStart, true, cannotStart, false, "earlier image"},
        {"log cannot be opened",
         [](FirmwareBuild& t) {
             t.box.installBuildTool("never runs", {"bin", "bootloader.bin", "partitions.bin"}, 0);
             // A folder in the log's place keeps the log from being opened. The tool is then not
             // run at all, so no scratch folder appears and the summary falls back to the fixed
             // text.
             QDir().mkpath(t.file("build.log"));
         },
         "Build failed", false, std::nullopt, false, "earlier image"},
        {"output file missing",
         [](FirmwareBuild& t) { t.box.installBuildTool("done", {"bin"}, 0); }, missingOutput, true,
         QString("done\n") + missingOutput, true, "earlier image"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.clear();
        FirmwareSandbox::writeFile(file("app.bin"), "earlier image");
        row.arrange(*this);
        const FirmwareFiles files(box.paths(), clock);

        EXPECT_EQ(files.compile(cyd, folder()), std::nullopt);

        const QString summary = FirmwareFiles::lastError(folder());
        if (row.summaryIsPrefix) {
            EXPECT_TRUE(summary.startsWith(row.summary)) << summary.toStdString();
            // Something must follow the prefix, otherwise the reason given by the system was lost.
            EXPECT_GT(summary.size(), row.summary.size());
        } else {
            EXPECT_EQ(summary, row.summary);
        }
        EXPECT_LE(summary.size(), 160);
        if (row.logStart) {
            EXPECT_TRUE(QString::fromUtf8(read("build.log")).startsWith(*row.logStart))
                << read("build.log").toStdString();
        }
        // The scratch folder stays after a run that failed and is absent where the tool did not
        // get to run.
        EXPECT_EQ(QFileInfo::exists(file(".out")), row.outExists);
        EXPECT_EQ(read("app.bin"), row.app);
        EXPECT_FALSE(QFileInfo::exists(file("README.txt")));
    }
}

TEST_F(FirmwareBuild, LastErrorSummaries)
{
    struct Row {
        QByteArray log;
        QString summary;
    };
    // The first line with a recognised error wins, whichever form it has. Without one the last
    // line that is not empty is used, and a log with no such line gives the fixed text. The word
    // error without a colon after it does not count in lower case.
    const Row rows[] = {
        {"a\nb: error: first\nc Error second\n", "b: error: first"},
        {"a\nx Error here\nlib not found\n", "x Error here"},
        {"a\nlibrary not found\nb\n", "library not found"},
        {"plain error without colon\nlast\n", "last"},
        {"\n\n\n", "Build failed"},
        {"", "Build failed"},
        {"only line", "only line"},
        // Not UTF-8: the log cannot be read as text.
        {"bad \xff\xfe error: byte\n", "Build failed"},
        {"caf\xc3\xa9 error: accent\n", QString::fromUtf8("caf\xc3\xa9 error: accent")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log.toStdString());
        FirmwareSandbox::writeFile(file("build.log"), row.log);
        EXPECT_EQ(FirmwareFiles::lastError(folder()), row.summary);
    }
    // A folder that does not exist gives the same text as an unreadable log, so a caller needs no
    // check of its own.
    EXPECT_EQ(FirmwareFiles::lastError(box.root() + "/no/such/folder"), "Build failed");
}

TEST_F(FirmwareBuild, CopyBundledImages)
{
    struct Row {
        QStringList bundled;
        QStringList expected;
        bool ok;
    };
    // The second row has no boot_app0.bin, and the older one in the folder goes away: unlike a
    // compile, a copy does not carry it over. The last row lacks app.bin, so nothing is copied and
    // the older file stays.
    const Row rows[] = {
        {{"app.bin", "bootloader.bin", "partitions.bin", "boot_app0.bin"},
         {"app.bin", "boot_app0.bin", "bootloader.bin", "partitions.bin"},
         true},
        {{"app.bin", "bootloader.bin", "partitions.bin"},
         {"app.bin", "bootloader.bin", "partitions.bin"},
         true},
        {{"bootloader.bin", "partitions.bin"}, {"boot_app0.bin"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bundled.join(' ').toStdString());
        box.clear();
        box.addBundled("board-esp32c3", row.bundled);
        FirmwareSandbox::writeFile(file("boot_app0.bin"), "older");
        FirmwareSandbox::writeFile(file("build.log"), "earlier log");
        const FirmwareFiles files(box.paths(), clock);

        const auto at =
            files.copyBundled(box.paths().resources + "/Firmware/board-esp32c3", folder(), c3);

        EXPECT_EQ(at.has_value(), row.ok);
        if (row.ok) {
            EXPECT_EQ(*at, clock.now());
        }
        // The list is sorted by name and '_' sorts before 'l', which puts boot_app0.bin ahead of
        // bootloader.bin in the expected lists.
        QStringList present = QDir(folder()).entryList({"*.bin"}, QDir::Files, QDir::Name);
        EXPECT_EQ(present, row.expected);
        for (const QString& name : row.expected)
            EXPECT_EQ(read(name), row.ok ? name + " image" : QByteArray("older"));
        // A copy has no tool output to record, so the log of an earlier build stays, whether the
        // copy succeeds or not.
        EXPECT_EQ(read("build.log"), "earlier log");
        if (!row.ok) {
            EXPECT_FALSE(QFileInfo::exists(file("README.txt")));
            continue;
        }
        EXPECT_EQ(read("README.txt"),
                  "Firmware for this board (Vendrix, esp32:esp32:esp32c3:CDCOnBoot=cdc), as it "
                  "comes with Zanfrey.\n"
                  "The app's Flash button writes it. By hand, with esptool:\n"
                  "  esptool --chip esp32c3 --port <port> --baud 921600 write-flash \\\n"
                  "    0x0 bootloader.bin 0x8000 partitions.bin 0xe000 boot_app0.bin 0x10000 "
                  "app.bin\n"
                  "The board's saved settings (Wi-Fi, screen layout, theme...) are kept.");
    }
}

TEST_F(FirmwareBuild, RunMergesOutputAndReplacesPath)
{
    const QString tool = box.bin() + "/tool";
    // The script prints on both output streams, shows its arguments and environment, and then
    // reads its input to the end. The cat would hang if the input were left open.
    FirmwareSandbox::writeScript(tool, "echo one\n"
                                       "echo two >&2\n"
                                       "echo \"$1|$2\"\n"
                                       "echo \"PATH=$PATH\"\n"
                                       "echo \"HOME=$HOME\"\n"
                                       "cat\n" // stdin is empty, never the terminal
                                       "exit 7\n");
    const QString log = box.root() + "/run.log";
    FirmwareSandbox::writeFile(log, "previous content that must go");
    const FirmwareFiles files(box.paths(), clock);

    EXPECT_EQ(files.run(tool, {"a b", "c"}, log), 7);
    // Both streams arrive in the order they were written, the argument with a space stays in one
    // piece, and the previous content is gone. PATH is replaced while HOME is passed on.
    EXPECT_EQ(FirmwareSandbox::readFile(log),
              "one\ntwo\na b|c\nPATH=" + box.paths().toolPath.toUtf8() +
                  "\nHOME=" + qgetenv("HOME") + "\n");

    // A result of -1 stands for a tool that did not run, which no exit status can be confused
    // with. The reason goes into the log, unless the log itself cannot be created, as in the last
    // call.
    EXPECT_EQ(files.run(box.root() + "/missing-tool", {}, log), -1);
    EXPECT_TRUE(FirmwareSandbox::readFile(log).startsWith("Couldn't start " + box.root().toUtf8() +
                                                          "/missing-tool: "));
    EXPECT_TRUE(FirmwareSandbox::readFile(log).endsWith("\n"));

    EXPECT_EQ(files.run(tool, {}, box.root() + "/no/folder/run.log"), -1);
}

TEST_F(FirmwareBuild, LogsAndReadmeReplaceTheOldFile)
{
    const QString tool = box.bin() + "/tool";
    const QString other = box.root() + "/other.txt";
    Paths noTool = box.paths();
    // An empty tool path makes compile stop early and write its explanation as the whole of
    // build.log, so that text can be tested as a writer of its own.
    noTool.buildTool.clear();
    const FirmwareFiles files(box.paths(), clock);
    const FirmwareFiles withoutTool(noTool, clock);
    const QString bundled = box.paths().resources + "/Firmware/board-esp32c3";

    struct Writer {
        const char* name;
        QString path;
        std::function<void()> write;
        QByteArray content;
    };
    // Three different routes write a text file: the running tool, a compile that has no tool, and
    // the README of a copy. All of them have to treat what is already at the path in the same way.
    const Writer writers[] = {
        {"tool log", box.root() + "/run.log",
         [&] { EXPECT_EQ(files.run(tool, {}, box.root() + "/run.log"), 0); }, "fresh\n"},
        {"missing-tool text", file("build.log"),
         [&] { EXPECT_EQ(withoutTool.compile(cyd, folder()), std::nullopt); },
         missingTool.toUtf8()},
        {"README", file("README.txt"),
         [&] { EXPECT_TRUE(files.copyBundled(bundled, folder(), c3)); },
         FirmwareFiles::copyReadme(c3).toUtf8()},
    };
    struct Old {
        const char* name;
        std::function<void(const QString&)> arrange;
    };
    const Old olds[] = {
        {"older file", [](const QString& path) { FirmwareSandbox::writeFile(path, "older"); }},
        {"read-only older file",
         [](const QString& path) {
             FirmwareSandbox::writeFile(path, "older");
             // Without write permission the old file cannot be opened for writing, so the new one
             // has to take its place in the folder instead of being written into it.
             QFile::setPermissions(path, QFile::ReadOwner);
         }},
        {"link to another file", [&](const QString& path) { QFile::link(other, path); }},
    };
    for (const Writer& writer : writers) {
        for (const Old& old : olds) {
            SCOPED_TRACE(std::string(writer.name) + ", " + old.name);
            box.clear();
            FirmwareSandbox::writeScript(tool, "echo fresh\n");
            box.addBundled("board-esp32c3", {"app.bin", "bootloader.bin", "partitions.bin"});
            // The board's folder must exist before the old file is arranged, since creating a link
            // does not create the folder around it.
            QDir().mkpath(folder());
            FirmwareSandbox::writeFile(other, "not ours");
            old.arrange(writer.path);

            writer.write();

            // The link itself is replaced. Writing through it would leave the link standing and
            // change the other file, which the last check would notice.
            EXPECT_FALSE(QFileInfo(writer.path).isSymLink());
            EXPECT_EQ(FirmwareSandbox::readFile(writer.path), writer.content);
            EXPECT_EQ(FirmwareSandbox::readFile(other), "not ours");
        }
    }
}

TEST_F(FirmwareBuild, AFolderOfTheUsersInTheReadmesOrBootApp0sPlaceStays)
{
    box.installBuildTool("ok", {"bin", "bootloader.bin", "partitions.bin"}, 0);
    box.addBootApp0("3.0.10", "boot");
    box.addBundled("board-esp32c3",
                   {"app.bin", "bootloader.bin", "partitions.bin", "boot_app0.bin"});
    const QString source = box.paths().resources + "/Firmware/board-esp32c3";
    const FirmwareFiles files(box.paths(), clock);
    struct Row {
        const char* blocked;
        bool compile;
    };
    const Row rows[] = {
        {"README.txt", true},
        {"README.txt", false},
        {"boot_app0.bin", true},
        {"boot_app0.bin", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.blocked) + (row.compile ? " compile" : " copy"));
        // Each row starts from an empty folder. The blocked name then becomes a folder with
        // another one inside, so it is not empty and cannot be replaced by a simple rename.
        QDir(folder()).removeRecursively();
        // The user's folder wins over the file the build would write there.
        QDir().mkpath(file(row.blocked) + "/in-the-way");

        const auto at =
            row.compile ? files.compile(cyd, folder()) : files.copyBundled(source, folder(), c3);

        // The update counts as a success although one file could not take its place, because the
        // images that were not blocked are in the folder.
        EXPECT_EQ(at, clock.now());
        EXPECT_TRUE(QFileInfo(file("app.bin")).isFile());
        EXPECT_TRUE(QFileInfo(file(row.blocked)).isDir());
    }
}

TEST_F(FirmwareBuild, AScratchFolderThatIsALinkIsRemovedNotFollowed)
{
    box.installBuildTool("ok", {"bin", "bootloader.bin", "partitions.bin"}, 0);
    box.addSketch("Pelmora");
    const QString elsewhere = box.root() + "/elsewhere";
    FirmwareSandbox::writeFile(elsewhere + "/keep.txt", "not ours");
    QDir().mkpath(folder());
    // The scratch folder is emptied around a build. Here its name leads to a folder outside, so
    // clearing it through the link would delete keep.txt.
    ASSERT_TRUE(QFile::link(elsewhere, file(".out")));
    const FirmwareFiles files(box.paths(), clock);

    files.compile(cyd, folder());

    EXPECT_EQ(FirmwareSandbox::readFile(elsewhere + "/keep.txt"), "not ours");
}

namespace {

// Text that is not a number gives 0, so the id has to be in the file before this is called; the
// shell lines below wait for that.
pid_t pidIn(const QString& file)
{
    return FirmwareSandbox::readFile(file).trimmed().toInt();
}

// Shell lines that start a helper which outlives its parent, noting both process ids in `dir`.
QString leaveAHelper(const QString& dir)
{
    // The helper is a shell of its own because $$ in a plain background block would still give the
    // parent's id. The last line waits until the helper's id is on disk, so the tool cannot finish
    // or be stopped before the test can find the helper.
    return QString("echo $$ > '%1/tool.pid'\n"
                   "sh -c 'echo $$ > \"%1/helper.pid\"; while :; do sleep 0.05; done' &\n"
                   "while [ ! -s '%1/helper.pid' ]; do sleep 0.01; done\n")
        .arg(dir);
}

} // namespace

TEST_F(FirmwareBuild, TheApplicationsTimeLimitsAreSaidInMinutes)
{
    // No limits are passed, so the texts show the defaults of 30 and 5 minutes. The limits test
    // below covers the same sentences in seconds.
    const FirmwareFiles files(box.paths(), clock);
    EXPECT_EQ(files.timeOutText(FirmwareFiles::Job::build),
              "The build tool did not finish within 30 minutes; it was stopped.");
    EXPECT_EQ(files.timeOutText(FirmwareFiles::Job::flash),
              "esptool did not finish within 5 minutes; it was stopped.");
}

TEST_F(FirmwareBuild, AToolThatHangsIsEndedWithItsHelpersAtItsTimeLimit)
{
    FirmwareFiles::Limits limits;
    // The limits are in seconds. The two values differ so that the text shows which limit was
    // applied, and they cover both the singular and the plural wording.
    limits.build = 1;
    limits.flash = 2;
    const FirmwareFiles files(box.paths(), clock, limits);
    const QString tool = box.bin() + "/tool";
    const QString log = box.root() + "/run.log";
    const struct {
        FirmwareFiles::Job job;
        QString why;
    } rows[] = {
        {FirmwareFiles::Job::build,
         "The build tool did not finish within 1 second; it was stopped."},
        {FirmwareFiles::Job::flash, "esptool did not finish within 2 seconds; it was stopped."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why.toStdString());
        // An id left by the previous row would satisfy the wait in the script at once, and the
        // checks would then look at a process that ended long ago.
        QFile::remove(box.record() + "/tool.pid");
        QFile::remove(box.record() + "/helper.pid");
        FirmwareSandbox::writeScript(tool, leaveAHelper(box.record()) +
                                               "echo working\n"
                                               "while :; do sleep 0.05; done\n");
        QString failure;

        EXPECT_EQ(files.run(tool, {}, log, row.job, &failure), -1);

        EXPECT_EQ(failure, row.why);
        // What the tool printed is kept, and the reason follows after an empty line.
        EXPECT_EQ(FirmwareSandbox::readFile(log), "working\n\n" + row.why.toUtf8() + "\n");
        // The tool itself has to be gone by the time run returns. The helper is polled for, since
        // its end may show a little later.
        EXPECT_FALSE(running(pidIn(box.record() + "/tool.pid")));
        EXPECT_TRUE(zf::test::waitUntil(
            [&] { return !running(pidIn(box.record() + "/helper.pid")); }, 5000))
            << "the tool's helper was left running";
    }
}

TEST_F(FirmwareBuild, HelpersLeftBehindByAToolThatExitedAreEnded)
{
    const FirmwareFiles files(box.paths(), clock);
    const QString tool = box.bin() + "/tool";
    FirmwareSandbox::writeScript(tool, leaveAHelper(box.record()) + "echo done\nexit 0\n");

    // The helper inherits the tool's output and keeps it open, so waiting for the output to close
    // would last as long as the helper does. The result has to come from the exit of the tool
    // itself.
    EXPECT_EQ(files.run(tool, {}, box.root() + "/run.log"), 0);

    EXPECT_EQ(FirmwareSandbox::readFile(box.root() + "/run.log"), "done\n");
    EXPECT_TRUE(
        zf::test::waitUntil([&] { return !running(pidIn(box.record() + "/helper.pid")); }, 5000))
        << "the tool's helper was left running";
}

TEST_F(FirmwareBuild, AFloodKeepsTheStartAndTheEndOfTheLog)
{
    const QString tool = box.bin() + "/tool";
    const QString log = box.root() + "/run.log";
    const QByteArray first = "Compiling sketch...\n";
    const QByteArray filler = "flooding the log with one more line of output\n";
    const QByteArray last = "Vendrix.ino:9:1: error: the last words\n";
    const QByteArray markerEnd = " bytes of output left out here]\n";
    // A row gives the bytes kept from the start and from the end, and the number of filler lines.
    // A filler line has 46 bytes, so 5,000 lines make 230,000, which fits in 64 KiB + 256 KiB =
    // 327,680, while 400,000 lines do not.
    const struct {
        const char* name;
        qint64 head;
        qint64 tail;
        qint64 lines; // of filler
    } rows[] = {
        {"small limits", 64 * 1024, 256 * 1024, 400'000},
        {"the application's limits", FirmwareFiles::Limits{}.logHead,
         FirmwareFiles::Limits{}.logTail, 250'000},
        {"under the limits", 64 * 1024, 256 * 1024, 5'000},
        {"a kept end smaller than one read", 1000, 100, 5'000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FirmwareFiles::Limits limits;
        limits.logHead = row.head;
        limits.logTail = row.tail;
        const FirmwareFiles files(box.paths(), clock, limits);
        // The line end is cut off the filler because yes adds one itself, and the line ends of the
        // other two texts are written as escapes for printf. The tool exits with 1, and the flood
        // must not hide that.
        FirmwareSandbox::writeScript(tool, QString("printf '%1'\n"
                                                   "yes '%2' | head -n %3\n"
                                                   "printf '%4'\n"
                                                   "exit 1\n")
                                               .arg(QString::fromUtf8(first).replace("\n", "\\n"),
                                                    QString::fromUtf8(filler.chopped(1)))
                                               .arg(row.lines)
                                               .arg(QString::fromUtf8(last).replace("\n", "\\n")));

        EXPECT_EQ(files.run(tool, {}, log), 1);

        const QByteArray written = FirmwareSandbox::readFile(log);
        const qint64 total = first.size() + row.lines * filler.size() + last.size();
        EXPECT_TRUE(written.startsWith(first + filler));
        EXPECT_TRUE(written.endsWith(filler + last));
        const qsizetype marker = written.indexOf(markerEnd);
        // Output that fits is written unchanged, with no marker and no byte missing.
        if (total <= row.head + row.tail) {
            EXPECT_EQ(marker, -1);
            EXPECT_EQ(written.size(), total);
            continue;
        }
        ASSERT_GT(marker, 0);
        // The 64 extra bytes leave room for the marker line. Cutting at line ends may cost less
        // than one line at either side, hence the two filler lines in the lower bound.
        EXPECT_LE(written.size(), row.head + row.tail + 64);
        EXPECT_GT(written.size(), row.head + row.tail - 2 * filler.size());
        // Cut at line ends: the marker has a line of its own, between whole lines.
        const qsizetype open = written.lastIndexOf('\n', marker) + 1;
        EXPECT_EQ(written[open], '[');
        EXPECT_LE(open, row.head);
        const qsizetype kept = marker + markerEnd.size();
        EXPECT_TRUE(written.mid(kept).startsWith(filler));
        // The number stands between '[' and the fixed text. In the last row 20 + 21 * 46 = 986
        // bytes of whole lines fit in the first 1,000 and 46 + 39 = 85 in the last 100, so of
        // 230,059 bytes 228,988 are left out.
        const qint64 leftOut = written.mid(open + 1, marker - open - 1).toLongLong();
        // The marker's own bytes are not counted: both kept parts and the number have to add up to
        // what the tool printed.
        EXPECT_EQ(open + leftOut + (written.size() - kept), total);
        // The summary is read from the end.
        FirmwareSandbox::writeFile(file("build.log"), written);
        EXPECT_EQ(FirmwareFiles::lastError(folder()), "Vendrix.ino:9:1: error: the last words");
    }
}

TEST_F(FirmwareBuild, FailureTextsAreReadFromTheEndOfAHugeLog)
{
    const QByteArray filler = QByteArray(200, 'x') + '\n';
    QByteArray middle;
    // More than 3 MiB between the two errors puts the early one outside the end that is read, so
    // the late one is reported although the first match wins within that part.
    while (middle.size() < 3 * 1024 * 1024)
        middle += filler;
    // One long line of two-byte characters: the cut falls inside one of them.
    const QByteArray accents = QString(700'000, QChar(0xe9)).toUtf8();
    const struct {
        const char* name;
        // A row tests the build log or the flash log. An empty expectation means that the other
        // reader is not asked.
        QString log; // file name
        QByteArray content;
        QString build;
        QString flash;
    } rows[] = {
        {"an early error and a late one", "build.log",
         "a.ino:1:1: error: early\n" + middle + "a.ino:9:1: error: late\nlast line\n",
         "a.ino:9:1: error: late", ""},
        {"esptool's late failure", "flash.log",
         "A fatal error occurred: early\n" + middle + "A fatal error occurred: Failed late\n", "",
         "A fatal error occurred: Failed late"},
        {"a cut inside a character", "build.log", accents + " error: x", QString(160, QChar(0xe9)),
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        box.clear();
        FirmwareSandbox::writeFile(file(row.log), row.content);
        if (!row.build.isEmpty()) {
            EXPECT_EQ(FirmwareFiles::lastError(folder()), row.build);
        }
        if (!row.flash.isEmpty()) {
            EXPECT_EQ(FirmwareFiles::flashError(folder()), row.flash);
        }
    }
}

TEST_F(FirmwareBuild, EmptyImagesAreAFailedBuild)
{
    const struct {
        const char* name;
        QStringList empty; // outputs the build tool leaves empty
        QString why;
    } rows[] = {
        {"all empty", {"bin", "bootloader.bin", "partitions.bin"}, "Empty app.bin after the build"},
        {"empty bootloader", {"bootloader.bin"}, "Empty bootloader.bin after the build"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        box.clear();
        box.installBuildTool("Sketch uses 0 bytes", {"bin", "bootloader.bin", "partitions.bin"}, 0);
        QString script = QString::fromUtf8(FirmwareSandbox::readFile(box.paths().buildTool));
        // This edits the script that installBuildTool wrote and depends on its exact wording. If
        // the printf text changes there, nothing is replaced and the outputs are no longer empty.
        for (const QString& suffix : row.empty)
            script.replace(QString("printf 'built %1'").arg(suffix), "printf ''");
        FirmwareSandbox::writeFile(box.paths().buildTool, script.toUtf8());
        FirmwareSandbox::writeFile(file("app.bin"), "earlier image");
        const FirmwareFiles files(box.paths(), clock);
        QString failure;

        EXPECT_EQ(files.compile(cyd, folder(), &failure), std::nullopt);

        // Where all three are empty, app.bin is named because the images are checked in a fixed
        // order and the first problem ends the check.
        EXPECT_EQ(failure, row.why);
        EXPECT_EQ(read("app.bin"), "earlier image");
        // The folder had no bootloader before, so finding one here would mean that part of a
        // refused set got in.
        EXPECT_FALSE(QFileInfo::exists(file("bootloader.bin")));
        EXPECT_EQ(read("build.log"), "Sketch uses 0 bytes\n" + row.why.toUtf8() + "\n");
        EXPECT_FALSE(QFileInfo::exists(file("README.txt")));
    }

    // Prebuilt images that are empty are not copied either.
    box.clear();
    box.addBundled("board-esp32c3", {"bootloader.bin", "partitions.bin"});
    FirmwareSandbox::writeFile(box.paths().resources + "/Firmware/board-esp32c3/app.bin", "");
    FirmwareSandbox::writeFile(file("app.bin"), "earlier image");
    const FirmwareFiles files(box.paths(), clock);
    const QString source = box.paths().resources + "/Firmware/board-esp32c3";
    QString failure;
    EXPECT_EQ(files.copyBundled(source, folder(), c3, &failure), std::nullopt);
    // For prebuilt files the reason names the source folder, since there is no build to refer to.
    EXPECT_EQ(failure, "Empty app.bin in " + source);
    EXPECT_EQ(read("app.bin"), "earlier image");
    EXPECT_FALSE(QFileInfo::exists(file("bootloader.bin")));
}

namespace {

// Every entry under `folder` by its path there, with the bytes of files and the target of links;
// "build.log" and the scratch folder left out.
QMap<QString, QString> contents(const QString& folder)
{
    QMap<QString, QString> found;
    // Hidden and system entries are listed too, so that leftover temporary files, broken links and
    // pipes count as a difference.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString name = QDir(folder).relativeFilePath(info.filePath());
        // A failed build is allowed to change these two, so they are left out and the rest of the
        // folder can be compared as a whole.
        if (name == "build.log" || name == ".out" || name.startsWith(".out/"))
            continue;
        // Links are told apart first, because isDir follows them and would report a link to a
        // folder as a folder.
        if (info.isSymLink())
            found[name] = "-> " + info.symLinkTarget();
        else if (info.isDir())
            found[name] = "folder";
        else
            found[name] = QString::fromUtf8(FirmwareSandbox::readFile(info.filePath()));
    }
    return found;
}

// Writes past `bytes` into any file fail while it lives (EFBIG, the signal ignored): a copy
// that runs out of room half-way.
class FileSizeLimit {
public:
    // The limit holds for the whole process and is inherited by the tools it starts, so a script
    // under it has no more room than the copy has.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // The signal is ignored before the limit is set: by default it ends the process, while
        // ignored it leaves the write to fail with an error that the code under test can report.
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        // The hard limit is kept as it was. Lowering it too would stop an ordinary process from
        // raising the soft limit again in the destructor.
        const rlimit limit{bytes, m_old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler does, so there is no moment in which a
        // large write could end the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = SIG_DFL;
};

// This is 1 MiB. The files meant to be too large are made twice that size, while the small images,
// logs and README texts fit easily.
constexpr rlim_t roomForCopies = 1 << 20;

} // namespace

// A build, or a copy of the prebuilt images in `source`, while no file may grow past `room`.
std::optional<QDateTime> FirmwareBuild::updateWithRoom(rlim_t room, bool compile,
                                                       const QString& source,
                                                       QString* failure) const
{
    const FirmwareFiles files(box.paths(), clock);
    // The limit lasts until the function returns, so the update runs under it and the caller can
    // write and compare files freely afterwards.
    const FileSizeLimit limit(room);
    return compile ? files.compile(cyd, folder(), failure)
                   : files.copyBundled(source, folder(), c3, failure);
}

TEST_F(FirmwareBuild, AnIncompleteSetLeavesTheEarlierOneAsItWas)
{
    const QString output = "Sketch uses 912345 bytes";
    const QString source = box.paths().resources + "/Firmware/board-esp32c3";
    // The expected reason is taken from the system's own text for a missing file, so it matches in
    // whatever language that text comes.
    const QString absent = qt_error_string(ENOENT);
    struct Row {
        const char* name;
        bool compile;
        QStringList images;  // outputs by suffix, or prebuilt files by name
        QString emptied;     // one of them written empty
        bool hugePartitions; // bigger than a copy has room for
        QString why;         // the failure, or its start when a copy error follows
        bool whyIsPrefix;
    };
    // The failing image moves from the first to the last of the set. The later it fails, the more
    // good images are already at hand, and none of them may reach the folder.
    const Row rows[] = {
        {"build without images",
         true,
         {},
         {},
         false,
         "Missing app.bin after the build: " + absent,
         false},
        {"build with app.bin alone",
         true,
         {"bin"},
         {},
         false,
         "Missing bootloader.bin after the build: " + absent,
         false},
        {"build without partitions",
         true,
         {"bin", "bootloader.bin"},
         {},
         false,
         "Missing partitions.bin after the build: " + absent,
         false},
        {"build with empty partitions",
         true,
         {"bin", "bootloader.bin", "partitions.bin"},
         "partitions.bin",
         false,
         "Empty partitions.bin after the build",
         false},
        {"build whose copy fails half-way",
         true,
         {"bin", "bootloader.bin"},
         {},
         true,
         "Missing partitions.bin after the build: ",
         true},
        {"prebuilt app.bin alone",
         false,
         {"app.bin"},
         {},
         false,
         "Missing bootloader.bin in " + source + ": " + absent,
         false},
        {"prebuilt without partitions",
         false,
         {"app.bin", "bootloader.bin", "boot_app0.bin"},
         {},
         false,
         "Missing partitions.bin in " + source + ": " + absent,
         false},
        {"prebuilt with empty partitions",
         false,
         {"app.bin", "bootloader.bin", "partitions.bin"},
         "partitions.bin",
         false,
         "Empty partitions.bin in " + source,
         false},
        {"prebuilt whose copy fails half-way",
         false,
         {"app.bin", "bootloader.bin"},
         {},
         true,
         "Couldn't copy partitions.bin from " + source + ": ",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.clear();
        const QString huge = box.root() + "/huge.bin";
        // Written before the limit is in force. The copy of it runs out of room at 1 MiB of 2,
        // which leaves half a file to clean up.
        FirmwareSandbox::writeFile(huge, QByteArray(2 * roomForCopies, 'p'));
        for (const QString name : {"app.bin", "bootloader.bin", "partitions.bin", "boot_app0.bin",
                                   "README.txt", "flash.log"})
            FirmwareSandbox::writeFile(file(name), "earlier " + name.toUtf8());
        FirmwareSandbox::writeFile(file("build.log"), "earlier log");
        // The snapshot is taken after the earlier set is complete and compared as a whole
        // afterwards, so a changed, lost or added entry fails the test.
        const QMap<QString, QString> earlier = contents(folder());
        if (row.compile) {
            box.installBuildTool(output, row.images, 0);
            // The scripted tool is edited as text: an output is emptied by replacing its printf,
            // and the huge partitions file is put in just before the script's closing exit.
            QString script = QString::fromUtf8(FirmwareSandbox::readFile(box.paths().buildTool));
            if (!row.emptied.isEmpty())
                script.replace(QString("printf 'built %1'").arg(row.emptied), "printf ''");
            // Linked, not written, so the tool itself needs no room.
            if (row.hugePartitions)
                script.replace("exit 0", "ln '" + huge +
                                             "' \"$out/$sketch.ino.partitions.bin\"\n"
                                             "exit 0");
            FirmwareSandbox::writeFile(box.paths().buildTool, script.toUtf8());
        } else {
            box.addBundled("board-esp32c3", row.images);
            if (!row.emptied.isEmpty())
                FirmwareSandbox::writeFile(source + "/" + row.emptied, "");
            if (row.hugePartitions) {
                // This copy has to finish before the limit applies; the one under test is made
                // later by updateWithRoom.
                ASSERT_TRUE(QFile::copy(huge, source + "/partitions.bin"));
            }
        }
        QString failure;

        const auto at = updateWithRoom(roomForCopies, row.compile, source, &failure);

        EXPECT_EQ(at, std::nullopt);
        if (row.whyIsPrefix) {
            EXPECT_TRUE(failure.startsWith(row.why)) << failure.toStdString();
            EXPECT_GT(failure.size(), row.why.size());
        } else {
            EXPECT_EQ(failure, row.why);
        }
        EXPECT_EQ(contents(folder()), earlier);
        // A look one level up: besides the board's folder and its lock file nothing may remain, so
        // the places used to put a new set together are gone after the failure.
        EXPECT_EQ(QDir(box.paths().firmware)
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({".cyd-CYD.lock", "cyd-CYD"}));
        // The tool's own words stay, the reason follows them.
        const QString log = row.compile ? output + "\n" + failure + "\n" : "earlier log";
        EXPECT_EQ(QString::fromUtf8(read("build.log")), log);
        if (row.compile) {
            // The reason is the last line of the log, so the summary read from the file matches
            // the one handed back, cut to 160 characters.
            EXPECT_EQ(FirmwareFiles::lastError(folder()), FirmwareFiles::prefix(failure, 160));
        }
    }
}

TEST_F(FirmwareBuild, AWriteThatFailsWhileTheNewSetIsPutTogetherKeepsTheEarlierSet)
{
    const QString output = "Sketch uses 912345 bytes";
    const QString source = box.paths().resources + "/Firmware/board-esp32c3";
    const QString package = box.paths().esp32Package + "/hardware/esp32/3.0.10/tools/partitions";
    const QString tooLarge = qt_error_string(EFBIG);
    // The three images are good in these rows. The fault lies in what joins them, boot_app0.bin or
    // the README, so the failure comes when the set is nearly complete.
    enum class Fault { hugeBootApp0, bootApp0Folder, bootApp0Pipe, noRoomForReadme };
    struct Row {
        const char* name;
        bool compile;
        Fault fault;
        QString why;
    };
    const QString fromPackage = "Couldn't copy boot_app0.bin from " + package + ": ";
    const QString fromSource = "Couldn't copy boot_app0.bin from " + source + ": ";
    const QString readme = "Couldn't write README.txt in " + folder() + ": " + tooLarge;
    const Row rows[] = {
        {"build, boot_app0.bin runs out of room", true, Fault::hugeBootApp0,
         fromPackage + tooLarge},
        {"build, boot_app0.bin is a folder", true, Fault::bootApp0Folder,
         fromPackage + qt_error_string(EISDIR)},
        {"build, boot_app0.bin is a named pipe", true, Fault::bootApp0Pipe,
         fromPackage + "not a regular file"},
        {"build, README.txt runs out of room", true, Fault::noRoomForReadme, readme},
        {"prebuilt, boot_app0.bin runs out of room", false, Fault::hugeBootApp0,
         fromSource + tooLarge},
        {"prebuilt, boot_app0.bin is a folder", false, Fault::bootApp0Folder,
         fromSource + qt_error_string(EISDIR)},
        {"prebuilt, boot_app0.bin is a named pipe", false, Fault::bootApp0Pipe,
         fromSource + "not a regular file"},
        {"prebuilt, README.txt runs out of room", false, Fault::noRoomForReadme, readme},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.clear();
        for (const QString name : {"app.bin", "bootloader.bin", "partitions.bin", "boot_app0.bin",
                                   "README.txt", "flash.log"})
            FirmwareSandbox::writeFile(file(name), "earlier " + name.toUtf8());
        FirmwareSandbox::writeFile(file("build.log"), "earlier log");
        const QMap<QString, QString> earlier = contents(folder());
        // A build takes boot_app0.bin from the installed core, a copy from the folder with the
        // prebuilt images, so the same fault is set up in different places.
        const QString bootApp0 =
            row.compile ? package + "/boot_app0.bin" : source + "/boot_app0.bin";
        if (row.compile)
            box.installBuildTool(output, {"bin", "bootloader.bin", "partitions.bin"}, 0);
        else
            box.addBundled("board-esp32c3", {"app.bin", "bootloader.bin", "partitions.bin"});
        QDir().mkpath(QFileInfo(bootApp0).path());
        switch (row.fault) {
        case Fault::hugeBootApp0:
            FirmwareSandbox::writeFile(bootApp0, QByteArray(2 * roomForCopies, 'b'));
            break;
        case Fault::bootApp0Folder:
            // Writing a file one level deeper turns boot_app0.bin itself into a folder.
            FirmwareSandbox::writeFile(bootApp0 + "/boot_app0.bin", "inside");
            break;
        case Fault::bootApp0Pipe:
            // Opening a pipe for reading waits for a writer, and here there is none. The file type
            // has to be checked first, or the update would hang instead of failing.
            ASSERT_EQ(::mkfifo(QFile::encodeName(bootApp0).constData(), 0644), 0);
            break;
        case Fault::noRoomForReadme:
            // A good boot_app0.bin leaves the README as the one thing that can fail in this row.
            FirmwareSandbox::writeFile(bootApp0, "new boot_app0.bin");
            break;
        }
        // Room for the images and the log, one byte short of the README where it is the fault.
        const qsizetype readmeSize = (row.compile ? FirmwareFiles::buildReadme(cyd, clock.now())
                                                  : FirmwareFiles::copyReadme(c3))
                                         .toUtf8()
                                         .size();
        // The images are a few bytes each and fit, while the README lacks its last byte. The size
        // is taken in UTF-8 bytes because that is what the limit counts.
        const rlim_t room =
            row.fault == Fault::noRoomForReadme ? rlim_t(readmeSize - 1) : roomForCopies;
        const QString log = row.compile ? output + "\n" + row.why + "\n" : "earlier log";
        // The log is written under the same limit. If it did not fit, the row would fail for a
        // reason other than the README.
        ASSERT_LT(log.toUtf8().size(), qsizetype(room));
        QString failure;

        const auto at = updateWithRoom(room, row.compile, source, &failure);

        EXPECT_EQ(at, std::nullopt);
        EXPECT_EQ(failure, row.why);
        EXPECT_EQ(contents(folder()), earlier);
        EXPECT_EQ(QString::fromUtf8(read("build.log")), log);
        EXPECT_EQ(QDir(box.paths().firmware)
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({".cyd-CYD.lock", "cyd-CYD"}));
    }
}

TEST_F(FirmwareBuild, ANewSetKeepsEverythingElseInTheFolder)
{
    box.installBuildTool("Sketch uses 912345 bytes", {"bin", "bootloader.bin", "partitions.bin"},
                         0);
    box.addBundled("board-esp32c3", {"app.bin", "bootloader.bin", "partitions.bin"});
    const QString source = box.paths().resources + "/Firmware/board-esp32c3";
    const FirmwareFiles files(box.paths(), clock);
    for (const bool compile : {true, false}) {
        SCOPED_TRACE(compile ? "build" : "prebuilt");
        // Both ways of updating start from the same folder with an earlier set, a flash log and
        // files of the user's, including a relative link.
        QDir(folder()).removeRecursively();
        for (const QString name : {"app.bin", "bootloader.bin", "partitions.bin", "README.txt"})
            FirmwareSandbox::writeFile(file(name), "earlier " + name.toUtf8());
        FirmwareSandbox::writeFile(file("flash.log"), "the last flash");
        FirmwareSandbox::writeFile(file("notes/board.txt"), "the user's notes");
        ASSERT_TRUE(QFile::link("notes/board.txt", file("notes.txt")));
        const QString app = compile ? "built bin" : "app.bin image";

        ASSERT_EQ(compile ? files.compile(cyd, folder()) : files.copyBundled(source, folder(), c3),
                  clock.now());

        const QMap<QString, QString> now = contents(folder());
        // The map is sorted by path, so the expected names are too. There is no boot_app0.bin,
        // since neither the earlier set nor the two sources had one.
        EXPECT_EQ(now.keys(),
                  (QStringList{"README.txt", "app.bin", "bootloader.bin", "flash.log", "notes",
                               "notes.txt", "notes/board.txt", "partitions.bin"}));
        EXPECT_EQ(now.value("app.bin"), app);
        EXPECT_TRUE(now.value("README.txt").startsWith("Firmware for this board"));
        EXPECT_EQ(now.value("flash.log"), "the last flash");
        EXPECT_EQ(now.value("notes/board.txt"), "the user's notes");
        // The link was made with a relative target, but symLinkTarget gives an absolute path, so
        // the expected text is built from the board's folder.
        EXPECT_EQ(now.value("notes.txt"), "-> " + file("notes/board.txt"));
        EXPECT_EQ(QDir(box.paths().firmware)
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({".cyd-CYD.lock", "cyd-CYD"}));
    }
}

TEST_F(FirmwareBuild, WhatAReplacementCutShortLeftIsUndoneByTheNextTry)
{
    const CameraConfig cam = camera("CYD", CameraKind::cyd);
    // The set tells where a new set is put together and where the old one is moved aside. The rows
    // fill these places by hand to imitate a process that ended in the middle.
    const ImageSet set = FirmwareFiles::imageSet(folder());
    const QStringList images{"app.bin", "bootloader.bin", "partitions.bin"};
    const auto writeSet = [&](const QString& at, const QByteArray& kind) {
        for (const QString& name : images)
            FirmwareSandbox::writeFile(at + "/" + name, kind + " " + name.toUtf8());
    };
    struct Row {
        const char* name;
        std::function<void()> leave;
        bool ready; // whether the folder still counts as holding firmware
    };
    const Row rows[] = {
        {"while the new set was copied",
         [&] {
             writeSet(folder(), "earlier");
             // The new set was still incomplete, so the folder holds the valid images and the half
             // copy has to be thrown away.
             FirmwareSandbox::writeFile(set.staging() + "/app.bin", "half a new");
         },
         true},
        {"after the swap",
         [&] {
             writeSet(folder(), "earlier");
             // After the swap the staging place holds the set that was replaced. The images in the
             // folder are the ones to keep, and these must not come back.
             writeSet(set.staging(), "older still");
         },
         true},
        // Where the file system cannot swap in one step.
        {"between the two renames",
         [&] {
             // The board's folder is missing at this point, so hasFiles says no. The next try
             // brings back the set that was moved aside and drops the staged one, although that is
             // complete.
             writeSet(set.aside(), "earlier");
             writeSet(set.staging(), "new");
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.clear();
        // The build fails on purpose: no new set comes in, so whatever is in the folder afterwards
        // is the result of the recovery alone.
        box.installBuildTool("!Pelmora.ino:3:1: error: broken", {}, 1);
        row.leave();
        const FirmwareFiles files(box.paths(), clock);
        // Never a mix of two sets: the earlier one whole, or no firmware at all.
        EXPECT_EQ(files.hasFiles(cam), row.ready);

        EXPECT_EQ(files.compile(cyd, folder()), std::nullopt);

        const QMap<QString, QString> now = contents(folder());
        // All three rows end with the same earlier set, and the check of the parent folder below
        // shows that nothing is left at the staging or aside places.
        for (const QString& name : images)
            EXPECT_EQ(now.value(name), "earlier " + name);
        EXPECT_EQ(QDir(box.paths().firmware)
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({".cyd-CYD.lock", "cyd-CYD"}));
        EXPECT_EQ(FirmwareFiles::lastError(folder()), "Pelmora.ino:3:1: error: broken");
    }
}
