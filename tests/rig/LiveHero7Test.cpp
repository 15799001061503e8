// Live views of cameras on the computer's Wi-Fi: the stream-start requests go to a camera on a
// real HTTP socket (10.5.5.9 inside the test namespace) and the UDP receiver binds for real.
#include "FakeCamera.h"
#include "LiveFixture.h"
#include "platform/PlatformWords.h"
#include "rig/HLSReceiver.h"
#include "rig/Hero7Receiver.h"

#include <QSignalSpy>

using namespace zf;
using namespace zf::test;
using Reply = FakeCamera::Reply;
using Request = FakeCamera::Request;

namespace zf::test {
// GoogleTest looks this up through the argument's namespace, so it has to sit in zf::test rather
// than in the unnamed namespace below. Without it a failed comparison of request lists would print
// raw bytes instead of port and path.
void PrintTo(const FakeCamera::Request& request, std::ostream* os)
{
    *os << request.port << ' ' << request.path.toStdString();
}
} // namespace zf::test

namespace {

// The status texts are compared word for word, and startAndSettle() also takes the change away
// from this one as the sign that the start sequence is over.
const QString starting = QStringLiteral("Starting the camera's stream…");
const QString waiting = QStringLiteral("Waiting for video…");
const QString unreachable = PlatformWords::cantReachCameraLive();
// The number is part of the expected text and is not built from streamPort, which is 18562 in this
// suite.
const QString busy = QStringLiteral("UDP port 8554 is busy — close VLC or any other app using it");

const QString gpStart = QStringLiteral("/gp/gpControl/execute?p1=gpStream&c1=restart");
const QString gpStartV2 =
    QStringLiteral("/gp/gpControl/execute?p1=gpStream&a1=proto_v2&c1=restart");
// Expected in two places: ahead of each Open GoPro start request, and again when such a view is
// stopped.
const QString ogpStop = QStringLiteral("/gopro/camera/stream/stop");
// The password "go pro&1" percent-encoded.
const QString previewOn = QStringLiteral("/camera/PV?t=go%20pro%261&p=%02");
// Differs from previewOn only in the last byte, 0 instead of 2. The ampersand of the password must
// appear as %26, since a bare one would end the t parameter early.
const QString previewOff = QStringLiteral("/camera/PV?t=go%20pro%261&p=%00");

const QString gp = QStringLiteral("GP");
const QString ogp = QStringLiteral("OGP");
// This id is also part of the secret store key that the fixture's constructor fills, so the two
// have to change together.
const QString h3 = QStringLiteral("H3");

// What the manager asked for, and a hook that runs when the next answer is in but before the
// manager sees it (a user acting while the request is under way).
struct Calls {
    // Holds each request in the order made, the HLS poller's included; `requests` leaves those
    // out.
    QStringList urls; // path and query
    std::vector<Request> requests;
    QList<double> timeouts;
    // Fires once: recordedGet() empties it before calling it, so requests made from within the
    // hook or later pass through undisturbed.
    std::function<void()> onAnswer;
};

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references could dangle once it suspends. The shared record likewise stays alive for as long as
// a request is under way.
QCoro::Task<CameraAnswer> recordedGet(CameraGet inner, std::shared_ptr<Calls> calls, QUrl url,
                                    double timeout)
{
    const QString path =
        url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
    calls->urls.append(path);
    // The HLS poller's requests go through the same access; they are not the manager's.
    if (!path.startsWith(QLatin1String("/live/")))
        calls->requests.push_back({quint16(url.port()), path});
    calls->timeouts.append(timeout);
    const CameraAnswer answer = co_await inner(url, timeout);
    // The hook is moved out before it runs, so it can't be entered a second time. It runs before
    // co_return, so a manager awaiting this answer resumes only after the view has been stopped or
    // replaced.
    if (auto hook = std::exchange(calls->onAnswer, {}))
        hook();
    co_return answer;
}

// Runs a second LiveManager on the fixture's Rig, one whose HTTP access is recorded. Tests can
// thus compare what the manager asked for with what the fake camera received.
class LiveHero7Test : public LiveFixture {
protected:
    // Gives 18560 to the main HTTP port, 18561 to the Open GoPro port and 18562 to the UDP stream.
    LiveHero7Test() : LiveFixture(18560)
    {
        // The space and the ampersand are there to make percent-encoding necessary; a plain
        // password would not show whether it happens.
        secrets.items.insert(QStringLiteral("wifi.H3.password"), QStringLiteral("go pro&1"));
    }

