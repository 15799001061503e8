#include "FirmwareTestKit.h"
#include "ManualClock.h"
#include "ManualScheduler.h"
#include "TestSupport.h"
#include "firmware/FirmwareFiles.h"
#include "firmware/FirmwareManager.h"
#include "firmware/FolderLock.h"
#include "firmware/ImageSet.h"
#include "platform/ToolProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

using namespace zf;
using zf::test::camera;
using zf::test::Entries;
using zf::test::FirmwareSandbox;
using zf::test::operator+;
using zf::test::put;
using zf::test::running;
using zf::test::snapshot;
using zf::test::waitUntil;

namespace {

const QStringList setNames{"app.bin", "bootloader.bin", "partitions.bin", "boot_app0.bin"};

// A set as each source makes it. A build's images name the process that built them.
Entries builtBy(const QString& tag)
{
    return {{"app.bin", "built bin by " + tag},
            {"bootloader.bin", "built bootloader.bin by " + tag},
            {"partitions.bin", "built partitions.bin by " + tag},
            {"boot_app0.bin", "boot_app0 of the board package"}};
}

Entries copied()
{
    Entries set;
    for (const QString& name : setNames)
        set[name] = name + " image";
    return set;
}

Entries earlierSet()
{
    Entries set;
    for (const QString& name : setNames)
        set[name] = "earlier " + name;
    return set;
}

// What the user keeps in the folder: many files and folders, so that an update racing another
// has plenty to lose.
Entries userEntries()
{
    Entries entries{{"notes.txt", "my notes"},
                    {"mine", "folder"},
                    {"mine/deep", "folder"},
                    {"mine/deep/more.txt", "more"}};
    for (int i = 0; i < 40; ++i) {
        entries[QString("file%1.txt").arg(i)] = QString("file %1").arg(i);
        entries[QString("dir%1").arg(i)] = "folder";
        entries[QString("dir%1/inner.txt").arg(i)] = QString("inner %1").arg(i);
    }
    return entries;
}

Entries only(const Entries& entries, const QStringList& names, bool keep)
{
    Entries picked;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (names.contains(it.key()) == keep)
            picked.insert(it.key(), it.value());
    }
    return picked;
}

// A compiler the build tool leaves behind: records its pid, waits while "<$1>.hold" exists, then
// writes stale bytes into the build's output ($2) and its cache ($3) and, as its very last step,
// makes "<$1>.done".
const QString helperScript = QStringLiteral("echo $$ > \"$1.pid\"\n"
                                            "while [ -e \"$1.hold\" ]; do sleep 0.02; done\n"
                                            "printf stale > \"$2\"\n"
                                            "printf stale > \"$3\"\n"
                                            ": > \"$1.done\"\n");

// An update in a process of its own, as another copy of the application runs it.
struct Update {
    QString kind; // build, copy, flash
    QString tag;  // names what its tools make
};

class FirmwareLock : public ::testing::Test {
public:
    FirmwareLock()
    {
        box.addSketch(spec.sketch);
        box.addBootApp0("3.0.7", "boot_app0 of the board package");
        box.addBundled("cyd", setNames);
        // Notes which helpers had ended when it started and records its pid; with a ".helper"
        // file of its tag, starts a helper that outlives it (see below); waits while held, then
        // writes images naming its caller.
        FirmwareSandbox::writeScript(
            box.paths().buildTool,
            QString("rec='%1/build'\n"
                    "out=''; cache=''; prev=''\n"
                    "for a in \"$@\"; do\n"
                    "  [ \"$prev\" = --output-dir ] && out=\"$a\"\n"
                    "  [ \"$prev\" = --build-path ] && cache=\"$a\"\n"
                    "  prev=\"$a\"\n"
                    "done\n"
                    "sketch=$(basename \"$a\")\n"
                    "for d in '%1'/*.done; do [ -e \"$d\" ] && echo \"${d##*/}\"; done "
                    "> \"$rec.$ZF_TAG.seen\"\n"
                    "if [ -e \"$rec.$ZF_TAG.helper\" ]; then\n"
                    "  mkdir -p \"$out\" \"$cache\"\n"
                    "  sh -c '%2' helper \"$rec.$ZF_TAG.helper\" \"$out/$sketch.ino.bin\" "
                    "\"$cache/stale\" </dev/null >/dev/null 2>&1 &\n"
                    "fi\n"
                    "echo $$ > \"$rec.$ZF_TAG.pid\"\n"
                    "while [ -e \"$rec.$ZF_TAG.hold\" ]; do sleep 0.02; done\n"
                    "mkdir -p \"$out\"\n"
                    "for s in bin bootloader.bin partitions.bin; do\n"
                    "  printf 'built %s by %s' \"$s\" \"$ZF_TAG\" > \"$out/$sketch.ino.$s\"\n"
                    "done\n")
                .arg(box.record(), helperScript));
        // Records the bytes of every image it was handed, as it reads them, and then that it is
        // done.
        FirmwareSandbox::writeScript(
            box.paths().esp32Package + "/tools/esptool_py/4.7.0/esptool",
            QString("rec='%1/flash'\n"
                    "echo $$ > \"$rec.$ZF_TAG.pid\"\n"
                    "while [ -e \"$rec.$ZF_TAG.hold\" ]; do sleep 0.02; done\n"
                    "for a in \"$@\"; do case \"$a\" in *.bin) "
                    "printf '%s=%s\\n' \"${a##*/}\" \"$(cat \"$a\")\";; esac; done "
                    "> \"$rec.$ZF_TAG.images\"\n"
                    ": > \"$rec.$ZF_TAG.done\"\n")
                .arg(box.record()));
    }

