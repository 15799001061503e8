// Two windows' Rigs over one stored file, each through its own store object: what one writes, the
// other follows, and neither writes back what the other changed.

#include "CameraIds.h"
#include "RigFixture.h"
#include "rig/LiveManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zf;
using zf::test::Pty;
using zf::test::pump;
using zf::test::RigFixture;
using zf::test::waitUntil;
using zf::test::ids;

namespace {

constexpr int cameraPort = 18494;

class RigFollow : public RigFixture {
protected:
    RigFollow() : RigFixture(cameraPort) {}

    // The list is stored before either Rig exists, so both start from the same four cameras
    // instead of making the defaults. Each camera already has a port number, which leaves a start
    // nothing to assign or write.
    void SetUp() override
    {
        RigFixture::SetUp();
        storeCameras({camera("A", CameraKind::board, 5001), camera("B", CameraKind::board, 5002),
                      camera("W", CameraKind::hero7, 5003), camera("C", CameraKind::cyd, 5004)});
    }

    // The second window's Rig, over the same file through a store of its own.
    std::unique_ptr<Rig> makeOtherRig()
    {
        // otherStore takes the place of the fixture's store, so what this Rig writes is not
        // counted in store.writes, which the tests read as the first window's own writes.
        auto rig = std::make_unique<Rig>(withStore(services(), otherStore));
        rig->init();
        return rig;
    }

    // Reads through the first window's store, whichever window wrote last. A missing or
    // undecodable list comes back empty, so a caller that takes front() relies on there being
    // cameras.
    std::vector<CameraConfig> stored() const
    {
        return CameraConfig::decodeList(store.value("cameras").toByteArray())
            .value_or(std::vector<CameraConfig>{});
    }

    // Works on its own copy; the caller passes the result to update(). The two fields set here are
    // what the tests look for in the other window.
    static CameraConfig withOutput(CameraConfig config)
    {
        config.outputEnabled = true;
        config.smoothing = 3.0;
        return config;
    }

