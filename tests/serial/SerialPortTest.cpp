/*
 * Runs SerialPort against pseudo-terminals: the test plays the board through Pty while the port
 * opens the other end by its path. An Owner's handlers log what the port delivers, lines and close
 * notices in one list and blocks in another. The test's thread counts as the GUI thread and must
 * receive the lines and close notices, so tests call waitUntil() or pump() before they look at
 * them. Blocks come on the reader's thread and are kept behind a mutex. Further tests cover
 * opening, writing, closing with writes pending, unplugging and the listing of devices.
 */
#include "serial/SerialPort.h"

#include "Pty.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zf {
namespace {

using test::Pty;
using test::pump;
using test::waitUntil;

// Seven packets make 1,316 bytes, the size in the "TS 1316" announcements below. The line feeds
// inside would break up a block that was read as text.
QByteArray packets(int count)
{
    QByteArray bytes(count * 188, '\n');
    for (int i = 0; i < count; ++i)
        bytes[i * 188] = 0x47;
    return bytes;
}

// What the port hands its owner, in order of delivery.
struct Owner {
    std::vector<QString> events; // "line:<text>" or "close"; GUI thread
    bool offMainThread = false;  // a line or close notice arrived elsewhere
    // Guards the two fields below, which the reader's thread writes while a test may be reading
    // them.
    std::mutex blockLock;
    std::vector<QByteArray> blocks;
    bool blockOnMainThread = false;

    void wire(SerialPort& port)
    {
        // The calling thread is taken as the GUI thread, so wire() has to be called there.
        const auto main = std::this_thread::get_id();
        port.setOnLine([this, main](const QString& line) {
            offMainThread |= std::this_thread::get_id() != main;
            events.push_back("line:" + line);
        });
        port.setOnClose([this, main] {
            offMainThread |= std::this_thread::get_id() != main;
            events.push_back(QStringLiteral("close"));
        });
        port.setOnBinary([this, main](QByteArrayView block) {
            // The view owns no bytes, so the block is copied while the lock is held.
            std::lock_guard guard(blockLock);
            blockOnMainThread |= std::this_thread::get_id() == main;
            blocks.push_back(block.toByteArray());
        });
    }
    // Reads events without a lock, so it belongs on the GUI thread, as has() does.
    int closes() const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), "close"));
    }
    bool has(const QString& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs without
        // a terminal.
        ASSERT_TRUE(pty.isOpen()) << pty.error().toStdString();
        owner.wire(port);
    }
    void openPort(int baud = 921600)
    {
        // An empty result means success. A failed assertion here leaves this helper but not the
        // test that called it.
        const auto error = port.open(pty.path(), baud);
        ASSERT_FALSE(error) << error->description.toStdString();
    }

    Pty pty;
    SerialPort port;
    Owner owner;
};

TEST_F(SerialPortTest, DeliversLinesToTheGuiThreadAndBlocksOnTheReader)
{
    openPort();
    const QByteArray block = packets(7);
    const QByteArray stream = QByteArray("S WIFI=1 CAM=1\r\nTS 1316\n") + block + "   \n" +
                              QByteArray("bad\x01line\n", 9) + "TS 200\n" + QByteArray(200, 'x') +
                              "\xff\xfe\n" + "LOG tab\there\n" + "TS 1316\n" + block + "END\n";
    // Small pieces so lines and blocks are cut across many reads.
    for (qsizetype at = 0; at < stream.size(); at += 5) {
        ASSERT_TRUE(pty.write(stream.mid(at, 5)));
        if (at % 500 == 0)
            std::this_thread::yield();
    }
    // END is the last thing in the stream, so once it has arrived the blocks before it have been
    // delivered too.
    ASSERT_TRUE(waitUntil([&] { return owner.has("line:END"); }));

    const std::vector<QString> expected = {"line:S WIFI=1 CAM=1", "line:LOG tab\there", "line:END"};
    EXPECT_EQ(owner.events, expected);
    EXPECT_FALSE(owner.offMainThread);
    {
        std::lock_guard guard(owner.blockLock);
        EXPECT_EQ(owner.blocks, (std::vector<QByteArray>{block, block}));
        EXPECT_FALSE(owner.blockOnMainThread);
    }
    EXPECT_EQ(port.takeBadChunks(), 2); // the control character and the 200-byte block
    // The first call took the count and set it to zero.
    EXPECT_EQ(port.takeBadChunks(), 0);
}