    quint16 mainPort() const { return quint16(endpoint.port); }
    quint16 ogpPort() const { return quint16(endpoint.openGoProPort); }
    QString ogpStart() const
    {
        // Built on each call because the port comes from the fixture; here the query ends in
        // port=18562.
        return QStringLiteral("/gopro/camera/stream/start?port=%1").arg(streamPort);
    }

    // Hidden cameras: their controllers do not poll, so the camera sees only the live view.
    void makeCameras()
    {
        std::vector<CameraConfig> cameras;
        for (const auto& [id, model] : {std::pair(gp, "hero7-white"), std::pair(ogp, "hero9-black"),
                                        std::pair(h3, "hero3plus-black")}) {
            // All three cameras share one kind, so the model is what separates the request
            // families the tests expect.
            CameraConfig config = camera(id, CameraKind::hero7, QString::fromLatin1(model));
            config.visible = false;
            cameras.push_back(config);
        }
        makeRig(cameras);
        // A new record for each set of cameras: the lambda below holds its own pointer, so a late
        // request of an earlier manager writes to the old record and can't disturb the next case.
        calls = std::make_shared<Calls>();
        live = std::make_unique<LiveManager>(
            *rig, [inner = defaultCameraGet(), calls = calls](QUrl url, double timeout) {
                return recordedGet(inner, calls, std::move(url), timeout);
            });
    }

    void TearDown() override
    {
        // This manager was built on the Rig, so it has to go before the base class destroys the
        // Rig. After a test that has already reset it, this does nothing.
        live.reset();
        LiveFixture::TearDown();
    }

    // Dereferences the lookup unchecked: call it only after makeCameras() and with one of its
    // three ids.
    CameraConfig config(const QString& id) const { return *rig->config(id); }

    // Whether a socket without address reuse could take the stream port, i.e. no receiver
    // holds it.
    bool streamPortFree() const
    {
        QUdpSocket probe;
        // Asking for exclusive use makes the bind fail while another socket holds the port. The
        // probe closes on return, so the check itself doesn't keep the port occupied.
        return probe.bind(QHostAddress::AnyIPv4, quint16(streamPort), QUdpSocket::DontShareAddress);
    }

    // Starts the view and waits until its stream-start sequence has ended.
    LiveSession* startAndSettle(const QString& id)
    {
        live->start(config(id));
        LiveSession* session = live->session(id);
        EXPECT_NE(session, nullptr);
        if (!session)
            return nullptr;
        // If the message were already something else, the wait below would end at once and the
        // caller would take an unfinished sequence for a settled one.
        EXPECT_EQ(session->message(), starting);
        // Ends on success and on failure alike, so callers still have to check which message came.
        // Running out of time is recorded as a failure, but the session is returned all the same.
        EXPECT_TRUE(waitUntil([&] { return session->message() != starting; }, 10000));
        return session;
    }

    // The camera's requests without the HLS poller's.
    static std::vector<Request> streamRequests(const FakeCamera& fake)
    {
        std::vector<Request> result;
        for (const Request& request : fake.requests()) {
            // The same prefix is skipped in recordedGet(), which keeps the two request lists
            // comparable.
            if (!request.path.startsWith(QLatin1String("/live/")))
                result.push_back(request);
        }
        return result;
    }

    std::shared_ptr<Calls> calls;
    std::unique_ptr<LiveManager> live;
};

} // namespace