    ~FirmwareLock() override
    {
        for (const auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(-1);
            }
        }
        // A helper whose test failed before letting it go; nobody else ends it.
        for (const pid_t pid : strays) {
            if (running(pid))
                ::kill(pid, SIGKILL);
        }
    }

    QString folder() const { return files.folder(cam); }
    // The folder with an earlier set and the user's entries; no tool has run.
    void fresh()
    {
        processes.clear();
        ImageSet::removeEntry(folder());
        ImageSet::removeEntry(box.record());
        QDir().mkpath(box.record());
        put(folder(), earlierSet() + user);
    }
    // What a replacement puts beside the folder is gone; only the lock's file stays there.
    void expectNothingBeside() const
    {
        const ImageSet set = FirmwareFiles::imageSet(folder());
        for (const QString& leftover : {set.staging(), set.aside(), set.partial()})
            EXPECT_FALSE(QFileInfo::exists(leftover)) << leftover.toStdString();
        EXPECT_TRUE(QFileInfo(FolderLock::fileFor(folder())).isFile());
    }
    QString tool(const Update& update) const
    {
        return box.record() + (update.kind == "flash" ? "/flash." : "/build.") + update.tag;
    }
    void hold(const Update& update) const
    {
        FirmwareSandbox::writeFile(tool(update) + ".hold", "");
    }
    void release(const Update& update) const { QFile::remove(tool(update) + ".hold"); }
    // Its tool runs: the update holds the folder. The shell makes the file before it writes the
    // number: the whole line tells.
    bool inTool(const Update& update) const { return recorded(tool(update)); }
    pid_t toolPid(const Update& update) const { return pidOf(tool(update)); }
    static bool recorded(const QString& tool)
    {
        return waitUntil([&] { return FirmwareSandbox::readFile(tool + ".pid").endsWith('\n'); });
    }
    static pid_t pidOf(const QString& tool)
    {
        return FirmwareSandbox::readFile(tool + ".pid").trimmed().toInt();
    }
    // The helper that the build tool of `update` leaves behind, held until released.
    QString leaveHelper(const Update& update) const
    {
        const QString helper = tool(update) + ".helper";
        FirmwareSandbox::writeFile(helper, "");
        FirmwareSandbox::writeFile(helper + ".hold", "");
        return helper;
    }

    QProcess* start(const Update& update) { return start(update, folder()); }
    QProcess* start(const Update& update, const QString& into)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZF_TAG", update.tag);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(ZF_FIRMWARE_UPDATE_TOOL, {box.root(), update.kind, into});
        process->waitForStarted(-1);
        processes.push_back(std::move(process));
        return processes.back().get();
    }
    static bool saidWaiting(QProcess* process, QByteArray& said,
                            const QString& why = FirmwareFiles::waitingForFolder())
    {
        return waitUntil([&] {
            said += process->readAllStandardOutput();
            return said.contains(("waiting: " + why + "\n").toUtf8());
        });
    }
    static bool ended(QProcess* process)
    {
        return waitUntil([&] { return process->state() == QProcess::NotRunning; });
    }
    static bool succeeded(QProcess* process, QByteArray& said)
    {
        if (!ended(process))
            return false;
        said += process->readAllStandardOutput();
        return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0 &&
               said.endsWith("ok\n");
    }

    // The set the folder holds after `update`, or the one it found when it only read it.
    Entries setAfter(const Update& update, const Entries& before) const
    {
        if (update.kind == "build")
            return builtBy(update.tag);
        if (update.kind == "copy")
            return copied();
        return before;
    }
    // The images a flash handed to esptool, as "name=bytes" lines.
    Entries flashed(const Update& update) const
    {
        Entries images;
        const QString text = QString::fromUtf8(FirmwareSandbox::readFile(tool(update) + ".images"));
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
            images[line.section(u'=', 0, 0)] = line.section(u'=', 1);
        return images;
    }

    FirmwareSandbox box;
    zf::test::ManualClock clock;
    CameraConfig cam = camera("lock", CameraKind::cyd);
    FirmwareSpec spec = *FirmwareFiles::spec(cam);
    FirmwareFiles files{box.paths(), clock};
    const Entries user = userEntries();
    std::vector<std::unique_ptr<QProcess>> processes;
    // Processes that outlive the tool that started them.
    std::vector<pid_t> strays;
};

