// Hero7Model against a real HTTP camera on 10.5.5.9:80/8080 (test network namespace only).
#include "wifi/Hero7Model.h"

#include "FakeCamera.h"
#include "FakeSecretStore.h"
#include "FakeWifiJoiner.h"
#include "ManualScheduler.h"
#include "TestSupport.h"
#include "catalog/NumSettings.h"
#include "platform/PlatformWords.h"
#include "platform/SettingsStore.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zf;
using zf::test::FakeCamera;
using Reply = FakeCamera::Reply;
using Request = FakeCamera::Request;
using Settings = std::map<qint64, qint64>;

namespace {

// One model ID for each request family. The shutter command shows the split: the first goes to
// /bacpac on port 80, the second to /gp/gpControl on port 80, the third to /gopro/camera on port
// 8080.
const QString legacyModel = QStringLiteral("hero3plus-black");
const QString gpModel = QStringLiteral("hero7-black");
const QString ogpModel = QStringLiteral("hero9-black");

// The Open GoPro family has its own wording for an unreachable camera, so the tables below pick
// the text by family. Both calls run during static initialisation, before main() has created
// anything.
const QString unreachable = PlatformWords::cantReachCamera();
const QString unreachableOgp = PlatformWords::cantReachCameraWake();

// Runs a task to its end without blocking, so a test can move the manual clock meanwhile.
QCoro::Task<> finish(QCoro::Task<> task, bool* done)
{
    // The task is a by-value parameter, so it lives in this coroutine's frame until the wait ends.
    // Callers drop the returned task: QCoro starts a coroutine at once, and it runs on without its
    // handle. The flag is written through a pointer, so it must outlive the run, which is why
    // callers wait for it before leaving their scope.
    co_await task;
    *done = true;
}

// The result stays empty until the task ends, so a caller can tell "not finished yet" from
// "finished with an empty text".
QCoro::Task<> finishText(QCoro::Task<QString> task, std::optional<QString>* result)
{
    *result = co_await task;
}

// The camera ports with a listener that never accepts and whose queue is already full, so the
// kernel drops every further connection attempt: like a camera address nobody answers on.
class FullBacklog {
public:
    // A constructor cannot return a failure and ASSERT_TRUE does not work in one, so the outcome
    // is collected in m_ok and the test checks ok() before relying on the full queues.
    FullBacklog()
    {
        for (const quint16 port : {80, 8080}) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            inet_pton(AF_INET, "10.5.5.9", &address.sin_addr);
            const auto* peer = reinterpret_cast<const sockaddr*>(&address);
            const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Connections closed by an earlier test can linger in TIME_WAIT on the same address
            // and port. Without SO_REUSEADDR the bind below could then fail with "address in use".
            const int one = 1;
            ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            // Stored before bind and listen are tried, so the destructor closes the descriptor
            // even when one of them fails.
            m_fds.push_back(listener);
            // Once one step has failed, m_ok stays false and the short circuit skips bind and
            // listen for the remaining port.
            m_ok =
                m_ok && ::bind(listener, peer, sizeof address) == 0 && ::listen(listener, 0) == 0;
            // Linux lets a queue of length 0 hold one finished connection, so an untouched
            // listener would still complete the first client's handshake. The fillers take that
            // place before the model connects.
            for (int i = 0; i < 2; ++i) {
                // Non-blocking, because a connect to a full queue would otherwise hold the
                // constructor while the kernel repeats its attempts. The result of connect is
                // ignored: still being in progress is the expected outcome here.
                const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                ::connect(filler, peer, sizeof address);
                // The fillers must stay open as long as the listener. Closing them early is not
                // part of the set-up: the full queue is what keeps the model's own attempts from
                // completing.
                m_fds.push_back(filler);
            }
        }
    }
    // Closing the listeners frees both ports, which the next FakeCamera needs for itself.
    ~FullBacklog()
    {
        for (const int fd : m_fds)
            ::close(fd);
    }
    // A copy would hold the same descriptor numbers and close them a second time, by then possibly
    // belonging to another socket.
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    bool ok() const { return m_ok; }

private:
    std::vector<int> m_fds;
    bool m_ok = true;
};

// googletest builds a new fixture for each test, so the store, secrets, Wi-Fi joiner and clock
// start empty every time. Within one test they are shared by all models that make() returns. Those
// models hold on to fixture members, and being locals of the test body they are gone before the
// fixture is.
class Hero7ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() skips the test body, so no test runs against a store without
        // a directory. The store file lives in the temporary directory and disappears with it.
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("store.ini")));
    }

    // The camera ID is CAM1 for every model, so models made in one test share the stored entries
    // "h3settings.CAM1" and "wifi.CAM1.password". Some tests depend on that to see what an earlier
    // model saved; others must remove the entry between rows. The display name is the same for all
    // model IDs too.
    std::unique_ptr<Hero7Model> make(const QString& modelID, Hero7Endpoint endpoint = {})
    {
        return std::make_unique<Hero7Model>(QStringLiteral("CAM1"), QStringLiteral("HERO7 White"),
                                            modelID, *store, secrets, wifi, scheduler, endpoint);
    }

    std::unique_ptr<FakeCamera> camera()
    {
        // The fake camera occupies the real camera ports, so two cannot exist at once, nor one
        // beside a FullBacklog. Tests that loop create it inside the loop body, where it is
        // destroyed before the next round.
        auto cam = std::make_unique<FakeCamera>();
        // EXPECT_TRUE rather than ASSERT_TRUE, because the fatal form needs a function returning
        // void. On failure the caller still gets an object, and its later checks fail with this
        // hint printed first.
        EXPECT_TRUE(cam->isListening()) << "run the test through scripts/ns";
        return cam;
    }

    // With the default time-out, each silent or trickling row would cost 2.5 seconds per request.
    // Cameras that are meant to answer keep the default, so a slow machine does not turn an answer
    // into a failure.
    static Hero7Endpoint quick()
    {
        Hero7Endpoint endpoint;
        endpoint.timeout = 0.1; // used only where the camera must fail
        return endpoint;
    }

    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    test::FakeSecretStore secrets;
    test::FakeWifiJoiner wifi;
    // Must be declared before the scheduler: members are initialised in declaration order, and the
    // scheduler is built from this clock.
    test::ManualClock clock;
    test::ManualScheduler scheduler{clock};
};

// One row of the command table. The list of requests is compared whole, with ports and order, so
// an additional request fails the row just as a wrong one does.
struct CommandCase {
    const char* name;
    QString model;
    // A plain function pointer is enough because these lambdas capture nothing. The check below
    // needs std::function, since most checks carry the value they expect.
    void (*run)(Hero7Model&);
    std::vector<Request> requests;
    QString lastResult;
    std::function<void(const Hero7Model&)> check;
};

