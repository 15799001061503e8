/*
 * Runs a FirmwareManager against a sandbox of scripted arduino-cli and esptool programs and checks
 * the order of builds and flashes, the state a camera ends in and the fate of tool processes when
 * the manager is destroyed. A typical test holds a tool so that a build or flash stops midway,
 * inspects the queue, releases the tool and waits until the manager has settled. Two kinds of time
 * are in play: the tools are real processes awaited with waitUntil, while scheduled steps such as
 * the start of a flash move on scheduler.advance(). The manager's changed signal feeds a recorder
 * that turns the states of watched cameras into a list of transitions, so tests can compare whole
 * sequences.
 */
#include "FirmwareTestKit.h"
#include "ManualClock.h"
#include "ManualScheduler.h"
#include "TestSupport.h"
#include "firmware/FirmwareManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace zf;
using zf::test::camera;
using zf::test::FirmwareSandbox;
using zf::test::running;
using zf::test::waitUntil;
using Kind = FirmwareState::Kind;

namespace {

// Gives the words used in the transitions list. There is no default case, so a compiler that warns
// about switches can point at an enumerator added later; until it gets a case here it would be
// logged as "?".
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::none:
        return "none";
    case Kind::queued:
        return "queued";
    case Kind::building:
        return "building";
    case Kind::ready:
        return "ready";
    case Kind::failed:
        return "failed";
    case Kind::flashing:
        return "flashing";
    case Kind::flashed:
        return "flashed";
    case Kind::flashFailed:
        return "flashFailed";
    }
    return "?";
}

// A board that only names its port; the scripted esptool never opens it.
class RecordingBoard final : public FlashBoard {
public:
    // Pass true when a test needs the manager to schedule a reconnect after the flash; with the
    // default false the board counts as not connected before the flash.
    explicit RecordingBoard(bool connected = false) : m_connected(connected) {}
    QString selectedPort() const override { return "/dev/ttyUSB7"; }
    bool isConnected() const override { return m_connected; }
    void release() override {}
    void reconnect() override {}

private:
    bool m_connected;
};

class FirmwareQueue : public ::testing::Test {
public:
    FirmwareQueue()
    {
        box.installBuildTool("building", {"bin", "bootloader.bin", "partitions.bin"}, 0);
        box.addSketch("Vendrix");
        box.addSketch("Pelmora");
        box.addSketch("Quillet");
        // The tool and the sketches are in place before the manager is built over the sandbox
        // paths.
        manager = std::make_unique<FirmwareManager>(box.paths(), clock, scheduler);
        // The connection belongs to this manager object and goes away with it. A test that
        // replaces the manager has to connect again if it wants transitions.
        QObject::connect(manager.get(), &FirmwareManager::changed, [this] { record(); });
    }

    // Every state change of the watched cameras, in order, as "id:state".
    void record()
    {
        // The signal does not say which camera changed, so each watched one is looked at again. If
        // two cameras change before one signal, they are logged in the order of the watched list.
        for (const QString& id : watched) {
            if (!manager->states().contains(id))
                continue;
            const QString entry = id + ":" + kindName(manager->states().value(id).kind);
            // A repeated signal with the same kind adds nothing: B1 seen twice as building gives
            // one "B1:building". For an id not seen yet, value() returns an empty string, which
            // differs from the entry, so its first state is logged. A new time or message within
            // the same kind does not show here.
            if (last.value(id) != entry) {
                last[id] = entry;
                transitions << entry;
            }
        }
    }
    Kind kindOf(const CameraConfig& cam) const { return manager->state(cam).kind; }
    // Needs both halves: no work running and nobody waiting. It says nothing about success, since
    // a failed build settles too, so tests check the state afterwards.
    bool settled() const { return !manager->busy() && manager->queuedIds().empty(); }
    // A new manager over the same sandbox with other tool limits (nothing connected to it).
    void restartWith(const FirmwareToolLimits& limits)
    {
        // The old manager is destroyed first. Assigning the new one directly would construct it
        // while the old one still worked in the same sandbox.
        manager.reset();
        manager = std::make_unique<FirmwareManager>(box.paths(), limits, clock, scheduler);
    }

