/*
 * Runs GoProBLE through wakes without a radio or real waiting: the tests play both the system's
 * Bluetooth and the camera, then check the message, the busy flag, the values given to the
 * completion and the log of requests. A Harness joins a scripted central, a hand-driven scheduler
 * and the object under test. A wake must come first, since the central exists only after it; its
 * delegate then takes the events a test reports. The tables of wakes build a new Harness for each
 * row, so no row sees another's state.
 */
#include "wifi/GoProBLE.h"

#include "FakeBleCentral.h"
#include "ManualScheduler.h"
#include "platform/PlatformWords.h"

#include <QSignalSpy>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

using namespace zf;
using zf::test::FakeBleCentral;
using zf::test::ManualClock;
using zf::test::ManualScheduler;
using State = BleCentral::State;

namespace {

// The expected messages are compared whole with ble.message(), so a change of wording in GoProBLE
// must be repeated here.
const QString looking = QStringLiteral("Looking for a GoPro over Bluetooth…");
const QString noAnswer =
    QStringLiteral("No GoPro answered. Is it on and nearby? (Pair it first: Preferences → Wireless "
                   "Connections → Connect Device → GoPro Quik App)");
const QString switchedOn = QStringLiteral("Camera Wi-Fi switched on");
// These two texts come from PlatformWords, so the tests expect whatever wording that gives instead
// of fixing one here.
const QString bluetoothOff = PlatformWords::bluetoothOff();
const QString noPermission = PlatformWords::bluetoothNotPermitted();
// The peripheral the helpers use unless told otherwise; it is the "A" in logged calls such as
// "connect A".
const QString id = QStringLiteral("A");
const QString unusable = QStringLiteral("The camera's Wi-Fi name or password has tabs, line breaks "
                                        "or other control characters; it can't be used.");
// %1 takes the length in UTF-8 bytes, not characters: eleven euro signs give 33.
const QString nameTooLong =
    QStringLiteral("The camera's Wi-Fi name can't be used. Wi-Fi names can have at most 32 bytes "
                   "(accented letters and symbols take 2 to 4 each); this one has %1.");
const QString emptyName = QStringLiteral(
    "Camera Wi-Fi is on, but the camera gave an empty Wi-Fi name, so nothing was joined or sent.");
const QString passwordTooLong = QStringLiteral(
    "The camera's Wi-Fi password can't be used. Wi-Fi passwords can have at most 64 characters.");

// What one call of the completion received. An absent value never arrived in usable form, while an
// empty string did arrive and was empty; the tests depend on that difference.
struct Result {
    std::optional<QString> ssid;
    std::optional<QString> password;
    bool operator==(const Result&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. Absent
// values are spelled out, so {GP4, (absent)} can't be mistaken for an empty password, which prints
// as {GP4, }.
void PrintTo(const Result& r, std::ostream* os)
{
    *os << "{" << (r.ssid ? r.ssid->toStdString() : "(absent)") << ", "
        << (r.password ? r.password->toStdString() : "(absent)") << "}";
}

// A GoProBLE on a scripted central and a hand-driven clock, with the camera's side of the talk.
struct Harness {
    // The order of these members matters: the scheduler takes the clock, and ble takes the
    // scheduler and the script. Members are built from top to bottom and destroyed in reverse, so
    // ble goes before the things it was given.
    ManualClock clock;
    ManualScheduler scheduler{clock};
    // Shared with the factory, so a test can reach the central that GoProBLE has made for itself
    // and count in `made` how many there were.
    std::shared_ptr<FakeBleCentral::Script> script = std::make_shared<FakeBleCentral::Script>();
    GoProBLE ble{scheduler, FakeBleCentral::factory(script)};
    std::vector<Result> results;

    // Appends one Result per call of the completion, so the size of results shows whether a wake
    // ended exactly once. The lambda keeps `this`, so a Harness must stay where it was built.
    void wake()
    {
        ble.wakeWifi([this](std::optional<QString> ssid, std::optional<QString> password) {
            results.push_back({ssid, password});
        });
    }
    FakeBleCentral& central()
    {
        // Before the first wake there is no central yet. Throwing makes the test fail with a
        // reason instead of following a null pointer.
        if (!script->central)
            throw std::logic_error("no central made yet");
        return *script->central;
    }
    // Events reported here reach GoProBLE by the way a real central would use; requests going the
    // other way end up in central().calls.
    BleCentral::Delegate& camera() { return central().delegate(); }

    // Pass std::nullopt as the name for a camera that advertises none.
    void discover(const QString& peripheral = id,
                  std::optional<QString> name = QStringLiteral("GoPro 1234"))
    {
        camera().peripheralDiscovered({peripheral, name});
    }
    // From discovery to the point where the camera's characteristics are known.
    void connectAndDiscover(const QString& peripheral = id)
    {
        // Reports the answers in the order a connection gives them: connected, then services, then
        // the characteristics of each service. The whole sequence is reported at once, without
        // checking between steps that GoProBLE asked for it.
        camera().peripheralConnected(peripheral);
        camera().servicesDiscovered(peripheral,
                                    {GoProBLE::controlService(), GoProBLE::wifiService()});
        camera().characteristicsDiscovered(peripheral, GoProBLE::controlService(),
                                           {GoProBLE::commandChar()});
        camera().characteristicsDiscovered(peripheral, GoProBLE::wifiService(),
                                           {GoProBLE::ssidChar(), GoProBLE::passChar()});
    }
    // Leaves the wake busy with its time-out running, and with neither the acknowledgement nor a
    // value in. The rows of EndingsOfAConnectedWake start from this point.
    void wakeAndConnect()
    {
        wake();
        central().report(State::PoweredOn);
        discover();
        connectAndDiscover();
    }
    // Answers the command write. Without an error the camera has accepted it; with one it has
    // refused, and the text becomes part of the message.
    void ack(std::optional<QString> error = std::nullopt)
    {
        camera().writeCompleted(id, GoProBLE::controlService(), GoProBLE::commandChar(), error);
    }
    // Takes raw bytes, so a test can send invalid UTF-8 or an embedded NUL; std::nullopt stands
    // for a read that brought no value.
    void value(const QBluetoothUuid& characteristic, std::optional<QByteArray> bytes)
    {
        camera().valueUpdated(id, GoProBLE::wifiService(), characteristic, bytes);
    }
    // The text ends at its first NUL, as QByteArray measures a C string. Use value() for bytes
    // that contain one.
    void ssid(const char* text) { value(GoProBLE::ssidChar(), QByteArray(text)); }
    void password(const char* text) { value(GoProBLE::passChar(), QByteArray(text)); }
    // Advances by the full time-out from the present moment, which is enough to end a running wake
    // however much of its time has already passed.
    void timeout() { scheduler.advance(GoProBLE::timeoutSeconds); }
};

} // namespace

TEST(GoProBLE, HappyPathAsksTheCameraInOrderAndReportsTheNetwork)
{
    Harness h;
    QSignalSpy changed(&h.ble, &GoProBLE::changed);
    EXPECT_FALSE(h.ble.busy());
    EXPECT_EQ(h.ble.message(), QString());

    h.wake();
    EXPECT_TRUE(h.ble.busy());
    EXPECT_EQ(h.ble.message(), looking);
    ASSERT_EQ(h.script->made, 1);
    EXPECT_TRUE(h.central().calls.isEmpty()) << "a new central scans once it is powered on";

    h.central().report(State::PoweredOn);
    h.discover();
    EXPECT_EQ(h.ble.message(), QStringLiteral("Found GoPro 1234 — connecting…"));
    h.connectAndDiscover();
    EXPECT_TRUE(h.ble.busy());
    // The acknowledgement and the name are not enough: the wake stays busy until the password is
    // in as well.
    h.ack();
    h.ssid("GP24500456");
    EXPECT_TRUE(h.ble.busy());
    h.password("cake-9871");

    EXPECT_FALSE(h.ble.busy());
    EXPECT_EQ(h.ble.message(), QStringLiteral("Camera Wi-Fi is on: GP24500456"));
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0], (Result{QStringLiteral("GP24500456"), QStringLiteral("cake-9871")}));
    // The log is compared whole, so an extra, missing or reordered request fails. stopScan appears
    // twice: once when the camera is found, and again in the clean-up that ends the wake.
    EXPECT_EQ(h.central().calls, QStringList({
                                     "scan fea6",
                                     "stopScan",
                                     "connect A",
                                     "services A fea6,wifi",
                                     "characteristics A fea6 command",
                                     "characteristics A wifi ssid,password",
                                     "write A fea6 command 03 17 01 01",
                                     "read A wifi ssid",
                                     "read A wifi password",
                                     "stopScan",
                                     "cancel A",
                                 }));
    // A lower bound, because the message alone changes three times: looking, found, and on.
    // Further notifications are allowed.
    EXPECT_GE(changed.count(), 3);
    EXPECT_EQ(h.scheduler.pending(), 0u) << "the time-out is stopped";
}