// Each row runs one command on a new model, against one camera shared by all rows, and then
// compares three things: what was sent, the text shown to the user and the state the model keeps.
TEST_F(Hero7ModelTest, EveryCommandSendsItsFamilysRequest)
{
    // The space and the ampersand would break a query string if sent raw: everything after & would
    // read as another parameter. The encoded form has %20 for the space and %26 for the ampersand,
    // so "ss&1" becomes "ss%261".
    const QString pw = QStringLiteral("pa ss&1");
    const QString t = QStringLiteral("t=pa%20ss%261");
    // The returned lambdas capture by value because they are called long after these helpers have
    // returned.
    auto recording = [](bool on) {
        return [on](const Hero7Model& m) { EXPECT_EQ(m.recording(), on); };
    };
    auto mode = [](const char* text) {
        return [text](const Hero7Model& m) { EXPECT_EQ(m.mode(), text); };
    };
    auto current = [](Settings values) {
        return [values](const Hero7Model& m) { EXPECT_EQ(m.current(), values); };
    };
    auto legacyStored = [](const Hero7Model& m) { EXPECT_EQ(m.legacyValues().value("VV"), "0a"); };
    // For commands a family does not have. reachable() is still false here although the camera
    // would have answered, which shows that not even a probing request went out.
    auto nothing = [](const Hero7Model& m) {
        EXPECT_FALSE(m.recording());
        EXPECT_EQ(m.mode(), "?");
        EXPECT_FALSE(m.reachable());
    };

    using Op = void (*)(Hero7Model&);
    const Op shutterOn = [](Hero7Model& m) { QCoro::waitFor(m.shutter(true)); };
    const Op shutterOff = [](Hero7Model& m) { QCoro::waitFor(m.shutter(false)); };
    // mode() is overloaded: with a number it sends a command and returns a task, without arguments
    // it returns the current mode as text.
    const Op video = [](Hero7Model& m) { QCoro::waitFor(m.mode(0)); };
    const Op photo = [](Hero7Model& m) { QCoro::waitFor(m.mode(1)); };
    const Op third = [](Hero7Model& m) { QCoro::waitFor(m.mode(2)); };
    const Op fourth = [](Hero7Model& m) { QCoro::waitFor(m.mode(3)); };
    const Op powerOn = [](Hero7Model& m) { QCoro::waitFor(m.power(true)); };
    const Op powerOff = [](Hero7Model& m) { QCoro::waitFor(m.power(false)); };
    const Op set2to9 = [](Hero7Model& m) { QCoro::waitFor(m.set(2, 9)); };
    // The value is a pair of hex digits. It travels as one escaped byte, %0A, but is stored as the
    // text that was passed in, "0a", which is what legacyStored looks for.
    const Op setVV = [](Hero7Model& m) { EXPECT_TRUE(QCoro::waitFor(m.setLegacy("VV", "0a"))); };
    // Locating has no method of its own here and goes through get(). With its last argument false,
    // get() reports a failure in lastResult(); with true it keeps quiet about it, as
    // OversizedAnswerIsCutOff shows for both values.
    const Op locate = [](Hero7Model& m) {
        const auto body =
            QCoro::waitFor(m.get("/gp/gpControl/command/system/locate?p=1", 80, false));
        EXPECT_EQ(body, QByteArray("{}"));
    };
    const auto reachable = [](const Hero7Model& m) { EXPECT_TRUE(m.reachable()); };

    // Percent escapes reach the camera with upper-case hex digits ("0a" goes out as %0A).
    // clang-format off
    const CommandCase cases[] = {
        {"legacy shutter on", legacyModel, shutterOn, {{80, "/bacpac/SH?" + t + "&p=%01"}}, "Recording", recording(true)},
        {"legacy shutter off", legacyModel, shutterOff, {{80, "/bacpac/SH?" + t + "&p=%00"}}, "Stopped", recording(false)},
        {"legacy video", legacyModel, video, {{80, "/camera/CM?" + t + "&p=%00"}}, "Video mode", mode("VIDEO")},
        {"legacy photo", legacyModel, photo, {{80, "/camera/CM?" + t + "&p=%01"}}, "Photo mode", mode("PHOTO")},
        {"legacy time-lapse", legacyModel, third, {{80, "/camera/CM?" + t + "&p=%03"}}, "Time-lapse mode", mode("TIMELAPSE")},
        {"legacy mode above 2", legacyModel, fourth, {{80, "/camera/CM?" + t + "&p=%03"}}, "Time-lapse mode", mode("TIMELAPSE")},
        {"legacy power on", legacyModel, powerOn, {{80, "/bacpac/PW?" + t + "&p=%01"}}, "Camera turning on…", recording(false)},
        {"legacy power off", legacyModel, powerOff, {{80, "/bacpac/PW?" + t + "&p=%00"}}, "Camera turned off", recording(false)},
        {"legacy set", legacyModel, set2to9, {{80, "/gp/gpControl/setting/2/9"}}, "Setting changed", current({{2, 9}})},
        {"legacy setLegacy", legacyModel, setVV, {{80, "/camera/VV?" + t + "&p=%0A"}}, "Camera accepted it", legacyStored},

        {"gpControl shutter on", gpModel, shutterOn, {{80, "/gp/gpControl/command/shutter?p=1"}}, "Recording", recording(true)},
        {"gpControl shutter off", gpModel, shutterOff, {{80, "/gp/gpControl/command/shutter?p=0"}}, "Stopped", recording(false)},
        {"gpControl video", gpModel, video, {{80, "/gp/gpControl/command/mode?p=0"}}, "Video mode", mode("VIDEO")},
        {"gpControl photo", gpModel, photo, {{80, "/gp/gpControl/command/mode?p=1"}}, "Photo mode", mode("PHOTO")},
        {"gpControl multi-shot", gpModel, third, {{80, "/gp/gpControl/command/mode?p=2"}}, "Multi-shot mode", mode("TIMELAPSE")},
        {"gpControl mode above 2 sent as is", gpModel, fourth, {{80, "/gp/gpControl/command/mode?p=3"}}, "Multi-shot mode", mode("TIMELAPSE")},
        {"gpControl power on does nothing", gpModel, powerOn, {}, "", nothing},
        {"gpControl power off", gpModel, powerOff, {{80, "/gp/gpControl/command/system/sleep"}}, "Camera turned off", recording(false)},
        {"gpControl set", gpModel, set2to9, {{80, "/gp/gpControl/setting/2/9"}}, "Setting changed", current({{2, 9}})},
        {"gpControl setLegacy", gpModel, setVV, {{80, "/camera/VV?" + t + "&p=%0A"}}, "Camera accepted it", legacyStored},
        {"gpControl locate", gpModel, locate, {{80, "/gp/gpControl/command/system/locate?p=1"}}, "", reachable},

        {"openGoPro shutter on", ogpModel, shutterOn, {{8080, "/gopro/camera/shutter/start"}}, "Recording", recording(true)},
        {"openGoPro shutter off", ogpModel, shutterOff, {{8080, "/gopro/camera/shutter/stop"}}, "Stopped", recording(false)},
        {"openGoPro video", ogpModel, video, {{8080, "/gopro/camera/presets/set_group?id=1000"}}, "Video mode", mode("VIDEO")},
        {"openGoPro photo", ogpModel, photo, {{8080, "/gopro/camera/presets/set_group?id=1001"}}, "Photo mode", mode("PHOTO")},
        {"openGoPro time-lapse", ogpModel, third, {{8080, "/gopro/camera/presets/set_group?id=1002"}}, "Time-lapse mode", mode("TIMELAPSE")},
        {"openGoPro mode above 2", ogpModel, fourth, {{8080, "/gopro/camera/presets/set_group?id=1002"}}, "Time-lapse mode", mode("TIMELAPSE")},
        {"openGoPro power on does nothing", ogpModel, powerOn, {}, "", nothing},
        {"openGoPro power off does nothing", ogpModel, powerOff, {}, "", nothing},
        {"openGoPro set", ogpModel, set2to9, {{8080, "/gopro/camera/setting?setting=2&option=9"}}, "Setting changed", current({{2, 9}})},
        {"openGoPro setLegacy goes to port 80", ogpModel, setVV, {{80, "/camera/VV?" + t + "&p=%0A"}}, "Camera accepted it", legacyStored},
    };
    // clang-format on

    auto cam = camera();
    // Paths without a route get this 200 answer, so a command sent to a wrong path still looks
    // successful to the model. The comparison of requests is what catches it.
    cam->setFallback(Reply::ok("{}"));
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows use camera CAM1. Without this, a setLegacy row would find the "0a" saved by an
        // earlier row and pass even if it stored nothing itself.
        store->remove(QStringLiteral("h3settings.CAM1"));
        // Forgets the recorded requests but keeps the fallback answer, which the remaining rows
        // still need.
        cam->clear();
        auto model = make(c.model);
        // Set for every family, although it shows up just in requests with a t= parameter. The
        // other rows thereby check that the password is not sent where it has no place.
        model->setPassword(pw);
        c.run(*model);
        test::pump(20); // nothing further may arrive
        EXPECT_EQ(cam->requests(), c.requests);
        EXPECT_EQ(model->lastResult(), c.lastResult);
        c.check(*model);
    }
}

// The power flags agree with the command table above: where canPowerOn() or canPowerOff() is
// false, the matching power() call sends nothing. The unknown ID gets the same three answers as
// the legacy row.
TEST_F(Hero7ModelTest, CanOfferPerFamily)
{
    const struct {
        QString model;
        bool locate, powerOn, powerOff;
    } cases[] = {{legacyModel, false, true, true},
                 {gpModel, true, false, true},
                 {ogpModel, false, false, false},
                 {"no-such-model", false, true, true}}; // the catalogue falls back to a HERO3+
    for (const auto& c : cases) {
        auto model = make(c.model);
        EXPECT_EQ(model->canLocate(), c.locate) << c.model.toStdString();
        EXPECT_EQ(model->canPowerOn(), c.powerOn) << c.model.toStdString();
        EXPECT_EQ(model->canPowerOff(), c.powerOff) << c.model.toStdString();
    }
}

// Spells out the address, both ports and the time-out, so a changed default has to be changed here
// too. make() uses the same default endpoint when a test passes none.
TEST_F(Hero7ModelTest, ProductionTalksToTheCameraAccessPoint)
{
    // Tests shorten the time-out only where a camera must fail; these are what users get.
    EXPECT_EQ(Hero7Endpoint{}, (Hero7Endpoint{QStringLiteral("10.5.5.9"), 80, 8080, 2.5}));
}

