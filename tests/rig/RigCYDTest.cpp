/*
 * Connects a rig to CYD boards on pseudo-terminals and compares the exact lines it sends them:
 * screen layouts, the board's own slot, the settings menu and the repeating camera feed. Most
 * tests put cameras or layouts in the store, make a rig from it, connect the CYD and take its
 * start-up lines, so the next read holds just what the tested step caused. Time moves when a test
 * advances the fixture's scheduler, while bytes on the terminals and sockets travel in real time
 * and are waited for. The slot numbers tie the parts together: layout lines, the feed and the SELF
 * line all refer to a camera by its place in the slot list.
 */
#include "FakeCamera.h"
#include "RigFixture.h"
#include "catalog/GoProModels.h"
#include "cyd/CYDMenu.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace zf;
using zf::test::FakeCamera;
using zf::test::Pty;
using zf::test::RigFixture;
using zf::test::waitUntil;
using Kind = LayoutPart::Kind;
using Preset = CYDLayout::Preset;

namespace {

// The fake camera listens on this port and the one above it, 18470 and 18471, so both must be free
// while the wifi test runs.
constexpr int cameraPort = 18470;

// Reads the board side of a pty on a thread of its own, so the application's writes never wait
// for the test.
class Drain {
public:
    // The thread starts inside this initializer and uses the lock, the buffer and the stop flag at
    // once. Members are constructed in the order they are declared, so m_thread has to stay the
    // last one.
    explicit Drain(int fd) : m_fd(fd), m_thread([this] { run(); }) {}
    // The flag must be set before the join, or the join would wait forever. The thread notices it
    // within about 20 ms, the longest it waits in poll.
    ~Drain()
    {
        m_stop = true;
        m_thread.join();
    }
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;

    // Everything read before `marker`, once the marker came (bounded real wait).
    std::optional<QByteArray> until(const QByteArray& marker, int timeoutMs = 20000)
    {
        // The buffer is never emptied, so each call searches from the first byte read. A second
        // call in the same test needs a marker of its own, such as MARK2 after MARK, and its
        // result still begins with the older output.
        std::optional<QByteArray> result;
        waitUntil(
            [&] {
                std::lock_guard guard(m_lock);
                const qsizetype at = m_data.indexOf(marker);
                if (at >= 0)
                    result = m_data.left(at);
                return at >= 0;
            },
            timeoutMs);
        return result;
    }

private:
    void run()
    {
        char buffer[65536];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // A timeout and an error both lead back to the loop condition, which is where the stop
            // flag is read. The read below runs only when poll has reported something, so it does
            // not hold up the destructor on a quiet line.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard guard(m_lock);
                m_data.append(buffer, n);
            }
        }
    }

    // Borrowed, not closed here: the Pty has to outlive the Drain, which holds in these tests
    // because it is declared earlier. While a Drain runs it takes the bytes of this descriptor, so
    // linesUntilMark can't be used on the same pty.
    int m_fd;
    std::mutex m_lock;
    QByteArray m_data;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

LayoutPart part(Kind kind, const std::optional<QString>& camera, qint64 x, qint64 y, qint64 w,
                qint64 h)
{
    return LayoutPart::make(kind, camera, x, y, w, h);
}

class RigCYD : public RigFixture {
protected:
    RigCYD() : RigFixture(cameraPort) {}

    // The value is a QVariant rather than a layout, so a test can also store broken bytes, a
    // number or a string list under a layout key.
    void storeLayout(const QString& key, const QVariant& value) { store.setValue(key, value); }

    // The feed for the slots Uno and CYD. Slot 0 gets a name and a status line; slot 1 is the CYD
    // itself and gets its name only. LINK tells whether the Uno's board is connected.
    static QList<QByteArray> defaultFeed(bool unoLinked)
    {
        return {"CNAME 0 HERO3+ #1",
                unoLinked ? "CST 0 WIFI=0 CAM=0 REC=0 MODE=? LINK=1"
                          : "CST 0 WIFI=0 CAM=0 REC=0 MODE=? LINK=0",
                "CNAME 1 HERO3+ #2"};
    }