TEST_F(SerialPortTest, OpensExclusivelyAtStandardOrCustomSpeed)
{
    struct {
        int baud;
        bool custom;
    } const rows[] = {{115200, false},
                      {230400, false},
                      {921600, true},
                      {2000000, true},
                      {74880, true},
                      // Back to a standard speed after a custom one.
                      {9600, false}};
    // Checked before the first open, so that a true result later is the port's doing.
    EXPECT_FALSE(pty.exclusive());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.baud);
        // From the second row on the port is still open, so each call also tests reopening at
        // another speed on the same terminal.
        openPort(row.baud);
        EXPECT_TRUE(port.isOpen());
        EXPECT_TRUE(pty.exclusive());
        EXPECT_EQ(pty.speed(), row.baud);
        EXPECT_EQ(pty.customSpeed(), row.custom);
    }
}

TEST(SerialPortOpen, FailuresLeaveThePortClosedWithTheirText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // /dev/null opens without trouble and fails when its speed is set, so it reaches the second
    // kind of error. A speed of 0 on the same path gives EINVAL instead of ENOTTY, yet the text is
    // built alike. A directory cannot be opened for writing, hence EISDIR.
    struct {
        QString path;
        int baud;
        int code;
        QString text;
    } const rows[] = {
        {"/nonexistent/ttyUSB9", 115200, ENOENT,
         "Can't open /nonexistent/ttyUSB9: No such file or directory"},
        {"", 115200, ENOENT, "Can't open : No such file or directory"},
        {dir.path(), 115200, EISDIR, "Can't open " + dir.path() + ": Is a directory"},
        // Not a terminal: nothing can set its speed.
        {"/dev/null", 921600, ENOTTY,
         "This port can't run at 921600 baud — pick a lower USB speed in ⚙︎"},
        {"/dev/null", 0, EINVAL,
         "This port can't run at 0 baud — pick a lower USB speed in ⚙︎"},
    };
    // One port goes through all rows, so a failed open must leave nothing behind that disturbs the
    // next.
    SerialPort port;
    Owner owner;
    owner.wire(port);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const auto error = port.open(row.path, row.baud);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, (SerialError{row.code, row.text}));
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.fd(), -1);
    }
    // Gives a close notice posted by mistake time to arrive: a failed open is no change from open
    // to closed.
    pump(20);
    EXPECT_TRUE(owner.events.empty());
}

TEST(SerialPortOpen, ErrorTextsByCause)
{
    // The errors are built directly, without a device. EBUSY gets advice of its own, while EACCES
    // gets the system's text for the code.
    struct {
        SerialError error;
        int code;
        QString text;
    } const rows[] = {
        {SerialPort::openError("/dev/ttyUSB0", EBUSY), EBUSY,
         "/dev/ttyUSB0 is in use by another app — quit any other copy of Zanfrey, Arduino's "
         "Serial Monitor or Arduino IDE uploads"},
        {SerialPort::openError("/dev/ttyACM1", EACCES), EACCES,
         "Can't open /dev/ttyACM1: Permission denied"},
        {SerialPort::speedError(2000000, EINVAL), EINVAL,
         "This port can't run at 2000000 baud — pick a lower USB speed in ⚙︎"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.code, row.code);
        EXPECT_EQ(row.error.description, row.text);
    }
    EXPECT_STREQ(SerialError::domain, "Serial");
}

