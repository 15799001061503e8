/*
 * Checks what a Rig makes of its stored entries when it starts, and what it keeps, logs and writes
 * while doing so. A test puts entries into the fixture's store, or writes a settings file of its
 * own, then makes a Rig and compares its cameras, controllers and log with what is stored
 * afterwards. The entries have to be there before the Rig is made, because the start reads them.
 * The store counts writes by key and lists them in order, which tells a start that only reads from
 * one that also writes. Later tests cover port selection, log limits, several Rigs over one store,
 * destruction with work pending and delayed background work.
 */
#include "CameraIds.h"
#include "RigFixture.h"
#include "SettingsFiles.h"
#include "rig/LiveManager.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zf;
using zf::test::Pty;
using zf::test::pump;
using zf::test::RigFixture;
using zf::test::ids;

namespace {

// Stores no cameras beforehand, so a test that leaves the list out gets the defaults.
class RigStartup : public RigFixture {};

// The output ports in list order, with zero, negative and repeated numbers as they are, so a whole
// assignment can be compared with one literal.
std::vector<qint64> ports(const Rig& rig)
{
    std::vector<qint64> result;
    for (const CameraConfig& config : rig.cameras())
        result.push_back(config.outputPort);
    return result;
}

TEST_F(RigStartup, FirstStartMakesTheThreeDefaultCameras)
{
    auto rig = makeRig();

    // Asserted, because the lines below index the first three cameras.
    ASSERT_EQ(ids(rig->cameras()), (QStringList{"Uno", "CYD", "HERO7"}));
    EXPECT_EQ(rig->cameras()[0].kind, CameraKind::uno);
    EXPECT_EQ(rig->cameras()[1].kind, CameraKind::cyd);
    EXPECT_EQ(rig->cameras()[2].kind, CameraKind::hero7);
    EXPECT_EQ(rig->cameras()[1].baud, 2000000);
    EXPECT_EQ(rig->cameras()[2].smoothing, 0.5);
    EXPECT_EQ(ports(*rig), (std::vector<qint64>{5001, 5002, 5003}));
    // One write for all the assigned ports, holding the whole list.
    EXPECT_EQ(store.writes.value("cameras"), 1);
    // decodeList returns an optional, so a stored list that couldn't be decoded would fail this
    // comparison too.
    EXPECT_EQ(CameraConfig::decodeList(store.value("cameras").toByteArray()), rig->cameras());

    // Ids come sorted, not in list order: CYD stands before Uno here although Uno is the first
    // camera.
    EXPECT_EQ(rig->boardIDs(), (QStringList{"CYD", "Uno"}));
    EXPECT_EQ(rig->hero7IDs(), (QStringList{"HERO7"}));
    EXPECT_EQ(rig->displayName("Uno"), "HERO3+ #1");
    EXPECT_EQ(rig->displayName("CYD"), "HERO3+ #2");
    EXPECT_EQ(rig->displayName("HERO7"), "HERO7 White");
    // Default names are not stored.
    EXPECT_FALSE(store.contains("name.Uno"));

    BoardModel* uno = rig->board("Uno");
    BoardModel* cyd = rig->board("CYD");
    ASSERT_TRUE(uno && cyd);
    EXPECT_EQ(uno->portHint(), QStringList{"usbmodem"});
    EXPECT_EQ(cyd->portHint(), (QStringList{"usbserial", "wchusb"}));
    EXPECT_EQ(uno->baud(), 115200);
    EXPECT_EQ(cyd->baud(), 2000000);
    EXPECT_EQ(uno->api(), GoProAPI::legacy);
    EXPECT_FALSE(uno->connected());
    // A board that was never opened counts as disconnected by the user.
    EXPECT_TRUE(uno->userDisconnected());
    EXPECT_TRUE(rig->hero7("HERO7")->isPolling());
    EXPECT_EQ(rig->hero7("HERO7")->modelID(), "hero7-white");

    // Firmware is asked for the two board cameras, whose folders are empty.
    EXPECT_TRUE(firmware->states().contains("Uno"));
    EXPECT_TRUE(firmware->states().contains("CYD"));
    EXPECT_FALSE(firmware->states().contains("HERO7"));

    EXPECT_TRUE(rig->log().isEmpty());
    EXPECT_TRUE(rig->ports().isEmpty());
    EXPECT_TRUE(rig->layouts().isEmpty());
}

TEST_F(RigStartup, StoredListWithEveryPortAssignedIsNotWritten)
{
    const std::vector<CameraConfig> stored{camera("A", CameraKind::board, 6000),
                                           camera("B", CameraKind::hero7, 6001, false),
                                           camera("C", CameraKind::cyd, 6002)};
    storeCameras(stored);
    auto rig = makeRig();
    EXPECT_EQ(rig->cameras(), stored);
    // No port is 0, so there is nothing to assign and no reason to write. The hidden camera B
    // still has its place in the list and its controller.
    EXPECT_EQ(store.writes.value("cameras"), 0);
    EXPECT_EQ(rig->boardIDs(), (QStringList{"A", "C"}));
    EXPECT_EQ(rig->hero7IDs(), QStringList{"B"});
}

TEST_F(RigStartup, OutputPortsFillTheLowestFreeNumbers)
{
    // A stored 0 means no port yet. In {-1, 0, 5001, 5001, 0} only 5001 is taken from the range,
    // so the first 0 becomes 5002 and the second 5003. In {5001, 5003, 0} the gap at 5002 is
    // filled before going past 5003.
    struct Case {
        std::vector<qint64> stored;
        std::vector<qint64> assigned;
        int writes;
    };
    // However many ports are given, the list is written once.
    const Case cases[] = {
        {{5001, 5003, 0}, {5001, 5003, 5002}, 1},
        // Negative ports stay and are not in use; shared numbers are left alone.
        {{-1, 0, 5001, 5001, 0}, {-1, 5002, 5001, 5001, 5003}, 1},
        {{0, 0}, {5001, 5002}, 1},
        {{-1, 5001}, {-1, 5001}, 0},
    };
    for (const Case& c : cases) {
        std::vector<CameraConfig> stored;
        // The cameras are hidden, so these Rigs do not start polling; hidden cameras are given
        // ports like the others.
        for (std::size_t i = 0; i < c.stored.size(); ++i)
            stored.push_back(
                camera(QStringLiteral("cam%1").arg(i), CameraKind::hero7, c.stored[i], false));
        storeCameras(stored);
        auto rig = makeRig();
        EXPECT_EQ(ports(*rig), c.assigned);
        // The last row has nothing to assign and expects 0 writes, so the count is that of this
        // row's start alone.
        EXPECT_EQ(store.writes.value("cameras"), c.writes);
    }
}

TEST_F(RigStartup, UnknownIdsTakeTheNameOfTheirKindsDefaultModel)
{
    CameraConfig odd = camera("X", CameraKind::board, 6000);
    // X and Y get models that differ from their kind's default, to show that the default name
    // follows the kind and not the model.
    odd.model = "hero3-white";
    CameraConfig wifiCamera = camera("Y", CameraKind::hero7, 6001, false);
    wifiCamera.model = "hero12-black";
    CameraConfig named = camera("Z", CameraKind::uno, 6002);
    // Stored before the Rig is made, so this name is there to be read when the camera's controller
    // is set up.
    store.setValue("name.Z", QStringLiteral("Helmet"));
    storeCameras({odd, wifiCamera, named});

    auto rig = makeRig();
    EXPECT_EQ(rig->displayName("X"), "HERO3+ Black");
    EXPECT_EQ(rig->displayName("Y"), "HERO7 White");
    EXPECT_EQ(rig->displayName("Z"), "Helmet");
    // The board speaks its own model's family all the same.
    EXPECT_EQ(rig->hero7("Y")->api(), GoProAPI::openGoPro);

    // With only an id and no camera in the list there is no kind to take a name from, hence the
    // question mark.
    EXPECT_EQ(rig->displayName("nobody"), "?");
    // name() takes a whole config, so it can fall back on the kind even for a camera that is not
    // in the list.
    EXPECT_EQ(rig->name(camera("nobody", CameraKind::cyd)), "HERO3+ Black");
    EXPECT_EQ(rig->name(camera("nobody", CameraKind::hero7)), "HERO7 White");
    EXPECT_EQ(rig->name(odd), "HERO3+ Black");
}

TEST_F(RigStartup, HiddenCamerasGetControllersButDoNotPoll)
{
    CameraConfig built = camera("Built", CameraKind::board, 6002, false);
    // Written before the start, since that is when the folder is looked at. The content is no real
    // image; that the file is there is enough.
    box.writeFile(firmware->folder(built) + "/app.bin", "image");
    storeCameras({camera("Wifi", CameraKind::hero7, 6000, false),
                  camera("Board", CameraKind::cyd, 6001, false), built});

    auto rig = makeRig();
    ASSERT_NE(rig->hero7("Wifi"), nullptr);
    EXPECT_FALSE(rig->hero7("Wifi")->isPolling());
    ASSERT_NE(rig->board("Board"), nullptr);
    // Hiding holds back the polling but not the firmware: the hidden board is still asked for.
    EXPECT_TRUE(firmware->states().contains("Board"));
    // A folder that holds an application image is not built again.
    EXPECT_FALSE(firmware->states().contains("Built"));
    EXPECT_TRUE(rig->visibleCameras().empty());
}

TEST_F(RigStartup, RegistryLookUps)
{
    CameraConfig first = camera("A", CameraKind::board, 6000);
    CameraConfig second = camera("A", CameraKind::board, 6001, false);
    // Two entries share the id A and differ in port and visibility, so the look-ups show which one
    // they take.
    storeCameras({first, camera("B", CameraKind::hero7, 6002, false), second});
    auto rig = makeRig();
    // The first entry with the id wins; the second stays in the list but is not reached by its id.
    EXPECT_EQ(rig->config("A"), first);
    EXPECT_EQ(rig->config("missing"), std::nullopt);
    EXPECT_EQ(ids(rig->visibleCameras()), QStringList{"A"});
    // Each look-up knows only its own kind of controller and gives null for an id of the other
    // kind.
    EXPECT_EQ(rig->board("B"), nullptr);
    EXPECT_EQ(rig->hero7("A"), nullptr);
}

TEST_F(RigStartup, UnreadableStoredListsAreKeptAsideAndTheDefaultsShown)
{
    // 200000 good entries followed by one of an unknown kind: a single bad entry at the very end
    // makes the whole list unreadable.
    QByteArray huge = "[";
    for (int i = 0; i < 200000; ++i)
        huge += "{\"id\":\"a\",\"kind\":\"uno\"},";
    huge += "{\"id\":\"a\",\"kind\":\"gopro\"}]";
    // Valid brackets nested 100000 deep, which must end as an unreadable list and not exhaust the
    // stack.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    // A QByteArray of its own, because a NUL inside a plain string literal would end the text when
    // it is converted.
    const QByteArray nul(1, '\0');
    // Four good cameras and a fifth cut off in the middle.
    QByteArray truncated = CameraConfig::encodeList(
        {camera("A", CameraKind::uno, 6000), camera("B", CameraKind::cyd, 6001),
         camera("C", CameraKind::board, 6002), camera("D", CameraKind::hero7, 6003),
         camera("E", CameraKind::hero7, 6004)});
    // Cuts into the fifth entry. The four whole ones before it are not rescued; the defaults are
    // shown and the bytes kept.
    truncated.chop(40);
    // Covers text that is not JSON, JSON that is not an array, fields that are missing, of the
    // wrong type or of an unknown value, stray NULs, and entries that are not bytes at all.
    const QList<QVariant> stored{
        QByteArray("not json at all"),
        truncated,
        QByteArray("{\"id\":\"a\",\"kind\":\"uno\"}"),
        QByteArray("[{\"id\":5,\"kind\":\"uno\"}]"),
        QByteArray("[{\"id\":\"a\",\"kind\":\"uno\"},{\"id\":\"b\",\"kind\":\"gopro\"}]"),
        QByteArray("[{\"id\":\"a\",\"kind\":\"uno\",\"baud\":\"fast\"}]"),
        QByteArray("[{\"id\":\"a\",\"kind\":\"board\",\"chip\":\"esp8266\"}]"),
        QByteArray("[{\"id\":\"a\"}]"),
        nul + "[{\"id\":\"a\",\"kind\":\"uno\"}]",
        "[]" + nul + "garbage",
        "\xff\xfe" + nul + "[",
        QVariant(42),
        QVariant(QStringList{"a", "b"}),
        QVariant(true),
        huge,
        deep,
    };
    int row = 0;
    for (const QVariant& value : stored) {
        SCOPED_TRACE(row++);
        // Without this, a later row's value would find the name taken and be kept under a numbered
        // one.
        store.remove("cameras.unreadable");
        store.setValue("cameras", value);
        // Read back from the store, so the comparison is with what the Rig itself gets to see for
        // this entry.
        const QVariant before = store.value("cameras");
        // Setting up the row wrote to the store too; cleared, the lists hold only what the start
        // writes.
        store.writes.clear();
        store.written.clear();
        auto rig = makeRig();
        EXPECT_EQ(ids(rig->cameras()), (QStringList{"Uno", "CYD", "HERO7"}));
        EXPECT_EQ(CameraConfig::decodeList(store.value("cameras").toByteArray()), rig->cameras());
        // What could not be read is kept, byte for byte, before the defaults go over it.
        EXPECT_EQ(store.value("cameras.unreadable"), before);
        // The order matters: with the copy written first, stopping between the two writes loses
        // nothing. Each key is written once.
        EXPECT_EQ(store.written, (QStringList{"cameras.unreadable", "cameras"}));
        EXPECT_EQ(texts(*rig),
                  QStringList{"The stored camera list couldn't be read; it was kept as "
                              "“cameras.unreadable” and the default cameras are shown."});
    }
}

TEST_F(RigStartup, AKeptUnreadableListIsNeverReplacedByALaterOne)
{
    const QByteArray first = "[{\"id\":\"a\",\"kind\":\"gopro\"}]";
    const QByteArray second = "[{\"id\":\"b\",\"kind\":";
    // One start and close: the Rig is a temporary that is gone when the lambda returns. Each start
    // leaves the defaults stored, so the bad bytes are put back first. value(0) gives an empty
    // string if nothing was logged.
    const auto start = [&](const QByteArray& stored) {
        store.setValue("cameras", stored);
        return texts(*makeRig()).value(0);
    };
    EXPECT_TRUE(start(first).contains("“cameras.unreadable”"));
    // The same bytes again are already kept.
    EXPECT_TRUE(start(first).contains("“cameras.unreadable”"));
    EXPECT_FALSE(store.contains("cameras.unreadable.2"));
    // Different bytes don't go over the copy already kept; they take the next numbered key.
    EXPECT_TRUE(start(second).contains("“cameras.unreadable.2”"));
    EXPECT_EQ(store.value("cameras.unreadable").toByteArray(), first);
    EXPECT_EQ(store.value("cameras.unreadable.2").toByteArray(), second);
    // A readable list keeps nothing and says nothing.
    EXPECT_TRUE(texts(*makeRig()).isEmpty());
}

TEST_F(RigStartup, AnUnreadableListStoredByAnotherProgramIsKeptBeforeTheNextWrite)
{
    // This start stores the defaults, so the unreadable list arrives while the Rig is already
    // running.
    auto rig = makeRig();
    const QByteArray foreign = "[{\"id\":\"a\",\"kind\":\"uno\"},{\"id\":";
    store.setValue("cameras", foreign);
    // Changing a camera makes the Rig write its list, and what is stored at that moment is looked
    // at first.
    rig->setVisible(*rig->config("Uno"), false);
    EXPECT_EQ(store.value("cameras.unreadable").toByteArray(), foreign);
    EXPECT_EQ(CameraConfig::decodeList(store.value("cameras").toByteArray()), rig->cameras());
    // The text differs from the one at start: the running Rig keeps its own cameras, so no
    // defaults are mentioned.
    EXPECT_EQ(texts(*rig), QStringList{"The stored camera list couldn't be read; it was kept as "
                                       "“cameras.unreadable”."});
    // A readable list of another program is simply written over.
    store.setValue("cameras", CameraConfig::encodeList({camera("X", CameraKind::uno, 6000)}));
    rig->setVisible(*rig->config("Uno"), true);
    EXPECT_EQ(CameraConfig::decodeList(store.value("cameras").toByteArray()), rig->cameras());
    EXPECT_FALSE(store.contains("cameras.unreadable.2"));
    // Still the one line from before: the readable list was replaced without a message.
    EXPECT_EQ(texts(*rig).size(), 1);
}

TEST_F(RigStartup, StoredEmptyListIsAListWithoutCameras)
{
    // An empty array is a readable list of no cameras. It differs from a missing entry, which
    // brings the three defaults.
    store.setValue("cameras", QByteArray("[]"));
    store.writes.clear();
    auto rig = makeRig();
    EXPECT_TRUE(rig->cameras().empty());
    EXPECT_FALSE(store.contains("cameras.unreadable"));
    EXPECT_TRUE(rig->log().isEmpty());
    EXPECT_TRUE(rig->boardIDs().isEmpty());
    EXPECT_TRUE(rig->hero7IDs().isEmpty());
    EXPECT_EQ(store.writes.value("cameras"), 0);
    // Runs past three intervals of the CYD timer, which must cope with having no board at all.
    scheduler.advance(Rig::cydInterval * 3);
}

TEST_F(RigStartup, StoredSpeedsOutsideTheBoardsRangeAreClamped)
{
    CameraConfig fast = camera("Fast", CameraKind::board, 6000);
    // 2^40 doesn't fit an int, and its low 32 bits are all zero, so a plain conversion would give
    // 0 and not the largest speed.
    fast.baud = 1LL << 40;
    CameraConfig negative = camera("Negative", CameraKind::board, 6001);
    negative.baud = -5;
    storeCameras({fast, negative});
    auto rig = makeRig();
    EXPECT_EQ(rig->board("Fast")->baud(), INT_MAX);
    EXPECT_EQ(rig->board("Negative")->baud(), 0);
    // The stored list keeps what it said.
    EXPECT_EQ(rig->config("Fast")->baud, 1LL << 40);
}

TEST_F(RigStartup, PortsGoToTheFirstBoardThatWantsThem)
{
    Pty acm, usb;
    ASSERT_TRUE(acm.isOpen() && usb.isOpen());
    addDevice("ttyACM0", acm.path());
    addDevice("ttyUSB0", usb.path());
    storeCameras({camera("Uno", CameraKind::uno, 6000), camera("C1", CameraKind::cyd, 6001),
                  camera("C2", CameraKind::cyd, 6002),
                  camera("W", CameraKind::hero7, 6003, false)});
    auto rig = makeRig();
    const QString acmPath = deviceDir() + "/ttyACM0";
    const QString usbPath = deviceDir() + "/ttyUSB0";
    // The ports are listed under their device names, not under the paths of the ptys behind them.
    EXPECT_EQ(rig->ports(), (QStringList{acmPath, usbPath}));
    // Boards choose in list order: Uno takes the ACM device, then C1 takes the USB one before C2
    // has its turn.
    EXPECT_EQ(rig->board("Uno")->selectedPort(), acmPath);
    EXPECT_EQ(rig->board("C1")->selectedPort(), usbPath);
    // Both wanted the one USB serial device; nothing is left for the second.
    EXPECT_EQ(rig->board("C2")->selectedPort(), QString());

    // A board whose port is still listed keeps it; refreshing connects nothing.
    rig->board("C2")->setSelectedPort(acmPath);
    // A port that isn't listed. The refresh takes it from Uno, and since C2 now holds ttyACM0, the
    // one port Uno would want, Uno ends with none.
    rig->board("Uno")->setSelectedPort(deviceDir() + "/ttyACM9");
    rig->refreshPorts();
    EXPECT_EQ(rig->board("C2")->selectedPort(), acmPath);
    EXPECT_EQ(rig->board("C1")->selectedPort(), usbPath);
    EXPECT_EQ(rig->board("Uno")->selectedPort(), QString());
    EXPECT_FALSE(rig->board("C1")->connected());

    QFile::remove(acmPath);
    QFile::remove(usbPath);
    QSignalSpy changed(rig.get(), &Rig::changed);
    rig->refreshPorts();
    EXPECT_TRUE(rig->ports().isEmpty());
    // One signal for the whole refresh, although the port list and the selections of several
    // boards changed.
    EXPECT_EQ(changed.count(), 1);
    for (const QString& id : rig->boardIDs())
        EXPECT_EQ(rig->board(id)->selectedPort(), QString()) << id.toStdString();
}

TEST_F(RigStartup, LogKeepsTheLast300LinesWithTheTimeOfDay)
{
    auto rig = makeRig();
    QSignalSpy logChanged(rig.get(), &Rig::logChanged);
    // One line more than the log holds, so exactly the oldest is dropped.
    for (int i = 1; i <= 301; ++i)
        rig->addLog(QStringLiteral("line %1").arg(i));
    // Each added line is signalled, including the last, which leaves the size of the log
    // unchanged.
    EXPECT_EQ(logChanged.count(), 301);
    ASSERT_EQ(rig->log().size(), Rig::logLimit);
    EXPECT_EQ(texts(*rig).first(), "line 2");
    EXPECT_EQ(texts(*rig).last(), "line 301");

    // Hours, minutes and seconds in the locale's own digits and separators.
    const QRegularExpression time(
        QStringLiteral(R"(^\S(?:\S| (?! ))*\d+\D+\d+\D+\d+(?:\S| (?! ))*$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QString line = rig->log().last();
    // The stamp ends at the first double blank. The pattern above allows single blanks inside it,
    // as in times with a day-period marker, but no double ones.
    const QString prefix = line.left(line.indexOf(QStringLiteral("  ")));
    EXPECT_TRUE(time.match(prefix).hasMatch()) << line.toStdString();

    // A second later the stamp differs, so it carries seconds.
    clock.advance(1.0);
    rig->addLog("later");
    const QString later = rig->log().last();
    EXPECT_EQ(texts(*rig).last(), "later");
    EXPECT_NE(later.left(later.indexOf(QStringLiteral("  "))), prefix);

    // Texts keep their own blanks.
    rig->addLog("  two  blanks ");
    // Four blanks stand in a row in this line: the first two separate the stamp and the other two
    // belong to the text.
    EXPECT_EQ(texts(*rig).last(), "  two  blanks ");
}

TEST_F(RigStartup, LongLogLinesAreCutAtACharacterBoundary)
{
    auto rig = makeRig();
    rig->addLog("x");
    // The time of day and its two blanks; what follows fits up to the limit.
    const QString stamp = rig->log().last().chopped(1);
    // What is left of a line after its stamp, in UTF-16 units. The clock stands still in this
    // test, so the stamp is the same for each line below.
    const qsizetype room = Rig::logLineLimit - stamp.size();
    const QString a(room, u'a');
    // One unit long, so a cut text keeps at most room - 1 units of its own.
    const QString ellipsis(QChar(0x2026));
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    const QString acute = QString::fromUtf8("\xCC\x81");        // a combining mark
    // Two regional indicators.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    struct Case {
        QString text;
        QString kept;
    };
    // The cut falls after room - 1 units. The face starts at room - 2 and would be split, so the
    // line ends one unit short. A letter and its mark starting at room - 3 end exactly at the cut
    // and stay. The flag needs four units from there, so all of it goes.
    const Case cases[] = {
        {a, a},
        {a + u'b', a.left(room - 1) + ellipsis},
        {QString(387000, u'b'), QString(room - 1, u'b') + ellipsis},
        // A surrogate pair or a letter with its mark across the cut goes whole.
        {a.left(room - 2) + face + QString(10, u'z'), a.left(room - 2) + ellipsis},
        {a.left(room - 2) + u'e' + acute + QString(10, u'z'), a.left(room - 2) + ellipsis},
        {a.left(room - 3) + u'e' + acute + QString(10, u'z'),
         a.left(room - 3) + u'e' + acute + ellipsis},
        // A flag whose second indicator lies past the cut goes whole.
        {a.left(room - 3) + flag + QString(10, u'z'), a.left(room - 3) + ellipsis},
        // One grapheme longer than the line: cut between code points.
        {u'e' + acute.repeated(int(room)), u'e' + acute.repeated(int(room - 2)) + ellipsis},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row++);
        rig->addLog(c.text);
        // Compares the whole line, so a changed stamp or a second ellipsis would show as well.
        EXPECT_EQ(rig->log().last(), stamp + c.kept);
        EXPECT_LE(rig->log().last().size(), Rig::logLineLimit);
    }
    // A lone surrogate at the cut is not a reason to fail.
    rig->addLog(a.left(room - 2) + QChar(0xD83D) + QString(10, u'z'));
    // Only the length and the ending are fixed here; whether the lone surrogate itself is kept is
    // left open.
    EXPECT_LE(rig->log().last().size(), Rig::logLineLimit);
    EXPECT_TRUE(rig->log().last().endsWith(ellipsis));
}

TEST_F(RigStartup, AHugeBoardLineMakesOneShortLogLine)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    connectBoard(*rig, scheduler, "Uno", pty);
    boardSays(*rig, pty, {QByteArray(1000000, 'x'), "after"});
    // The huge line, "after", then the script's barrier.
    const QStringList lines = texts(*rig);
    // Asserted, because the lines below count back three places from the end.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(lines.size() - 2), "HERO3+ #1: after");
    const QString& huge = rig->log().at(rig->log().size() - 3);
    // Exactly the limit: each x is a whole character, so the cut never has to move back.
    EXPECT_EQ(huge.size(), Rig::logLineLimit);
    EXPECT_TRUE(huge.endsWith(QStringLiteral("xxx…"))) << huge.right(20).toStdString();
}

