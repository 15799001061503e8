/*
 * Checks how MacWiFi finds the Wi-Fi device in tool listings, joins a network through nmcli or
 * networksetup, and shortens long tool output. The parsing tests pass text straight in. The join
 * tests put a shell script in a temporary folder, let MacWiFi run it as the tool, and then read
 * back the arguments and input the script recorded. A join is a coroutine that fills a Joined
 * record, while the test waits with waitUntil until its done flag is set. An empty result means
 * the join succeeded, and text is the message for the user. PATH is shared by the whole process,
 * so a test that changes it puts the old value back.
 */
#include "platform/MacWiFi.h"

#include "TestSupport.h"
#include "platform/PlatformWords.h"
#include "platform/ToolProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

// Readable failures.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace zf;

namespace {

// Compared with join results, and also used by the table tests to tell whether a second, joining
// run of the tool is expected.
const QString noDevice = PlatformWords::noWifiInterface();

// networksetup -listallhardwareports as a Mac prints it.
const char* macListing = "\n"
                         "Hardware Port: Ethernet\n"
                         "Device: en0\n"
                         "Ethernet Address: 3c:22:fb:00:00:01\n"
                         "\n"
                         "Hardware Port: Wi-Fi\n"
                         "Device: en1\n"
                         "Ethernet Address: 3c:22:fb:00:00:02\n"
                         "\n"
                         "VLAN Configurations\n"
                         "===================\n";

TEST(MacWiFi, FindsTheWiFiDeviceInANetworksetupListing)
{
    // A device counts only on the line directly after its Wi-Fi or AirPort port line. In the en4
    // row an address line comes between, so nothing is found, while the en5 row recovers at the
    // next matching port, "Wi-Fi 2". Tabs, spaces and a carriage return around the name are
    // dropped.
    const struct {
        const char* listing;
        std::optional<QString> device;
    } rows[] = {
        {macListing, "en1"},
        {"Hardware Port: Wi-Fi\nDevice: \ten2 \n", "en2"},
        {"Hardware Port: AirPort\nDevice: en3\n", "en3"},
        {"Hardware Port: Ethernet\nDevice: en0\nHardware Port: Wi-Fi", std::nullopt},
        {"Hardware Port: Wi-Fi\nEthernet Address: x\nDevice: en4\n", std::nullopt},
        {"Hardware Port: Wi-Fi\nEthernet Address: x\nHardware Port: Wi-Fi 2\nDevice: en5", "en5"},
        {"Hardware Port: Wi-Fi\r\nDevice: en6\r\n", "en6"},
        {"Couldn't run networksetup: No such file or directory", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.listing);
        EXPECT_EQ(MacWiFi::networksetupDevice(QString::fromUtf8(row.listing)), row.device);
    }
}

TEST(MacWiFi, FindsTheWiFiDeviceInAnNmcliListing)
{
    // The type field must be exactly "wifi", so "wifi-p2p" is passed over. The first match in
    // listing order wins, which is why wlan1 beats wlan0. A backslash before a colon marks it as
    // part of the name, so "we\:ird" becomes "we:ird", and further fields after the type are
    // ignored.
    const struct {
        const char* listing;
        std::optional<QString> device;
    } rows[] = {
        {"lo:loopback\nenp3s0:ethernet\nwlp2s0:wifi\np2p-dev-wlp2s0:wifi-p2p\n", "wlp2s0"},
        {"wlan1:wifi\nwlan0:wifi\n", "wlan1"},
        {"p2p-dev-wlan0:wifi-p2p\neth0:ethernet\n", std::nullopt},
        {"we\\:ird:wifi\n", "we:ird"},
        {"wlan0:wifi:extra\n", "wlan0"},
        {"Error: NetworkManager is not running.", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.listing);
        EXPECT_EQ(MacWiFi::nmcliDevice(QString::fromUtf8(row.listing)), row.device);
    }
}

// A stand-in for the system tool, first on PATH: it records each run's arguments and standard
// input and answers from files the test writes. Runs whose first argument is "-t" or
// "-listallhardwareports" are listings, the others joins.
class FakeTool {
public:
    explicit FakeTool(const QString& name)
    {
        m_path = m_dir.filePath(name);
        // The script finds its files beside itself through $0, and numbers its runs from 1. It
        // reads standard input to the end, so a run does not finish until the caller closes that
        // stream. With a "gate" file present, a join polls for "go" up to 200 times at 0.05 s,
        // about ten seconds, then exits with 99. Answer files that do not exist mean no output and
        // exit status 0.
        write(name,
              "#!/bin/sh\n"
              "dir=$(dirname \"$0\")\n"
              "n=$(($(cat \"$dir/count\" 2>/dev/null || echo 0) + 1))\n"
              "echo $n > \"$dir/count\"\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/args.$n\"\n"
              "cat > \"$dir/stdin.$n\"\n"
              "case \"$1\" in -t|-listallhardwareports) kind=listing ;; *) kind=join ;; esac\n"
              "if [ $kind = join ] && [ -f \"$dir/gate\" ]; then\n"
              "  i=0; while [ ! -f \"$dir/go\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); "
              "done\n"
              "  [ -f \"$dir/go\" ] || { echo 'gate never opened'; exit 99; }\n"
              "fi\n"
              "[ -f \"$dir/$kind.vanish\" ] && rm -f \"$0\"\n"
              "cat \"$dir/$kind.out\" 2>/dev/null\n"
              "cat \"$dir/$kind.err\" >&2 2>/dev/null\n"
              "exit $(cat \"$dir/$kind.status\" 2>/dev/null || echo 0)\n");
        // Without the execute bit the script could not be started. Writing the same file again
        // keeps these permissions, so a test can replace the script through write() alone.
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString dir() const { return m_dir.path(); }
    QString path() const { return m_path; }

    // Replaces the whole content of an existing file. A failed ASSERT_TRUE leaves just this
    // function, so the calling test is marked as failed but runs on.
    void write(const QString& file, const QByteArray& content)
    {
        QFile f(m_dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The kind must be "listing" or "join", the two names the script builds its file names from.
    // All three files are rewritten, so nothing of an earlier answer for that kind remains.
    void answer(const char* kind, const QByteArray& out, int status = 0, const QByteArray& err = {})
    {
        write(QString::fromLatin1(kind) + ".out", out);
        write(QString::fromLatin1(kind) + ".err", err);
        write(QString::fromLatin1(kind) + ".status", QByteArray::number(status));
    }
    // Gives 0 before the first run, because a missing count file reads as empty text and that
    // converts to 0.
    int runs() const { return read(QStringLiteral("count")).trimmed().toInt(); }
    QStringList args(int run) const
    {
        // Each argument was written with a line break after it, so "-t\n-f\n" splits into "-t",
        // "-f" and an empty last piece, which is removed. For a run that never happened the single
        // empty piece goes too, leaving an empty list.
        QStringList lines =
            QString::fromUtf8(read(QStringLiteral("args.%1").arg(run))).split(u'\n');
        lines.removeLast();
        return lines;
    }
    QByteArray input(int run) const { return read(QStringLiteral("stdin.%1").arg(run)); }

private:
    // A file that cannot be opened reads as empty; runs() and args() rely on this for runs that
    // did not take place.
    QByteArray read(const QString& file) const
    {
        QFile f(m_dir.filePath(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Deletes the folder with the object, so a FakeTool has to outlive the joins that use its
    // script.
    QTemporaryDir m_dir;
    QString m_path;
};

// Puts a folder first on PATH for the life of the object.
class PathFirst {
public:
    explicit PathFirst(const QString& dir) : m_old(qgetenv("PATH"))
    {
        // The old entries stay behind the new folder because the script itself needs dirname, cat
        // and sleep from them.
        qputenv("PATH", dir.toLocal8Bit() + ':' + m_old);
    }
    // Runs on an early return from a failed ASSERT as well, so the changed PATH does not leak into
    // later tests.
    ~PathFirst() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

// Links the coroutine in joinInto with the test that waits for it. It must live until done is set,
// since the coroutine writes to it by reference.
struct Joined {
    bool done = false;
    std::optional<QString> result;
    QThread* resumedOn = nullptr;
};

// The name and password are taken by value, so the coroutine holds its own copies while suspended.
// The joiner is used just to start the join and not touched after resuming, which lets a test
// destroy it in between. Callers drop the returned task and watch out.done instead.
QCoro::Task<> joinInto(WifiJoiner& joiner, QString ssid, QString password, Joined& out)
{
    out.result = co_await joiner.join(ssid, password);
    out.resumedOn = QThread::currentThread();
    // Set last, so that whoever sees done as true also finds the result and the thread filled in.
    out.done = true;
}

// Longer than a join's own time limit: a tool that hangs shows as its time-out text.
constexpr int joinCeilingMs = 90000;

// Starts a join and turns it into a blocking call for the tests. It uses EXPECT because ASSERT
// cannot be used in a function that returns a value. A wait that runs out is recorded as a failure
// here, which matters because the empty result it leaves would otherwise look like a successful
// join.
std::optional<QString> joinAndWait(WifiJoiner& joiner, const QString& ssid, const QString& password)
{
    Joined joined;
    joinInto(joiner, ssid, password, joined);
    EXPECT_TRUE(zf::test::waitUntil([&] { return joined.done; }, joinCeilingMs));
    // The code after co_await has to continue on the application's main thread, whichever thread
    // ran the tool.
    EXPECT_EQ(joined.resumedOn, QCoreApplication::instance()->thread());
    return joined.result;
}

// The space shows that the name reaches the tool as one argument and is not split.
const QString ssid = QStringLiteral("GP2450 Cam");
// Contains a space and a non-ASCII letter, so the tests also cover its UTF-8 encoding and that it
// stays in one piece.
const QString password = QStringLiteral("s3cret pässwort");

TEST(MacWiFi, JoinsWithNmcliHandingThePasswordOnStandardInput)
{
    // For nmcli the exit status decides. Status 0 gives an empty result even though the tool
    // printed a line; any other status gives the trimmed text of both streams, as in "Password: "
    // followed by the error. If there is no text, a message is built from the status. A listing
    // that fails or has no Wi-Fi device ends the join before a second run.
    const struct {
        const char* name;
        QByteArray listing;
        int listingStatus;
        QByteArray joinOut;
        QByteArray joinErr;
        int joinStatus;
        std::optional<QString> result;
    } rows[] = {
        {"joined", "lo:loopback\nwlan0:wifi\n", 0,
         "Device 'wlan0' successfully activated with 'd1f3'.\n", "", 0, std::nullopt},
        {"network not found", "wlan0:wifi\n", 0, "", "Error: No network with SSID 'x' found.\n", 10,
         "Error: No network with SSID 'x' found."},
        {"wrong password", "wlan0:wifi\n", 0, "Password: ",
         "Error: Connection activation failed: Secrets were required, but not provided.\n", 4,
         "Password: Error: Connection activation failed: Secrets were required, but not "
         "provided."},
        {"failure without a word", "wlan0:wifi\n", 0, "", "", 3, "nmcli failed (exit status 3)"},
        {"no Wi-Fi device", "eth0:ethernet\n", 0, "", "", 0, noDevice},
        {"NetworkManager not running", "", 8, "", "", 0, noDevice},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeTool nmcli(QStringLiteral("nmcli"));
        // Declared after the tool, so it is destroyed first and PATH is restored before the folder
        // is deleted.
        PathFirst path(nmcli.dir());
        nmcli.answer("listing", row.listing, row.listingStatus,
                     row.listingStatus ? "Error: NetworkManager is not running." : "");
        nmcli.answer("join", row.joinOut, row.joinStatus, row.joinErr);

        MacWiFi wifi(MacWiFi::Tool::Nmcli);
        EXPECT_EQ(joinAndWait(wifi, ssid, password), row.result);

        EXPECT_EQ(nmcli.args(1), QStringList({"-t", "-f", "DEVICE,TYPE", "device"}));
        // Taken from the expected result, so a join attempted without a device shows up as 2 runs
        // where 1 is expected.
        const bool joinRan = row.result != noDevice;
        ASSERT_EQ(nmcli.runs(), joinRan ? 2 : 1);
        if (joinRan) {
            // The interface name is the one the listing reported, and the password is not among
            // the arguments.
            EXPECT_EQ(nmcli.args(2),
                      QStringList({"--ask", "device", "wifi", "connect", ssid, "ifname", "wlan0"}));
            // One line with a closing line break, which is how the tool's prompt expects an
            // answer.
            EXPECT_EQ(nmcli.input(2), password.toUtf8() + '\n');
        }
        // Command lines can be read by other processes, so the arguments of the listing and of the
        // join are both searched for a piece of the password.
        for (int run = 1; run <= nmcli.runs(); ++run) {
            for (const QString& arg : nmcli.args(run))
                EXPECT_FALSE(arg.contains(QStringLiteral("s3cret"))) << arg.toStdString();
        }
    }
}

TEST(MacWiFi, JoinsWithNetworksetupAsOnAMac)
{
    // For networksetup the output decides and the exit status does not: a bare line break with
    // status 1 is a success, while a message with status 0 is a failure. In the flood row one
    // invalid byte follows 160,000 valid ones, and the text still reads as empty as a whole.
    const struct {
        const char* name;
        QByteArray listing;
        QByteArray joinOut;
        int joinStatus;
        std::optional<QString> result;
    } rows[] = {
        {"silence is success", macListing, "", 0, std::nullopt},
        {"its exit status is not consulted", macListing, "\n", 1, std::nullopt},
        {"its message is the result", macListing, "Could not find network GP2450 Cam.\n", 0,
         "Could not find network GP2450 Cam."},
        {"no Wi-Fi port", "Hardware Port: Ethernet\nDevice: en0\n", "", 0, noDevice},
        // Output that is not UTF-8 reads as empty, even a flood of it.
        {"not UTF-8", macListing, "Joined \xff\xfe\n", 0, std::nullopt},
        {"a flood that is not UTF-8", macListing,
         QByteArray("Warning\n").repeated(20000) + "Error \xff\n", 0, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeTool networksetup(QStringLiteral("networksetup"));
        networksetup.answer("listing", row.listing);
        networksetup.answer("join", row.joinOut, row.joinStatus);

        // Given by full path, so PATH can stay as it is in this test.
        MacWiFi wifi(MacWiFi::Tool::Networksetup, networksetup.path());
        EXPECT_EQ(joinAndWait(wifi, ssid, password), row.result);
        EXPECT_EQ(networksetup.args(1), QStringList({"-listallhardwareports"}));
        if (row.result != noDevice) {
            ASSERT_EQ(networksetup.runs(), 2);
            // en1 comes from the Wi-Fi entry of the listing, not from the Ethernet port en0 listed
            // before it. This tool takes the password as its last argument.
            EXPECT_EQ(networksetup.args(2),
                      QStringList({"-setairportnetwork", "en1", ssid, password}));
        } else {
            EXPECT_EQ(networksetup.runs(), 1);
        }
    }
}

TEST(MacWiFi, ToolsThatCannotStartAreNamed)
{
    {
        // Nothing on PATH by that name: the listing fails, so no device is found.
        FakeTool nowhere(QStringLiteral("unused"));
        const QByteArray old = qgetenv("PATH");
        // Replaces PATH instead of extending it, so an nmcli installed on the machine cannot be
        // found either. The old value is put back right after the wait, before the result is
        // checked.
        qputenv("PATH", nowhere.dir().toLocal8Bit());
        MacWiFi wifi(MacWiFi::Tool::Nmcli);
        const std::optional<QString> result = joinAndWait(wifi, ssid, password);
        qputenv("PATH", old);
        EXPECT_EQ(result, noDevice);
    }
    for (const MacWiFi::Tool tool : {MacWiFi::Tool::Nmcli, MacWiFi::Tool::Networksetup}) {
        // The tool disappears after the listing: the join run cannot start.
        const bool nm = tool == MacWiFi::Tool::Nmcli;
        FakeTool fake(nm ? QStringLiteral("nmcli") : QStringLiteral("networksetup"));
        PathFirst path(fake.dir());
        fake.answer("listing", nm ? QByteArray("wlan0:wifi\n") : QByteArray(macListing));
        // Only the existence of this file matters. The listing run deletes the script and still
        // prints its answer, because the running shell keeps the file open.
        fake.write(QStringLiteral("listing.vanish"), "");
        MacWiFi wifi(tool, nm ? QString() : fake.path());
        const std::optional<QString> result = joinAndWait(wifi, ssid, password);
        ASSERT_TRUE(result.has_value());
        const QString prefix = nm ? QStringLiteral("Couldn't run nmcli: ")
                                  : QStringLiteral("Couldn't run networksetup: ");
        EXPECT_TRUE(result->startsWith(prefix)) << result->toStdString();
        // The system's wording differs between machines, so the test only asks for some text after
        // the prefix.
        EXPECT_GT(result->size(), prefix.size()) << "with the system's description";
    }
}

TEST(MacWiFi, JoiningLeavesTheGuiThreadFree)
{
    // The fake tool holds the join until the GUI thread opens a gate; a join that blocked the GUI
    // thread would never let the timer run.
    FakeTool nmcli(QStringLiteral("nmcli"));
    PathFirst path(nmcli.dir());
    nmcli.answer("listing", "wlan0:wifi\n");
    nmcli.answer("join", "Device 'wlan0' successfully activated.\n");
    nmcli.write(QStringLiteral("gate"), "");
    // A timer fires only from the event loop, which is first entered in waitUntil below. Until
    // then "go" does not exist and the script cannot finish the join.
    QTimer::singleShot(20, [&] { nmcli.write(QStringLiteral("go"), ""); });

    auto wifi = std::make_unique<MacWiFi>(MacWiFi::Tool::Nmcli);
    Joined joined;
    // Returns as soon as the coroutine suspends on the join, with the tool still to finish.
    joinInto(*wifi, ssid, password, joined);
    // The joiner may go away while its worker runs.
    wifi.reset();
    // Holds without a race: the gate cannot have opened yet, as no event has been processed since
    // the timer was set.
    EXPECT_FALSE(joined.done);
    ASSERT_TRUE(zf::test::waitUntil([&] { return joined.done; }, joinCeilingMs));
    EXPECT_EQ(joined.result, std::nullopt);
    EXPECT_EQ(joined.resumedOn, QCoreApplication::instance()->thread());
}

// Gone, dead or a zombie waiting for its reaper: no longer running either way.
bool running(pid_t pid)
{
    // Signal 0 sends nothing and just checks that the process exists. Zero and negative numbers
    // are refused first because kill would take them as process groups; 0 is also what a missing
    // pid file reads as.
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process may have ended since the check above, and its stat file with it.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The program name stands in brackets and may itself contain spaces or a bracket, so the
    // search runs from the end. In "123 (sh) S 1" the bracket is at index 7 and the state letter S
    // at index 9, two further on.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

TEST(MacWiFi, AJoinGivesUpAfterAMinute)
{
    // Reads the default limit from the message text, so the test need not wait out the minute.
    EXPECT_EQ(MacWiFi(MacWiFi::Tool::Nmcli).timeOutText(),
              QStringLiteral("nmcli did not finish within 60 seconds; it was stopped."));
    EXPECT_EQ(MacWiFi(MacWiFi::Tool::Networksetup).timeOutText(),
              QStringLiteral("networksetup did not finish within 60 seconds; it was stopped."));
}

TEST(MacWiFi, AToolThatHangsIsEndedWithItsHelpersAtTheTimeLimit)
{
    const struct {
        const char* name;
        const char* hangs; // "listing" or "join"
    } rows[] = {{"the listing hangs", "listing"}, {"the join hangs", "join"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The limit must leave the tool time to start its helper, which on a loaded machine can
        // take seconds: a run that ended before the helper was there is tried with a longer one.
        for (double limit = 1;; limit *= 2) {
            // A new folder for each attempt, so pid files from a shorter attempt cannot be
            // mistaken for this one's.
            FakeTool nmcli(QStringLiteral("nmcli"));
            PathFirst path(nmcli.dir());
            // Answers the listing, then hangs where the row says, with a helper of its own.
            nmcli.write(QStringLiteral("nmcli"),
                        QStringLiteral("#!/bin/sh\n"
                                       "dir='%2'\n"
                                       "case \"$1\" in -t) kind=listing ;; *) kind=join ;; esac\n"
                                       "if [ $kind = %1 ]; then\n"
                                       "  echo $$ > \"$dir/tool.pid\"\n"
                                       "  while :; do sleep 0.05; done &\n"
                                       "  echo $! > \"$dir/helper.pid\"\n"
                                       "  while :; do sleep 0.05; done\n"
                                       "fi\n"
                                       "echo wlan0:wifi\n")
                            .arg(QString::fromLatin1(row.hangs), nmcli.dir())
                            .toUtf8());
            MacWiFi wifi(MacWiFi::Tool::Nmcli, {}, limit);

            const std::optional<QString> result = joinAndWait(wifi, ssid, password);

            auto pid = [&](const char* name) {
                QFile file(nmcli.dir() + "/" + name);
                return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
            };
            // No helper pid means the limit struck too early, so the attempt says nothing about
            // the helper. Limits go 1, 2, 4 and so on up to 64 seconds, where the assertion fails;
            // even that last one stays below joinCeilingMs.
            if (pid("helper.pid") <= 0) {
                ASSERT_LT(limit, 64) << "the tool never started its helper";
                continue;
            }
            EXPECT_EQ(result, QStringLiteral("nmcli did not finish within %1; it was stopped.")
                                  .arg(ToolProcess::durationText(limit)));
            ASSERT_GT(pid("tool.pid"), 0);
            // The tool itself must be gone by the time the join reports the time-out.
            EXPECT_FALSE(running(pid("tool.pid")));
            // The helper is a child of the tool and not of this process, so its end may become
            // visible a little later and is polled for.
            EXPECT_TRUE(zf::test::waitUntil([&] { return !running(pid("helper.pid")); }, 30000))
                << "the tool's helper was left running";
            break;
        }
    }
}

// Non-blank lines, as the user is shown them.
qsizetype linesIn(const QString& text)
{
    qsizetype lines = 0;
    // Text such as "a\n \nb\n" splits into four pieces, of which two count.
    for (const QString& line : text.split(u'\n'))
        lines += line.trimmed().isEmpty() ? 0 : 1;
    return lines;
}

TEST(MacWiFi, AFloodOfOutputKeepsItsEndAndCountsTheLinesBefore)
{
    const qsizetype limit = MacWiFi::outputLimit;
    auto numbered = [](int count, const char* text) {
        QByteArray lines;
        for (int i = 0; i < count; ++i)
            lines += QByteArray(text) + ' ' + QByteArray::number(i) + '\n';
        return lines;
    };
    // Lines of 16 bytes, the last a verdict, `size` bytes in all.
    auto sized = [](qsizetype size) {
        // Both lines are 16 bytes long. The loop builds at least the wanted size and the surplus
        // is cut from the front, so the verdict stays whole: for 31 bytes it makes 32 and drops
        // the first one.
        const QByteArray verdict = "Error: the end.\n";
        QByteArray lines;
        while (lines.size() + verdict.size() < size)
            lines += "Warning: 123456\n";
        lines += verdict;
        lines.remove(0, lines.size() - size);
        return lines;
    };
    // In the row that is a byte over, "x\n" plus limit - 1 bytes exceeds the limit by one, so the
    // x line goes and is counted. A line cut by the limit is dropped whole and counted, as the
    // long b line shows with 2 left out of 3. With no line break at all there is nothing to count,
    // and the last limit characters are kept.
    const struct {
        const char* name;
        QByteArray output;
        qsizetype lines;   // non-blank lines printed
        qsizetype leftOut; // -1: any count above zero
        QString lastLine;
    } rows[] = {
        {"a few lines", "Warning: a\n\nWarning: b\nError: c\n", 3, 0, "Error: c"},
        {"exactly the kept size", sized(limit), limit / 16, 0, "Error: the end."},
        {"a byte over it", "x\n" + sized(limit - 1), limit / 16 + 1, 1, "Error: the end."},
        {"5,001 lines", numbered(5000, "Warning: something odd happened") + "Error: failed.\n",
         5001, -1, "Error: failed."},
        {"a million lines", numbered(1000000, "Warning: odd") + "Error: failed.\n", 1000001, -1,
         "Error: failed."},
        {"lines longer than the kept end",
         QByteArray(limit + 100, 'a') + '\n' + QByteArray(2 * limit + 100, 'b') + "\nError: end\n",
         3, 2, "Error: end"},
        {"no line break at the end", numbered(6000, "Warning: odd") + "Error: last", 6001, -1,
         "Error: last"},
        {"blank lines are not counted",
         QByteArray("Warning: odd\n \t\r\n\n").repeated(6000) + "Error: last\n", 6001, -1,
         "Error: last"},
        {"one endless line", QByteArray(3 * limit, 'z'), 1, 0, QString(limit, u'z')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeTool nmcli(QStringLiteral("nmcli"));
        PathFirst path(nmcli.dir());
        nmcli.answer("listing", "wlan0:wifi\n");
        // A status other than 0 makes nmcli's output the result, which is what the checks below
        // examine.
        nmcli.answer("join", row.output, 4);
        MacWiFi wifi(MacWiFi::Tool::Nmcli);

        const std::optional<QString> result = joinAndWait(wifi, ssid, password);

        ASSERT_TRUE(result.has_value());
        QStringList lines = result->split(u'\n');
        EXPECT_EQ(lines.last(), row.lastLine);
        // The count, if there is one, is the first line of the result.
        const std::optional<qsizetype> leftOut = WifiJoiner::leftOutCount(lines.first());
        ASSERT_EQ(leftOut.has_value(), row.leftOut != 0) << lines.first().left(80).toStdString();
        if (leftOut) {
            // Rows with -1 have no exact number to compare; the sum at the end of the loop still
            // checks their count.
            if (row.leftOut > 0) {
                EXPECT_EQ(*leftOut, row.leftOut);
            }
            // Removed so that what remains is purely the tool's text. The size limit applies to
            // that text in UTF-8 bytes, without the count line.
            lines.removeFirst();
        }
        const QString kept = lines.join(u'\n');
        EXPECT_LE(kept.toUtf8().size(), limit);
        // The output is trimmed before comparing because the result carries no closing line break.
        EXPECT_TRUE(QString::fromUtf8(row.output).trimmed().endsWith(kept))
            << "the kept text is the output's end";
        EXPECT_EQ(leftOut.value_or(0) + linesIn(kept), row.lines)
            << "every line is either counted or kept";
    }
}

TEST(MacWiFi, TheLogGetsTheLastLinesAfterACountOfAllTheOthers)
{
    // Covers from up to but not including to, so warnings(1, 21) has 20 lines.
    auto warnings = [](int from, int to) {
        QStringList lines;
        for (int i = from; i < to; ++i)
            lines << QStringLiteral("Warning %1").arg(i);
        return lines;
    };
    const QString count = WifiJoiner::leftOutLine(1500);
    // With 20 lines kept, 21 lines give a count of 1 in the singular form. A count already on the
    // first line is not one of the 20 but is added to: 30 warnings after a count of 1500 leave out
    // 10 more, giving 1510. The same text further down is treated as an ordinary line.
    const struct {
        const char* name;
        QStringList earlier;
        QStringList logged;
    } rows[] = {
        {"nothing", {}, {}},
        {"fewer than kept", warnings(0, 3), warnings(0, 3)},
        {"exactly as many as kept", warnings(0, 20), warnings(0, 20)},
        {"one more", warnings(0, 21),
         QStringList{QStringLiteral("\u2026 1 earlier line left out")} + warnings(1, 21)},
        {"many more", warnings(0, 5000),
         QStringList{QStringLiteral("\u2026 4980 earlier lines left out")} + warnings(4980, 5000)},
        {"the text's own count, then few", QStringList{count} + warnings(0, 5),
         QStringList{count} + warnings(0, 5)},
        {"the text's own count, then many", QStringList{count} + warnings(0, 30),
         QStringList{WifiJoiner::leftOutLine(1510)} + warnings(10, 30)},
        {"a count-like line further down is a line", warnings(0, 2) + QStringList{count},
         warnings(0, 2) + QStringList{count}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WifiJoiner::loggedLines(row.earlier, 20), row.logged);
    }

    // leftOutCount undoes leftOutLine and accepts only a complete match. Trailing text, a negative
    // or missing number, and one too large for the type give no count.
    const struct {
        QString line;
        std::optional<qsizetype> count;
    } counts[] = {
        {WifiJoiner::leftOutLine(0), 0},
        {WifiJoiner::leftOutLine(1), 1},
        {WifiJoiner::leftOutLine(4980), 4980},
        {QStringLiteral("\u2026 12 earlier lines left out!"), std::nullopt},
        {QStringLiteral("\u2026 -3 earlier lines left out"), std::nullopt},
        {QStringLiteral("\u2026  earlier lines left out"), std::nullopt},
        {QStringLiteral("\u2026 99999999999999999999999 earlier lines left out"), std::nullopt},
        {QStringLiteral("Error: Connection activation failed."), std::nullopt},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(WifiJoiner::leftOutCount(c.line), c.count);
    }

    // A tool's 5,001 lines end to end: the verdict is shown, and the log's count is true.
    FakeTool nmcli(QStringLiteral("nmcli"));
    PathFirst path(nmcli.dir());
    nmcli.answer("listing", "wlan0:wifi\n");
    QByteArray output;
    for (int i = 0; i < 5000; ++i)
        output += "Warning: something odd happened " + QByteArray::number(i) + '\n';
    nmcli.answer("join", output + "Error: failed.\n", 4);
    MacWiFi wifi(MacWiFi::Tool::Nmcli);
    const std::optional<QString> result = joinAndWait(wifi, ssid, password);
    ASSERT_TRUE(result.has_value());
    QStringList lines = result->split(u'\n');
    // Taken off first, so that loggedLines receives just the lines before the verdict.
    EXPECT_EQ(lines.takeLast(), QStringLiteral("Error: failed."));
    const QStringList logged = WifiJoiner::loggedLines(lines, 20);
    ASSERT_EQ(logged.size(), 21);
    // 5,000 warnings less the 20 kept. The join has already left some out, so this is right only
    // if its count and the lines dropped here are added together.
    EXPECT_EQ(logged.first(), QStringLiteral("\u2026 4980 earlier lines left out"));
    EXPECT_EQ(logged.last(), QStringLiteral("Warning: something odd happened 4999"));
}

// Killing a tool's process group reaches its helpers; a session of its own would also give it a
// scheduling group of its own, which a loaded machine left waiting to run for over a minute.
TEST(MacWiFi, ToolsRunInThisSessionInAProcessGroupOfTheirOwnWithoutATerminal)
{
    FakeTool nmcli(QStringLiteral("nmcli"));
    PathFirst path(nmcli.dir());
    // The listing is answered at once; the join drains its input and then reports on itself.
    // Cutting the stat line after its last bracket makes the group, session and terminal $3, $4
    // and $5. Exit status 1 turns the printed line into the join's result.
    nmcli.write(QStringLiteral("nmcli"),
                "#!/bin/sh\n"
                "case \"$1\" in -t) echo wlan0:wifi; exit 0 ;; esac\n"
                "cat > /dev/null\n"
                "read -r stat < /proc/$$/stat\n"
                // After the name: state, parent, process group, session, terminal.
                "set -- ${stat##*')'}\n"
                "echo \"$$ $3 $4 $5\"\n"
                "exit 1\n");
    MacWiFi wifi(MacWiFi::Tool::Nmcli);

    const std::optional<QString> result = joinAndWait(wifi, ssid, password);

    ASSERT_TRUE(result.has_value());
    const QStringList ids = result->split(u' ');
    ASSERT_EQ(ids.size(), 4) << result->toStdString();
    // A process whose group number equals its own pid leads that group, so a signal to the group
    // reaches the tool and the helpers it started without touching this application's group.
    EXPECT_EQ(ids[1], ids[0]) << "a process group of its own";
    EXPECT_NE(ids[1].toInt(), ::getpgrp());
    EXPECT_EQ(ids[2].toInt(), ::getsid(0)) << "this application's session";
    EXPECT_EQ(ids[3], QStringLiteral("0")) << "no controlling terminal";
}

} // namespace