// A board that only names its port; the scripted esptool never opens it.
class PortOnly final : public FlashBoard {
public:
    QString selectedPort() const override { return "/dev/ttyUSB7"; }
    bool isConnected() const override { return false; }
    void release() override {}
    void reconnect() override {}
};

struct Race {
    Update first;
    Update second;
};

QString describe(const Race& race)
{
    return race.first.kind + " + " + race.second.kind;
}

} // namespace

// Two processes update one folder, the first held inside its tool while the second starts: the
// second waits, says so, and runs once the first is done. Both succeed, the folder keeps every
// entry of the user's and holds the last update's whole set, and a flash reads one whole set.
TEST_F(FirmwareLock, AnUpdateWaitsForTheOneAnotherProcessRuns)
{
    const Race races[] = {
        {{"build", "A"}, {"build", "B"}},
        {{"build", "A"}, {"copy", "B"}},
        {{"build", "A"}, {"flash", "B"}},
        {{"flash", "A"}, {"build", "B"}},
    };
    for (const Race& race : races) {
        SCOPED_TRACE(describe(race).toStdString());
        fresh();
        hold(race.first);
        QProcess* first = start(race.first);
        ASSERT_TRUE(inTool(race.first));
        QByteArray firstSaid, secondSaid;
        QProcess* second = start(race.second);
        ASSERT_TRUE(saidWaiting(second, secondSaid));
        release(race.first);
        ASSERT_TRUE(succeeded(first, firstSaid)) << firstSaid.toStdString();
        ASSERT_TRUE(succeeded(second, secondSaid)) << secondSaid.toStdString();
        EXPECT_FALSE(firstSaid.contains("waiting"));

        const Entries between = setAfter(race.first, earlierSet());
        const Entries now = snapshot(folder());
        EXPECT_EQ(only(now, setNames, true), setAfter(race.second, between));
        EXPECT_EQ(only(now, user.keys(), true), user);
        if (race.first.kind == "flash") {
            EXPECT_EQ(flashed(race.first), earlierSet());
        }
        if (race.second.kind == "flash") {
            EXPECT_EQ(flashed(race.second), between);
        }
        expectNothingBeside();
    }
}

// Both started at the same moment, in whichever order they get the folder.
TEST_F(FirmwareLock, UpdatesStartedTogetherRunOneAfterTheOther)
{
    const Race races[] = {
        {{"build", "A"}, {"build", "B"}},
        {{"build", "A"}, {"copy", "B"}},
        {{"copy", "A"}, {"build", "B"}},
        {{"build", "A"}, {"flash", "B"}},
    };
    for (const Race& race : races) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE((describe(race) + QString(", round %1").arg(round)).toStdString());
            fresh();
            QProcess* first = start(race.first);
            QProcess* second = start(race.second);
            QByteArray firstSaid, secondSaid;
            ASSERT_TRUE(succeeded(first, firstSaid)) << firstSaid.toStdString();
            ASSERT_TRUE(succeeded(second, secondSaid)) << secondSaid.toStdString();

            const Entries afterFirst = setAfter(race.first, earlierSet());
            const Entries afterSecond = setAfter(race.second, earlierSet());
            const QList<Entries> ends{setAfter(race.second, afterFirst),
                                      setAfter(race.first, afterSecond)};
            const Entries now = snapshot(folder());
            EXPECT_TRUE(ends.contains(only(now, setNames, true)))
                << only(now, setNames, true).value("app.bin").toStdString();
            EXPECT_EQ(only(now, user.keys(), true), user);
            if (race.second.kind == "flash") {
                const Entries read = flashed(race.second);
                EXPECT_TRUE(read == earlierSet() || read == afterFirst)
                    << read.value("app.bin").toStdString();
            }
            expectNothingBeside();
        }
    }
}

