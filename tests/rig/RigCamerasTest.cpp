/*
 * Checks how a Rig keeps its camera list: adding, removing, moving, hiding, updating and changing
 * the model of a camera, and starting or stopping recording on the whole set. Each test builds a
 * rig from the fixture's store, edits it through its public calls, then compares the list, the
 * store's write counts, the log texts and the bytes that reach pseudo-terminals or a fake HTTP
 * camera. Anything that changes what the rig loads has to be stored before makeRig, since init
 * runs in there. Counts and log positions are taken after start-up, so they cover just the step
 * under test. Time moves by hand through the scheduler, while port and network events need the
 * event loop, hence the mix of advance, pump and waitUntil.
 */
#include "FakeCamera.h"
#include "RigFixture.h"
#include "catalog/GoProModels.h"
#include "cyd/CYDMenu.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zf;
using zf::test::FakeCamera;
using zf::test::FirmwareSandbox;
using zf::test::Pty;
using zf::test::pump;
using zf::test::RigFixture;
using zf::test::waitUntil;

namespace {

// The fixture also claims the next number, 18481, for Open GoPro requests. Both must differ from
// the ports of other test programs, whose default pair starts at 18490.
constexpr quint16 cameraPort = 18480;

class RigCameras : public RigFixture {
protected:
    RigCameras() : RigFixture(cameraPort) {}

    // Connects a board of the default rig and takes its start-up lines.
    void connectUno(Rig& rig, Pty& pty)
    {
        // This also advances the manual clock by the 2.5 s follow-up. The start-up lines have to
        // be read here, or a later readLine would return one of them instead of the line a test
        // expects.
        connectBoard(rig, scheduler, "Uno", pty);
        EXPECT_EQ(lines(pty, 3), (QList<QByteArray>{"STATUS", "SCREEN?", "GEN LEGACY"}));
    }
};

TEST_F(RigCameras, AddingABoardCamera)
{
    auto rig = makeRig();
    // Start-up may write too, so the counts restart here and the figures below belong to add
    // alone.
    store.writes.clear();
    QSignalSpy camerasChanged(rig.get(), &Rig::camerasChanged);
    rig->add(CameraKind::board, QStringLiteral("hero3plus-black"));

    ASSERT_EQ(rig->cameras().size(), 4u);
    // A copy, so it stays usable whatever later happens to the list.
    const CameraConfig added = rig->cameras().back();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(added.id)
                    .hasMatch())
        << added.id.toStdString();
    EXPECT_EQ(added.kind, CameraKind::board);
    EXPECT_EQ(added.baud, 921600);
    EXPECT_EQ(added.smoothing, 2.0);
    EXPECT_EQ(added.outputPort, 5004);
    // The default rig's two boards are HERO3+ #1 and #2, so the next number is 3. The name is
    // stored under its own key, apart from the camera list.
    EXPECT_EQ(rig->displayName(added.id), "HERO3+ Black #3");
    EXPECT_EQ(store.value("name." + added.id).toString(), "HERO3+ Black #3");
    EXPECT_EQ(rig->board(added.id)->portHint(),
              (QStringList{"usbserial", "wchusb", "SLAB", "usbmodem"}));
    EXPECT_EQ(texts(*rig), (QStringList{"Added HERO3+ Black #3",
                                        "Building HERO3+ Black #3's board firmware in the "
                                        "background…"}));
    EXPECT_TRUE(firmware->states().contains(added.id));
    // Appended, then given its port.
    EXPECT_EQ(store.writes.value("cameras"), 2);
    EXPECT_EQ(camerasChanged.count(), 2);
    // The stored list equals the one in memory, so the last write already includes the output
    // port.
    EXPECT_EQ(CameraConfig::decodeList(store.value("cameras").toByteArray()), rig->cameras());
}