    // The order of these members matters: the scheduler is initialised with the clock, and
    // destruction runs backwards, so the manager goes before the scheduler, clock and sandbox it
    // was built with.
    FirmwareSandbox box;
    zf::test::ManualClock clock;
    zf::test::ManualScheduler scheduler{clock};
    std::unique_ptr<FirmwareManager> manager;
    // Ids to log, set by the test; with an empty list record() logs nothing.
    QStringList watched;
    QHash<QString, QString> last;
    QStringList transitions;
};

} // namespace

// The first request starts within its own build() call, and later ones wait while the held tool
// keeps it from finishing. Requests come in the order B1, H1, C1, but H1 neither builds nor takes
// a place in the queue.
TEST_F(FirmwareQueue, StartUpBuildsOneAfterAnotherInListOrder)
{
    const CameraConfig first = camera("B1", CameraKind::board, BoardChip::esp32s2);
    const CameraConfig second = camera("C1", CameraKind::cyd);
    const CameraConfig wifi = camera("H1", CameraKind::hero7);
    watched = {"B1", "C1", "H1"};
    box.hold("arduino-cli");

    for (const CameraConfig& cam : {first, wifi, second})
        manager->build(cam);

    EXPECT_TRUE(manager->busy());
    EXPECT_EQ(kindOf(first), Kind::building);
    EXPECT_EQ(kindOf(second), Kind::queued);
    EXPECT_EQ(manager->queuedIds(), std::vector<QString>{"C1"});
    // H1 gets no state at all rather than "none", which is why it is missing from the transitions
    // although it is watched.
    EXPECT_FALSE(manager->states().contains("H1"));
    ASSERT_TRUE(waitUntil([&] { return box.recordedCalls("arduino-cli").size() == 1; }, 10000));
    // Gives a second build that started too early the time to show itself before the state is
    // checked.
    zf::test::pump(50);
    EXPECT_EQ(kindOf(second), Kind::queued);

    box.release("arduino-cli");
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 10000));
    // C1:queued follows B1:building because B1 had already left the queue when C1 was requested.
    EXPECT_EQ(transitions, (QStringList{"B1:queued", "B1:building", "C1:queued", "B1:ready",
                                        "C1:building", "C1:ready"}));
    // The comparison includes the time of the build. The manual clock has not been moved, so now()
    // still gives that time.
    EXPECT_EQ(manager->state(first), FirmwareState::ready(clock.now()));
    const QStringList calls = box.recordedCalls("arduino-cli");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].contains("esp32:esp32:esp32s2:CDCOnBoot=cdc"));
    EXPECT_TRUE(calls[1].contains("esp32:esp32:esp32:PartitionScheme=min_spiffs"));
    EXPECT_TRUE(manager->hasFiles(first));
    EXPECT_TRUE(manager->hasFiles(second));
}

// B1 occupies the tool, so B2 and B3 wait. Asking for B2 again turns B2, B3 into B3, B2 and swaps
// its chip from esp32s3 to esp32c3; it does not add a second entry.
TEST_F(FirmwareQueue, AskingAgainMovesAQueuedCameraToTheEndWithItsNewerConfiguration)
{
    box.hold("arduino-cli");
    manager->build(camera("B1", CameraKind::board, BoardChip::esp32));
    manager->build(camera("B2", CameraKind::board, BoardChip::esp32s3));
    manager->build(camera("B3", CameraKind::board, BoardChip::esp32s2));
    EXPECT_EQ(manager->queuedIds(), (std::vector<QString>{"B2", "B3"}));

    manager->build(camera("B2", CameraKind::board, BoardChip::esp32c3));
    EXPECT_EQ(manager->queuedIds(), (std::vector<QString>{"B3", "B2"}));
    EXPECT_EQ(kindOf(camera("B2", CameraKind::board)), Kind::queued);

    box.release("arduino-cli");
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 10000));
    const QStringList calls = box.recordedCalls("arduino-cli");
    ASSERT_EQ(calls.size(), 3);
    // The trailing space matters: without it the text would also match esp32s2 or any other chip
    // whose name begins with esp32.
    EXPECT_TRUE(calls[0].contains("--fqbn esp32:esp32:esp32 "));
    EXPECT_TRUE(calls[1].contains("esp32s2"));
    EXPECT_TRUE(calls[2].contains("esp32c3"));
    EXPECT_FALSE(calls.join('\n').contains("esp32s3"));
}