// A killed holder's build tool goes with it instead of writing into the folder later, and with
// the last of them the kernel lets go of the lock: the update waiting for it runs.
TEST_F(FirmwareLock, AKilledHoldersLockIsFreeForTheNextUpdate)
{
    fresh();
    const Update killed{"build", "A"};
    const Update next{"build", "B"};
    hold(killed);
    QProcess* first = start(killed);
    ASSERT_TRUE(inTool(killed));
    const pid_t orphan = toolPid(killed);
    QByteArray said;
    QProcess* second = start(next);
    ASSERT_TRUE(saidWaiting(second, said));

    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    ASSERT_TRUE(succeeded(second, said)) << said.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !running(orphan); }));
    release(killed);

    const Entries now = snapshot(folder());
    EXPECT_EQ(only(now, setNames, true), builtBy("B"));
    EXPECT_EQ(only(now, user.keys(), true), user);
    expectNothingBeside();
}

// What a killed holder started runs on: the compiler its build tool left (writing into the output
// folder and the build cache) once the build tool went with it, or its esptool. The next update
// waits for it, and its tool starts only once that has ended.
TEST_F(FirmwareLock, TheNextUpdateWaitsForWhatAKilledHolderLeftRunning)
{
    const struct {
        Update killed;
        bool helper; // else its own tool runs on
    } rows[] = {{{"build", "A"}, true}, {{"flash", "A"}, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.killed.kind.toStdString());
        fresh();
        const Update next{"build", "B"};
        // What runs on once the holder is gone.
        const QString lingering = row.helper ? leaveHelper(row.killed) : tool(row.killed);
        hold(row.killed);
        QProcess* first = start(row.killed);
        ASSERT_TRUE(inTool(row.killed));
        ASSERT_TRUE(recorded(lingering));
        const pid_t lingeringPid = pidOf(lingering);
        strays.push_back(lingeringPid);
        const pid_t killedTool = toolPid(row.killed);

        ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
        ASSERT_TRUE(ended(first));
        if (row.helper) {
            ASSERT_TRUE(waitUntil([&] { return !running(killedTool); }));
        }
        ASSERT_TRUE(running(lingeringPid));

        // Whichever comes first, so that an update that does not wait fails at once.
        QByteArray said;
        QProcess* second = start(next);
        const QByteArray waiting =
            ("waiting: " + FirmwareFiles::waitingForFolder() + "\n").toUtf8();
        ASSERT_TRUE(waitUntil([&] {
            said += second->readAllStandardOutput();
            return said.contains(waiting) || QFileInfo::exists(tool(next) + ".pid") ||
                   second->state() == QProcess::NotRunning;
        }));
        ASSERT_TRUE(said.contains(waiting)) << said.toStdString();
        EXPECT_FALSE(QFileInfo::exists(tool(next) + ".pid"));
        EXPECT_TRUE(running(lingeringPid));

        QFile::remove(lingering + ".hold");
        ASSERT_TRUE(succeeded(second, said)) << said.toStdString();
        // It had ended: its pid is no longer ours to end.
        strays.clear();
        // Its tool found the last step of what ran on done when it started.
        EXPECT_EQ(FirmwareSandbox::readFile(tool(next) + ".seen"),
                  (QFileInfo(lingering).fileName() + ".done\n").toUtf8());
        if (!row.helper) {
            EXPECT_EQ(flashed(row.killed), earlierSet());
        }

        const Entries now = snapshot(folder());
        EXPECT_EQ(only(now, setNames, true), builtBy("B"));
        EXPECT_EQ(only(now, user.keys(), true), user);
        expectNothingBeside();
    }
}