TEST_F(RigStartup, SecondRigOverTheSameEntries)
{
    auto first = makeRig();
    EXPECT_EQ(store.writes.value("cameras"), 1);
    store.writes.clear();

    // Over the very same store object. The ports are assigned already, so this start has nothing
    // to write.
    auto second = makeRig();
    EXPECT_EQ(second->cameras(), first->cameras());
    EXPECT_EQ(store.writes.value("cameras"), 0);
    // The Rigs share the stored entries but not their controllers.
    EXPECT_NE(second->board("Uno"), first->board("Uno"));

    first->board("Uno")->setDisplayName("Renamed");
    // The first window goes while the second stays; running the scheduler next shows that no timer
    // of the closed one still fires into it.
    first.reset();
    scheduler.advance(Rig::cydInterval * 2);

    second->add(CameraKind::hero7);
    EXPECT_EQ(second->cameras().size(), 4u);
    // The defaults already include one HERO7 White, so the new camera is numbered 2. It is also
    // the first line in this log, so the other window's rename left none here.
    EXPECT_EQ(texts(*second).first(), "Added HERO7 White #2");
    // A third window reads what the others stored.
    auto third = makeRig();
    EXPECT_EQ(third->cameras(), second->cameras());
    // The new name outlives the window that set it, because it was stored when it was set.
    EXPECT_EQ(third->displayName("Uno"), "Renamed");
}