// The second request, for esp32c6, is lost and not kept for later: after the release there is
// still one tool call, and the camera goes straight from building to ready.
TEST_F(FirmwareQueue, ARequestForTheCameraBeingBuiltIsDropped)
{
    watched = {"B1"};
    box.hold("arduino-cli");
    manager->build(camera("B1", CameraKind::board, BoardChip::esp32));
    ASSERT_TRUE(waitUntil([&] { return box.recordedCalls("arduino-cli").size() == 1; }, 10000));

    manager->build(camera("B1", CameraKind::board, BoardChip::esp32c6));
    EXPECT_TRUE(manager->queuedIds().empty());
    EXPECT_EQ(kindOf(camera("B1", CameraKind::board)), Kind::building);

    box.release("arduino-cli");
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 10000));
    EXPECT_EQ(box.recordedCalls("arduino-cli").size(), 1);
    EXPECT_EQ(transitions, (QStringList{"B1:queued", "B1:building", "B1:ready"}));

    // Asked again afterwards, it builds for the new chip.
    manager->build(camera("B1", CameraKind::board, BoardChip::esp32c6));
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 10000));
    ASSERT_EQ(box.recordedCalls("arduino-cli").size(), 2);
    EXPECT_TRUE(box.recordedCalls("arduino-cli")[1].contains("esp32c6"));
}