// A board floods its link while the GUI thread is busy: what waits for it stays bounded, only
// droppable lines are lost (oldest first), and everything else arrives in order once the GUI
// thread runs again.
TEST_F(SerialPortTest, FloodWhileTheGuiThreadIsBusyDropsOnlyOldDroppableLines)
{
    port.setLineDroppable([](const QString& line) { return line.startsWith(u"S "); });
    openPort();
    constexpr int rounds = 20000;
    QByteArray flood;
    // Makes 20,000 droppable status lines and, after every fourth number from 0 on, a reply that
    // must survive: 5,000 of them.
    for (int i = 0; i < rounds; ++i) {
        flood += "S N=" + QByteArray::number(i) + '\n';
        if (i % 4 == 0)
            flood += "R " + QByteArray::number(i) + '\n';
    }
    // The reply at the very end cannot be dropped, so waiting for it is sure to see the end of the
    // flood. The status line before it is the newest droppable one and must survive as well.
    flood += "S N=last\nR last\n";
    std::atomic<bool> written{false};
    // The write blocks once the link is full, so it needs a thread of its own while this one
    // sleeps.
    std::thread board([&] { written = pty.write(flood); });
    // The GUI thread does not run meanwhile: the reader stops once its bound is reached, and the
    // board waits for room.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The flood has 25,002 lines, so a reader that took in everything would exceed this.
    EXPECT_LT(port.waitingLines(), 20000u);
    ASSERT_TRUE(waitUntil([&] { return owner.has("line:R last"); }, 20000));
    board.join();
    EXPECT_TRUE(written);

    std::vector<QString> replies;
    int lastStatus = -1;
    int statuses = 0;
    for (const QString& event : owner.events) {
        // Seven characters, "line:R ", come before the reply's number, and nine, "line:S N=",
        // before a status number. "S N=last" is left out because toInt() would turn it into 0 and
        // break the order check.
        if (event.startsWith(u"line:R "))
            replies.push_back(event.mid(7));
        else if (event.startsWith(u"line:S N=") && event != u"line:S N=last") {
            const int n = event.mid(9).toInt();
            EXPECT_GT(n, lastStatus); // in order
            lastStatus = n;
            ++statuses;
        }
    }
    // 5,000 numbered replies and "last".
    ASSERT_EQ(replies.size(), std::size_t(rounds / 4 + 1));
    for (int k = 0; k < rounds / 4; ++k)
        EXPECT_EQ(replies[std::size_t(k)], QString::number(4 * k));
    EXPECT_LT(statuses, rounds); // some were dropped
    EXPECT_EQ(owner.events[owner.events.size() - 2], QStringLiteral("line:S N=last"));
}

// A link faster than one tty read per gathering pause (a tty hands over about 4 KiB per read):
// the reader must read on while the device still has bytes. The pause is stretched to an hour, so
// a pause taken while bytes wait would hold the stream for good.
TEST_F(SerialPortTest, FastStreamIsReadOnWithoutPausingWhileTheDeviceHasMore)
{
    // The first two rows have to fit in the link, since nobody reads while they are written: 45
    // packets are 8,460 bytes, and six blocks with their announcements 7,944. The third row is
    // nearly 4 MB and needs a reader at the same time.
    struct {
        const char* name;
        int packetsPerBlock;
        int blocks;
        bool beforeOpen; // already in the link when the port opens, else written while it reads
    } const rows[] = {
        // A pseudo-terminal holds about 11 KiB that nobody reads.
        {"one block of several tty reads, waiting in the link", 45, 1, true},
        {"TS 1316 blocks back to back, waiting in the link", 7, 6, true},
        {"a board writing TS 1316 blocks as fast as the link takes them", 7, 3000, false},
    };
    port.setLongestGatherPause(std::chrono::hours(1));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray block = packets(row.packetsPerBlock);
        QByteArray stream;
        for (int i = 0; i < row.blocks; ++i)
            stream += "TS " + QByteArray::number(block.size()) + '\n' + block;
        stream += "END\n";
        {
            std::lock_guard guard(owner.blockLock);
            owner.blocks.clear();
        }
        owner.events.clear();

        std::thread board;
        std::atomic<bool> written{false};
        // A failed assertion returns early, and destroying a std::thread that is still joinable
        // ends the program. The guard is declared after the thread, so it runs first.
        const auto joinBoard = qScopeGuard([&] {
            if (board.joinable())
                board.join();
        });
        if (row.beforeOpen) {
            ASSERT_TRUE(pty.write(stream));
            openPort();
        } else {
            openPort();
            board = std::thread([&] { written = pty.write(stream); });
        }

        ASSERT_TRUE(waitUntil([&] { return owner.has("line:END"); }, 60000));
        if (board.joinable()) {
            board.join();
            EXPECT_TRUE(written);
        }
        std::lock_guard guard(owner.blockLock);
        ASSERT_EQ(owner.blocks.size(), std::size_t(row.blocks));
        for (const QByteArray& got : owner.blocks)
            ASSERT_EQ(got, block);
        port.close();
    }
    // The port is reopened for each row without resetting this count, so it covers all three.
    EXPECT_EQ(port.takeBadChunks(), 0);
}