    // Returns once every write queued on `port` so far has ended and reported back.
    static void writesSettled(SerialPort& port)
    {
        // An empty write queued behind the others reports back after them. The flag is shared with
        // the callback, so a callback that comes after the wait has timed out still writes to
        // valid memory.
        auto done = std::make_shared<bool>(false);
        port.send(QByteArray(), [done] { *done = true; });
        ASSERT_TRUE(waitUntil([&] { return *done; }));
    }

    // Connects the default rig's CYD and takes everything its start-up sends.
    QList<QByteArray> connectCYD(Rig& rig, Pty& pty)
    {
        // Reading up to the mark also empties the pty, so the next linesUntilMark in a test starts
        // after the start-up lines.
        connectBoard(rig, scheduler, "CYD", pty);
        return linesUntilMark(*rig.board("CYD"), pty);
    }
};

TEST_F(RigCYD, ConnectingACYDSendsLayoutsSelfMenuAndFeed)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    const QList<QByteArray> sent = connectCYD(*rig, pty);

    // The default: the peer camera in the first panel, the CYD's own in the second.
    const QStringList slotList{"Uno", "CYD"};
    QList<QByteArray> expected = defaultFeed(false); // the 2-second tick, while connected
    expected += {"STATUS", "SCREEN?"};
    expected += defaultFeed(false); // the board's status change
    expected += "GEN LEGACY";
    expected += utf8(CYDLayout::preset(Preset::two, slotList, false, QStringLiteral("CYD"))
                         .lines("CYD", slotList));
    expected += utf8(CYDLayout::preset(Preset::two, slotList, true, QStringLiteral("CYD"))
                         .lines("CYD", slotList));
    // The CYD's position in the slot list, counted from 0: Uno is 0, CYD is 1.
    expected += "SELF 1";
    expected += defaultFeed(false);
    expected += utf8(CYDMenu::lines(GoProModels::model("hero3plus-black")));
    // The lists are compared whole, so a missing, extra or reordered line fails, including one
    // feed too many.
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(texts(*rig), (QStringList{"HERO3+ #2: connected to " + pty.path(),
                                        "HERO3+ #2: screen layouts sent",
                                        "HERO3+ #2: settings menu sent (HERO3+ Black)"}));
    EXPECT_EQ(rig->slotIDs("CYD"), slotList);
    EXPECT_EQ(rig->layouts().keys(), (QStringList{"CYD", "CYD|P"}));
    // Defaults are cached, not stored.
    EXPECT_FALSE(store.contains("cydlayout.CYD"));
    EXPECT_FALSE(store.contains("cydlayoutP.CYD"));

    // Every 2 seconds.
    scheduler.advance(Rig::cydInterval);
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty), defaultFeed(false));

    // Another board connecting and reporting: at once.
    Pty unoPty;
    ASSERT_TRUE(unoPty.isOpen());
    connectBoard(*rig, scheduler, "Uno", unoPty);
    // Two feeds arrive without the scheduler being advanced by the CYD interval here, and both
    // already say LINK=1.
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty), defaultFeed(true) + defaultFeed(true));
    boardSays(*rig, unoPty, {"S WIFI=1 CAM=1 REC=1 MODE=VIDEO"});
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty),
              (QList<QByteArray>{"CNAME 0 HERO3+ #1", "CST 0 WIFI=1 CAM=1 REC=1 MODE=VIDEO LINK=1",
                                 "CNAME 1 HERO3+ #2"}));
}