// Each row: what happens after the camera's characteristics are known, then the final message
// and what the completion received.
TEST(GoProBLE, EndingsOfAConnectedWake)
{
    // The steps run on a Harness that has already been through wakeAndConnect(). An empty result,
    // {}, means both values are absent.
    struct Row {
        const char* name;
        std::function<void(Harness&)> steps;
        QString message;
        Result result;
    };
    const std::vector<Row> rows = {
        {"ack, then ssid, then password",
         [](Harness& h) {
             h.ack();
             h.ssid("GP1");
             h.password("pw1");
         },
         "Camera Wi-Fi is on: GP1",
         {"GP1", "pw1"}},
        {"reads before the ack",
         [](Harness& h) {
             // The three answers may come in any order, and the last one completes the wake. Here
             // that is the acknowledgement, so both values must be kept until then.
             h.password("pw2");
             h.ssid("GP2");
             EXPECT_TRUE(h.ble.busy());
             h.ack();
         },
         "Camera Wi-Fi is on: GP2",
         {"GP2", "pw2"}},
        {"non-ASCII network and empty password",
         [](Harness& h) {
             h.value(GoProBLE::ssidChar(), QStringLiteral("Kamera Ü → 7").toUtf8());
             // An empty password counts as read: the wake completes and hands on "", not an absent
             // value.
             h.value(GoProBLE::passChar(), QByteArray(""));
             h.ack();
         },
         "Camera Wi-Fi is on: Kamera Ü → 7",
         {"Kamera Ü → 7", ""}},
        {"refused write",
         [](Harness& h) {
             // A refusal ends the wake without waiting for the password, yet the name already read
             // is still handed on.
             h.ssid("GP3");
             h.ack(QStringLiteral("Authentication is insufficient."));
         },
         "The camera refused (pair it first): Authentication is insufficient.",
         {"GP3", std::nullopt}},
        {"time-out after the ack, password never read",
         [](Harness& h) {
             h.ack();
             h.ssid("GP4");
             // Stops a tenth of a second short to show that the wake is still alive, then crosses
             // the limit. Since the command was acknowledged, the message says that Wi-Fi is on,
             // although the password never came.
             h.scheduler.advance(GoProBLE::timeoutSeconds - 0.1);
             EXPECT_TRUE(h.ble.busy());
             h.scheduler.advance(0.1);
         },
         switchedOn,
         {"GP4", std::nullopt}},
        {"time-out without the ack",
         [](Harness& h) {
             // Both values are in, but the message depends on the acknowledgement: without it a
             // time-out reads as no answer. The completion still receives what was read.
             h.ssid("GP5");
             h.password("pw5");
             h.timeout();
         },
         noAnswer,
         {"GP5", "pw5"}},
        {"invalid UTF-8 reads as absent and the wake waits on",
         [](Harness& h) {
             h.ack();
             h.ssid("GP6");
             // The length is given explicitly for these raw bytes; 0xFF can't occur in UTF-8. Such
             // a value neither completes the wake nor ends it as unusable, so the time-out
             // decides.
             h.value(GoProBLE::passChar(), QByteArray("\xff\xfe", 2));
             EXPECT_TRUE(h.ble.busy());
             h.timeout();
         },
         switchedOn,
         {"GP6", std::nullopt}},
        {"a read without a value reads as absent",
         [](Harness& h) {
             h.ack();
             h.password("pw7");
             h.value(GoProBLE::ssidChar(), std::nullopt);
             EXPECT_TRUE(h.ble.busy());
             h.timeout();
         },
         switchedOn,
         {std::nullopt, "pw7"}},
        {"Bluetooth switched off mid-wake",
         [](Harness& h) {
             // Losing Bluetooth ends the wake at once, without the time-out, and hands on the name
             // read so far.
             h.ssid("GP8");
             h.central().report(State::PoweredOff);
         },
         bluetoothOff,
         {"GP8", std::nullopt}},
        {"permission withdrawn mid-wake",
         [](Harness& h) { h.central().report(State::Unauthorized); },
         noPermission,
         {}},
        // A name or password the board or this computer could not use ends the wake at once,
        // handing on nothing.
        {"tab in the network name, after the ack",
         [](Harness& h) {
             h.ack();
             // The good password is already in when the bad name arrives. It must be dropped too,
             // so the expected result is empty.
             h.password("pw9");
             h.ssid("GP\t9");
         },
         unusable,
         {}},
        {"line feed in the password, before the ack",
         [](Harness& h) {
             h.ssid("GP10");
             // No acknowledgement is sent in this row: the bad value alone ends the wake.
             h.password("pw\n10");
         },
         unusable,
         {}},
        {"carriage return in the password",
         [](Harness& h) {
             h.ack();
             h.ssid("GP11");
             // A control character at the very end counts as well; it is not trimmed away.
             h.password("pw11\r");
         },
         unusable,
         {}},
        {"NUL in the network name",
         [](Harness& h) {
             h.ack();
             // Joined from parts because a single C string would be cut at the NUL, leaving a
             // harmless "GP".
             h.value(GoProBLE::ssidChar(), QByteArray("GP") + '\0' + "12");
         },
         unusable,
         {}},
        {"line separator in the network name",
         [](Harness& h) {
             // U+2028 is a separator and not a control character by its Unicode category, but it
             // is refused in the same way. The acknowledgement that follows must not replace the
             // message.
             h.value(GoProBLE::ssidChar(), QStringLiteral("GP\u202813").toUtf8());
             h.ack();
         },
         unusable,
         {}},
        // Longer than a network name or a password can be: refused the same way, saying so.
        {"network name of 32 bytes",
         [](Harness& h) {
             h.ack();
             // Exactly at the limit, so still accepted; the next row is one byte over.
             h.value(GoProBLE::ssidChar(), QByteArray(32, 'n'));
             h.password("pw14");
         },
         "Camera Wi-Fi is on: " + QString(32, 'n'),
         {QString(32, 'n'), "pw14"}},
        {"network name of 33 bytes",
         [](Harness& h) {
             h.ack();
             h.password("pw15");
             h.value(GoProBLE::ssidChar(), QByteArray(33, 'n'));
         },
         nameTooLong.arg(33),
         {}},
        {"eleven euro signs: 11 characters, 33 bytes",
         [](Harness& h) {
             // Each euro sign takes 3 bytes in UTF-8, so 11 × 3 = 33, over the limit of 32. A
             // check that counted characters would let this name pass.
             h.value(GoProBLE::ssidChar(), QStringLiteral("€").repeated(11).toUtf8());
             h.ack();
         },
         nameTooLong.arg(33),
         {}},
        {"password of 64 characters",
         [](Harness& h) {
             h.ssid("GP17");
             // The password limit counts characters, unlike the one for names: 64 × "ü" is 128
             // bytes and is still accepted.
             h.value(GoProBLE::passChar(), QStringLiteral("ü").repeated(64).toUtf8());
             h.ack();
         },
         "Camera Wi-Fi is on: GP17",
         {"GP17", QStringLiteral("ü").repeated(64)}},
        {"password of 65 characters",
         [](Harness& h) {
             h.ack();
             h.ssid("GP18");
             h.value(GoProBLE::passChar(), QByteArray(65, 'p'));
         },
         passwordTooLong,
         {}},
        // Nothing to join or send: the message says why instead of naming an empty network.
        {"empty network name",
         [](Harness& h) {
             h.ack();
             // An empty name counts as read, so the wake completes normally and hands on both
             // values. Only the message differs from a success.
             h.ssid("");
             h.password("pw19");
         },
         emptyName,
         {"", "pw19"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.wakeAndConnect();
        row.steps(h);
        EXPECT_FALSE(h.ble.busy());
        EXPECT_EQ(h.ble.message(), row.message);
        ASSERT_EQ(h.results.size(), 1u);
        EXPECT_EQ(h.results[0], row.result);
        // However a connected wake ends, it finishes with the same two requests, so neither a scan
        // nor a connection is left behind. stopScan is expected even though the scan stopped at
        // discovery.
        EXPECT_EQ(h.central().calls.mid(h.central().calls.size() - 2),
                  QStringList({"stopScan", "cancel A"}));
        // A time-out left pending could fire into a later wake.
        EXPECT_EQ(h.scheduler.pending(), 0u);
    }
}

TEST(GoProBLE, UsableCredentials)
{
    // Accepted are an empty text, spaces, punctuation and characters outside the 16-bit range,
    // such as the emoji. Refused are control characters below U+0020, DEL (U+007F), U+0085 from
    // the upper control range, and the line and paragraph separators. Length plays no part in
    // these rows.
    const std::vector<std::pair<QString, bool>> rows = {
        {QStringLiteral("GP24500456"), true},
        {QString(), true},
        {QStringLiteral("Kamera Ü → 7 \U0001F600"), true},
        {QStringLiteral("with space and ;|%1"), true},
        {QStringLiteral("a\tb"), false},
        {QStringLiteral("a\nb"), false},
        {QStringLiteral("a\rb"), false},
        {QString(QStringLiteral("a")) + QChar(u'\0'), false},
        {QStringLiteral("a\vb"), false},
        {QStringLiteral("a\fb"), false},
        {QStringLiteral("a\x1b[31m"), false},
        {QStringLiteral("a\x7f"), false},
        {QStringLiteral("a\u0085b"), false},
        {QStringLiteral("a\u2028b"), false},
        {QStringLiteral("a\u2029b"), false},
    };
    for (const auto& [text, usable] : rows) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(GoProBLE::usableCredential(text), usable);
    }
}

// Each row: a wake that never reaches a connected camera.
TEST(GoProBLE, WakesThatNeverConnect)
{
    // The steps start right after wake(), before the central has reported a state, so each row
    // reports its own. lastCalls is only the tail of the log: with two entries, the last two calls
    // are compared and earlier ones are ignored.
    struct Row {
        const char* name;
        std::function<void(Harness&)> steps;
        QString message;
        QStringList lastCalls;
    };
    const std::vector<Row> rows = {
        {"Bluetooth off from the start",
         [](Harness& h) { h.central().report(State::PoweredOff); },
         bluetoothOff,
         {"stopScan"}},
        {"permission refused",
         [](Harness& h) { h.central().report(State::Unauthorized); },
         noPermission,
         {"stopScan"}},
        {"no camera around",
         [](Harness& h) {
             // Nothing was found, so there is no connection to cancel and stopScan comes last.
             h.central().report(State::PoweredOn);
             h.timeout();
         },
         noAnswer,
         {"scan fea6", "stopScan"}},
        {"states that are not answers leave it to the time-out",
         [](Harness& h) {
             // Neither state ends the wake or starts a scan. The wake must wait, since the central
             // may still come on later.
             h.central().report(State::Resetting);
             h.central().report(State::Unsupported);
             EXPECT_TRUE(h.ble.busy());
             EXPECT_TRUE(h.central().calls.isEmpty());
             h.timeout();
         },
         noAnswer,
         {"stopScan"}},
        {"connection failed with a reason",
         [](Harness& h) {
             h.central().report(State::PoweredOn);
             h.discover();
             // The reason is passed into the message as it stands. The camera is cancelled even
             // though it never connected.
             h.camera().peripheralConnectFailed(id, QStringLiteral("Connection timed out"));
         },
         "Couldn't connect over Bluetooth: Connection timed out",
         {"stopScan", "cancel A"}},
        {"connection failed without a reason",
         [](Harness& h) {
             h.central().report(State::PoweredOn);
             h.discover();
             // Without a reason the message says "unknown" instead of ending in nothing.
             h.camera().peripheralConnectFailed(id, std::nullopt);
         },
         "Couldn't connect over Bluetooth: unknown",
         {"stopScan", "cancel A"}},
        {"found but silent",
         [](Harness& h) {
             h.central().report(State::PoweredOn);
             h.discover();
             // The request to connect is still open when time runs out, so it has to be cancelled.
             h.timeout();
         },
         noAnswer,
         {"stopScan", "cancel A"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.wake();
        row.steps(h);
        EXPECT_FALSE(h.ble.busy());
        EXPECT_EQ(h.ble.message(), row.message);
        ASSERT_EQ(h.results.size(), 1u);
        // The completion is called for a failed wake too, once and with both values absent, so a
        // caller waiting for it is not left hanging.
        EXPECT_EQ(h.results[0], Result{});
        const QStringList& calls = h.central().calls;
        EXPECT_EQ(calls.mid(calls.size() - row.lastCalls.size()), row.lastCalls)
            << calls.join('|').toStdString();
        EXPECT_EQ(h.scheduler.pending(), 0u);
    }
}

TEST(GoProBLE, NamesTheCameraItFoundAndKeepsTheFirstOfTwo)
{
    Harness h;
    h.wake();
    h.central().report(State::PoweredOn);
    // A camera without a name is announced as "a GoPro" instead of with an empty name.
    h.discover(QStringLiteral("A"), std::nullopt);
    EXPECT_EQ(h.ble.message(), QStringLiteral("Found a GoPro — connecting…"));
    // The first camera found is kept. The second changes neither the message nor the log, so only
    // A is connected to.
    h.discover(QStringLiteral("B"), QStringLiteral("GoPro 9999"));
    EXPECT_EQ(h.ble.message(), QStringLiteral("Found a GoPro — connecting…"));
    EXPECT_EQ(h.central().calls, QStringList({"scan fea6", "stopScan", "connect A"}));
}

TEST(GoProBLE, SecondWakeWhileBusyDoesNothing)
{
    Harness h;
    h.wakeAndConnect();
    int secondCalls = 0;
    const QStringList callsBefore = h.central().calls;
    // The refused wake's completion is dropped: it is not called now, nor when the first wake
    // ends.
    h.ble.wakeWifi([&](std::optional<QString>, std::optional<QString>) { ++secondCalls; });
    EXPECT_EQ(h.central().calls, callsBefore);
    EXPECT_EQ(h.ble.message(), QStringLiteral("Found GoPro 1234 — connecting…"));
    EXPECT_EQ(h.scheduler.pending(), 1u) << "the first wake's time-out is left as it was";

    h.ack();
    h.ssid("GP");
    h.password("pw");
    // The wake has already completed, so reaching the time-out must add no second result.
    h.timeout();
    EXPECT_EQ(h.results.size(), 1u);
    EXPECT_EQ(secondCalls, 0);
}

TEST(GoProBLE, LateAnswersAfterTheEndNeverCallTheCompletionAgain)
{
    Harness h;
    h.wakeAndConnect();
    h.ssid("GP");
    h.password("pw");
    // Name and password are in but the acknowledgement is not, so this ends as no answer with one
    // result delivered.
    h.timeout();
    EXPECT_EQ(h.ble.message(), noAnswer);
    ASSERT_EQ(h.results.size(), 1u);

    // The acknowledgement straggles in after the time-out: the message follows, nothing else.
    h.ack();
    EXPECT_FALSE(h.ble.busy());
    // The name comes from the wake that has ended, so what was read must outlast the end, until
    // the next wake clears it.
    EXPECT_EQ(h.ble.message(), QStringLiteral("Camera Wi-Fi is on: GP"));
    h.password("pw again");
    h.central().report(State::PoweredOff);
    EXPECT_EQ(h.ble.message(), bluetoothOff) << "state errors show while idle too";
    EXPECT_EQ(h.results.size(), 1u);

    // A discovery reported after the end is not taken up, so the next wake can find cameras.
    h.central().report(State::PoweredOn);
    const qsizetype before = h.central().calls.size();
    h.discover(QStringLiteral("Z"));
    EXPECT_EQ(h.central().calls.size(), before);
    h.wake();
    h.discover(QStringLiteral("B"));
    // Had Z been taken up while idle, B would count as a second camera and be ignored. The
    // connection to B shows that it was not.
    EXPECT_EQ(h.central().calls.last(), QStringLiteral("connect B"));
}

TEST(GoProBLE, ANewWakeKeepsTheCentralAndStartsFromScratch)
{
    Harness h;
    h.wakeAndConnect();
    // Leaves an acknowledgement and a name behind, the two things that could wrongly leak into the
    // next wake.
    h.ack();
    h.ssid("OLD-SSID");
    h.timeout();
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0], (Result{"OLD-SSID", std::nullopt}));

    // A powered-on central scans at once; nothing of the last wake carries over.
    h.central().calls.clear();
    h.wake();
    EXPECT_EQ(h.script->made, 1);
    EXPECT_EQ(h.ble.message(), looking);
    EXPECT_EQ(h.central().calls, QStringList({"scan fea6"}));
    h.discover();
    h.connectAndDiscover();
    // Only the password is sent this time. With the old name and acknowledgement still in place,
    // it would complete the wake.
    h.password("new-pw");
    EXPECT_TRUE(h.ble.busy()) << "the old SSID must not complete this wake";
    h.timeout();
    EXPECT_EQ(h.ble.message(), noAnswer) << "the old acknowledgement must not count";
    ASSERT_EQ(h.results.size(), 2u);
    EXPECT_EQ(h.results[1], (Result{std::nullopt, "new-pw"}));
}

// A wake on the central kept from an earlier wake, by the state that central is in.
TEST(GoProBLE, AKeptCentralIsUsedAsItStands)
{
    // callsAtOnce is what wakeWifi asks for before it returns; message is what shows once the
    // deferred check has run.
    struct Row {
        State state;
        QStringList callsAtOnce;
        QString message; // after the deferred check; empty while the wake goes on
    };
    const std::vector<Row> rows = {
        {State::PoweredOn, {"scan fea6"}, {}},
        {State::PoweredOff, {}, bluetoothOff},
        {State::Unauthorized, {}, noPermission},
        {State::Resetting, {}, {}},
        {State::Unknown, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.state));
        // Makes a central and lets its first wake time out, then moves it to the row's state while
        // idle. The log and the results are cleared so that only the second wake is measured.
        Harness h;
        h.wake();
        h.central().report(State::PoweredOn);
        h.timeout();
        h.central().report(row.state);
        h.central().calls.clear();
        h.results.clear();

        h.wake();
        EXPECT_EQ(h.script->made, 1);
        EXPECT_EQ(h.central().calls, row.callsAtOnce);
        // Even when Bluetooth is already known to be off, the ending is put off, so a caller never
        // has its completion run before wakeWifi returns.
        EXPECT_TRUE(h.ble.busy()) << "never ends inside wakeWifi";
        EXPECT_TRUE(h.results.empty());
        // Runs the deferred check without reaching the time-out: off and not permitted end the
        // wake here, while the other states let it go on.
        h.scheduler.runDue();
        if (row.message.isEmpty()) {
            EXPECT_TRUE(h.ble.busy());
            EXPECT_EQ(h.ble.message(), looking);
        } else {
            EXPECT_FALSE(h.ble.busy());
            EXPECT_EQ(h.ble.message(), row.message);
            EXPECT_EQ(h.results.size(), 1u);
            EXPECT_EQ(h.scheduler.pending(), 0u);
        }
    }
}

TEST(GoProBLE, ScansWhenTheCentralComesOnDuringAWakeOnly)
{
    Harness h;
    h.wake();
    // The wake outlasts a reset of the central: no scan starts yet, and the wake takes up again
    // when power returns.
    h.central().report(State::Resetting);
    EXPECT_TRUE(h.central().calls.isEmpty());
    h.central().report(State::PoweredOn);
    EXPECT_EQ(h.central().calls, QStringList({"scan fea6"}));

    // Powered on while idle starts nothing.
    h.timeout();
    h.central().calls.clear();
    h.central().report(State::Resetting);
    h.central().report(State::PoweredOn);
    EXPECT_TRUE(h.central().calls.isEmpty());
    // The one result is from the wake that timed out; the later state changes add none.
    EXPECT_EQ(h.results.size(), 1u);
}