TEST_F(RigCameras, AnAddedBoardWhoseFirmwareFailsSaysWhyInTheLog)
{
    // The %1 must come through literally: a message put together with chained arg calls could
    // replace it. The text before the run of x is 41 characters, so the whole is 341 and the cut
    // at 160 keeps 119 of the x.
    const QString longError = "Pelmora.ino:3:1: error: %1 broken\rsketch " + QString(300, u'x');
    struct Row {
        const char* name;
        std::function<void(FirmwareSandbox&)> arrange;
        QString reason; // empty: no line follows
    };
    const Row rows[] = {
        {"no build tool", [](FirmwareSandbox&) {}, zf::test::noBuildTool},
        // The tool's line holds a carriage return and runs long: one line, cut.
        {"a long error line",
         [&](FirmwareSandbox& b) {
             // The expected reason holds the first of these two lines and not the closing "Error
             // during build".
             b.installBuildTool(longError + "\nError during build", {}, 1);
             b.addSketch("Pelmora");
         },
         QString(longError).replace(u'\r', u' ').left(160)},
        {"a build that works",
         [](FirmwareSandbox& b) {
             b.installBuildTool("done", {"bin", "bootloader.bin", "partitions.bin"}, 0);
             b.addSketch("Pelmora");
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.clear();
        row.arrange(box);
        // The store is not reset between rows, so each new rig loads the boards added by earlier
        // rows. That is why the name is asked for below instead of being written out, and why log
        // lines count from this rig's own start.
        auto rig = makeRig();
        const qsizetype before = texts(*rig).size();
        rig->add(CameraKind::cyd);
        const CameraConfig added = rig->cameras().back();
        const auto ended = [&] {
            const auto kind = firmware->state(added).kind;
            return kind != FirmwareState::Kind::queued && kind != FirmwareState::Kind::building;
        };
        ASSERT_TRUE(waitUntil(ended, 10000));
        // The final state can be visible before its notice has reached the rig's log, so the event
        // loop runs once more before the texts are compared.
        pump();

        const QString name = rig->displayName(added.id);
        QStringList expected{"Added " + name,
                             "Building " + name + "'s board firmware in the background…"};
        // A build that works adds no third line, so success is silent in the log.
        if (!row.reason.isEmpty())
            expected << "Couldn't build " + name + "'s board firmware: " + row.reason;
        EXPECT_EQ(texts(*rig).mid(before), expected);
        // Builds the next rig asks for at start-up end before the sandbox is emptied.
        ASSERT_TRUE(
            waitUntil([&] { return !firmware->busy() && firmware->queuedIds().empty(); }, 10000));
    }
}

TEST_F(RigCameras, AddingAWifiCamera)
{
    auto rig = makeRig();
    rig->add(CameraKind::hero7);
    const CameraConfig added = rig->cameras().back();
    EXPECT_EQ(added.model, "hero7-white");
    EXPECT_EQ(texts(*rig), QStringList{"Added HERO7 White #2"});
    // Polling starts with add itself, and no firmware state is created because this kind has no
    // board to build for.
    EXPECT_TRUE(rig->hero7(added.id)->isPolling());
    EXPECT_FALSE(firmware->states().contains(added.id));

    // The kind stays hero7 while the model picks the protocol. As the first of its model it gets
    // no number, unlike the second HERO7 White above.
    rig->add(CameraKind::hero7, QStringLiteral("hero9-black"));
    EXPECT_EQ(texts(*rig).last(), "Added HERO9 Black");
    EXPECT_EQ(rig->hero7(rig->cameras().back().id)->api(), GoProAPI::openGoPro);
}

TEST_F(RigCameras, RemovingTheOnlyCameraOfAModelFreesItsPlainName)
{
    // An explicitly stored empty list gives an empty rig; without the entry the default three
    // cameras would appear.
    store.setValue("cameras", QByteArray("[]"));
    auto rig = makeRig();
    rig->add(CameraKind::uno);
    rig->add(CameraKind::uno);
    EXPECT_EQ(rig->displayName(rig->cameras()[1].id), "HERO3+ Black #2");
    // Taken before the first removal, which moves this camera to index 0.
    const CameraConfig second = rig->cameras()[1];
    rig->remove(rig->cameras()[0]);
    rig->remove(second);
    EXPECT_TRUE(rig->cameras().empty());
    EXPECT_TRUE(rig->boardIDs().isEmpty());
    // Names are counted by model and not by kind: a cyd takes the plain name that a uno held
    // before. The output port likewise starts again at 5001.
    rig->add(CameraKind::cyd);
    EXPECT_EQ(rig->displayName(rig->cameras()[0].id), "HERO3+ Black");
    EXPECT_EQ(rig->cameras()[0].outputPort, 5001);
}

TEST_F(RigCameras, RemovingAConnectedBoardClosesItsPort)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    connectUno(*rig, pty);
    const CameraConfig uno = *rig->config("Uno");
    store.writes.clear();
    const int before = rig->log().size();

    rig->remove(uno);
    EXPECT_EQ(rig->board("Uno"), nullptr);
    EXPECT_FALSE(rig->config("Uno"));
    EXPECT_EQ(store.writes.value("cameras"), 1);
    // The removal is logged at once, but the disconnect line comes through the event loop. It
    // still carries the board's old name although the rig no longer finds the board.
    ASSERT_TRUE(waitUntil([&] { return rig->log().size() >= before + 2; }));
    EXPECT_EQ(texts(*rig).mid(before),
              (QStringList{"Removed HERO3+ #1", "HERO3+ #1: disconnected"}));
    // Nothing reconnects it.
    pty.write("S WIFI=1\n");
    // Longer than the 2.5 s connect follow-up, so a timer left over from the removed board would
    // have fired by now.
    scheduler.advance(3.0);
    pump(20);
    EXPECT_EQ(texts(*rig).mid(before).size(), 2);

    rig->add(CameraKind::hero7);
    rig->remove(rig->cameras().back());
    EXPECT_EQ(texts(*rig).last(), "Removed HERO7 White #2");
    EXPECT_EQ(rig->hero7IDs(), QStringList{"HERO7"});
}

TEST_F(RigCameras, MovingSwapsNeighboursOnlyForACurrentCopy)
{
    auto rig = makeRig();
    const std::vector<CameraConfig> start = rig->cameras();
    store.writes.clear();

    // Four requests that must change and write nothing: up from the first place, down from the
    // last, a copy that no longer matches the list, and a target index of 1 + 5 = 6 in a list of
    // three.
    rig->move(start[0], -1);
    rig->move(start[2], 1);
    CameraConfig stale = start[1];
    // The id still matches, so this shows that the whole configuration is compared.
    stale.smoothing = 3.0;
    rig->move(stale, 1);
    rig->move(start[1], 5);
    EXPECT_EQ(rig->cameras(), start);
    EXPECT_EQ(store.writes.value("cameras"), 0);

    rig->move(start[1], 1);
    EXPECT_EQ(rig->cameras(), (std::vector<CameraConfig>{start[0], start[2], start[1]}));
    EXPECT_EQ(store.writes.value("cameras"), 1);
    // start[1] now sits at index 2, so the target is index 0 and those two trade places. Shifting
    // the others along would give start[1], start[0], start[2] instead.
    rig->move(start[1], -2);
    EXPECT_EQ(rig->cameras(), (std::vector<CameraConfig>{start[1], start[2], start[0]}));
}

TEST_F(RigCameras, HidingABoardDisconnectsItForGood)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    connectUno(*rig, pty);
    const int before = rig->log().size();

    rig->setVisible(*rig->config("Uno"), false);
    EXPECT_FALSE(rig->config("Uno")->visible);
    // The port closes through the event loop, so the flag and the log line are awaited, not read
    // straight after the call.
    ASSERT_TRUE(waitUntil([&] { return !rig->board("Uno")->connected(); }));
    EXPECT_EQ(texts(*rig).mid(before), QStringList{"HERO3+ #1: disconnected"});

    // Showing the board again restores only its flag; the port stays closed even after 3 s, so
    // connecting is left to an explicit request.
    rig->setVisible(*rig->config("Uno"), true);
    scheduler.advance(3.0);
    pump(20);
    EXPECT_FALSE(rig->board("Uno")->connected());
    EXPECT_TRUE(rig->config("Uno")->visible);

    // A board whose port is already closed logs nothing.
    const int after = rig->log().size();
    rig->setVisible(*rig->config("CYD"), false);
    pump(20);
    EXPECT_EQ(rig->log().size(), after);
    // Unknown cameras are ignored.
    store.writes.clear();
    rig->setVisible(camera("nobody", CameraKind::uno), false);
    EXPECT_EQ(store.writes.value("cameras"), 0);
}