TEST_F(RigStartup, LiveManagerIsMadeOnFirstUseAndKept)
{
    auto rig = makeRig();
    LiveManager& live = rig->live();
    // The same address, so a reference taken once stays good while the Rig lives.
    EXPECT_EQ(&rig->live(), &live);
    EXPECT_TRUE(live.sessionIDs().isEmpty());
}

TEST_F(RigStartup, DestroyingTheRigAtAnyTimeIsSafe)
{
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    auto rig = makeRig();
    BoardModel* cyd = rig->board("CYD");
    cyd->setSelectedPort(pty.path());
    // Connected by hand, and the scheduler isn't run far enough to finish, so the Rig is destroyed
    // with work still waiting.
    cyd->connect(false);
    ASSERT_TRUE(cyd->connected());
    rig->addLog("before");
    rig->live();
    // The board's follow-up, the CYD timer and the Wi-Fi camera's poll are all pending.
    scheduler.advance(1.0);
    rig.reset();
    // Gives any callback left behind the time to run into the destroyed Rig.
    scheduler.advance(10.0);
    pump(50);
    // A repeating timer that had survived would still be counted here.
    EXPECT_EQ(scheduler.pending(), 0u);
}

} // namespace

// A settings file that its next rewrite would change is copied aside before its first write drops
// anything; the window says where the copy is.
TEST_F(RigStartup, SettingsFileARewriteWouldChangeIsNamedInTheLog)
{
    // A file of its own for each row, so no entry or copy of an earlier row is found again.
    int n = 0;
    for (const test::SettingsFile& row : test::settingsFiles()) {
        SCOPED_TRACE(row.what);
        const QString path = dir.filePath(QStringLiteral("settings%1.ini").arg(++n));
        {
            // The inner scope closes the file, which puts all its bytes on disk before the store
            // reads it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(row.bytes), row.bytes.size());
        }
        SettingsStore settings(path);
        Rig rig(withStore(services(), settings));
        rig.init();
        // Filtered, because a damaged file can also lead to other log lines, such as the one about
        // an unreadable camera list.
        const QStringList said = texts(rig).filter(QStringLiteral("settings file"));
        // Rows whose rewrite loses nothing must bring no message.
        if (!row.lossy) {
            EXPECT_EQ(said, QStringList()) << rig.log().join('\n').toStdString();
            continue;
        }
        const QString copy = settings.damagedCopy();
        EXPECT_EQ(said, QStringList{QStringLiteral("The settings file had lines that couldn't be "
                                                   "read; a copy was kept as ") +
                                    copy});
        QFile kept(copy);
        EXPECT_TRUE(kept.open(QIODevice::ReadOnly));
        // Compared after init() has run and may have written to the file, so the copy must date
        // from before that.
        EXPECT_EQ(kept.readAll(), row.bytes);
    }
}