// Only an update's own tools hold its locks. Tools that this process starts meanwhile for
// something else, joining a Wi-Fi network or flashing another camera, do not: once the update is
// done, an update of the folder in another copy runs without waiting while they still run.
TEST_F(FirmwareLock, OtherToolsStartedDuringAnUpdateDoNotHoldItsLock)
{
    fresh();
    const QString other = files.folder(camera("other", CameraKind::cyd));
    put(other, earlierSet() + user);
    // Tools started by this process have no tag.
    const Update own{"build", ""};
    const Update otherFlash{"flash", ""};
    const QString joinTool = box.record() + "/join";
    FirmwareSandbox::writeScript(joinTool + ".sh",
                                 QString("echo $$ > '%1.pid'\n"
                                         "while [ -e '%1.hold' ]; do sleep 0.02; done\n")
                                     .arg(joinTool));
    FirmwareToolLimits limits;
    limits.shutdownGrace = 0;
    FirmwareFiles app(box.paths(), clock, limits);

    std::atomic<bool> stop{false};
    std::atomic<bool> buildDone{false};
    std::atomic<bool> joinDone{false};
    std::atomic<bool> flashDone{false};
    std::optional<QDateTime> build;
    ToolProcess::Result join;
    std::optional<QString> flash = QString("not run");
    std::vector<std::thread> threads;
    // However the test ends: every tool is let go and stopped, and every thread joined.
    const auto cleanUp = qScopeGuard([&] {
        stop = true;
        app.shutDown();
        for (const QString& held : {tool(own), tool(otherFlash), joinTool})
            QFile::remove(held + ".hold");
        for (std::thread& thread : threads)
            thread.join();
    });

    hold(own);
    threads.emplace_back([&] {
        build = app.compile(spec, folder());
        buildDone = true;
    });
    ASSERT_TRUE(inTool(own));

    // As the Wi-Fi joiner runs its tool, and a flash of another camera.
    FirmwareSandbox::writeFile(joinTool + ".hold", "");
    threads.emplace_back([&] {
        ToolProcess::Options options;
        options.timeLimit = 600;
        options.input = "password\n";
        // The sandbox leaves this process's own PATH empty of tools.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", "/usr/bin:/bin");
        options.environment = environment;
        options.output = [](QByteArrayView) {};
        options.stop = [&] { return stop.load(); };
        join = ToolProcess::run(joinTool + ".sh", {"join", "Net"}, options);
        joinDone = true;
    });
    hold(otherFlash);
    threads.emplace_back([&] {
        flash = app.writeFlash(spec, other, "/dev/ttyUSB8");
        flashDone = true;
    });
    ASSERT_TRUE(recorded(joinTool));
    ASSERT_TRUE(inTool(otherFlash));

    release(own);
    ASSERT_TRUE(waitUntil([&] { return buildDone.load(); }));
    ASSERT_TRUE(build.has_value());

    const Update next{"build", "B"};
    QByteArray said;
    QProcess* second = start(next);
    ASSERT_TRUE(waitUntil([&] {
        said += second->readAllStandardOutput();
        return said.contains("waiting") || second->state() == QProcess::NotRunning;
    }));
    ASSERT_FALSE(said.contains("waiting")) << said.toStdString();
    ASSERT_TRUE(succeeded(second, said)) << said.toStdString();
    EXPECT_TRUE(running(pidOf(joinTool)));
    EXPECT_TRUE(running(toolPid(otherFlash)));
    EXPECT_FALSE(joinDone.load());
    EXPECT_FALSE(flashDone.load());

    QFile::remove(joinTool + ".hold");
    release(otherFlash);
    ASSERT_TRUE(waitUntil([&] { return joinDone.load() && flashDone.load(); }));
    EXPECT_EQ(join.end, ToolProcess::End::exited);
    EXPECT_EQ(join.exitCode, 0);
    EXPECT_EQ(flash, std::nullopt);
    EXPECT_EQ(flashed(otherFlash), earlierSet());

    const Entries now = snapshot(folder());
    EXPECT_EQ(only(now, setNames, true), builtBy("B"));
    EXPECT_EQ(only(now, user.keys(), true), user);
    EXPECT_EQ(only(snapshot(other), user.keys(), true), user);
    expectNothingBeside();
}

// Builds of one sketch for one board share the build cache: a build for another camera waits
// for it, and each folder gets its own build's whole set.
TEST_F(FirmwareLock, BuildsForOtherCamerasWaitForTheSharedCache)
{
    fresh();
    const QString other = files.folder(camera("other", CameraKind::cyd));
    put(other, user);
    const Update first{"build", "A"};
    const Update second{"build", "B"};
    hold(first);
    QProcess* running = start(first);
    ASSERT_TRUE(inTool(first));
    QByteArray firstSaid, secondSaid;
    QProcess* waiting = start(second, other);
    ASSERT_TRUE(saidWaiting(waiting, secondSaid, FirmwareFiles::waitingForBuildCache()));
    EXPECT_FALSE(QFileInfo::exists(tool(second) + ".pid"));
    release(first);
    ASSERT_TRUE(succeeded(running, firstSaid)) << firstSaid.toStdString();
    ASSERT_TRUE(succeeded(waiting, secondSaid)) << secondSaid.toStdString();

    EXPECT_EQ(only(snapshot(folder()), setNames, true), builtBy("A"));
    EXPECT_EQ(only(snapshot(other), setNames, true), builtBy("B"));
    EXPECT_EQ(only(snapshot(other), user.keys(), true), user);
}