TEST_F(RigCYD, PeerChoice)
{
    struct Case {
        const char* name;
        std::vector<CameraConfig> cameras;
        std::optional<QString> peer;
    };
    // The Uno wins although a board stands before it in the list. A hidden Uno is passed over, and
    // so is a wifi camera, which leaves B in the second case. Another CYD will do as a peer, but a
    // wifi camera alone gives none.
    const Case cases[] = {
        {"UnoFirst",
         {camera("B", CameraKind::board, 1), camera("CYD", CameraKind::cyd, 2),
          camera("U", CameraKind::uno, 3)},
         "U"},
        {"HiddenUnoSkipped",
         {camera("U", CameraKind::uno, 1, false), camera("CYD", CameraKind::cyd, 2),
          camera("W", CameraKind::hero7, 3), camera("B", CameraKind::board, 4)},
         "B"},
        {"AnotherCYD",
         {camera("CYD", CameraKind::cyd, 1), camera("CYD2", CameraKind::cyd, 2)},
         "CYD2"},
        {"OnlyWifiCameras",
         {camera("CYD", CameraKind::cyd, 1), camera("W", CameraKind::hero7, 2)},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeCameras(c.cameras);
        auto rig = makeRig();
        const auto peer = rig->peerCamera("CYD");
        EXPECT_EQ(peer ? std::optional<QString>(peer->id) : std::nullopt, c.peer);
        const QStringList slotList = c.peer ? QStringList{*c.peer, "CYD"} : QStringList{"CYD"};
        for (bool portrait : {false, true}) {
            const CYDLayout preset = CYDLayout::preset(c.peer ? Preset::two : Preset::one, slotList,
                                                       portrait, QStringLiteral("CYD"));
            const CYDLayout made = rig->layout("CYD", portrait);
            EXPECT_EQ(made.portrait, portrait);
            // Compared as the lines a board would receive, with the same slot list on both sides,
            // not as layout objects.
            EXPECT_EQ(made.lines("CYD", slotList), preset.lines("CYD", slotList));
        }
        EXPECT_EQ(rig->slotIDs("CYD"), slotList);
    }
}

TEST_F(RigCYD, CYDWithoutPeerIsItsOwnFirstSlot)
{
    storeCameras({camera("CYD", CameraKind::cyd, 1), camera("W", CameraKind::hero7, 2)});
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    const QList<QByteArray> sent = connectCYD(*rig, pty);
    EXPECT_TRUE(sent.contains("SELF 0"));
    scheduler.advance(Rig::cydInterval);
    // With no peer the CYD holds slot 0, and its own slot carries no status, so the whole feed is
    // one name line.
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty), QList<QByteArray>{"CNAME 0 HERO3+ #2"});
}

TEST_F(RigCYD, StoredLayoutsGiveTheSlotsAndTheFeed)
{
    CYDLayout landscape;
    landscape.parts = {part(Kind::picture, "Uno", 0, 0, 160, 120),
                       LayoutPart::make(Kind::header, std::nullopt, 0, 0, 320, 24,
                                        QStringLiteral("GoPro\rStatus")),
                       part(Kind::name, "HERO7", 160, 0, 160, 20)};
    CYDLayout portrait;
    portrait.portrait = true;
    portrait.parts = {part(Kind::frame, "HERO7", 0, 0, 240, 160),
                      part(Kind::picture, "Gone", 0, 160, 240, 160)};
    storeLayout("cydlayout.CYD", landscape.encode());
    storeLayout("cydlayoutP.CYD", portrait.encode());
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    EXPECT_EQ(rig->layout("CYD", false), landscape);
    EXPECT_EQ(rig->layout("CYD", true), portrait);
    // Slots are numbered by first appearance, landscape before portrait: Uno is 0, HERO7 is 1 and
    // keeps that number in the portrait layout, Gone is 2. The header names no camera and takes no
    // slot.
    EXPECT_EQ(rig->slotIDs("CYD"), (QStringList{"Uno", "HERO7", "Gone"}));

    connectBoard(*rig, scheduler, "CYD", pty);
    // Gone is in a layout but not among the cameras, so its slot is sent with a question mark for
    // a name and no status line.
    const QList<QByteArray> feed{"CNAME 0 HERO3+ #1", "CST 0 WIFI=0 CAM=0 REC=0 MODE=? LINK=0",
                                 "CNAME 1 HERO7 White", "CST 1 WIFI=0 CAM=0 REC=0 MODE=? LINK=0",
                                 "CNAME 2 ?"};
    QList<QByteArray> expected = feed;
    expected += {"STATUS", "SCREEN?"};
    expected += feed;
    expected += "GEN LEGACY";
    // A part without a camera carries -1 in place of a slot number. The carriage return in the
    // header text has become a space, because a line break inside the text would split the
    // command.
    expected += {"LAYOUT BEGIN", "EL P 0 0 0 160 120", "EL H -1 0 0 320 24 GoPro Status",
                 "EL N 1 160 0 160 20", "LAYOUT END", "LAYOUT BEGIN P", "EL F 1 0 0 240 160",
                 "EL P 2 0 160 240 160", "LAYOUT END",
                 // The CYD's own camera is in neither layout.
                 "SELF -1"};
    expected += feed;
    expected += utf8(CYDMenu::lines(GoProModels::model("hero3plus-black")));
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty), expected);
}