// Each row sets up a fresh sandbox, requests B1 and then C1, and compares B1's final state. The
// manual clock stands still throughout, so one value of the time fits all failing rows.
TEST_F(FirmwareQueue, FailuresBecomeTheCameraStateAndTheQueueGoesOn)
{
    // A failure carries the time of the try.
    const QDateTime tried = clock.now();
    struct Row {
        const char* name;
        std::function<void(FirmwareSandbox&)> arrange;
        FirmwareState state;
        bool compiled; // the build tool ran for B1
    };
    const Row rows[] = {
        {"compile error",
         [](FirmwareSandbox& b) {
             // The expected message is the line with the compiler error, not the last line of
             // output, and it lacks the leading "!" of the scripted text.
             b.installBuildTool("x\n!Vendrix.ino:1:1: error: boom\nlast", {}, 1);
             b.addSketch("Vendrix");
         },
         FirmwareState::failed("Vendrix.ino:1:1: error: boom", tried), true},
        {"no tool and no images", [](FirmwareSandbox&) {},
         FirmwareState::failed(zf::test::noBuildTool, tried), false},
        {"no sketch: images copied",
         [](FirmwareSandbox& b) {
             // The installed tool would exit with 1, but it is not run for B1: without a sketch
             // the bundled images decide the result, so the state is ready and compiled is false.
             b.installBuildTool("no sketch here", {}, 1);
             b.addBundled("board-esp32", {"app.bin", "bootloader.bin", "partitions.bin"});
         },
         FirmwareState::ready(QDateTime(QDate(2026, 1, 2), QTime(9, 30))), false},
        {"images without app.bin count as none",
         [](FirmwareSandbox& b) { b.addBundled("board-esp32", {"bootloader.bin"}); },
         FirmwareState::failed(zf::test::noBuildTool, tried), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The manager goes before the files it was built over are cleared, and a new one is made
        // only after the row has arranged its own.
        manager.reset();
        box.clear();
        row.arrange(box);
        manager = std::make_unique<FirmwareManager>(box.paths(), clock, scheduler);

        manager->build(camera("B1", CameraKind::board));
        manager->build(camera("C1", CameraKind::cyd));
        ASSERT_TRUE(waitUntil([&] { return settled(); }, 10000));
        EXPECT_EQ(manager->state(camera("B1", CameraKind::board)), row.state);
        // The next camera was served all the same.
        EXPECT_NE(kindOf(camera("C1", CameraKind::cyd)), Kind::queued);
        // C1 may have called the tool as well. Its board name continues with a colon and an
        // option, so the space after the last esp32 picks out B1's call. With no calls the joined
        // text is empty and the result is false.
        EXPECT_EQ(box.recordedCalls("arduino-cli").join('\n').contains("--fqbn esp32:esp32:esp32 "),
                  row.compiled);
    }
}

// A camera is not built while it is being flashed, since both work on the same app.bin, but it
// does not hold up the others: C1, requested after B1, overtakes it.
TEST_F(FirmwareQueue, ABuildWaitsForTheFlashOfItsCamera)
{
    const CameraConfig cam = camera("B1", CameraKind::board);
    const CameraConfig other = camera("C1", CameraKind::cyd);
    box.writeEsptool(box.paths().esp32Package + "/tools/esptool_py/5.0.2/esptool",
                     "Hash of data verified.", 0);
    // The content "old" lets the last check tell that the build replaced the image after the
    // flash.
    FirmwareSandbox::writeFile(manager->folder(cam) + "/app.bin", "old");
    watched = {"B1"};
    box.hold("esptool");

    // Connected, so the end of the flash shows as the reconnect it schedules.
    manager->flash(cam, std::make_shared<RecordingBoard>(true));
    // esptool is started from a scheduled step, so manual time has to move before the call can be
    // recorded.
    scheduler.advance(0.6);
    ASSERT_TRUE(waitUntil([&] { return box.recordedCalls("esptool").size() == 1; }, 10000));

    box.hold("arduino-cli");
    manager->build(cam);
    manager->build(other);
    EXPECT_EQ(kindOf(cam), Kind::queued);
    // The other camera builds meanwhile; this one waits.
    ASSERT_TRUE(waitUntil([&] { return box.recordedCalls("arduino-cli").size() == 1; }, 10000));
    EXPECT_EQ(kindOf(other), Kind::building);
    // B1 has kept its place although C1 was requested later and is already building.
    EXPECT_EQ(manager->queuedIds(), std::vector<QString>{"B1"});

    // The flash ends while the other build runs: its result shows, the build still waits.
    box.release("esptool");
    ASSERT_TRUE(waitUntil([&] { return scheduler.pending() == 1; }, 10000));
    EXPECT_EQ(manager->state(cam), FirmwareState::flashed(clock.now()));
    EXPECT_EQ(manager->queuedIds(), std::vector<QString>{"B1"});

    box.release("arduino-cli");
    ASSERT_TRUE(waitUntil([&] { return settled() && kindOf(cam) == Kind::ready; }, 10000));
    EXPECT_EQ(kindOf(other), Kind::ready);
    // The build request replaces flashing with queued while esptool still runs. The end of the
    // flash then shows as flashed although B1 is still in the queue, and building follows only
    // once C1 is done.
    EXPECT_EQ(transitions,
              (QStringList{"B1:flashing", "B1:queued", "B1:flashed", "B1:building", "B1:ready"}));
    EXPECT_EQ(box.recordedCalls("arduino-cli").size(), 2);
    EXPECT_EQ(FirmwareSandbox::readFile(manager->folder(cam) + "/app.bin"), "built bin");
}

// The reverse case: a camera waiting for its build can be flashed at once, even while another
// camera builds. The flash neither removes it from the queue nor loses its own result, here a
// failure.
TEST_F(FirmwareQueue, AFlashOfAQueuedCameraPublishesItsResult)
{
    const CameraConfig cam = camera("B1", CameraKind::board);
    const CameraConfig other = camera("C1", CameraKind::cyd);
    box.writeEsptool(box.paths().esp32Package + "/tools/esptool_py/5.0.2/esptool",
                     "Connecting...\nA fatal error occurred: Failed to connect to ESP32", 2);
    FirmwareSandbox::writeFile(manager->folder(cam) + "/app.bin", "old");
    watched = {"B1"};

    // The camera waits in the queue behind a build that runs on.
    box.hold("arduino-cli");
    manager->build(other);
    manager->build(cam);
    ASSERT_TRUE(waitUntil([&] { return box.recordedCalls("arduino-cli").size() == 1; }, 10000));

    manager->flash(cam, std::make_shared<RecordingBoard>());
    EXPECT_EQ(kindOf(cam), Kind::flashing);
    scheduler.advance(0.6);
    ASSERT_TRUE(waitUntil([&] { return kindOf(cam) != Kind::flashing; }, 10000));
    EXPECT_EQ(manager->state(cam),
              FirmwareState::flashFailed("A fatal error occurred: Failed to connect to ESP32"));
    // The failed flash has not cost B1 its turn.
    EXPECT_EQ(manager->queuedIds(), std::vector<QString>{"B1"});
    EXPECT_EQ(kindOf(other), Kind::building);

    // Its build then takes its turn.
    box.release("arduino-cli");
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 10000));
    // There is no second B1:queued after the flash; the failure stays visible until the build
    // starts.
    EXPECT_EQ(transitions, (QStringList{"B1:queued", "B1:flashing", "B1:flashFailed", "B1:building",
                                        "B1:ready"}));
    EXPECT_EQ(box.recordedCalls("arduino-cli").size(), 2);
}