TEST_F(SerialPortTest, WritesArriveWholeAndInCallOrder)
{
    openPort();
    QByteArray jpeg(100000, '\0');
    // Multiplying by 7 runs through all 256 byte values before repeating, so NUL, line feed and
    // control characters must pass through the link unchanged.
    for (qsizetype i = 0; i < jpeg.size(); ++i)
        jpeg[i] = static_cast<char>(i * 7);
    int done = 0;
    bool doneOffMain = false;
    const auto main = std::this_thread::get_id();
    port.send("STATUS\n");
    port.send("SCREEN?\n");
    port.send("IMG 0 100000\n" + jpeg, [&] {
        ++done;
        doneOffMain |= std::this_thread::get_id() != main;
    });
    port.send("LIVE ON\n");

    EXPECT_EQ(pty.readLine(), "STATUS");
    EXPECT_EQ(pty.readLine(), "SCREEN?");
    EXPECT_EQ(pty.readLine(), "IMG 0 100000");
    // The image is larger than the link can hold, so the write behind it can finish only as these
    // bytes are read.
    EXPECT_EQ(pty.readExactly(jpeg.size()), jpeg);
    EXPECT_EQ(pty.readLine(), "LIVE ON");
    // The callback is delivered to the GUI thread, which has to run before the count changes.
    ASSERT_TRUE(waitUntil([&] { return done == 1; }));
    EXPECT_FALSE(doneOffMain);
}

TEST_F(SerialPortTest, SendWhileClosedIsDroppedWithoutDone)
{
    int done = 0;
    port.send("REC\n", [&] { ++done; }); // never opened
    openPort();
    port.close();
    port.send("STOP\n", [&] { ++done; });
    pump(50);
    EXPECT_EQ(done, 0);
    // Opening must not send what was handed over while the port was closed.
    EXPECT_EQ(pty.readAvailable(20), QByteArray());
}

TEST_F(SerialPortTest, EachOpenToClosedPostsExactlyOneOnClose)
{
    port.close(); // closed already: nothing
    openPort();
    port.close();
    port.close();
    ASSERT_TRUE(waitUntil([&] { return owner.closes() == 1; }));
    openPort();
    openPort(); // reopening passes through closed
    port.close();
    // One from before, one from the reopening and one from the last close().
    ASSERT_TRUE(waitUntil([&] { return owner.closes() == 3; }));
    pump(50);
    EXPECT_EQ(owner.closes(), 3);
    EXPECT_FALSE(owner.offMainThread);
}

// Descriptors of this process open on `path` (the pty helper holds one of its own).
int openDescriptorsOn(const QString& path)
{
    int count = 0;
    // On Linux each entry here is a symbolic link named after a descriptor. QDir::System is needed
    // because links to terminals are not regular files.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(name)) == path)
            ++count;
    }
    return count;
}

TEST_F(SerialPortTest, LineSentJustBeforeCloseStillReachesTheBoard)
{
    int done = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        openPort();
        port.send("LIVE OFF\n", [&] { ++done; });
        port.close();
        // Read after close() has returned, so the line must have been written or still be on its
        // way out.
        ASSERT_EQ(pty.readLine(), "LIVE OFF");
        // Released at once: the next open finds the device free.
    }
    // A line that was pending at close() still reports its end, so both counts reach 50.
    ASSERT_TRUE(waitUntil([&] { return owner.closes() == 50 && done == 50; }));
    EXPECT_EQ(pty.readAvailable(20), QByteArray());
}