// Runs five kinds of failure against three families, fifteen combinations. The kind of failure
// makes no difference to the text; the family does.
TEST_F(Hero7ModelTest, UnreachableCameraTextPerFamily)
{
    const struct {
        const char* name;
        std::optional<Reply::Kind> camera; // absent: nothing answers
        bool neverAccepts = false;         // without a camera: connecting never completes
    } failures[] = {
        {"refused", std::nullopt},
        {"silent", Reply::Kind::silent},
        {"closed", Reply::Kind::close},
        {"trickling", Reply::Kind::trickle},
        {"never accepts", std::nullopt, true},
    };
    const struct {
        QString model;
        QString text;
    } families[] = {{legacyModel, unreachable}, {gpModel, unreachable}, {ogpModel, unreachableOgp}};

    for (const auto& failure : failures) {
        std::unique_ptr<FakeCamera> cam;
        // With neither a camera nor a backlog, nothing listens on the port and the kernel refuses
        // the connection at once. That is the "refused" row, and it does not depend on the
        // time-out.
        if (failure.camera) {
            cam = camera();
            cam->setFallback(Reply::of(*failure.camera));
        }
        std::unique_ptr<FullBacklog> backlog;
        if (failure.neverAccepts) {
            // Replaces the camera for this row and lives for one round of the loop, so all three
            // families meet the same full queue.
            backlog = std::make_unique<FullBacklog>();
            ASSERT_TRUE(backlog->ok()) << "run the test through scripts/ns";
        }
        for (const auto& family : families) {
            SCOPED_TRACE(std::string(failure.name) + " " + family.model.toStdString());
            auto model = make(family.model, quick());
            QCoro::waitFor(model->shutter(true)); // reachable first, so the change shows
            EXPECT_FALSE(model->reachable());
            // The model takes over the new recording state after the camera accepted the command,
            // not when it sends it. A failed shutter command must therefore leave this false.
            EXPECT_FALSE(model->recording());
            EXPECT_EQ(model->lastResult(), family.text);

            // The same failure on a poll changes only reachability.
            auto quiet = make(family.model, quick());
            QCoro::waitFor(quiet->refreshStatus());
            EXPECT_FALSE(quiet->reachable());
            EXPECT_EQ(quiet->lastResult(), "");
        }
    }
}

// A camera that answers with an error is still a camera that answers: reachable() becomes true
// while the command counts as failed. Commands put the status code into lastResult(); a poll with
// the same code leaves the text alone.
TEST_F(Hero7ModelTest, AnswersOtherThan200)
{
    auto cam = camera();
    cam->route(80, "/gp/gpControl/command/shutter?p=1", Reply::code(500));
    // The target lies in a block reserved for documentation, where nothing answers. Had the model
    // followed it, the text below would report an unreachable camera and not status 302.
    cam->route(80, "/gp/gpControl/command/mode?p=1", Reply::redirect("http://192.0.2.1/x"));
    cam->route(80, "/gp/gpControl/status", Reply::code(500));

    auto model = make(gpModel);
    QCoro::waitFor(model->shutter(true));
    EXPECT_TRUE(model->reachable());
    EXPECT_FALSE(model->recording());
    EXPECT_EQ(model->lastResult(), "Camera said 500");

    // A redirect is an answer of its own, never followed away from the camera.
    QCoro::waitFor(model->mode(1));
    EXPECT_EQ(model->lastResult(), "Camera said 302");
    // The refused mode change leaves the text a new model starts with.
    EXPECT_EQ(model->mode(), "?");

    auto quiet = make(gpModel);
    QCoro::waitFor(quiet->refreshStatus());
    EXPECT_TRUE(quiet->reachable());
    EXPECT_EQ(quiet->lastResult(), "");

    // 200 with an empty body is a success.
    cam->route(80, "/gp/gpControl/command/shutter?p=0", Reply::ok());
    // get() returns an optional, so an empty body and a failure are different results. Comparing
    // with an empty byte array, and not just testing for emptiness, keeps the two apart.
    EXPECT_EQ(QCoro::waitFor(model->get("/gp/gpControl/command/shutter?p=0", 80, false)),
              QByteArray(""));
    test::pump(20);
    // Four requests in the order they were made, with none repeated after an error status or after
    // the redirect.
    EXPECT_EQ(cam->paths(),
              (QStringList{"/gp/gpControl/command/shutter?p=1", "/gp/gpControl/command/mode?p=1",
                           "/gp/gpControl/status", "/gp/gpControl/command/shutter?p=0"}));
}

// Differs from a dropped connection in the text alone. Both leave reachable() false, but bytes
// that cannot be parsed give "Camera said 0" for all three families instead of the cannot-reach
// wording.
TEST_F(Hero7ModelTest, AnswerThatIsNotHttp)
{
    // Any bytes that are not an HTTP answer count as status 0: an answer, but not reachable.
    auto cam = camera();
    cam->setFallback(Reply::of(Reply::Kind::garbage));
    for (const QString& m : {legacyModel, gpModel, ogpModel}) {
        SCOPED_TRACE(m.toStdString());
        auto model = make(m);
        QCoro::waitFor(model->shutter(true));
        EXPECT_FALSE(model->reachable());
        EXPECT_FALSE(model->recording());
        EXPECT_EQ(model->lastResult(), "Camera said 0");

        auto quiet = make(m);
        QCoro::waitFor(quiet->refreshStatus());
        EXPECT_FALSE(quiet->reachable());
        EXPECT_EQ(quiet->lastResult(), "");
    }
}