TEST_F(RigCYD, WifiCameraInASlotReportsWhatItsLastPollSaw)
{
    QJsonObject answer =
        QJsonDocument::fromJson(zf::test::testData("gpcontrol-status-hero4-black.json")).object();
    ASSERT_FALSE(answer.isEmpty());
    QJsonObject status = answer.value("status").toObject();
    status.insert("8", 1);  // recording
    status.insert("43", 0); // video mode
    // The status object taken out above is a copy, so it has to be put back or the fake camera
    // would answer with the unchanged values.
    answer.insert("status", status);
    FakeCamera camera(QHostAddress(QStringLiteral("10.5.5.9")), {cameraPort, cameraPort + 1});
    ASSERT_TRUE(camera.isListening());
    camera.route(cameraPort, "/gp/gpControl/status",
                 FakeCamera::Reply::ok(QJsonDocument(answer).toJson()));

    CYDLayout landscape;
    landscape.parts = {part(Kind::status, "HERO7", 0, 0, 160, 120),
                       part(Kind::name, "CYD", 160, 0, 160, 20)};
    storeLayout("cydlayout.CYD", landscape.encode());
    // An empty portrait layout names no camera, so the slots come from the landscape layout alone:
    // HERO7 is 0 and CYD is 1.
    storeLayout("cydlayoutP.CYD", CYDLayout{{}, true}.encode());
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    // The poll goes over real sockets, so its result is waited for before the CYD connects.
    // Otherwise the feed checked below could still show the camera as unreachable.
    ASSERT_TRUE(waitUntil([&] { return rig->hero7("HERO7")->reachable(); }));
    ASSERT_TRUE(rig->hero7("HERO7")->recording());
    connectCYD(*rig, pty);
    scheduler.advance(Rig::cydInterval);
    EXPECT_EQ(
        linesUntilMark(*rig->board("CYD"), pty),
        (QList<QByteArray>{"CNAME 0 HERO7 White", "CST 0 WIFI=1 CAM=1 REC=1 MODE=VIDEO LINK=1",
                           "CNAME 1 HERO3+ #2"}));
}

TEST_F(RigCYD, NinthCameraGetsNoSlot)
{
    CYDLayout landscape;
    for (int i = 0; i < 9; ++i)
        landscape.parts.push_back(part(Kind::name, QStringLiteral("cam%1").arg(i), i, 0, 10, 10));
    storeLayout("cydlayout.CYD", landscape.encode());
    storeLayout("cydlayoutP.CYD", CYDLayout{{}, true}.encode());
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    EXPECT_EQ(rig->slotIDs("CYD").size(), 8);

    const QList<QByteArray> sent = connectCYD(*rig, pty);
    // Each part's x is its loop number, which tells the lines apart: cam7 has the last slot, 7,
    // while cam8 is the ninth camera. Its part is still sent, with -1 for the slot.
    EXPECT_TRUE(sent.contains("EL N 7 7 0 10 10"));
    EXPECT_TRUE(sent.contains("EL N -1 8 0 10 10"));
    EXPECT_TRUE(sent.contains("SELF -1"));
    scheduler.advance(Rig::cydInterval);
    QList<QByteArray> feed;
    for (int i = 0; i < 8; ++i)
        feed.append(QByteArray("CNAME ") + QByteArray::number(i) + " ?");
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty), feed);
}

TEST_F(RigCYD, RemovedCameraKeepsItsSlotAsUnknown)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    connectCYD(*rig, pty);
    // The board keeps the layout it was sent, whose parts refer to slot numbers. The CYD must
    // therefore stay at 1 and not move down into the freed place.
    rig->remove(*rig->config("Uno"));
    scheduler.advance(Rig::cydInterval);
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty),
              (QList<QByteArray>{"CNAME 0 ?", "CNAME 1 HERO3+ #2"}));
}