// The board reads nothing: the first write fills the link and waits for room, the line behind it
// waits its turn.
void stallWrites(SerialPort& port, Pty& pty, int& done)
{
    // One MiB is far more than the link holds, so this write cannot finish while nobody reads.
    port.send(QByteArray(1 << 20, 'x'), [&] { ++done; });
    port.send("LIVE OFF\n", [&] { ++done; });
    // Waiting for 100 bytes makes sure that a close or open after this call meets a write in
    // progress.
    ASSERT_TRUE(pty.readExactly(100).has_value()); // the first write is under way
}

TEST_F(SerialPortTest, BoardsThatTakeNothingCannotHoldTheGuiThreadOnClose)
{
    // Several stalled boards closed in a row: each close returns while its drain still runs.
    Pty second;
    Pty third;
    SerialPort secondPort;
    SerialPort thirdPort;
    const std::vector<std::pair<SerialPort*, Pty*>> boards = {
        {&port, &pty}, {&secondPort, &second}, {&thirdPort, &third}};
    int done = 0;
    for (auto [board, link] : boards) {
        ASSERT_FALSE(board->open(link->path(), 921600));
        // One descriptor belongs to the pty helper and one to the port.
        EXPECT_EQ(openDescriptorsOn(link->path()), 2);
        stallWrites(*board, *link, done);
    }
    for (auto [board, link] : boards)
        board->close();
    for (auto [board, link] : boards) {
        // isOpen() turns false at once, although the descriptor stays open until the drain ends.
        EXPECT_FALSE(board->isOpen());
        EXPECT_EQ(openDescriptorsOn(link->path()), 2); // still draining
    }
    // Within the drain time every device is released and every write has ended.
    ASSERT_TRUE(waitUntil([&] {
        // Two writes on each of three boards; those given up report their end too. A count of 1
        // leaves just the pty helper's descriptor.
        return done == 6 && openDescriptorsOn(pty.path()) == 1 &&
               openDescriptorsOn(second.path()) == 1 && openDescriptorsOn(third.path()) == 1;
    }));
    ASSERT_TRUE(waitUntil([&] { return owner.closes() == 1; }));
    openPort();
    port.send("after\n");
    // Whatever the stalled write left in the link comes first.
    const auto after = pty.readLine();
    ASSERT_TRUE(after);
    // The leftover bytes hold no line feed, so they and "after" form one line. It would end in
    // "LIVE OFF" had the line waiting behind the stalled write still gone out.
    EXPECT_TRUE(after->endsWith("after"));
    port.send("again\n");
    EXPECT_EQ(pty.readLine(), "again");
}

TEST_F(SerialPortTest, ReopeningWhileTheLastConnectionDrainsStaysExclusive)
{
    int done = 0;
    openPort();
    stallWrites(port, pty, done);
    port.close();
    openPort(); // waits for its own last connection to let go
    // Two again: the old connection is gone and the new one has taken its place.
    EXPECT_EQ(openDescriptorsOn(pty.path()), 2);
    EXPECT_TRUE(pty.exclusive());
    SerialPort other;
    const auto error = other.open(pty.path(), 921600);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, EBUSY);
    // The writes belong to the closed connection, yet both report their end although a new one is
    // open.
    EXPECT_TRUE(waitUntil([&] { return done == 2; }));
}

// Root may open a terminal held with TIOCEXCL: the device lock still keeps a second window out.
TEST_F(SerialPortTest, SecondPortOnTheSameDeviceIsToldItIsBusy)
{
    openPort();
    SerialPort second;
    Owner other;
    other.wire(second);
    // The same device is asked for at the speed in use and at another one, and both get the same
    // answer.
    for (int baud : {921600, 115200}) {
        const auto error = second.open(pty.path(), baud);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, SerialPort::openError(pty.path(), EBUSY));
        EXPECT_FALSE(second.isOpen());
    }
    port.close();
    // close() can return before the device is released, so the second open waits for the
    // descriptor to go.
    ASSERT_TRUE(waitUntil([&] { return openDescriptorsOn(pty.path()) == 1; }));
    ASSERT_FALSE(second.open(pty.path(), 921600)); // free once the first let go
    // True means an error: the roles have swapped, and now the first port is kept out.
    EXPECT_TRUE(port.open(pty.path(), 921600));
}