// Covers a size known in advance, a body that just keeps coming, and an error answer with a long
// text. For the error the status code is reported, not the size.
TEST_F(Hero7ModelTest, OversizedAnswerIsCutOff)
{
    const QString tooLarge = QStringLiteral("The camera's answer was too large");
    // The announced body is 6 MiB of spaces followed by {}, which is valid JSON. Its size is thus
    // the one thing that can make the request fail.
    const struct {
        const char* name;
        Reply reply;
        QString text;
    } cases[] = {
        {"announced", Reply::ok(QByteArray(6 * 1024 * 1024, ' ') + "{}"), tooLarge},
        {"not announced", Reply::of(Reply::Kind::flood), tooLarge},
        {"refusal with a long text",
         {Reply::Kind::answer, 500, QByteArray(5 * 1024 * 1024, 'x'), {}},
         "Camera said 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cam = camera();
        cam->route(80, "/gp/gpControl", c.reply);
        auto model = make(gpModel);
        // No value at all comes back, so a caller cannot mistake the part read so far for the
        // whole answer.
        EXPECT_FALSE(QCoro::waitFor(model->get("/gp/gpControl", 80, false)));
        EXPECT_TRUE(model->reachable()) << "the camera did answer";
        EXPECT_EQ(model->lastResult(), c.text);

        // The same request with the quiet flag: the failure and the reachability are as before,
        // but no text appears.
        auto quiet = make(gpModel);
        EXPECT_FALSE(QCoro::waitFor(quiet->get("/gp/gpControl", 80, true)));
        EXPECT_TRUE(quiet->reachable());
        EXPECT_EQ(quiet->lastResult(), "");
    }
}

TEST_F(Hero7ModelTest, EndlessAnswerIsCutOffAtTheLimit)
{
    // A camera that sends as fast as it can: reading stops at the limit and the connection is
    // closed at once, so neither memory nor the connection outlives the request.
    auto cam = camera();
    cam->setFallback(Reply::of(Reply::Kind::flood));
    auto model = make(gpModel);
    EXPECT_FALSE(QCoro::waitFor(model->get("/gp/gpControl", 80, false)));
    EXPECT_EQ(model->lastResult(), "The camera's answer was too large");
    // The camera notices the closing through its own events, so this has to wait and cannot
    // compare at once. It must also come before the byte count is read, because until then the
    // camera may still be sending.
    ASSERT_TRUE(test::waitUntil([&] { return cam->closedByClient() == 1; }));
    // What the limit lets through plus what the kernel's socket buffers held.
    EXPECT_LT(cam->bytesSent(), 32 * 1024 * 1024);
    // Giving up on an oversized answer must not lead to a second attempt, which would fetch the
    // same flood again.
    EXPECT_EQ(cam->connections(), 1u);
}

// A repeated command is not harmless, since a shutter request acts on the camera each time it
// arrives. Two ways of sending are checked, a plain command and a step of a HERO3 sequence,
// against a camera that hangs up, one that talks nonsense and one that answers.
TEST_F(Hero7ModelTest, EveryRequestReachesTheCameraOnce)
{
    const struct {
        const char* name;
        Reply reply;
        bool reachable;
        QString shutterText;
        QString sequenceText;
    } answers[] = {
        {"closes without answering", Reply::of(Reply::Kind::close), false, unreachable,
         "The camera didn't take VV — stopped there"},
        {"answers with something not HTTP", Reply::of(Reply::Kind::garbage), false, "Camera said 0",
         "The camera didn't take VV — stopped there"},
        {"answers", Reply::ok("{}"), true, "Recording", "Video mode set"},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        auto cam = camera();
        cam->setFallback(a.reply);
        {
            SCOPED_TRACE("shutter");
            auto model = make(gpModel);
            QCoro::waitFor(model->shutter(true));
            EXPECT_EQ(model->reachable(), a.reachable);
            EXPECT_EQ(model->lastResult(), a.shutterText);
            test::pump(50); // time for a repeat to show
            // Connections are counted besides paths: a retry that ended before its request was
            // read would leave no path behind, but it would show up here.
            EXPECT_EQ(cam->connections(), 1u);
            EXPECT_EQ(cam->paths(), QStringList{"/gp/gpControl/command/shutter?p=1"});
        }
        // Also resets the connection count, which is why the second block can expect 1 again. The
        // fallback answer stays in force.
        cam->clear();
        {
            SCOPED_TRACE("HERO3 sequence step");
            auto model = make(legacyModel);
            bool done = false;
            finish(model->setLegacySequence({{"VV", "03"}}), &done);
            // After an accepted step the sequence pauses on the manual clock, so waiting alone
            // would never end it. Each look at the condition moves the clock by 0.1, and the pause
            // of 0.7 is over after about seven of them. The failing answers end the sequence
            // without a pause.
            ASSERT_TRUE(test::waitUntil([&] {
                scheduler.advance(0.1);
                return done;
            }));
            EXPECT_EQ(model->lastResult(), a.sequenceText);
            test::pump(50);
            EXPECT_EQ(cam->connections(), 1u);
            // No password was set, so the t parameter is sent with nothing after it. The hex pair
            // "03" becomes the single byte %03.
            EXPECT_EQ(cam->paths(), QStringList{"/camera/VV?t=&p=%03"});
        }
    }
}

// Each row holds a path given to get() and what arrives, or nothing if get() must reject it. The
// escape %41 arrives as A, as a letter needs no escaping, while %2F and %26 stay, because decoding
// them would change how the address is split. A raw space is rejected: callers of get() must
// escape their own text, as the model does with the password.
TEST_F(Hero7ModelTest, RequestTargetsAsBefore)
{
    // What reaches the camera for a path: percent-encoded where needed, unreserved escapes
    // decoded, the fragment dropped; paths that are not valid addresses send nothing.
    const struct {
        QString path;
        std::optional<QString> received;
    } cases[] = {
        {QString::fromUtf8("/camera/se?t=ü"), "/camera/se?t=%C3%BC"},
        {QString::fromUtf8("/x?t=日本"), "/x?t=%E6%97%A5%E6%9C%AC"},
        {QString::fromUtf8("/é/x"), "/%C3%A9/x"},
        {"/camera/se?t=%E2%9C%93", "/camera/se?t=%E2%9C%93"},
        {"/x?y=a%2Fb", "/x?y=a%2Fb"},
        {"/x?t=%26%3D%2B", "/x?t=%26%3D%2B"},
        {"/p%41th?q=%7E%7e", "/pAth?q=~~"},
        {"/x?t=!$'()*+,;=:@", "/x?t=!$'()*+,;=:@"},
        {"/x?a=[1]", "/x?a=[1]"},
        {"/x?t=%0A", "/x?t=%0A"},
        {"/x#frag", "/x"},
        {"/x?", "/x?"},
        {"", "/"},
        {"/x?q=^|", std::nullopt},
        {"/x?t=%zz", std::nullopt},
        {"/x?t=a b", std::nullopt},
        {"/x?t=\"", std::nullopt},
        {"/x?t=%", std::nullopt},
    };
    auto cam = camera();
    auto model = make(gpModel);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        cam->clear();
        // No route is set up in this test, so a valid path gets the camera's default answer, which
        // counts as a success.
        const auto body = QCoro::waitFor(model->get(c.path, 80, false));
        test::pump(10);
        // Ties the two outcomes together: a value is returned exactly when a request was expected.
        // A rejected path must neither reach the camera nor look like an empty answer.
        EXPECT_EQ(body.has_value(), c.received.has_value());
        EXPECT_EQ(cam->paths(), c.received ? QStringList{*c.received} : QStringList{});
    }
}

// Stricter than the rejected rows above: no signal, no text, no request. Since nothing was tried,
// the model has learned nothing about the camera and must not call it unreachable.
TEST_F(Hero7ModelTest, InvalidAddressSendsNothingAndChangesNothing)
{
    auto cam = camera();
    auto model = make(gpModel);
    QSignalSpy spy(model.get(), &Hero7Model::changed);
    EXPECT_FALSE(QCoro::waitFor(model->get("/x y", 80, false)));
    // The path is fine here but the port is beyond 65535, the highest a TCP port can be.
    EXPECT_FALSE(QCoro::waitFor(model->get("/x", 70000, false)));
    test::pump(20);
    EXPECT_TRUE(cam->requests().empty());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(model->lastResult(), "");
}

// A refused value and an absent camera both leave current() untouched, because the value is
// recorded once the camera has accepted it. They differ in the text and in reachable().
TEST_F(Hero7ModelTest, SetRefusedVersusUnreachable)
{
    {
        // Lives inside this block so that its ports are closed again before the second half, which
        // needs a camera that is gone.
        auto cam = camera();
        cam->route(80, "/gp/gpControl/setting/2/9", Reply::code(403));
        auto model = make(gpModel);
        QCoro::waitFor(model->set(2, 9));
        EXPECT_TRUE(model->reachable());
        // set() has its own wording for 403; the shutter command reports an error status as a bare
        // number instead.
        EXPECT_EQ(model->lastResult(), "The camera refused that value");
        EXPECT_TRUE(model->current().empty());
    }
    const struct {
        QString model;
        QString text;
    } cases[] = {{gpModel, unreachable}, {ogpModel, unreachableOgp}};
    for (const auto& c : cases) {
        auto model = make(c.model); // nothing listens now
        QCoro::waitFor(model->set(2, 9));
        EXPECT_FALSE(model->reachable());
        EXPECT_EQ(model->lastResult(), c.text);
        EXPECT_TRUE(model->current().empty());
    }
}

// One camera serves all three families. The gpControl poll is a single request on port 80, the
// Open GoPro poll sends a keep-alive and then reads the state on port 8080, and the legacy poll
// learns no more than that the camera answers.
TEST_F(Hero7ModelTest, PollReadsStatusOfEachFamily)
{
    auto cam = camera();
    cam->route(80, "/gp/gpControl/status",
               Reply::ok(test::testData("gpcontrol-status-hero4-black.json")));
    cam->route(8080, "/gopro/camera/state", Reply::ok(test::testData("ogp-state-hero9.json")));

    auto gp = make(gpModel);
    QCoro::waitFor(gp->refreshStatus());
    EXPECT_TRUE(gp->reachable());
    EXPECT_FALSE(gp->recording());
    EXPECT_EQ(gp->mode(), "VIDEO");
    // The count comes from the sample file, so replacing that file means changing this number.
    EXPECT_EQ(gp->current().size(), 69u);
    EXPECT_EQ(cam->requests(), (std::vector<Request>{{80, "/gp/gpControl/status"}}));

    cam->clear();
    auto ogp = make(ogpModel);
    QCoro::waitFor(ogp->refreshStatus());
    EXPECT_TRUE(ogp->recording());
    EXPECT_EQ(ogp->mode(), "VIDEO");
    // The whole map is compared, so an additional or lost setting fails as well as a wrong value.
    EXPECT_EQ(ogp->current(), (Settings{{2, 1}, {3, 8}, {121, 3}, {122, 100}, {135, 2}, {162, 0}}));
    EXPECT_EQ(cam->requests(), (std::vector<Request>{{8080, "/gopro/camera/keep_alive"},
                                                     {8080, "/gopro/camera/state"}}));

    // Legacy: only reachability, the password percent-encoded even when empty.
    cam->clear();
    auto legacy = make(legacyModel);
    QCoro::waitFor(legacy->refreshStatus());
    // "a b&ü" arrives as a%20b%26%C3%BC: the ü is turned into UTF-8 first, which gives two escaped
    // bytes.
    legacy->setPassword(QString::fromUtf8("a b&ü"));
    QCoro::waitFor(legacy->refreshStatus());
    EXPECT_TRUE(legacy->reachable());
    // Still the starting text: nothing in the legacy poll tells the model a mode.
    EXPECT_EQ(legacy->mode(), "?");
    EXPECT_EQ(cam->paths(), (QStringList{"/camera/se?t=", "/camera/se?t=a%20b%26%C3%BC"}));
    EXPECT_EQ(legacy->lastResult(), "");
}