// The camera list stored twice, the second time broken: QSettings reads the broken one and would
// write only that back, so the copy is what still holds the user's cameras.
TEST_F(RigStartup, CameraListStoredTwiceIsKeptWholeInTheCopy)
{
    const QString path = dir.filePath(QStringLiteral("twice.ini"));
    {
        // The scope ends the QSettings object, which writes the entries to the file before it is
        // opened below.
        QSettings written(path, QSettings::IniFormat);
        written.setValue(QStringLiteral("cameras"),
                         CameraConfig::encodeList({camera("A", CameraKind::board, 6001),
                                                   camera("B", CameraKind::board, 6002),
                                                   camera("C", CameraKind::hero7, 6003),
                                                   camera("D", CameraKind::hero7, 6004)}));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Reading to the end leaves the position there, so the write below appends to the file.
    const QByteArray fourCameras = file.readAll();
    // Makes sure that quotes are stored with backslashes, the form the hand-written second entry
    // has to match.
    ASSERT_TRUE(fourCameras.contains(R"(\"id\":\"D\")"));
    // The second entry repeats the key and breaks off inside its first camera.
    const QByteArray original = fourCameras + "cameras=@ByteArray([{\\\"id\\\":)\n";
    ASSERT_EQ(file.write(original.mid(fourCameras.size())), original.size() - fourCameras.size());
    // Closed so that the appended line is on disk when the store reads the file.
    file.close();

    SettingsStore settings(path);
    Rig rig(withStore(services(), settings));
    rig.init();
    // The broken entry counts, so the four cameras are not shown and the defaults take their
    // place.
    EXPECT_EQ(ids(rig.cameras()), (QStringList{"Uno", "CYD", "HERO7"}));
    const QString copy = settings.damagedCopy();
    ASSERT_FALSE(copy.isEmpty());
    // The message about the file comes first; a further one about the list may follow it.
    EXPECT_EQ(texts(rig).value(0),
              QStringLiteral("The settings file had lines that couldn't be read; "
                             "a copy was kept as ") +
                  copy);
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), original);
}