// One manager sees the tool missing and later present, so a lookup done once at construction would
// fail this test.
TEST_F(FirmwareQueue, TheBuildToolIsLookedUpOnThePathAtEachBuild)
{
    // The Linux table names the tool only; it is searched on the process's PATH when used.
    manager.reset();
    QFile::remove(box.paths().buildTool);
    box.paths().buildTool = "arduino-cli";
    manager = std::make_unique<FirmwareManager>(box.paths(), clock, scheduler);
    const CameraConfig cam = camera("B1", CameraKind::board);
    // canBuild() only reports; calling build() all the same is allowed and ends in the failed
    // state checked below.
    EXPECT_FALSE(manager->canBuild(cam));

    manager->build(cam);
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 10000));
    EXPECT_EQ(manager->state(cam), FirmwareState::failed(zf::test::noBuildTool, clock.now()));

    // Installed while the application runs (the sandbox writes it where its own table points).
    box.paths().buildTool = box.userPath() + "/arduino-cli";
    box.installBuildTool("ok", {"bin", "bootloader.bin", "partitions.bin"}, 0);
    EXPECT_TRUE(manager->canBuild(cam));
    manager->build(cam);
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 10000));
    EXPECT_EQ(manager->state(cam), FirmwareState::ready(clock.now()));
    // The first try never reached a tool, so only the second one is recorded.
    EXPECT_EQ(box.recordedCalls("arduino-cli").size(), 1);
    EXPECT_EQ(FirmwareSandbox::readFile(manager->folder(cam) + "/app.bin"), "built bin");
}

namespace {

// Gives 0 when the text is not a number. Check for that before passing the result to kill(), where
// 0 means the caller's own process group. A file caught half written could give a shortened
// number, so tests that read early wait for its closing newline.
pid_t recordedPid(const FirmwareSandbox& box, const QString& name)
{
    return FirmwareSandbox::readFile(box.record() + "/" + name + ".pid").trimmed().toInt();
}

} // namespace