TEST_F(RigCameras, HidingAWifiCameraStopsItsPolling)
{
    auto rig = makeRig();
    rig->setVisible(*rig->config("HERO7"), false);
    EXPECT_FALSE(rig->hero7("HERO7")->isPolling());
    rig->setVisible(*rig->config("HERO7"), true);
    EXPECT_TRUE(rig->hero7("HERO7")->isPolling());
}

TEST_F(RigCameras, ModelChangesReachTheBoards)
{
    Pty unoPty, cydPty;
    ASSERT_TRUE(unoPty.isOpen() && cydPty.isOpen());
    auto rig = makeRig();
    connectUno(*rig, unoPty);
    connectBoard(*rig, scheduler, "CYD", cydPty);
    // Both ports are emptied so that later reads hold only what setModel sends. The Uno needs it
    // again because connecting the CYD advanced the shared scheduler.
    linesUntilMark(*rig->board("CYD"), cydPty);
    linesUntilMark(*rig->board("Uno"), unoPty);
    const int before = rig->log().size();

    // Legacy to gpControl on a plain board: the family line.
    rig->setModel("Uno", "hero5-black");
    EXPECT_EQ(rig->config("Uno")->model, "hero5-black");
    EXPECT_EQ(rig->board("Uno")->api(), GoProAPI::gpControl);
    EXPECT_EQ(linesUntilMark(*rig->board("Uno"), unoPty), QList<QByteArray>{"GEN GPCONTROL"});

    // On a CYD: the family line, then the new model's menu.
    rig->setModel("CYD", "hero7-black");
    QList<QByteArray> expected{"GEN GPCONTROL"};
    expected += utf8(CYDMenu::lines(GoProModels::model("hero7-black")));
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), cydPty), expected);

    // gpControl to gpControl: no family line, the menu all the same.
    rig->setModel("CYD", "hero5-black");
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), cydPty),
              utf8(CYDMenu::lines(GoProModels::model("hero5-black"))));

    // A Wi-Fi camera switches protocol in place, under the same id.
    rig->setModel("HERO7", "hero11-black");
    EXPECT_EQ(rig->hero7("HERO7")->modelID(), "hero11-black");
    EXPECT_EQ(rig->hero7("HERO7")->api(), GoProAPI::openGoPro);

    rig->setModel("nobody", "hero5-black");
    // The unknown id adds no line. For the CYD the menu line precedes the model line, and names
    // such as HERO3+ #2 stay as they were through both model changes.
    EXPECT_EQ(texts(*rig).mid(before),
              (QStringList{
                  "HERO3+ #1 is now a HERO5 Black", "HERO3+ #2: settings menu sent (HERO7 Black)",
                  "HERO3+ #2 is now a HERO7 Black", "HERO3+ #2: settings menu sent (HERO5 Black)",
                  "HERO3+ #2 is now a HERO5 Black", "HERO7 White is now a HERO11 Black"}));
}