    // The initialiser needs dir, a member of the base class and so already built. The Rigs over
    // this store are locals of the test bodies and are gone before it is destroyed.
    zf::SettingsStore otherStore{dir.filePath(QStringLiteral("store.ini"))};
};

TEST_F(RigFollow, ARemovalInOneWindowHoldsAgainstTheOthersNextWrite)
{
    auto first = makeRig();
    auto second = makeOtherRig();
    QSignalSpy camerasChanged(first.get(), &Rig::camerasChanged);
    // Drops the counts of the set-up and of both starts, so that a zero below speaks for the
    // removal alone.
    store.writes.clear();

    second->remove(*second->config("B"));
    // Nothing runs the scheduler or the event loop in between: the other window has followed by
    // the time remove() returns.
    EXPECT_EQ(ids(first->cameras()), (QStringList{"A", "W", "C"}));
    EXPECT_EQ(first->board("B"), nullptr);
    EXPECT_EQ(first->visibleCameras().size(), 3u);
    EXPECT_GE(camerasChanged.count(), 1);
    // Following is not writing.
    EXPECT_EQ(store.writes.value("cameras"), 0);

    // A write stores the whole list. Had the first Rig kept B in memory, this change to A would
    // bring B back into the file.
    first->update(withOutput(*first->config("A")));
    EXPECT_EQ(ids(stored()), (QStringList{"A", "W", "C"}));
    EXPECT_TRUE(stored().front().outputEnabled);
    EXPECT_EQ(second->config("A"), stored().front());
    // The next start reads what both did.
    EXPECT_EQ(makeRig()->cameras(), stored());
}

TEST_F(RigFollow, ABoardRemovedInOneWindowIsClosedInTheOtherAndTheRestStayOpen)
{
    Pty ptyA, ptyB;
    ASSERT_TRUE(ptyA.isOpen() && ptyB.isOpen());
    auto first = makeRig();
    auto second = makeOtherRig();
    connectBoard(*first, scheduler, "A", ptyA);
    connectBoard(*first, scheduler, "B", ptyB);
    // Both boards get a live view, so the removal has one to end and one that must be left
    // running.
    first->live().start(*first->config("A"));
    first->live().start(*first->config("B"));
    // The pointers to A's session and board are kept to compare later: equality shows that
    // following did not replace the objects.
    LiveSession* liveA = first->live().session("A");
    ASSERT_NE(liveA, nullptr);
    ASSERT_TRUE(first->live().isLive("B"));
    BoardModel* boardA = first->board("A");

    second->remove(*second->config("B"));
    // The live view has ended at once, while the disconnection shows up in the log later and has
    // to be waited for.
    EXPECT_FALSE(first->live().isLive("B"));
    EXPECT_TRUE(waitUntil(
        [&] { return texts(*first).contains(QStringLiteral("HERO3+ Black: disconnected")); },
        5000));
    // The board is free for whoever opens it next.
    SerialPort probe;
    // open() returns an error or nothing, so an empty result means that the port was opened.
    const auto refused = probe.open(ptyB.path(), 115200);
    EXPECT_FALSE(refused.has_value()) << refused->description.toStdString();
    probe.close();

    // The camera that stays keeps its controller, open port and live view; its new output
    // settings reach the running view.
    second->update(withOutput(*second->config("A")));
    EXPECT_EQ(first->board("A"), boardA);
    EXPECT_TRUE(boardA->connected());
    EXPECT_EQ(first->live().session("A"), liveA);
    EXPECT_EQ(first->config("A")->smoothing, 3.0);
    EXPECT_TRUE(first->config("A")->outputEnabled);
}

TEST_F(RigFollow, NamesAddsMovesHidingAndModelsFollow)
{
    Pty ptyA;
    ASSERT_TRUE(ptyA.isOpen());
    auto first = makeRig();
    auto second = makeOtherRig();
    connectBoard(*first, scheduler, "A", ptyA);
    // Takes the greeting off the pty, so that the single line read after the model change can only
    // be what that change sent.
    EXPECT_EQ(lines(ptyA, 3), (QList<QByteArray>{"STATUS", "SCREEN?", "GEN LEGACY"}));

    QSignalSpy boardChanged(first->board("A"), &BoardModel::changed);
    second->board("A")->setDisplayName("Helmet");
    second->hero7("W")->setDisplayName("Chest");
    second->hero7("W")->setSsid("GP24500456");
    EXPECT_EQ(first->displayName("A"), "Helmet");
    EXPECT_EQ(first->displayName("W"), "Chest");
    EXPECT_EQ(first->hero7("W")->ssid(), "GP24500456");
    EXPECT_GE(boardChanged.count(), 1);

    // A new camera goes to the end of the list, which is why back() finds it.
    second->add(CameraKind::board);
    const CameraConfig added = second->cameras().back();
    EXPECT_EQ(first->cameras(), second->cameras());
    ASSERT_NE(first->board(added.id), nullptr);
    EXPECT_EQ(first->displayName(added.id), second->displayName(added.id));

    // One step up: A, B, W, C and the new camera become A, W, B, C and the new one, so W goes from
    // index 2 to 1.
    second->move(*second->config("W"), -1);
    EXPECT_EQ(ids(first->cameras()), ids(second->cameras()));
    EXPECT_EQ(ids(first->cameras()).indexOf("W"), 1);

    // Hiding stops the Wi-Fi camera's polling here too; showing starts it again.
    ASSERT_TRUE(first->hero7("W")->isPolling());
    second->setVisible(*second->config("W"), false);
    EXPECT_FALSE(first->hero7("W")->isPolling());
    second->setVisible(*second->config("W"), true);
    EXPECT_TRUE(first->hero7("W")->isPolling());

    // A model of another command family: the board open here hears of it.
    second->setModel("A", "hero5-black");
    EXPECT_EQ(first->config("A")->model, "hero5-black");
    EXPECT_EQ(first->board("A")->api(), GoProAPI::gpControl);
    // The board was greeted with GEN LEGACY; the new family is sent over the connection already
    // open.
    EXPECT_EQ(lines(ptyA, 1), QList<QByteArray>{"GEN GPCONTROL"});
    second->setModel("W", "hero12-black");
    EXPECT_EQ(first->hero7("W")->modelID(), "hero12-black");

    // Hiding a board open here closes it by request.
    second->setVisible(*second->config("A"), false);
    EXPECT_TRUE(first->board("A")->userDisconnected());
    EXPECT_TRUE(waitUntil(
        [&] { return texts(*first).contains(QStringLiteral("Helmet: disconnected")); }, 5000));
    EXPECT_FALSE(first->board("A")->connected());

    EXPECT_EQ(first->cameras(), second->cameras());
    EXPECT_EQ(first->cameras(), stored());
}

TEST_F(RigFollow, FollowingWritesNothing)
{
    auto first = makeRig();
    auto second = makeOtherRig();
    store.writes.clear();
    store.written.clear();

    // Every kind of entry the other window writes and this one follows.
    second->board("A")->setDisplayName("Helmet");
    second->hero7("W")->setDisplayName("Chest");
    second->hero7("W")->setSsid("GP24500456");
    second->add(CameraKind::hero7);
    second->setVisible(*second->config("B"), false);
    second->setModel("W", "hero12-black");
    second->setLayout(
        CYDLayout::preset(CYDLayout::Preset::two, {"A", "B"}, false, QStringLiteral("C")), "C");
    // These must hold first: if nothing had been followed, an empty list of writes would prove
    // nothing.
    ASSERT_EQ(first->displayName("A"), "Helmet");
    ASSERT_EQ(first->displayName("W"), "Chest");
    ASSERT_EQ(first->hero7("W")->ssid(), "GP24500456");
    ASSERT_EQ(first->cameras(), second->cameras());
    EXPECT_TRUE(store.written.isEmpty()) << store.written.join(", ").toStdString();

    // This window's own changes are written and followed as before.
    first->board("A")->setDisplayName("Bar");
    // Exactly one write, so the second window's following does not come back as another write
    // here.
    EXPECT_EQ(store.writes.value("name.A"), 1);
    EXPECT_EQ(second->displayName("A"), "Bar");
}

TEST_F(RigFollow, ALayoutSavedInOneWindowReachesTheCYDOpenInTheOther)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto first = makeRig();
    auto second = makeOtherRig();
    connectBoard(*first, scheduler, "C", pty);
    // Reads away what the board is sent after connecting, so that the LAYOUT lines counted below
    // belong to the new layouts.
    linesUntilMark(*first->board("C"), pty);
    const QString sentLine = QStringLiteral("HERO3+ Black: screen layouts sent");
    // Connecting may already have logged this line, so the test looks for one more than before and
    // not for a fixed number.
    const auto sentBefore = texts(*first).count(sentLine);

