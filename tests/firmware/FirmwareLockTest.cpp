#include "FirmwareTestKit.h"
#include "ManualClock.h"
#include "ManualScheduler.h"
#include "TestSupport.h"
#include "firmware/FirmwareFiles.h"
#include "firmware/FirmwareManager.h"
#include "firmware/FolderLock.h"
#include "firmware/ImageSet.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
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
        // Records its pid once it runs, waits while held, then writes images naming its caller.
        FirmwareSandbox::writeScript(
            box.paths().buildTool,
            QString("rec='%1/build'\n"
                    "echo $$ > \"$rec.$ZF_TAG.pid\"\n"
                    "while [ -e \"$rec.$ZF_TAG.hold\" ]; do sleep 0.02; done\n"
                    "out=''; prev=''\n"
                    "for a in \"$@\"; do [ \"$prev\" = --output-dir ] && out=\"$a\"; "
                    "prev=\"$a\"; done\n"
                    "sketch=$(basename \"$a\")\n"
                    "mkdir -p \"$out\"\n"
                    "for s in bin bootloader.bin partitions.bin; do\n"
                    "  printf 'built %s by %s' \"$s\" \"$ZF_TAG\" > \"$out/$sketch.ino.$s\"\n"
                    "done\n")
                .arg(box.record()));
        // Records the bytes of every image it was handed, as it reads them.
        FirmwareSandbox::writeScript(
            box.paths().esp32Package + "/tools/esptool_py/4.7.0/esptool",
            QString("rec='%1/flash'\n"
                    "echo $$ > \"$rec.$ZF_TAG.pid\"\n"
                    "while [ -e \"$rec.$ZF_TAG.hold\" ]; do sleep 0.02; done\n"
                    "for a in \"$@\"; do case \"$a\" in *.bin) "
                    "printf '%s=%s\\n' \"${a##*/}\" \"$(cat \"$a\")\";; esac; done "
                    "> \"$rec.$ZF_TAG.images\"\n")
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
    // Its tool runs: the update holds the folder.
    bool inTool(const Update& update) const
    {
        return waitUntil([&] { return QFileInfo::exists(tool(update) + ".pid"); });
    }
    pid_t toolPid(const Update& update) const
    {
        return FirmwareSandbox::readFile(tool(update) + ".pid").trimmed().toInt();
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

// The kernel lets go of a killed holder's lock: the update waiting for it runs at once, and the
// killed one's build tool goes with it instead of writing into the folder later.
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