// The starting state differs from the defaults on purpose of the check: recording, PHOTO and one
// setting. A bad body that reset the model, or was half taken over, would then show in at least
// one of them.
TEST_F(Hero7ModelTest, BadStatusBodiesKeepWhatWasKnown)
{
    auto cam = camera();
    auto model = make(gpModel);
    cam->route(80, "/gp/gpControl/status",
               Reply::ok(R"({"status":{"8":1,"43":1},"settings":{"2":9}})"));
    QCoro::waitFor(model->refreshStatus());
    ASSERT_TRUE(model->recording());

    // The bodies range from no JSON at all to JSON with the wrong types. The text "0" for status 8
    // must not be read as the number 0, which would stop the recording flag. The stray \xff makes
    // its whole body invalid although 8:0 precedes it. The last one nests 100000 arrays, which
    // must end as an ordinary parse failure and not exhaust the stack.
    const QByteArray bodies[] = {
        "",
        "not json",
        "[1,2,3]",
        R"({"status":{"8":"0","43":[]},"settings":[]})",
        QByteArray("{\"status\":{\"8\":0}}\xff"),
        QByteArray(100000, '[') + QByteArray(100000, ']'),
    };
    for (const QByteArray& body : bodies) {
        cam->route(80, "/gp/gpControl/status", Reply::ok(body));
        QCoro::waitFor(model->refreshStatus());
        // Reachability depends on the HTTP answer, not on whether its body could be used.
        EXPECT_TRUE(model->reachable());
        EXPECT_TRUE(model->recording()) << body.left(30).toStdString();
        EXPECT_EQ(model->mode(), "PHOTO");
        EXPECT_EQ(model->current(), (Settings{{2, 9}}));
    }
    // Status without "settings" keeps them; an empty "settings" object empties them.
    cam->route(80, "/gp/gpControl/status", Reply::ok(R"({"status":{"8":2,"43":2}})"));
    QCoro::waitFor(model->refreshStatus());
    // Status 8 is now 2, and just 1 was seen to mean recording, so the flag goes off.
    EXPECT_FALSE(model->recording());
    // A poll calls this mode MULTI, while the command mode(2) leaves the text TIMELAPSE. Code that
    // compares mode texts has to expect both.
    EXPECT_EQ(model->mode(), "MULTI");
    EXPECT_EQ(model->current(), (Settings{{2, 9}}));
    // The single key here is not a number and is dropped, which leaves no entries. The result
    // replaces the known settings and is not merged into them, so {2: 9} is gone.
    cam->route(80, "/gp/gpControl/status", Reply::ok(R"({"settings":{"x":1}})"));
    QCoro::waitFor(model->refreshStatus());
    EXPECT_TRUE(model->current().empty());
}

// Time passes when the test advances the manual clock, while the requests themselves are real.
// Each step therefore advances the clock and then waits for the camera to see the request.
TEST_F(Hero7ModelTest, PollingEveryThreeSeconds)
{
    auto cam = camera();
    auto model = make(gpModel);
    model->startPolling();
    ASSERT_TRUE(cam->waitForRequests(1)); // the first poll does not wait
    EXPECT_TRUE(model->isPolling());

    // Just short of the interval of 3.0. The following 0.1 completes it, which pins the interval
    // from both sides.
    scheduler.advance(2.9);
    test::pump(30);
    EXPECT_EQ(cam->requests().size(), 1u);
    scheduler.advance(0.1);
    ASSERT_TRUE(cam->waitForRequests(2));
    scheduler.advance(3.0);
    ASSERT_TRUE(cam->waitForRequests(3));

    // Restarting replaces the timer and polls at once.
    model->startPolling();
    ASSERT_TRUE(cam->waitForRequests(4));
    // One timer in total: the earlier one must be gone. With both running, the next advance would
    // send two polls, and the count of 5 below would become 6.
    EXPECT_EQ(scheduler.pending(), 1u);
    scheduler.advance(3.0);
    ASSERT_TRUE(cam->waitForRequests(5));
    test::pump(30);
    EXPECT_EQ(cam->requests().size(), 5u);

    model->stopPolling();
    EXPECT_FALSE(model->isPolling());
    // Three full intervals, so a timer that survived stopPolling() would have had several chances
    // to fire.
    scheduler.advance(9.0);
    test::pump(30);
    EXPECT_EQ(cam->requests().size(), 5u);

    // A released model's timer finds nothing to poll.
    model->startPolling();
    ASSERT_TRUE(cam->waitForRequests(6));
    // Destroyed while polling is on, without stopPolling(). Three more intervals pass below and
    // must neither send a request nor touch the destroyed model.
    model.reset();
    scheduler.advance(9.0);
    test::pump(30);
    EXPECT_EQ(cam->requests().size(), 6u);
}

// Destroying the model has to end the coroutine that waits for its request, or the caller's task
// would hang.
TEST_F(Hero7ModelTest, ReleasedWhileWaitingForTheCamera)
{
    auto cam = camera();
    cam->setFallback(Reply::of(Reply::Kind::silent));
    auto model = make(gpModel);
    bool done = false;
    finish(model->shutter(true), &done);
    ASSERT_TRUE(cam->waitForRequests(1));
    model.reset();
    // The limit of 2000 milliseconds lies below the default time-out of 2.5 seconds. Ending within
    // it shows that the destruction ended the wait and not the time-out.
    EXPECT_TRUE(test::waitUntil([&] { return done; }, 2000));
}

// Checks what a model keeps beyond its lifetime: name and Wi-Fi name, the password in the secret
// store, and the legacy values.
TEST_F(Hero7ModelTest, StoredEntries)
{
    {
        auto model = make(gpModel);
        // Nothing is stored yet, so the name passed to the constructor is shown. Once "Helmet" has
        // been stored, it wins over that argument, as the second model below shows.
        EXPECT_EQ(model->displayName(), "HERO7 White");
        EXPECT_EQ(model->ssid(), "");
        EXPECT_TRUE(model->legacyValues().isEmpty());
        EXPECT_EQ(QCoro::waitFor(model->password()), "");
        QSignalSpy spy(model.get(), &Hero7Model::changed);
        model->setDisplayName("Helmet");
        model->setSsid("GP24500456");
        model->setPassword(QString::fromUtf8("pässword"));
        // One signal for each of the three setters.
        EXPECT_EQ(spy.count(), 3);
    }
    EXPECT_EQ(secrets.items.value("wifi.CAM1.password"), QString::fromUtf8("pässword"));
    auto again = make(gpModel);
    EXPECT_EQ(again->displayName(), "Helmet");
    EXPECT_EQ(again->ssid(), "GP24500456");
    EXPECT_EQ(QCoro::waitFor(again->password()), QString::fromUtf8("pässword"));
    // Read afresh each time: a change made elsewhere shows at once.
    secrets.items.insert("wifi.CAM1.password", "changed elsewhere");
    EXPECT_EQ(QCoro::waitFor(again->password()), "changed elsewhere");

    // A stored map counts as a whole. In "one integer" the entry VV is a proper text, yet it is
    // dropped too because FS is a number; a half-read map would show a camera state that never
    // existed.
    const struct {
        const char* name;
        QVariant stored;
        QMap<QString, QString> expected;
    } maps[] = {
        {"texts", QVariantMap{{"VV", "03"}, {"FS", "05"}}, {{"VV", "03"}, {"FS", "05"}}},
        {"one integer", QVariantMap{{"VV", "03"}, {"FS", 5}}, {}},
        {"not a map", QVariant(QStringLiteral("VV=03")), {}},
        {"list", QVariantList{"03"}, {}},
    };
    for (const auto& m : maps) {
        store->setValue("h3settings.CAM1", m.stored);
        EXPECT_EQ(make(legacyModel)->legacyValues(), m.expected) << m.name;
    }
}

// An accepted value is added to the stored ones and does not replace them, so FS survives when VV
// is set.
TEST_F(Hero7ModelTest, AcceptedLegacyValueIsStored)
{
    auto cam = camera();
    store->setValue("h3settings.CAM1", QVariantMap{{"FS", "05"}});
    auto model = make(legacyModel);
    EXPECT_TRUE(QCoro::waitFor(model->setLegacy("VV", "03")));
    const QMap<QString, QString> expected{{"FS", "05"}, {"VV", "03"}};
    EXPECT_EQ(model->legacyValues(), expected);
    // A second model sees the value as well, so it went into the store and not just into the first
    // model's memory.
    EXPECT_EQ(make(legacyModel)->legacyValues(), expected);

    // The camera turns down 07 for FS, and the old value 05 must remain.
    cam->route(80, "/camera/FS?t=&p=%07", Reply::code(403));
    EXPECT_FALSE(QCoro::waitFor(model->setLegacy("FS", "07")));
    EXPECT_EQ(model->legacyValues(), expected);
}