// Each case gets its own camera, Rig and manager, and is checked from both ends: the session's
// state and the requests, in order.
TEST_F(LiveHero7Test, StreamStartByFamily)
{
    struct Route {
        bool ogpPort;
        QString path;
        Reply reply;
    };
    struct Case {
        const char* name;
        QString id;
        std::vector<Route> routes;
        // The order counts. For the gpControl 404 case the list is gpStart, then gpStartV2; a
        // swapped or additional request fails the comparison.
        std::vector<std::pair<bool, QString>> requests; // (on the Open GoPro port, path)
        QString message;
        // A view that starts has one of the two sources, the UDP receiver or the HLS one; a view
        // that fails to start has neither.
        bool receiver;
        bool hls;
    };
    const Case cases[] = {
        {"gpControl: the first form starts it",
         gp,
         {{false, gpStart, Reply::ok()}},
         {{false, gpStart}},
         waiting,
         true,
         false},
        {"gpControl: 404, then the second form starts it",
         gp,
         {{false, gpStart, Reply::code(404)}, {false, gpStartV2, Reply::ok()}},
         {{false, gpStart}, {false, gpStartV2}},
         waiting,
         true,
         false},
        {"gpControl: neither form",
         gp,
         {{false, gpStart, Reply::code(404)}, {false, gpStartV2, Reply::of(Reply::Kind::garbage)}},
         {{false, gpStart}, {false, gpStartV2}},
         unreachable,
         false,
         false},
        {"Open GoPro: a failing stop still asks to start",
         ogp,
         {{true, ogpStop, Reply::code(500)}, {true, ogpStart(), Reply::ok()}},
         {{true, ogpStop}, {true, ogpStart()}},
         waiting,
         true,
         false},
        {"Open GoPro: a stop without answer still asks to start",
         ogp,
         {{true, ogpStop, Reply::of(Reply::Kind::garbage)}, {true, ogpStart(), Reply::ok()}},
         {{true, ogpStop}, {true, ogpStart()}},
         waiting,
         true,
         false},
        {"Open GoPro: the start is refused",
         ogp,
         {{true, ogpStop, Reply::ok()}, {true, ogpStart(), Reply::code(403)}},
         {{true, ogpStop}, {true, ogpStart()}},
         unreachable,
         false,
         false},
        {"legacy: the preview is switched on with the password",
         h3,
         {{false, previewOn, Reply::ok()}},
         {{false, previewOn}},
         waiting,
         false,
         true},
        {"legacy: the preview is refused",
         h3,
         {{false, previewOn, Reply::code(403)}},
         {{false, previewOn}},
         unreachable,
         false,
         false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeCamera fake(QHostAddress(QStringLiteral("10.5.5.9")), {mainPort(), ogpPort()});
        ASSERT_TRUE(fake.isListening());
        // Paths without a route are answered with 404, which includes the HLS poller's requests in
        // the legacy case.
        fake.setFallback(Reply::code(404));
        for (const Route& route : tc.routes)
            fake.route(route.ogpPort ? ogpPort() : mainPort(), route.path, route.reply);
        makeCameras();

        LiveSession* session = startAndSettle(tc.id);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->message(), tc.message);
        EXPECT_EQ(session->receiver != nullptr, tc.receiver);
        EXPECT_EQ(session->hls != nullptr, tc.hls);
        // The UDP port is taken exactly when a receiver is expected; the legacy view fetches its
        // video over HTTP and leaves the port free.
        EXPECT_EQ(streamPortFree(), !tc.receiver);
        std::vector<Request> expected;
        for (const auto& [onOgp, path] : tc.requests)
            expected.push_back({onOgp ? ogpPort() : mainPort(), path});
        // What the manager asked for, each once; the camera saw the same (an HTTP client that
        // re-sends after a garbled answer would show more there).
        EXPECT_EQ(calls->requests, expected);
        std::vector<Request> seen = streamRequests(fake);
        // Only neighbouring repeats are merged: stop, stop, start becomes stop, start, while stop,
        // start, stop stays as it is. A repeat by the manager itself is still caught, as its own
        // list is compared unmerged.
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        EXPECT_EQ(seen, expected);
        // The list also holds the timeouts of any poller requests made so far, so those must use
        // the same value.
        for (const double timeout : calls->timeouts)
            EXPECT_EQ(timeout, LiveManager::requestTimeout);

        // The manager goes before the Rig it was built on. The wait that follows keeps a socket
        // still closing from upsetting the next case's port checks.
        live.reset();
        rig.reset();
        // The receiver's socket closes within about a second of its stop.
        EXPECT_TRUE(waitUntil([&] { return streamPortFree(); }, 5000));
    }
}