// Destroying the manager with both tools running must treat them differently: the build is
// stopped, the flash is waited for. The build is for C1 because B1 is the one being flashed.
TEST_F(FirmwareQueue, ShutDownLetsARunningFlashFinishAndStopsTheBuild)
{
    const CameraConfig cam = camera("B1", CameraKind::board);
    box.writeEsptool(box.paths().esp32Package + "/tools/esptool_py/5.0.2/esptool",
                     "Hash of data verified.", 0);
    FirmwareSandbox::writeFile(manager->folder(cam) + "/app.bin", "old");
    // Taken now because the manager can no longer be asked for its folder after the reset.
    const QString flashLog = manager->folder(cam) + "/flash.log";

    box.hold("arduino-cli");
    manager->build(camera("C1", CameraKind::cyd));
    ASSERT_TRUE(waitUntil([&] { return recordedPid(box, "arduino-cli") > 0; }, 10000));
    box.hold("esptool");
    manager->flash(cam, std::make_shared<RecordingBoard>());
    scheduler.advance(0.6);
    ASSERT_TRUE(waitUntil([&] { return box.recordedCalls("esptool").size() == 1; }, 10000));

    // Lets esptool go on once the shut-down has stopped the build.
    const pid_t build = recordedPid(box, "arduino-cli");
    std::atomic<bool> buildStopped = false;
    // manager.reset() blocks this thread until the flash is over, so esptool has to be released
    // from another one. Releasing it only after the build has gone shows that the build was
    // stopped while the flash still ran. The 20 second bound ends the loop if the build is never
    // stopped.
    std::thread releaser([&] {
        QElapsedTimer timer;
        timer.start();
        while (running(build) && timer.elapsed() < 20000)
            std::this_thread::yield();
        // Asked again because the loop may have ended through its timeout instead.
        buildStopped = !running(build);
        // Released in either case, so that a failing test does not leave the flash held.
        box.release("esptool");
    });
    manager.reset();
    // Joined before buildStopped is read, and because destroying a joinable thread would terminate
    // the program.
    releaser.join();

    EXPECT_TRUE(buildStopped);
    // The output in the log shows that esptool ran to its end and was not cut off.
    EXPECT_EQ(FirmwareSandbox::readFile(flashLog), "Hash of data verified.\n");
}

// The scripted tool starts a second shell that loops forever and then waits for it. Ending just
// the tool's own process would leave that helper looping, so the test follows both numbers.
TEST_F(FirmwareQueue, AStoppedBuildEndsItsWholeProcessGroup)
{
    // The build tool leaves a helper of its own hanging.
    FirmwareSandbox::writeScript(box.paths().buildTool,
                                 QString("sh -c 'echo $$ > \"%1/helper.pid\"; "
                                         "while :; do sleep 0.02; done' &\n"
                                         "echo $$ > \"%1/arduino-cli.pid\"\n"
                                         "wait\n")
                                     .arg(box.record()));
    manager->build(camera("B1", CameraKind::board));
    ASSERT_TRUE(waitUntil(
        [&] {
            return FirmwareSandbox::readFile(box.record() + "/helper.pid").endsWith('\n') &&
                   FirmwareSandbox::readFile(box.record() + "/arduino-cli.pid").endsWith('\n');
        },
        10000));
    const pid_t tool = recordedPid(box, "arduino-cli");
    const pid_t helper = recordedPid(box, "helper");
    // Stops here on 0, before the number can reach the kill() at the end of the test.
    ASSERT_GT(helper, 0);
    ASSERT_TRUE(running(helper));

    manager.reset();

    // Checked without waiting: the tool itself has to be gone when reset() returns.
    EXPECT_FALSE(running(tool));
    // Killed with its group; its reaper may take a moment to collect it.
    EXPECT_TRUE(waitUntil([&] { return !running(helper); }, 5000))
        << "the build tool's helper was left running";
    // Cleans up after a failure, so the endless loop does not outlive the test run.
    if (running(helper))
        ::kill(helper, SIGKILL);
}