// Starts from a gpControl camera. Moving to another gpControl model keeps the settings; moving to
// Open GoPro or legacy drops the groups, the current values and the reachability, since they came
// from requests the new family does not use. Recording and mode survive either way.
TEST_F(Hero7ModelTest, ModelChangeAcrossFamiliesForgetsSettings)
{
    const struct {
        QString to;
        bool cleared;
    } cases[] = {{"hero8-black", false},
                 {"hero9-black", true},
                 {"hero3-black", true},
                 {"hero7-white", false}};
    auto cam = camera();
    cam->route(80, "/gp/gpControl", Reply::ok(test::testData("gpcontrol-hero4-black.json")));
    cam->route(80, "/gp/gpControl/status",
               Reply::ok(R"({"status":{"8":1,"43":1},"settings":{"2":9}})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to.toStdString());
        auto model = make("hero7-white");
        // Loads the groups and, through the status poll that follows, the current values. All that
        // the change might clear is therefore filled in first.
        QCoro::waitFor(model->loadSettings());
        ASSERT_FALSE(model->groups().empty());
        ASSERT_TRUE(model->reachable());
        // Created after loading, so the signals of the requests are not counted, just those of
        // setModelID().
        QSignalSpy spy(model.get(), &Hero7Model::changed);
        model->setModelID(c.to);
        EXPECT_EQ(model->modelID(), c.to);
        EXPECT_EQ(model->groups().empty(), c.cleared);
        EXPECT_EQ(model->current().empty(), c.cleared);
        EXPECT_EQ(model->reachable(), !c.cleared);
        EXPECT_TRUE(model->recording());
        EXPECT_EQ(model->mode(), "PHOTO");
        // Setting the ID it already has is not a change and emits nothing.
        EXPECT_EQ(spy.count(), c.to == "hero7-white" ? 0 : 1);
    }
}

TEST_F(Hero7ModelTest, LoadSettingsFromGpControlCamera)
{
    auto cam = camera();
    cam->route(80, "/gp/gpControl", Reply::ok(test::testData("gpcontrol-hero7-black.json")));
    cam->route(80, "/gp/gpControl/status", Reply::ok(R"({"settings":{"2":9,"3":8}})"));
    auto model = make(gpModel);
    bool done = false;
    finish(model->loadSettings(), &done);
    // finish() returns as soon as the task first has to wait, here for the camera. The message
    // must therefore be set before the request is sent off.
    EXPECT_EQ(model->settingsMessage(), "Loading…"); // while the list is on its way
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_EQ(model->groups().size(), 6u);
    EXPECT_EQ(model->groups()[0].name, "Video");
    EXPECT_EQ(model->groups()[5].name, "Setup");
    EXPECT_EQ(model->settingsMessage(), "");
    EXPECT_EQ(model->current(), (Settings{{2, 9}, {3, 8}}));
    // The list comes first, then a status poll that fills in the current values. Neither step
    // writes to lastResult().
    EXPECT_EQ(cam->paths(), (QStringList{"/gp/gpControl", "/gp/gpControl/status"}));
    EXPECT_EQ(model->lastResult(), "");
}

// Each row loads the settings once with success and then again with a failure, to see whether the
// first list survives. It does when the answer is absent or unusable. A readable answer without
// settings is taken at its word and empties the list.
TEST_F(Hero7ModelTest, LoadSettingsFailures)
{
    const QString couldNot = PlatformWords::cantReadSettings();
    const struct {
        const char* name;
        std::optional<Reply> answer; // absent: the camera is gone
        QString message;
        bool groupsKept;
    } cases[] = {
        {"unreachable", std::nullopt, couldNot, true},
        {"refused", Reply::code(404), couldNot, true},
        {"not JSON", Reply::ok("<html>"), couldNot, true},
        {"a number", Reply::ok("42"), couldNot, true},
        {"not UTF-8", Reply::ok("{\"a\":\"\xc3\x28\"}"), couldNot, true},
        {"no settings", Reply::ok(R"({"info":{"model_name":"HERO7"}})"),
         "The camera didn't list any settings", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cam = camera();
        cam->route(80, "/gp/gpControl", Reply::ok(test::testData("gpcontrol-hero4-black.json")));
        auto model = make(gpModel);
        QCoro::waitFor(model->loadSettings());
        // A copy, because the second load may change the list inside the model.
        const auto before = model->groups();
        ASSERT_EQ(before.size(), 5u);

        if (c.answer)
            cam->route(80, "/gp/gpControl", *c.answer);
        else
            cam.reset();
        // Leaves just the requests of the second load for the check at the end of the row.
        if (cam)
            cam->clear();
        QCoro::waitFor(model->loadSettings());
        EXPECT_EQ(model->settingsMessage(), c.message);
        EXPECT_EQ(model->groups().empty(), !c.groupsKept);
        if (c.groupsKept) {
            EXPECT_EQ(model->groups(), before);
        }
        // Loading reports through settingsMessage(); the text of the last command is left as it
        // was.
        EXPECT_EQ(model->lastResult(), "");
        if (cam && c.groupsKept) {
            test::pump(20);
            EXPECT_EQ(cam->paths(), QStringList{"/gp/gpControl"}) << "no status poll after failure";
        }
    }
}

// These two families have no list to fetch. Legacy cameras get no groups and no request at all;
// Open GoPro cameras get one group built from the table in NumSettings, so the requests seen are
// those of the status poll.
TEST_F(Hero7ModelTest, LoadSettingsOfLegacyAndOpenGoProCameras)
{
    auto cam = camera();
    cam->route(8080, "/gopro/camera/state", Reply::ok(test::testData("ogp-state-hero9.json")));
    auto legacy = make(legacyModel);
    QCoro::waitFor(legacy->loadSettings());
    EXPECT_EQ(legacy->settingsMessage(), "");
    EXPECT_TRUE(legacy->groups().empty());
    test::pump(20);
    EXPECT_TRUE(cam->requests().empty());

    auto ogp = make(ogpModel);
    QCoro::waitFor(ogp->loadSettings());
    ASSERT_EQ(ogp->groups().size(), 1u);
    const Hero7SettingGroup& group = ogp->groups()[0];
    EXPECT_EQ(group.name, "Settings");
    const auto& table = NumSettings::openGoPro();
    // Fatal, like the size check inside the loop, because the loops index both lists by the
    // table's size.
    ASSERT_EQ(group.settings.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(group.settings[i].id, table[i].id);
        EXPECT_EQ(group.settings[i].name, table[i].name);
        ASSERT_EQ(group.settings[i].options.size(), table[i].options.size());
        for (std::size_t j = 0; j < table[i].options.size(); ++j) {
            EXPECT_EQ(group.settings[i].options[j].label, table[i].options[j].label);
            EXPECT_EQ(group.settings[i].options[j].value, table[i].options[j].value);
        }
    }
    EXPECT_EQ(ogp->settingsMessage(), "");
    // std::map::at throws if the setting is absent, so a poll that filled in nothing fails here
    // with no need for a check of its own.
    EXPECT_EQ(ogp->current().at(121), 3);
    EXPECT_EQ(cam->paths(), (QStringList{"/gopro/camera/keep_alive", "/gopro/camera/state"}));
}

// Pins the pause of 0.7 between commands: nothing further is sent after 0.69, and the next command
// follows with the last 0.01.
TEST_F(Hero7ModelTest, SequencePausesBetweenCommands)
{
    auto cam = camera();
    auto model = make(legacyModel);
    model->setPassword("pw");
    bool done = false;
    finish(model->setLegacySequence({{"VV", "03"}, {"FS", "05"}}), &done);
    ASSERT_TRUE(cam->waitForRequests(1));
    // The pause begins when the first answer has been handled, not when the request arrives.
    // Advancing the clock before the timer exists would be lost, and the sequence would wait too
    // long.
    ASSERT_TRUE(test::waitUntil([&] { return scheduler.pending() == 1; }));
    test::pump(20);
    EXPECT_EQ(cam->requests().size(), 1u);
    scheduler.advance(0.69);
    test::pump(20);
    EXPECT_EQ(cam->requests().size(), 1u);
    scheduler.advance(0.01);
    ASSERT_TRUE(cam->waitForRequests(2));
    // The pause also follows the last command.
    ASSERT_TRUE(test::waitUntil([&] { return scheduler.pending() == 1; }));
    EXPECT_FALSE(done);
    // During the pause the text of the single command is still showing. The text for the whole
    // sequence replaces it once the last pause is over.
    EXPECT_EQ(model->lastResult(), "Camera accepted it");
    scheduler.advance(0.7);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(model->lastResult(), "Video mode set");
    EXPECT_EQ(cam->paths(), (QStringList{"/camera/VV?t=pw&p=%03", "/camera/FS?t=pw&p=%05"}));

    bool empty = false;
    // With nothing to send, the task ends before finish() returns, so no waiting is needed. The
    // text seen afterwards is left over from the sequence before.
    finish(model->setLegacySequence({}), &empty);
    EXPECT_TRUE(empty);
    EXPECT_EQ(model->lastResult(), "Video mode set");
    EXPECT_EQ(cam->requests().size(), 2u);
}

// A third command follows the failing one and must not be sent. Both rows give the same text,
// naming the command that failed and not the reason.
TEST_F(Hero7ModelTest, SequenceStopsAtFirstRefusal)
{
    const struct {
        const char* name;
        std::optional<Reply> second; // absent: the camera is gone by then
        QString result;
    } cases[] = {
        {"refused", Reply::code(403), "The camera didn't take FS — stopped there"},
        {"gone", std::nullopt, "The camera didn't take FS — stopped there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows store VV for camera CAM1. Without this, the second row could pass on the value
        // saved by the first.
        store->remove("h3settings.CAM1");
        auto cam = camera();
        auto model = make(legacyModel);
        if (c.second)
            cam->route(80, "/camera/FS?t=&p=%05", *c.second);
        bool done = false;
        finish(model->setLegacySequence({{"VV", "03"}, {"FS", "05"}, {"FV", "00"}}), &done);
        ASSERT_TRUE(cam->waitForRequests(1));
        ASSERT_TRUE(test::waitUntil([&] { return scheduler.pending() == 1; }));
        // The camera goes away during the pause, after it has accepted VV and before FS is due.
        if (!c.second)
            cam.reset();
        scheduler.advance(0.7);
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
        EXPECT_EQ(model->lastResult(), c.result);
        // What was accepted before the failure stays stored, since the camera has it; the steps
        // already taken are not rolled back.
        EXPECT_EQ(model->legacyValues(), (QMap<QString, QString>{{"VV", "03"}}));
        // The pause follows an accepted command. After a failure the sequence ends at once and
        // leaves no timer.
        EXPECT_EQ(scheduler.pending(), 0u);
        if (cam) {
            test::pump(20);
            EXPECT_EQ(cam->paths(), (QStringList{"/camera/VV?t=&p=%03", "/camera/FS?t=&p=%05"}));
        }
    }
}

// Joining has three stages: hand the name and password to the joiner, wait for the network to
// settle, then poll once to see if the camera answers. A row with a wait of 0 ends before the
// second stage. The legacy family waits 12.0, the others 3.0.
TEST_F(Hero7ModelTest, JoinWifi)
{
    const struct {
        const char* name;
        QString model;
        QString ssid;
        std::optional<QString> joinFailure;
        bool cameraAnswers;
        double wait; // seconds before the status poll; 0: no poll at all
        QString result;
        int joins;
    } cases[] = {
        {"no name", gpModel, "", std::nullopt, true, 0, "Enter the camera's Wi-Fi name first", 0},
        {"join fails", gpModel, "GP123", QString("Could not find network GP123."), true, 0,
         "Could not find network GP123.", 1},
        {"found", gpModel, "GP123", std::nullopt, true, 3.0, "Joined — camera found", 1},
        {"open gopro found", ogpModel, "GP123", std::nullopt, true, 3.0, "Joined — camera found",
         1},
        {"legacy waits longer", legacyModel, "GP123", std::nullopt, true, 12.0,
         "Joined — camera found", 1},
        {"camera silent", gpModel, "GP123", std::nullopt, false, 3.0,
         "Joined the Wi-Fi, but the camera isn't answering yet", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the last row no camera exists, so the poll after the pause is refused. Joining still
        // counts as done, and the text says which half worked.
        std::unique_ptr<FakeCamera> cam;
        if (c.cameraAnswers)
            cam = camera();
        wifi.calls.clear();
        wifi.failure = c.joinFailure;
        auto model = make(c.model);
        model->setSsid(c.ssid);
        model->setPassword("secret pw");
        QSignalSpy spy(model.get(), &Hero7Model::changed);

        std::optional<QString> result;
        finishText(model->joinWifi(), &result);
        if (c.wait > 0) {
            EXPECT_FALSE(result);
            ASSERT_TRUE(test::waitUntil([&] { return scheduler.pending() == 1; }));
            // For a legacy camera this stops at 11.99 of 12.0. No result and no request may be
            // there yet; the remaining 0.01 then lets the poll go out.
            scheduler.advance(c.wait - 0.01);
            test::pump(20);
            EXPECT_FALSE(result);
            if (cam) {
                EXPECT_TRUE(cam->requests().empty());
            }
            scheduler.advance(0.01);
        }
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.result);
        // Without a Wi-Fi name the joiner must not be called at all, which the first row checks
        // with 0.
        EXPECT_EQ(wifi.calls.size(), c.joins);
        if (c.joins) {
            EXPECT_EQ(wifi.calls.front(), "GP123|secret pw");
        }
        if (cam && c.wait == 0) {
            EXPECT_TRUE(cam->requests().empty());
        }
        // The outcome is returned to the caller and not placed in lastResult(), and the quiet poll
        // adds nothing there either.
        EXPECT_EQ(model->lastResult(), "");
        EXPECT_EQ(scheduler.pending(), 0u);
    }
}

// Operations as plain tasks, for tables of them.
using Operation = QCoro::Task<> (*)(Hero7Model&);

// Two polls overlap here: startPolling() sends one at once and refreshStatus() another. The tests
// below count on both, for example when they expect two requests. Like the other wrappers, this
// one does not touch the model after its co_await, since a test may have destroyed it by then.
QCoro::Task<> pollNow(Hero7Model& m)
{
    m.startPolling();
    co_await m.refreshStatus();
}
QCoro::Task<> shutterOn(Hero7Model& m)
{
    co_await m.shutter(true);
}
QCoro::Task<> photoMode(Hero7Model& m)
{
    co_await m.mode(1);
}
QCoro::Task<> powerOff(Hero7Model& m)
{
    co_await m.power(false);
}
QCoro::Task<> setting(Hero7Model& m)
{
    co_await m.set(2, 9);
}
QCoro::Task<> settingsList(Hero7Model& m)
{
    co_await m.loadSettings();
}
QCoro::Task<> sequence(Hero7Model& m)
{
    // Two commands, so that a run goes through the pause and can be stopped before the second one.
    std::vector<Hero3Command> commands{{"VV", "03"}, {"FS", "05"}};
    co_await m.setLegacySequence(std::move(commands));
}
QCoro::Task<> joinWifi(Hero7Model& m)
{
    co_await m.joinWifi();
}

struct OperationCase {
    const char* name;
    QString model;
    Operation run;
};

// The rows copy the model IDs defined at the top. Within one source file, such objects are
// initialised in the order they are written, so the IDs must stay above this table.
const OperationCase operations[] = {
    {"gpControl poll", gpModel, pollNow},
    {"Open GoPro poll", ogpModel, pollNow},
    {"legacy poll", legacyModel, pollNow},
    {"legacy shutter", legacyModel, shutterOn},
    {"gpControl shutter", gpModel, shutterOn},
    {"Open GoPro mode", ogpModel, photoMode},
    {"legacy power", legacyModel, powerOff},
    {"gpControl setting", gpModel, setting},
    {"gpControl settings list", gpModel, settingsList},
    {"Open GoPro settings list", ogpModel, settingsList},
    {"HERO3 sequence", legacyModel, sequence},
    {"gpControl Wi-Fi join", gpModel, joinWifi},
    {"legacy Wi-Fi join", legacyModel, joinWifi},
};

// The cannot-reach text describes a state that a later poll can disprove, so that poll removes it.
// The other texts report what became of a command and stay true however often the camera answers
// afterwards.
TEST_F(Hero7ModelTest, APollThatReachesTheCameraAgainClearsOnlyTheUnreachableText)
{
    const struct {
        QString model;
        Reply::Kind freeze; // how the camera fails while it is frozen
        QString text;
    } families[] = {
        {ogpModel, Reply::Kind::silent, unreachableOgp},
        {gpModel, Reply::Kind::close, unreachable},
        {legacyModel, Reply::Kind::close, unreachable},
    };
    for (const auto& family : families) {
        SCOPED_TRACE(family.model.toStdString());
        auto cam = camera();
        Hero7Endpoint endpoint;
        // The same model has to time out and later get answers, so the very short value from
        // quick() does not suit. The silent row really waits this long for its unanswered
        // requests.
        endpoint.timeout = 2.0;
        auto model = make(family.model, endpoint);
        QCoro::waitFor(model->refreshStatus());
        ASSERT_TRUE(model->reachable());

        // Frozen for a moment: a setting request gets no answer.
        cam->setFallback(Reply::of(family.freeze));
        QCoro::waitFor(model->set(2, 9));
        EXPECT_FALSE(model->reachable());
        EXPECT_EQ(model->lastResult(), family.text);
        // A failing poll neither adds nor removes text, so the message from set() must outlast it.
        QCoro::waitFor(model->refreshStatus());
        EXPECT_EQ(model->lastResult(), family.text) << "still frozen: the text stays";

        // Answering again: the next poll takes the text away.
        cam->setFallback(Reply::ok());
        QSignalSpy spy(model.get(), &Hero7Model::changed);
        QCoro::waitFor(model->refreshStatus());
        EXPECT_TRUE(model->reachable());
        EXPECT_EQ(model->lastResult(), "");
        EXPECT_GE(spy.count(), 1);

        // Any other result stays when a poll reaches the camera.
        const struct {
            const char* name;
            Reply reply;
            Operation command;
            QString result;
        } others[] = {
            {"refused value", Reply::code(403), setting, "The camera refused that value"},
            {"other status", Reply::code(500), shutterOn, "Camera said 500"},
            {"done", Reply::ok(), shutterOn, "Recording"},
        };
        // Each command replaces the text of the one before, so the rows can share one model. The
        // camera then answers with 200 before the poll, which is the situation that removed the
        // cannot-reach text above.
        for (const auto& other : others) {
            SCOPED_TRACE(other.name);
            cam->setFallback(other.reply);
            QCoro::waitFor(other.command(*model));
            ASSERT_EQ(model->lastResult(), other.result);
            cam->setFallback(Reply::ok());
            QCoro::waitFor(model->refreshStatus());
            EXPECT_TRUE(model->reachable());
            EXPECT_EQ(model->lastResult(), other.result);
        }
    }
}

TEST_F(Hero7ModelTest, DestroyedFromItsOwnChangeSignal)
{
    // Whoever watches the model may drop it on any change, also the one that announces a
    // finished request; the operation must then end without touching it.
    auto cam = camera();
    cam->route(80, "/gp/gpControl/status",
               Reply::ok(R"({"status":{"8":1,"43":1},"settings":{"2":9}})"));
    cam->route(80, "/gp/gpControl", Reply::ok(test::testData("gpcontrol-hero7-black.json")));
    cam->route(8080, "/gopro/camera/state", Reply::ok(test::testData("ogp-state-hero9.json")));

    for (const OperationCase& op : operations) {
        SCOPED_TRACE(op.name);
        // The changes an undisturbed run announces, then a run that ends at each of them.
        int announced = 0;
        // Round 0 never matches in the handler, because its count starts at 1; that run stays
        // undisturbed and sets the upper bound. If it announces 3 changes, rounds 1, 2 and 3
        // follow, each destroying the model at that change.
        for (int destroyAt = 0; destroyAt <= announced; ++destroyAt) {
            SCOPED_TRACE(destroyAt);
            auto model = make(op.model);
            // Password and Wi-Fi name are set before the handler is connected, so their signals
            // are not counted as changes of the operation.
            QCoro::waitFor(model->setPassword("pw"));
            model->setSsid("GP123");
            int changes = 0;
            // The model is destroyed inside its own signal, so whatever emitted it must not touch
            // the object once the signal returns. The connection belongs to the sender and goes
            // with it, so the references captured here are not used after their round.
            QObject::connect(model.get(), &Hero7Model::changed, [&] {
                if (++changes == destroyAt)
                    model.reset();
            });
            bool done = false;
            finish(op.run(*model), &done);
            // Moves the manual clock until the task ends, through the pauses of a sequence and the
            // wait after joining. For the legacy join that wait of 12.0 takes about 120 looks at
            // the condition.
            ASSERT_TRUE(test::waitUntil([&] {
                scheduler.advance(0.1);
                return done;
            }));
            if (destroyAt == 0) {
                announced = changes;
                EXPECT_GT(announced, 0);
            } else {
                // An empty pointer proves that the run reached the chosen change, so the round did
                // test what it was meant to.
                EXPECT_FALSE(model);
            }
            // Needed for round 0, where the model is still alive and may be polling. In the later
            // rounds it is already gone and this does nothing.
            model.reset();
            // Polls and requests still on their way find nothing to change.
            scheduler.advance(3.0);
            test::pump(20);
            EXPECT_EQ(scheduler.pending(), 0u);
        }
    }
}

TEST_F(Hero7ModelTest, DestroyedWhileWaiting)
{
    // Each operation is left waiting for the password store, the camera or a pause, the model is
    // destroyed, and the wait then ends: nothing more is sent and the operation finishes.
    enum class Wait { password, camera, pause };
    const struct {
        const char* name;
        QString model;
        Operation run;
        Wait wait;
        // For the Open GoPro poll the two requests are the keep-alives of two polls. The state is
        // requested after the keep-alive has been answered, which a silent camera never does.
        std::size_t sentBefore; // requests the camera has seen when the model goes
    } cases[] = {
        {"legacy poll, password", legacyModel, pollNow, Wait::password, 0},
        {"legacy shutter, password", legacyModel, shutterOn, Wait::password, 0},
        {"HERO3 sequence, password", legacyModel, sequence, Wait::password, 0},
        {"Wi-Fi join, password", gpModel, joinWifi, Wait::password, 0},
        {"gpControl poll, camera", gpModel, pollNow, Wait::camera, 2}, // the first poll and this
        {"Open GoPro poll, camera", ogpModel, pollNow, Wait::camera, 2},
        {"settings list, camera", gpModel, settingsList, Wait::camera, 1},
        {"HERO3 sequence, camera", legacyModel, sequence, Wait::camera, 1},
        {"HERO3 sequence, pause", legacyModel, sequence, Wait::pause, 1},
        {"Wi-Fi join, pause", legacyModel, joinWifi, Wait::pause, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cam = camera();
        if (c.wait == Wait::camera)
            cam->setFallback(Reply::of(Reply::Kind::silent));
        auto model = make(c.model);
        model->setSsid("GP123");
        // Set just before the operation starts. Password reads from here on stay open until
        // release() is called.
        secrets.hold = c.wait == Wait::password;
        bool done = false;
        finish(c.run(*model), &done);
        switch (c.wait) {
        case Wait::password:
            // At least one and not exactly one, because the legacy poll row runs two polls and
            // each needs the password.
            ASSERT_GE(secrets.heldReads(), 1u);
            break;
        case Wait::camera:
            ASSERT_TRUE(cam->waitForRequests(c.sentBefore));
            break;
        case Wait::pause:
            // A pending timer shows that the operation has reached its pause. For the sequence
            // this means that the first command has already been accepted.
            ASSERT_TRUE(test::waitUntil([&] { return scheduler.pending() >= 1 && !done; }));
            break;
        }
        // The order matters: the model goes first and the held reads are answered afterwards, so
        // the answer arrives for an operation whose model no longer exists.
        model.reset();
        secrets.release();
        ASSERT_TRUE(test::waitUntil([&] {
            scheduler.advance(0.5);
            return done;
        }));
        if (c.wait == Wait::camera) {
            // The waiting requests' connections are closed at once, not left to time out.
            EXPECT_TRUE(test::waitUntil([&] { return cam->closedByClient() == c.sentBefore; }));
        }
        // Longer than the longest wait in use, 12.0 after a legacy join, and five polling
        // intervals. Anything still scheduled would fire and show up in the request count below.
        scheduler.advance(15.0);
        test::pump(20);
        EXPECT_EQ(cam->requests().size(), c.sentBefore);
        EXPECT_EQ(scheduler.pending(), 0u);
    }
}

// A slow password store may delay the commands that carry the password and nothing else. The
// legacy shutter needs it for its t parameter, the gpControl shutter does not, so the second
// overtakes the first.
TEST_F(Hero7ModelTest, StalledPasswordStoreHoldsOnlyWhatNeedsThePassword)
{
    auto cam = camera();
    // Both models stand for camera CAM1 and so share one stored password. What separates them is
    // the family of the model ID.
    auto legacy = make(legacyModel);
    auto gp = make(gpModel);
    secrets.items.insert("wifi.CAM1.password", "old");
    secrets.hold = true;
    bool legacyDone = false;
    finish(legacy->shutter(true), &legacyDone);
    // Meanwhile everything else goes on: events, timers and the other camera's commands.
    bool gpDone = false;
    finish(gp->shutter(true), &gpDone);
    ASSERT_TRUE(test::waitUntil([&] { return gpDone; }));
    EXPECT_EQ(cam->paths(), QStringList{"/gp/gpControl/command/shutter?p=1"});
    EXPECT_FALSE(legacyDone);

    // The read sees the store as it is when it is answered.
    secrets.items.insert("wifi.CAM1.password", "new");
    secrets.release();
    // The request goes out after the release, and the path below carries t=new. A model that had
    // read or cached the password when the command was given would send "old".
    ASSERT_TRUE(test::waitUntil([&] { return legacyDone; }));
    EXPECT_EQ(legacy->lastResult(), "Recording");
    EXPECT_EQ(cam->paths(),
              (QStringList{"/gp/gpControl/command/shutter?p=1", "/bacpac/SH?t=new&p=%01"}));
}

} // namespace