TEST_F(RigCameras, UpdateReplacesTheStoredConfiguration)
{
    auto rig = makeRig();
    CameraConfig changed = *rig->config("CYD");
    changed.baud = 460800;
    changed.outputEnabled = true;
    changed.outputHost = "192.168.1.20";
    changed.visible = false;
    store.writes.clear();
    rig->update(changed);
    EXPECT_EQ(rig->config("CYD"), changed);
    EXPECT_EQ(rig->board("CYD")->baud(), 460800);
    EXPECT_EQ(store.writes.value("cameras"), 1);
    // Visibility is not re-derived here.
    EXPECT_TRUE(rig->visibleCameras().size() == 2);

    // An unknown id is neither appended nor written, so the count stays at 1.
    rig->update(camera("nobody", CameraKind::board));
    EXPECT_EQ(store.writes.value("cameras"), 1);
    EXPECT_EQ(rig->cameras().size(), 3u);
}

TEST_F(RigCameras, ListEditsSendNothingToConnectedBoards)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    connectUno(*rig, pty);
    rig->add(CameraKind::board);
    rig->add(CameraKind::hero7);
    rig->move(*rig->config("Uno"), 1);
    CameraConfig slower = *rig->config("Uno");
    slower.baud = 57600;
    rig->update(slower);
    rig->setVisible(*rig->config("HERO7"), false);
    // hero3-black belongs to the legacy family the board was already told about, so no GEN line is
    // due. A change to hero5-black would send one.
    rig->setModel("Uno", "hero3-black");
    // The last entry is the Wi-Fi camera added above; the move only swapped the first two.
    rig->remove(rig->cameras().back());
    EXPECT_EQ(linesUntilMark(*rig->board("Uno"), pty), QList<QByteArray>{});
    // The new speed waits for the next connection.
    EXPECT_TRUE(rig->board("Uno")->connected());
    EXPECT_EQ(rig->board("Uno")->baud(), 57600);
}