// Quitting ends a wait at once: nothing of the update has begun, and the holder finishes its own.
TEST_F(FirmwareLock, QuittingEndsTheWait)
{
    const Update holder{"build", "A"};
    for (const QString& kind : QStringList{"build", "copy", "flash"}) {
        SCOPED_TRACE(kind.toStdString());
        fresh();
        hold(holder);
        QProcess* first = start(holder);
        ASSERT_TRUE(inTool(holder));

        FirmwareFiles quitting(box.paths(), clock);
        std::atomic<bool> waiting{false};
        std::atomic<bool> done{false};
        QStringList told;
        QString failure;
        std::thread update([&] {
            const FirmwareFiles::Waiting wait = [&](const QString& why) {
                told << why;
                waiting = true;
            };
            if (kind == "build") {
                quitting.compile(spec, folder(), &failure, wait);
            } else if (kind == "copy") {
                quitting.copyBundled(*quitting.bundled(cam), folder(), spec, &failure, wait);
            } else {
                failure = quitting.writeFlash(spec, folder(), "/dev/ttyUSB7", wait).value_or("");
            }
            done = true;
        });
        const bool waited = waitUntil([&] { return waiting.load(); });
        quitting.shutDown();
        const bool ended = waitUntil([&] { return done.load(); });
        if (!ended)
            release(holder);
        update.join();
        ASSERT_TRUE(waited);
        ASSERT_TRUE(ended);

        EXPECT_EQ(told, QStringList({FirmwareFiles::waitingForFolder(), QString()}));
        EXPECT_EQ(failure, FirmwareFiles::stoppedWaiting());
        EXPECT_TRUE(running(toolPid(holder)));
        release(holder);
        QByteArray said;
        ASSERT_TRUE(succeeded(first, said)) << said.toStdString();
        EXPECT_EQ(only(snapshot(folder()), setNames, true), builtBy("A"));
        EXPECT_FALSE(QFileInfo::exists(box.record() + "/flash.B.pid"));
    }
}

// While an update waits, the camera's state says that another copy of the application is updating
// its firmware; then it runs as usual.
TEST_F(FirmwareLock, TheStateSaysWhenAnUpdateWaitsForAnotherCopy)
{
    using Kind = FirmwareState::Kind;
    const Update holder{"build", "A"};
    for (const bool flash : {false, true}) {
        SCOPED_TRACE(flash ? "flash" : "build");
        fresh();
        hold(holder);
        QProcess* first = start(holder);
        ASSERT_TRUE(inTool(holder));

        zf::test::ManualScheduler scheduler{clock};
        FirmwareManager manager(box.paths(), clock, scheduler);
        QList<FirmwareState> seen;
        QObject::connect(&manager, &FirmwareManager::changed,
                         [&] { seen << manager.states().value(cam.id); });
        const Kind kind = flash ? Kind::flashing : Kind::building;
        const FirmwareState waiting{kind, {}, FirmwareFiles::waitingForFolder()};
        if (flash) {
            manager.flash(cam, std::make_shared<PortOnly>());
            scheduler.advance(0.6);
        } else {
            manager.build(cam);
        }
        ASSERT_TRUE(waitUntil([&] { return manager.state(cam) == waiting; }));
        release(holder);
        ASSERT_TRUE(waitUntil(
            [&] { return manager.state(cam).kind == (flash ? Kind::flashed : Kind::ready); }));
        QByteArray said;
        ASSERT_TRUE(succeeded(first, said));

        const QList<FirmwareState> expected{FirmwareState{kind, {}, {}}, waiting,
                                            FirmwareState{kind, {}, {}}, manager.state(cam)};
        EXPECT_EQ(seen.mid(seen.size() - 4), expected);
        EXPECT_EQ(only(snapshot(folder()), setNames, true), flash ? builtBy("A") : builtBy(""));
    }
}