// A held tool stands in for one that hangs. The manager must still accept requests while it runs,
// and must end it on destruction without it ever being released.
TEST_F(FirmwareQueue, AHangingToolNeitherBlocksTheWindowNorTheShutDown)
{
    box.hold("arduino-cli");
    const CameraConfig cam = camera("B1", CameraKind::board);
    manager->build(cam);
    // The shell creates the file before it writes the number: wait for the whole line.
    ASSERT_TRUE(waitUntil(
        [&] { return FirmwareSandbox::readFile(box.record() + "/arduino-cli.pid").endsWith('\n'); },
        10000));
    const pid_t pid =
        FirmwareSandbox::readFile(box.record() + "/arduino-cli.pid").trimmed().toInt();
    // With 0 the last check would probe the test's own process group and report a tool that is
    // still there.
    ASSERT_GT(pid, 0);

    // The event loop keeps running while the tool hangs.
    zf::test::pump(100);
    EXPECT_EQ(kindOf(cam), Kind::building);
    manager->build(camera("C1", CameraKind::cyd));
    EXPECT_EQ(manager->queuedIds(), std::vector<QString>{"C1"});

    manager.reset();
    // Signal 0 delivers nothing and only asks whether the process exists. An ended process that
    // has not been collected still counts as existing, so the tool must also have been reaped by
    // now.
    EXPECT_NE(::kill(pid, 0), 0) << "the hanging tool was left running";
}

namespace {

// A board that counts the times it gets its port back.
class CountingBoard final : public FlashBoard {
public:
    QString selectedPort() const override { return "/dev/ttyUSB7"; }
    bool isConnected() const override { return true; }
    void release() override {}
    void reconnect() override { ++reconnects; }
    int reconnects = 0;
};

} // namespace

TEST_F(FirmwareQueue, AHangingBuildFailsAtItsTimeLimitAndTheQueueGoesOn)
{
    // The limit runs in real time: the scheduler is not advanced here, yet the build is stopped
    // after one second.
    FirmwareToolLimits limits;
    limits.build = 1;
    restartWith(limits);
    // Needed again because restartWith() replaced the manager the fixture had connected.
    QObject::connect(manager.get(), &FirmwareManager::changed, [this] { record(); });
    watched = {"B1", "C1"};
    // The any-ESP board's build hangs with a helper of its own; the CYD's goes through.
    const QString script = QString::fromUtf8(FirmwareSandbox::readFile(box.paths().buildTool));
    FirmwareSandbox::writeScript(
        box.paths().buildTool,
        QString("case \"$*\" in *Vendrix*)\n"
                "  sh -c 'echo $$ > \"%1/helper.pid\"; while :; do sleep 0.05; done' &\n"
                "  echo $$ > '%1/hung.pid'\n"
                "  while :; do sleep 0.05; done ;;\n"
                "esac\n")
                .arg(box.record()) +
            script.mid(script.indexOf('\n') + 1));

    manager->build(camera("B1", CameraKind::board));
    manager->build(camera("C1", CameraKind::cyd));
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 20000));

    EXPECT_EQ(manager->state(camera("B1", CameraKind::board)),
              FirmwareState::failed(
                  "The build tool did not finish within 1 second; it was stopped.", clock.now()));
    EXPECT_EQ(manager->state(camera("C1", CameraKind::cyd)), FirmwareState::ready(clock.now()));
    // C1 leaves the queue only after B1 has failed, so the stopped build did give its place free.
    EXPECT_EQ(transitions, (QStringList{"B1:queued", "B1:building", "C1:queued", "B1:failed",
                                        "C1:building", "C1:ready"}));
    EXPECT_FALSE(running(recordedPid(box, "hung")));
    EXPECT_TRUE(waitUntil([&] { return !running(recordedPid(box, "helper")); }, 5000))
        << "the hung build's helper was left running";
}