    const CYDLayout landscape =
        CYDLayout::preset(CYDLayout::Preset::four, {"A", "B", "W"}, false, QStringLiteral("C"));
    const CYDLayout portrait =
        CYDLayout::preset(CYDLayout::Preset::one, {"B"}, true, QStringLiteral("C"));
    second->setLayout(landscape, "C");
    second->setLayout(portrait, "C");
    // The second window saves two layouts and asks for the sending, but its own board C is not
    // open; the first window has to do it, and once for all three calls.
    second->sendLayout("C");
    EXPECT_EQ(first->layout("C", false), landscape);
    EXPECT_EQ(first->layout("C", true), portrait);
    // The slots of both orientations without repeats: B is in both layouts and is listed once.
    EXPECT_EQ(first->slotIDs("C"), (QStringList{"A", "B", "W"}));

    // Sent once, with both orientations, by the window that has the board.
    ASSERT_TRUE(waitUntil([&] { return texts(*first).count(sentLine) > sentBefore; }));
    const QList<QByteArray> sent = linesUntilMark(*first->board("C"), pty);
    EXPECT_EQ(sent.count("LAYOUT BEGIN"), 1);
    EXPECT_EQ(sent.count("LAYOUT BEGIN P"), 1);
    EXPECT_TRUE(sent.contains("SELF -1"));
    EXPECT_EQ(texts(*first).count(sentLine), sentBefore + 1);
    EXPECT_TRUE(texts(*second).isEmpty());
}

TEST_F(RigFollow, ARigOverOtherStoredEntriesIsLeftAlone)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The file name is the same as the fixture's and only the directory differs, so Rigs must not
    // be matched by name alone.
    zf::SettingsStore otherFile(elsewhere.filePath(QStringLiteral("store.ini")));
    Rig apart(withStore(services(), otherFile));
    apart.init();
    const std::vector<CameraConfig> before = apart.cameras();

    auto first = makeRig();
    first->remove(*first->config("A"));
    first->board("B")->setDisplayName("Elsewhere");
    EXPECT_EQ(apart.cameras(), before);
    EXPECT_EQ(ids(apart.cameras()), (QStringList{"Uno", "CYD", "HERO7"}));
}

TEST_F(RigFollow, AWindowClosedWhileOthersWriteIsForgotten)
{
    auto first = makeRig();
    auto second = makeOtherRig();
    // The first Rig's next write must not reach for the destroyed one.
    second.reset();
    first->remove(*first->config("A"));
    // Starts after A was removed, so it reads B, W and C; taking B out leaves W and C in the first
    // window too.
    auto third = makeOtherRig();
    third->remove(*third->config("B"));
    EXPECT_EQ(ids(first->cameras()), (QStringList{"W", "C"}));
}

} // namespace