TEST_F(SerialPortTest, UnplugClosesOnceAfterTheLastLines)
{
    openPort();
    ASSERT_TRUE(pty.write("last words\n"));
    ASSERT_TRUE(waitUntil([&] { return owner.has("line:last words"); }));
    pty.unplug();
    ASSERT_TRUE(waitUntil([&] { return owner.closes() == 1; }));
    EXPECT_FALSE(port.isOpen());
    // The unplugging has closed the port already, so this must not post a second notice.
    port.close();
    pump(100);
    EXPECT_EQ(owner.events, (std::vector<QString>{"line:last words", "close"}));
    EXPECT_FALSE(owner.offMainThread);
}

TEST(SerialPortReplug, DeviceBackUnderTheSamePathReopens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each Pty has a path of its own; the link gives both the same name, as when a device returns
    // after being plugged in again.
    const QString link = dir.filePath("ttyUSB0");
    SerialPort port;
    Owner owner;
    owner.wire(port);

    auto first = std::make_unique<Pty>();
    ASSERT_TRUE(QFile::link(first->path(), link));
    ASSERT_FALSE(port.open(link, 921600));
    ASSERT_TRUE(first->write("BOOT reason=POWERON\n"));
    ASSERT_TRUE(waitUntil([&] { return owner.has("line:BOOT reason=POWERON"); }));

    first->unplug();
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(waitUntil([&] { return owner.closes() == 1; }));
    // True means an error, which must not prevent the successful open further down.
    EXPECT_TRUE(port.open(link, 921600)); // nothing there now
    EXPECT_FALSE(port.isOpen());

    Pty second;
    ASSERT_TRUE(QFile::link(second.path(), link));
    ASSERT_FALSE(port.open(link, 921600));
    ASSERT_TRUE(second.write("S WIFI=1\n"));
    ASSERT_TRUE(waitUntil([&] { return owner.has("line:S WIFI=1"); }));
    port.send("STATUS\n");
    EXPECT_EQ(second.readLine(), "STATUS");
    pump(20);
    // Just the unplugging counts; the failed open in between adds no close notice.
    EXPECT_EQ(owner.closes(), 1);
}

TEST_F(SerialPortTest, WriteTheBoardNeverTakesIsGivenUpAndThePortStaysUsable)
{
    openPort();
    bool done = false;
    port.send(QByteArray(1 << 20, 'x'), [&] { done = true; }); // far more than the tty buffers
    // The board reads nothing: the write gives up after its bounded retries.
    ASSERT_TRUE(waitUntil([&] { return done; }, 20000));
    // Giving up a write is not treated as losing the device.
    EXPECT_TRUE(port.isOpen());
    const QByteArray taken = pty.readAvailable(200);
    EXPECT_GT(taken.size(), 0);
    // Some bytes went into the link, but the rest was discarded instead of being sent later.
    EXPECT_LT(taken.size(), 1 << 20);

    port.send("after\n");
    EXPECT_EQ(pty.readLine(), "after");
    EXPECT_EQ(owner.closes(), 0);
}