TEST_F(RigCYD, NamesWithLineBreaksStayOneLine)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    connectCYD(*rig, pty);
    // Each line-breaking character becomes one space, so the CR LF pair leaves two between
    // "helmet" and "rig". Unicode's line separator counts as a break too.
    rig->board("Uno")->setDisplayName(QStringLiteral("Left\nhelmet\r\nrig\u2028cam"));
    rig->board("CYD")->setDisplayName(QStringLiteral("Me"));
    scheduler.advance(Rig::cydInterval);
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty),
              (QList<QByteArray>{"CNAME 0 Left helmet  rig cam",
                                 "CST 0 WIFI=0 CAM=0 REC=0 MODE=? LINK=0", "CNAME 1 Me"}));
}

TEST_F(RigCYD, SetLayoutStoresAndCachesWithoutSending)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    connectCYD(*rig, pty);
    CYDLayout portrait =
        CYDLayout::preset(Preset::four, {"Uno", "CYD", "HERO7"}, true, QStringLiteral("CYD"));
    // Created after the CYD has connected, so the count below covers the one setLayout call and
    // none of the start-up changes.
    QSignalSpy changed(rig.get(), &Rig::changed);
    // The layout's own portrait flag decides which entry it replaces, in the cache and in the
    // store. The landscape default stays unstored.
    rig->setLayout(portrait, "CYD");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rig->layout("CYD", true), portrait);
    EXPECT_EQ(rig->layouts().value("CYD|P"), portrait);
    EXPECT_EQ(CYDLayout::decode(store.value("cydlayoutP.CYD").toByteArray()), portrait);
    EXPECT_FALSE(store.contains("cydlayout.CYD"));
    // A readable layout is simply replaced.
    rig->setLayout(portrait, "CYD");
    EXPECT_FALSE(store.contains("cydlayoutP.CYD.unreadable"));
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty), QList<QByteArray>{});
    // The default landscape layout gives Uno and CYD, and the new portrait one adds HERO7 behind
    // them, so the CYD's slot stays 1 as the SELF line below shows.
    EXPECT_EQ(rig->slotIDs("CYD"), (QStringList{"Uno", "CYD", "HERO7"}));

    // A later window reads it back from the stored entry.
    auto other = makeRig();
    EXPECT_EQ(other->layout("CYD", true), portrait);

    // Sending again uses it.
    rig->sendLayout("CYD");
    const QList<QByteArray> sent = linesUntilMark(*rig->board("CYD"), pty);
    EXPECT_TRUE(sent.contains("LAYOUT BEGIN P"));
    EXPECT_TRUE(sent.contains("SELF 1"));
    EXPECT_EQ(texts(*rig).last(), "HERO3+ #2: screen layouts sent");
}

TEST_F(RigCYD, UnreadableStoredLayoutsGiveTheDefault)
{
    CYDLayout big;
    for (int i = 0; i < 5000; ++i)
        big.parts.push_back(part(Kind::dot, QStringLiteral("c%1").arg(i % 20), 0, 0, 4, 4));
    QByteArray badPart = big.encode();
    // Replaces the kind in every one of the 5000 parts with one that can't be read. The result is
    // still well-formed JSON, so this row tests the check of the contents, not the parser.
    badPart.replace("\"kind\":\"D\"", "\"kind\":\"Z\"");
    // Built with an explicit length, since a zero byte written inside a string literal would end
    // the text there. The rows below put it before and after valid JSON, and neither may be read
    // as the JSON alone.
    const QByteArray nul(1, '\0');
    const QList<QVariant> stored{
        QByteArray("garbage"),
        nul + "{\"parts\":[]}",
        "{\"parts\":[]}" + nul + "garbage",
        QByteArray("{\"parts\":[{\"id\":1}]}"),
        QByteArray("{\"parts\":{}}"),
        QVariant(7),
        QVariant(QStringList{"x"}),
        badPart,
    };
    int row = 0;
    for (const QVariant& value : stored) {
        SCOPED_TRACE(row++);
        storeLayout("cydlayout.CYD", value);
        // Read back from the store, so the later comparisons are between two values that took the
        // same way through it.
        const QVariant before = store.value("cydlayout.CYD");
        auto rig = makeRig();
        const QStringList slotList{"Uno", "CYD"};
        EXPECT_EQ(rig->layout("CYD", false).lines("CYD", slotList),
                  CYDLayout::preset(Preset::two, slotList, false, QStringLiteral("CYD"))
                      .lines("CYD", slotList));
        // Left alone until a layout is saved, then kept aside before the new one goes over it.
        EXPECT_EQ(store.value("cydlayout.CYD"), before);
        const CYDLayout saved = CYDLayout::preset(Preset::one, {"Uno"}, false, "CYD");
        rig->setLayout(saved, "CYD");
        EXPECT_EQ(store.value("cydlayout.CYD.unreadable"), before);
        EXPECT_EQ(CYDLayout::decode(store.value("cydlayout.CYD").toByteArray()), saved);
        EXPECT_EQ(texts(*rig), QStringList{"The stored landscape screen layout of HERO3+ #2 "
                                           "couldn't be read; it was kept as "
                                           "“cydlayout.CYD.unreadable”."});
        // Without this the next round would find the kept copy of the previous one. The layout
        // entry itself is overwritten at the top of the loop.
        store.remove("cydlayout.CYD.unreadable");
    }

    // A readable but huge layout: at most 32 parts and 8 cameras reach the board.
    storeLayout("cydlayout.CYD", big.encode());
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    // The dots name 20 cameras in turn, c0 to c19, so the slots are full before the default
    // portrait layout could add any.
    EXPECT_EQ(rig->slotIDs("CYD").size(), 8);
    int parts = 0;
    for (const QByteArray& line : connectCYD(*rig, pty))
        parts += line.startsWith("EL ") ? 1 : 0;
    // 32 landscape parts and the default portrait layout.
    EXPECT_EQ(parts,
              32 + int(CYDLayout::preset(Preset::two, {"Uno", "CYD"}, true, "CYD").parts.size()));
}