// Stopping or replacing the view while a request is under way: the old session gets no source
// and no "Waiting for video…", and the camera is asked for nothing more on its behalf.
TEST_F(LiveHero7Test, StopWhileTheStreamStartIsUnderWay)
{
    FakeCamera fake(QHostAddress(QStringLiteral("10.5.5.9")), {mainPort(), ogpPort()});
    ASSERT_TRUE(fake.isListening());
    // The routes are set once for all cases, so the loop relies on fake.clear() dropping the
    // recorded requests and keeping the routes.
    fake.route(mainPort(), gpStart, Reply::ok());
    fake.route(ogpPort(), ogpStop, Reply::ok());
    fake.route(ogpPort(), ogpStart(), Reply::ok());

    struct Case {
        const char* name;
        QString id;
        bool startAgain;
        QStringList urls; // every request the manager made
    };
    // In the Open GoPro case the first stop request opens the start sequence and the second comes
    // from live->stop(). No start request may follow, because the session it was for is gone.
    const Case cases[] = {
        {"gpControl stopped", gp, false, {gpStart}},
        {"gpControl replaced", gp, true, {gpStart, gpStart}},
        {"Open GoPro stopped during the stream stop", ogp, false, {ogpStop, ogpStop}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        fake.clear();
        makeCameras();
        bool answered = false;
        calls->onAnswer = [&] {
            answered = true;
            live->stop(tc.id);
            if (tc.startAgain)
                live->start(config(tc.id));
        };
        live->start(config(tc.id));
        // A guarded pointer, because stopping or replacing the view may delete the session while
        // the test still refers to it; it then reads as null.
        const QPointer<LiveSession> first = live->session(tc.id);
        ASSERT_NE(first, nullptr);
        // Seeded by hand, since the first message was set before the signal was connected.
        QStringList messages{first->message()};
        QObject::connect(first, &LiveSession::changed, [&] { messages.append(first->message()); });

        ASSERT_TRUE(waitUntil([&] { return answered; }, 10000));
        EXPECT_FALSE(messages.contains(waiting)) << messages.join('|').toStdString();
        if (tc.startAgain) {
            EXPECT_TRUE(first.isNull());
            LiveSession* second = live->session(tc.id);
            ASSERT_NE(second, nullptr);
            // The hook is spent by now, so the second view's request runs through normally.
            ASSERT_TRUE(waitUntil([&] { return second->message() == waiting; }, 10000));
            EXPECT_NE(second->receiver, nullptr);
        } else {
            EXPECT_FALSE(live->isLive(tc.id));
            EXPECT_TRUE(streamPortFree());
        }
        // Waits for the expected number first, then runs the event loop a little longer so that an
        // unwanted extra request would show up in the exact comparisons.
        ASSERT_TRUE(fake.waitForRequests(std::size_t(tc.urls.size())));
        pump(100);
        EXPECT_EQ(calls->urls, tc.urls);
        EXPECT_EQ(fake.paths(), tc.urls);

        live.reset();
        rig.reset();
        EXPECT_TRUE(waitUntil([&] { return streamPortFree(); }, 5000));
    }
}

TEST_F(LiveHero7Test, StopTellsTheCameraByFamily)
{
    // No routes are set, so the start requests get the fake camera's default reply, and each view
    // has to reach the waiting state with it.
    FakeCamera fake(QHostAddress(QStringLiteral("10.5.5.9")), {mainPort(), ogpPort()});
    ASSERT_TRUE(fake.isListening());
    struct Case {
        const char* name;
        QString id;
        std::vector<Request> sent;
    };
    const Case cases[] = {
        {"gpControl: nothing", gp, {}},
        {"Open GoPro: the stream stop", ogp, {{ogpPort(), ogpStop}}},
        {"legacy: the preview off, with the password", h3, {{mainPort(), previewOff}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        makeCameras();
        LiveSession* session = startAndSettle(tc.id);
        ASSERT_NE(session, nullptr);
        ASSERT_EQ(session->message(), waiting);
        // Forgets the start requests on both sides, so that what follows is due to the stop alone.
        fake.clear();
        calls->urls.clear();

        live->stop(tc.id);
        EXPECT_FALSE(live->isLive(tc.id));
        if (tc.sent.empty()) {
            EXPECT_TRUE(calls->urls.isEmpty());
            // With no request to wait for, some time has to pass before an empty list means
            // anything.
            pump(200);
        } else {
            ASSERT_TRUE(fake.waitForRequests(tc.sent.size()));
            pump(50);
        }
        // Filtered because the legacy view's poller may have asked for its playlist in the
        // meantime.
        EXPECT_EQ(streamRequests(fake), tc.sent);
        EXPECT_TRUE(waitUntil([&] { return streamPortFree(); }, 5000));
        live.reset();
        rig.reset();
    }
}

TEST_F(LiveHero7Test, ReceiverThatCannotBindSaysWhy)
{
    FakeCamera fake(QHostAddress(QStringLiteral("10.5.5.9")), {mainPort(), ogpPort()});
    fake.route(mainPort(), gpStart, Reply::ok());
    // Takes the stream port before the view starts. The camera still answers the start request
    // with success, so the local bind is the only step that can fail.
    QUdpSocket other;
    ASSERT_TRUE(
        other.bind(QHostAddress::AnyIPv4, quint16(streamPort), QUdpSocket::DontShareAddress));
    makeCameras();
    LiveSession* session = startAndSettle(gp);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->message(), busy);
    EXPECT_EQ(session->receiver, nullptr);
    // The view stays open without a source until the user stops it.
    tick(8);
    EXPECT_TRUE(live->isLive(gp));
    EXPECT_EQ(session->message(), busy);
}

TEST_F(LiveHero7Test, HttpOKIsTrueOnlyForA200)
{
    FakeCamera fake(QHostAddress(QStringLiteral("10.5.5.9")), {mainPort(), ogpPort()});
    fake.route(mainPort(), QStringLiteral("/ok"), Reply::ok("body"));
    fake.route(mainPort(), QStringLiteral("/missing"), Reply::code(404));
    fake.route(mainPort(), QStringLiteral("/moved"), Reply::redirect("http://10.5.5.9/ok"));
    fake.route(mainPort(), QStringLiteral("/hangup"), Reply::of(Reply::Kind::close));
    makeCameras();
    const QString base = QStringLiteral("http://10.5.5.9:%1").arg(mainPort());
    struct Case {
        const char* name;
        QUrl url;
        bool ok;
        // Whether the request gets as far as the HTTP access at all; unusable addresses must be
        // turned down before that.
        bool sent;
    };
    const Case cases[] = {
        {"200", QUrl(base + "/ok"), true, true},
        {"404", QUrl(base + "/missing"), false, true},
        {"a redirect is not followed", QUrl(base + "/moved"), false, true},
        {"no answer", QUrl(base + "/hangup"), false, true},
        {"not an address", QUrl(QStringLiteral("::not a url")), false, false},
        {"no host", QUrl(QStringLiteral("http:///ok")), false, false},
        {"not the web", QUrl(QStringLiteral("file:///etc/passwd")), false, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        calls->urls.clear();
        // Runs an event loop until the coroutine has finished, so the request can complete inside
        // this call.
        EXPECT_EQ(QCoro::waitFor(live->httpOK(tc.url)), tc.ok);
        EXPECT_EQ(calls->urls.size(), tc.sent ? 1 : 0);
    }
}

TEST_F(LiveHero7Test, DestroyingTheRigWithAWiFiViewRunningStopsItsReceiver)
{
    FakeCamera fake(QHostAddress(QStringLiteral("10.5.5.9")), {mainPort(), ogpPort()});
    fake.route(mainPort(), gpStart, Reply::ok());
    makeCameras();
    // Gives up the recording manager and uses the Rig's own, because the subject here is what the
    // Rig's destructor does to a running view.
    live.reset();
    LiveManager& owned = rig->live();
    owned.start(config(gp));
    LiveSession* session = owned.session(gp);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(waitUntil([&] { return session->message() == waiting; }, 10000));
    ASSERT_NE(session->receiver, nullptr);
    // Weak pointers let the test watch both objects without keeping them alive; shared ones would
    // stop them from ever expiring.
    std::weak_ptr<TSVideoPipeline> pipeline = session->pipeline();
    std::weak_ptr<Hero7Receiver> receiver = session->receiver;

    rig.reset();
    // `owned` and `session` dangle from here on, so only the weak pointers and the port probe are
    // used. The wait is needed because the worker threads end on their own.
    EXPECT_TRUE(waitUntil([&] { return receiver.expired() && pipeline.expired(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return streamPortFree(); }, 5000));
}