// An exit code of 0 is not enough for a ready state; the image must also have content.
TEST_F(FirmwareQueue, AnEmptyImageIsAFailedBuild)
{
    // "bin" is left out of the list, so the scripted tool does not write an application image with
    // content.
    box.installBuildTool("Sketch uses 0 bytes", {"bootloader.bin", "partitions.bin"}, 0);
    // The tool writes an empty application image.
    QString script = QString::fromUtf8(FirmwareSandbox::readFile(box.paths().buildTool));
    // Relies on the generated script ending in "exit 0" and on its own variables out and sketch; a
    // change to that script in the test kit can make this replacement miss.
    script.replace("exit 0", "printf '' > \"$out/$sketch.ino.bin\"\nexit 0");
    FirmwareSandbox::writeFile(box.paths().buildTool, script.toUtf8());
    const CameraConfig cam = camera("B1", CameraKind::board);

    manager->build(cam);
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 10000));

    // The message speaks of app.bin although the tool wrote the file under the sketch's name.
    EXPECT_EQ(manager->state(cam),
              FirmwareState::failed("Empty app.bin after the build", clock.now()));
    EXPECT_FALSE(manager->hasFiles(cam));
}

// Manual time starts esptool, but the one second limit then passes in real time. Taking the port
// back is a scheduled step again and needs a further advance.
TEST_F(FirmwareQueue, AHungFlashFailsAtItsTimeLimitAndTheBoardIsTakenBack)
{
    FirmwareToolLimits limits;
    limits.flash = 1;
    restartWith(limits);
    const CameraConfig cam = camera("B1", CameraKind::board);
    box.writeEsptool(box.paths().esp32Package + "/tools/esptool_py/5.0.2/esptool", "Connecting...",
                     0);
    FirmwareSandbox::writeFile(manager->folder(cam) + "/app.bin", "image");
    box.hold("esptool");
    // The test keeps its own reference so that it can read the count after the flash has ended.
    auto board = std::make_shared<CountingBoard>();

    manager->flash(cam, board);
    scheduler.advance(0.6);
    ASSERT_TRUE(waitUntil([&] { return kindOf(cam) != Kind::flashing; }, 20000));

    EXPECT_EQ(manager->state(cam), FirmwareState::flashFailed(
                                       "esptool did not finish within 1 second; it was stopped."));
    // Moves past the delay before the reconnect; the count of 1 also rules out a second one.
    scheduler.advance(2.0);
    EXPECT_EQ(board->reconnects, 1);
}

// On destruction a running flash is given the grace period to finish, here half a second, and is
// then ended together with its helper. Nothing releases esptool, so without that limit reset()
// would not return.
TEST_F(FirmwareQueue, QuittingEndsAHungFlashAfterItsGrace)
{
    FirmwareToolLimits limits;
    limits.shutdownGrace = 0.5;
    restartWith(limits);
    const CameraConfig cam = camera("B1", CameraKind::board);
    // esptool hangs with a helper of its own.
    const QString esptool = box.paths().esp32Package + "/tools/esptool_py/5.0.2/esptool";
    // A call with version as its first argument exits at once with success; other calls start the
    // helper and hang.
    FirmwareSandbox::writeScript(
        esptool, QString("[ \"$1\" = version ] && exit 0\n"
                         "sh -c 'echo $$ > \"%1/helper.pid\"; while :; do sleep 0.05; done' &\n"
                         "echo $$ > '%1/esptool.pid'\n"
                         "while :; do sleep 0.05; done\n")
                     .arg(box.record()));
    FirmwareSandbox::writeFile(manager->folder(cam) + "/app.bin", "image");
    manager->flash(cam, std::make_shared<RecordingBoard>());
    scheduler.advance(0.6);
    // Both processes must exist before the reset, or the checks below would pass without anything
    // having been stopped.
    ASSERT_TRUE(waitUntil(
        [&] {
            return FirmwareSandbox::readFile(box.record() + "/esptool.pid").endsWith('\n') &&
                   FirmwareSandbox::readFile(box.record() + "/helper.pid").endsWith('\n');
        },
        10000));

    manager.reset();

    EXPECT_FALSE(running(recordedPid(box, "esptool")));
    EXPECT_TRUE(waitUntil([&] { return !running(recordedPid(box, "helper")); }, 5000))
        << "the hung flash's helper was left running";
}