TEST_F(RigCYD, PictureTargetsFollowTheScreenOrientation)
{
    CYDLayout portrait;
    portrait.portrait = true;
    for (int i = 0; i < 5; ++i)
        portrait.parts.push_back(part(Kind::frame, "X", 0, 0, 10, 10));
    // Sixth in the list after five frames, so its index is 5: targets count all parts of the
    // layout, not only the pictures.
    portrait.parts.push_back(part(Kind::picture, "X", 0, 40, 240, 180));
    storeLayout("cydlayoutP.CYD", portrait.encode());
    CYDLayout landscape;
    landscape.parts = {part(Kind::picture, "CYD", 0, 0, 320, 240)};
    storeLayout("cydlayout.CYD", landscape.encode());
    storeCameras({camera("CYD", CameraKind::cyd, 1), camera("X", CameraKind::board, 2)});
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    EXPECT_TRUE(rig->cydTargets("X").empty());
    connectCYD(*rig, pty);
    // The board hasn't reported its orientation yet and landscape is assumed, where only the CYD's
    // own picture is shown.
    EXPECT_TRUE(rig->cydTargets("X").empty());
    ASSERT_EQ(rig->cydTargets("CYD").size(), 1u);
    EXPECT_EQ(rig->cydTargets("CYD")[0].index, 0);

    boardSays(*rig, pty, {"SCREEN P"});
    const std::vector<CYDTarget> targets = rig->cydTargets("X");
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].board, rig->board("CYD"));
    EXPECT_EQ(targets[0].index, 5);
    EXPECT_EQ(targets[0].width, 240);
    EXPECT_EQ(targets[0].height, 180);
    EXPECT_TRUE(rig->cydTargets("CYD").empty());

    boardSays(*rig, pty, {"SCREEN L"});
    EXPECT_TRUE(rig->cydTargets("X").empty());

    // Hidden CYDs show nothing.
    boardSays(*rig, pty, {"SCREEN P"});
    CameraConfig hidden = *rig->config("CYD");
    hidden.visible = false;
    rig->update(hidden);
    EXPECT_TRUE(rig->cydTargets("X").empty());
}

TEST_F(RigCYD, NothingReachesCYDsThatAreNotConnectedOrHidden)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    // An unconnected CYD and an unknown id are both ignored without a log line, which the empty
    // log below proves.
    rig->sendLayout("CYD");
    rig->sendMenu("CYD");
    rig->sendLayout("nobody");
    rig->sendMenu("nobody");
    EXPECT_TRUE(rig->log().isEmpty());

    connectCYD(*rig, pty);
    // Hidden (its port stays open here): no feed.
    CameraConfig hidden = *rig->config("CYD");
    hidden.visible = false;
    rig->update(hidden);
    scheduler.advance(Rig::cydInterval * 2);
    EXPECT_EQ(linesUntilMark(*rig->board("CYD"), pty), QList<QByteArray>{});
}