TEST_F(RigCameras, RecordAllReachesEveryConnectedBoardAndWifiCamera)
{
    FakeCamera camera(QHostAddress(QStringLiteral("10.5.5.9")), {cameraPort, cameraPort + 1});
    ASSERT_TRUE(camera.isListening());
    // The RigFixture qualifier is needed because the local variable camera hides the fixture's
    // function of that name.
    storeCameras({RigFixture::camera("Uno", CameraKind::uno, 5001),
                  RigFixture::camera("CYD", CameraKind::cyd, 5002),
                  RigFixture::camera("HERO7", CameraKind::hero7, 5003),
                  RigFixture::camera("Away", CameraKind::board, 5004),
                  RigFixture::camera("Second", CameraKind::hero7, 5006),
                  RigFixture::camera("HiddenWifi", CameraKind::hero7, 5007, false),
                  RigFixture::camera("Hidden", CameraKind::board, 5005, false)});
    Pty unoPty, cydPty, hiddenPty;
    ASSERT_TRUE(unoPty.isOpen() && cydPty.isOpen() && hiddenPty.isOpen());
    auto rig = makeRig();
    connectUno(*rig, unoPty);
    connectBoard(*rig, scheduler, "CYD", cydPty);
    // Connected although hidden, so its silence later comes from the hidden flag and not from a
    // closed port.
    connectBoard(*rig, scheduler, "Hidden", hiddenPty);
    linesUntilMark(*rig->board("CYD"), cydPty);
    linesUntilMark(*rig->board("Hidden"), hiddenPty);
    rig->update(RigFixture::camera("Hidden", CameraKind::board, 5005, false));
    const int before = rig->log().size();

    // Status polling reaches the same server, so only shutter requests are counted. The list keeps
    // growing through the test, which is why the stop requests are read from index 2.
    auto shutters = [&] {
        QStringList paths;
        for (const QString& path : camera.paths()) {
            if (path.contains("shutter"))
                paths.append(path);
        }
        return paths;
    };

    rig->recAll(true);
    EXPECT_EQ(unoPty.readLine(), "REC");
    EXPECT_EQ(cydPty.readLine(), "REC");
    EXPECT_EQ(linesUntilMark(*rig->board("Hidden"), hiddenPty), QList<QByteArray>{});
    EXPECT_EQ(texts(*rig).mid(before), (QStringList{"→ HERO3+ #1: REC", "→ HERO3+ #2: REC"}));
    EXPECT_EQ(rig->board("Uno")->desiredRec(), true);
    EXPECT_EQ(rig->board("Uno")->recTries(), 1);
    // Manual time has not moved since the send, so an exact comparison works.
    EXPECT_EQ(rig->board("Uno")->recSentAt(), clock.monotonic());
    // Not connected: wanted all the same, but nothing is sent or logged.
    EXPECT_EQ(rig->board("Away")->desiredRec(), true);
    EXPECT_EQ(rig->board("Hidden")->desiredRec(), std::nullopt);
    // The two visible Wi-Fi cameras (here on one server), not the hidden one.
    ASSERT_TRUE(waitUntil([&] { return shutters().size() == 2; }));
    // Extra time for a third request, from the hidden camera, to show up if one were sent.
    pump(50);
    EXPECT_EQ(shutters(), (QStringList{"/gp/gpControl/command/shutter?p=1",
                                       "/gp/gpControl/command/shutter?p=1"}));
    // The result is set once the reply is in, which is later than the request's arrival at the
    // server.
    ASSERT_TRUE(waitUntil([&] {
        return rig->hero7("HERO7")->lastResult() == "Recording" &&
               rig->hero7("Second")->lastResult() == "Recording";
    }));
    EXPECT_EQ(rig->hero7("HiddenWifi")->lastResult(), QString());

    rig->recAll(false);
    EXPECT_EQ(unoPty.readLine(), "STOP");
    EXPECT_EQ(cydPty.readLine(), "STOP");
    ASSERT_TRUE(waitUntil([&] { return shutters().size() == 4; }));
    EXPECT_EQ(shutters().mid(2), (QStringList{"/gp/gpControl/command/shutter?p=0",
                                              "/gp/gpControl/command/shutter?p=0"}));
    ASSERT_TRUE(waitUntil([&] { return rig->hero7("HERO7")->lastResult() == "Stopped"; }));
}

TEST_F(RigCameras, DestroyingTheRigWhileACameraAnswersSlowly)
{
    FakeCamera camera(QHostAddress(QStringLiteral("10.5.5.9")), {cameraPort, cameraPort + 1});
    ASSERT_TRUE(camera.isListening());
    camera.setFallback(FakeCamera::Reply::of(FakeCamera::Reply::Kind::silent));
    auto rig = makeRig();
    rig->recAll(true);
    // The request must be on its way before the rig goes, so that the rig is destroyed with an
    // answer still outstanding. The default rig has one Wi-Fi camera, hence one request.
    ASSERT_TRUE(waitUntil([&] { return camera.paths().filter("shutter").size() == 1; }));
    rig.reset();
    // Runs events left over from the destroyed rig; a callback still using it would show up here
    // as a crash, as nothing else is checked.
    pump(100);
}

} // namespace