TEST_F(SerialPortTest, DeviceVanishingMidWriteEndsTheWriteAndClosesOnce)
{
    openPort();
    bool done = false;
    port.send(QByteArray(1 << 20, 'x'), [&] { done = true; });
    // Bytes have come out at the other end, so the unplugging hits the write midway.
    ASSERT_TRUE(pty.readExactly(1000).has_value()); // the write is under way
    pty.unplug();
    ASSERT_TRUE(waitUntil([&] { return done && owner.closes() == 1; }));
    pump(50);
    EXPECT_EQ(owner.closes(), 1);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, OpeningForgetsHalfReadDataButKeepsTheDamageCount)
{
    openPort();
    ASSERT_TRUE(pty.write(QByteArray("x\x01\nsync\nTS 376\n", 16) + packets(1)));
    ASSERT_TRUE(waitUntil([&] { return owner.has("line:sync"); }));
    openPort();
    ASSERT_TRUE(pty.write("fresh\n"));
    ASSERT_TRUE(waitUntil([&] { return owner.has("line:fresh"); }));
    // Had the unfinished block outlived the reopening, "fresh" would have been swallowed as part
    // of its payload.
    EXPECT_EQ(owner.events, (std::vector<QString>{"line:sync", "close", "line:fresh"}));
    EXPECT_EQ(port.takeBadChunks(), 1);
    std::lock_guard guard(owner.blockLock);
    EXPECT_TRUE(owner.blocks.empty());
}

TEST_F(SerialPortTest, ClearedHandlersReceiveNothing)
{
    openPort();
    // The handlers are cleared while the port is open; a block, a line and a close then all happen
    // without one.
    port.setOnLine(nullptr);
    port.setOnBinary(nullptr);
    port.setOnClose(nullptr);
    ASSERT_TRUE(pty.write("TS 188\n" + packets(1) + "hello\n"));
    pump(100);
    port.close();
    pump(50);
    EXPECT_TRUE(owner.events.empty());
    std::lock_guard guard(owner.blockLock);
    EXPECT_TRUE(owner.blocks.empty());
}

TEST_F(SerialPortTest, DestroyingAnOpenPortDeliversNothingMore)
{
    auto doomed = std::make_unique<SerialPort>();
    Owner other;
    other.wire(*doomed);
    ASSERT_FALSE(doomed->open(pty.path(), 921600));
    bool done = false;
    doomed->send(QByteArray(1 << 20, 'x'), [&] { done = true; });
    ASSERT_TRUE(pty.write("late\n"));
    // Destroyed with a stalled write and perhaps an undelivered line. Unlike after close(), the
    // write's callback must not run.
    doomed.reset();
    pump(100);
    EXPECT_FALSE(done);
    EXPECT_EQ(other.closes(), 0);
    // The device is free again.
    openPort();
    EXPECT_TRUE(port.isOpen());
}

TEST(SerialPortList, ListsUsbSerialDevicesSorted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Names must start with exactly ttyUSB or ttyACM: the lower-case one, the one with a letter in
    // front and ttyS0 are left out. Plain files will do, so the listing does not ask for real
    // devices.
    for (const char* name : {"ttyUSB1", "ttyS0", "ttyACM0", "cu.usbserial-110", "ttyusb2",
                             "ttyUSB0", "tty", "xttyUSB3"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString base = dir.path() + '/';
    EXPECT_EQ(SerialPort::availablePorts(dir.path()),
              (QStringList{base + "ttyACM0", base + "ttyUSB0", base + "ttyUSB1"}));
    // A trailing slash in the directory must not lead to a double slash in the results.
    EXPECT_EQ(SerialPort::availablePorts(base), SerialPort::availablePorts(dir.path()));
    EXPECT_TRUE(SerialPort::availablePorts(dir.filePath("missing")).isEmpty());
}

TEST(SerialPortList, BoardHintsInLocalDeviceNames)
{
    // Several hints can stand for one local name, which is then listed once, in the order of first
    // appearance: three hints give ttyUSB, and usbmodem after them adds ttyACM. Names that are
    // local already pass through unchanged.
    struct {
        QStringList hints;
        QStringList local;
    } const rows[] = {
        {{"usbmodem"}, {"ttyACM"}},
        {{"usbserial", "wchusb", "SLAB"}, {"ttyUSB"}},
        {{"usbserial", "wchusb", "SLAB", "usbmodem"}, {"ttyUSB", "ttyACM"}},
        {{"ttyACM", "ttyUSB"}, {"ttyACM", "ttyUSB"}},
        {{}, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SerialPort::localHints(row.hints), row.local);
}

} // namespace
} // namespace zf