TEST_F(RigCYD, ASlowCYDMissesFeedUpdatesInsteadOfQueueingThem)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    connectCYD(*rig, pty);
    // Started only after connectCYD, which reads the same pty itself.
    Drain drain(pty.masterFd());
    // No event processing in between, so none of these writes is reported through yet.
    for (int i = 0; i < 20000; ++i)
        rig->updateCYDs();
    // Sent through the port directly, past the feed's backlog check, so it arrives behind every
    // feed that was accepted.
    rig->board("CYD")->port().send("MARK\n");
    const auto written = drain.until("MARK\n");
    ASSERT_TRUE(written);
    // 18 + 39 + 18 = 75 bytes, so 20,000 feeds would come to 1,500,000 bytes if none were left
    // out.
    const qsizetype feedSize = QByteArray("CNAME 0 HERO3+ #1\n"
                                          "CST 0 WIFI=0 CAM=0 REC=0 MODE=? LINK=0\n"
                                          "CNAME 1 HERO3+ #2\n")
                                   .size();
    EXPECT_GT(written->size(), 0);
    // A feed is sent whole or not at all; a remainder would mean that one was cut.
    EXPECT_EQ(written->size() % feedSize, 0);
    // One feed beyond the limit is allowed, for the one accepted while the backlog was still
    // within it.
    EXPECT_LE(written->size(), Rig::feedBacklogLimit + feedSize);

    // Once the writes are through, the feed flows again.
    writesSettled(rig->board("CYD")->port());
    rig->updateCYDs();
    rig->board("CYD")->port().send("MARK2\n");
    const auto after = drain.until("MARK2\n");
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->endsWith("CNAME 1 HERO3+ #2\n"));
}

TEST_F(RigCYD, AFloodingBoardNeitherCrashesNorGrowsTheLog)
{
    Pty unoPty, cydPty;
    ASSERT_TRUE(unoPty.isOpen() && cydPty.isOpen());
    auto rig = makeRig();
    connectCYD(*rig, cydPty);
    connectBoard(*rig, scheduler, "Uno", unoPty);
    // The Uno's status lines set off feeds to the CYD, so its pty needs a reader during the flood.
    Drain drain(cydPty.masterFd());
    QList<QByteArray> flood;
    // Even numbers give free text and odd ones a status, so the last junk line is 19998 and the
    // last line of all, 19999, is a status with REC=0.
    for (int i = 0; i < 20000; ++i)
        flood.append(i % 2 ? QByteArray("S WIFI=1 CAM=1 REC=0 MODE=VIDEO")
                           : "junk " + QByteArray::number(i) + QByteArray(200, 'x'));
    boardSays(*rig, unoPty, flood);
    // Under a flood the link may drop older free-text lines before they reach the log; the
    // newest always arrives, and the log never passes its limit.
    EXPECT_LE(rig->log().size(), Rig::logLimit);
    const QStringList said = texts(*rig);
    const QStringList junk = said.filter(QStringLiteral("HERO3+ #1: junk "));
    // Stops the test here when no junk line arrived, since back() on an empty list is undefined.
    ASSERT_FALSE(junk.isEmpty());
    EXPECT_TRUE(junk.back().startsWith("HERO3+ #1: junk 19998")) << junk.back().toStdString();

    // The screen still gets whole, current feeds.
    writesSettled(rig->board("CYD")->port());
    scheduler.advance(Rig::cydInterval);
    rig->board("CYD")->port().send("MARK\n");
    const auto written = drain.until("MARK\n");
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->endsWith("CNAME 0 HERO3+ #1\n"
                                  "CST 0 WIFI=1 CAM=1 REC=0 MODE=VIDEO LINK=1\n"
                                  "CNAME 1 HERO3+ #2\n"));
    // The text ends in a newline, so the last piece of the split is empty and has to be accepted.
    // A line that lost its beginning would match neither prefix.
    for (const QByteArray& line : written->split('\n'))
        EXPECT_TRUE(line.isEmpty() || line.startsWith("CNAME ") || line.startsWith("CST "))
            << line.left(80).toStdString();
}

} // namespace