// A window's Rig leaves the firmware checks and builds and the first polls until after the
// window's first paint; then they run for the list as it is by then.
TEST_F(RigStartup, BackgroundWorkCanWaitUntilAsked)
{
    // One camera for each case: Wifi and Board stay as they are, Later will be hidden, Gone
    // removed, and Hidden is hidden from the start.
    storeCameras({camera("Wifi", CameraKind::hero7, 6000), camera("Later", CameraKind::hero7, 6001),
                  camera("Board", CameraKind::board, 6002), camera("Gone", CameraKind::board, 6003),
                  camera("Hidden", CameraKind::hero7, 6004, false)});
    // Made by hand, because a Rig from makeRig() has its polls and firmware requests started
    // already.
    auto rig = std::make_unique<Rig>(services());
    rig->init(Rig::Background::later);

    // Everything the window shows is there.
    EXPECT_EQ(rig->hero7IDs(), (QStringList{"Hidden", "Later", "Wifi"}));
    EXPECT_EQ(rig->boardIDs(), (QStringList{"Board", "Gone"}));
    for (const char* id : {"Wifi", "Later", "Hidden"})
        EXPECT_FALSE(rig->hero7(id)->isPolling()) << id;
    // No firmware has been asked for yet, not even for the boards whose controllers exist.
    EXPECT_TRUE(firmware->states().isEmpty());

    // The list changes before the work starts.
    rig->remove(*rig->config("Gone"));
    rig->setVisible(*rig->config("Later"), false);

    // Goes by the list as it is now: a camera hidden or removed since init() is neither polled nor
    // built for.
    rig->startBackground();
    EXPECT_TRUE(rig->hero7("Wifi")->isPolling());
    EXPECT_FALSE(rig->hero7("Later")->isPolling());
    EXPECT_FALSE(rig->hero7("Hidden")->isPolling());
    EXPECT_TRUE(firmware->states().contains("Board"));
    EXPECT_FALSE(firmware->states().contains("Gone"));

    // Once only.
    rig->hero7("Wifi")->stopPolling();
    // Polling was stopped by hand, so a second call that did the work again would show up as
    // polling.
    rig->startBackground();
    EXPECT_FALSE(rig->hero7("Wifi")->isPolling());
}
