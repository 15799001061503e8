#include "CameraIds.h"
#include "TestSupport.h"
#include "app/SingleInstance.h"
#include "app/ZanfreyApp.h"
#include "catalog/CameraConfig.h"
#include "platform/SettingsStore.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zf;
using test::waitUntil;
using zf::test::ids;

namespace {

// Board cameras only: a Wi-Fi camera would poll the camera address, where other tests serve fakes.
std::vector<CameraConfig> boardCameras(qint64 port = 0)
{
    std::vector<CameraConfig> cameras;
    for (const auto& [id, kind] :
         {std::pair{"helmet", CameraKind::board}, std::pair{"chest", CameraKind::cyd}}) {
        CameraConfig camera = CameraConfig::defaults(QString::fromLatin1(id), kind);
        camera.outputPort = port == 0 ? 0 : port++;
        cameras.push_back(camera);
    }
    return cameras;
}

void seed(const QString& settingsFile, const std::vector<CameraConfig>& cameras)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile).path()));
    SettingsStore store(settingsFile);
    store.setValue(QStringLiteral("cameras"), CameraConfig::encodeList(cameras));
}

// The camera list in the file as it is now, read from a copy so that no store of this process
// answers from what it holds.
std::vector<CameraConfig> storedCameras(const QString& settingsFile)
{
    static int reads = 0;
    const QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("read-%1.conf").arg(++reads));
    if (!QFile::copy(settingsFile, copy))
        return {};
    const SettingsStore store(copy);
    return CameraConfig::decodeList(store.value(QStringLiteral("cameras")).toByteArray())
        .value_or(std::vector<CameraConfig>{});
}

// The process that owns `name` on the session bus; 0 when none does.
qint64 ownerPid(const QString& name)
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(name);
    return pid.isValid() ? qint64(pid.value()) : 0;
}

// Every opening, reading, writing or making of an entry in a folder from now on, by any process.
// The kernel keeps the events, so what a process did is all there once it has ended.
class FolderWatch {
public:
    explicit FolderWatch(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                      IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CREATE),
                  0);
    }
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // The entries touched so far; "." for the folder itself.
    QStringList touched() const
    {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return names;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                names << (event->len > 0 ? QFile::decodeName(event->name) : QStringLiteral("."));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
};

// HOME and the XDG folders of one start, under a root folder of the test; XDG_CONFIG_HOME unset
// when `config` is empty.
struct Folders {
    QString home;
    QString config;
    QString data;
    QString cache;

    // The settings file a start over these folders uses, resolved where it is a link.
    QString settingsFile() const
    {
        const QString base = config.isEmpty() ? home + QStringLiteral("/.config") : config;
        const QString file =
            QFileInfo(base).canonicalFilePath() + QStringLiteral("/Zanfrey/Zanfrey.conf");
        const QString resolved = QFileInfo(file).canonicalFilePath();
        return resolved.isEmpty() ? file : resolved;
    }
    QString settingsFolder() const { return QFileInfo(settingsFile()).path(); }
    QString busName() const { return SingleInstance::busName(settingsFile()); }

    void make() const
    {
        const QString configFolder = config.isEmpty() ? home + QStringLiteral("/.config") : config;
        for (const QString& folder : {home, configFolder, data, cache}) {
            ASSERT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
        }
    }

    void setIn(QProcessEnvironment& env) const
    {
        env.insert(QStringLiteral("HOME"), home);
        if (config.isEmpty())
            env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        else
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    }
};

// Starts the real program and ends whatever it started, however the test ends.
class HandOver : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    void TearDown() override
    {
        for (const std::unique_ptr<QProcess>& process : started) {
            if (process->state() != QProcess::NotRunning)
                process->kill();
            EXPECT_TRUE(waitUntil([&] { return process->state() == QProcess::NotRunning; }));
        }
    }

    QString path(const QString& relative) const
    {
        return QFileInfo(root.path()).canonicalFilePath() + u'/' + relative;
    }

    // Folders named `home` and `config` under the root; data and cache of the start's own.
    Folders folders(const QString& home, const QString& config)
    {
        const QString own = QString::number(++starts);
        return Folders{path(home), config.isEmpty() ? QString() : path(config),
                       path(QStringLiteral("data-") + own), path(QStringLiteral("cache-") + own)};
    }

    // With `keepErrors`, its standard error is kept for errors().
    QProcess* launch(const Folders& folders,
                     const QProcessEnvironment& extra = QProcessEnvironment(),
                     bool keepErrors = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        folders.setIn(env);
        env.insert(extra);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        // Sanitizer reports of the program land in the test's output.
        process->setProcessChannelMode(keepErrors ? QProcess::ForwardedOutputChannel
                                                  : QProcess::ForwardedChannels);
        process->start(QStringLiteral(ZF_APP_PROGRAM), {});
        EXPECT_TRUE(process->waitForStarted(test::ceiling(10000)));
        started.push_back(std::move(process));
        return started.back().get();
    }

    // The real program over `set`, made and seeded with board cameras from `port` on, once it
    // owns the name of its settings.
    QProcess* runningCopy(const Folders& set, qint64 port)
    {
        set.make();
        seed(set.settingsFile(), boardCameras(port));
        QProcess* copy = launch(set);
        EXPECT_TRUE(waitUntil([&] { return ownerPid(set.busName()) == copy->processId(); }));
        return copy;
    }

    static bool ended(QProcess* process)
    {
        return waitUntil([process] { return process->state() == QProcess::NotRunning; });
    }

    static void expectHandedOver(QProcess* process)
    {
        ASSERT_TRUE(ended(process));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
    }

    // What an ended process kept of its standard error, passed on to the test's output.
    static QString errors(QProcess* process)
    {
        const QByteArray text = process->readAllStandardError();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
        return QString::fromLocal8Bit(text);
    }

    // A start that opened nothing: it ended with a failure and said why, with no sanitizer report.
    static void expectRefused(QProcess* process, const QString& says)
    {
        ASSERT_EQ(process->state(), QProcess::NotRunning);
        const QString said = errors(process);
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 1);
        EXPECT_TRUE(said.contains(says)) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("Sanitizer")));
        EXPECT_FALSE(said.contains(QStringLiteral("runtime error")));
    }

    // The answer to a call to the copy that owns `name`, from a connection of its own: once it
    // comes, the copy has dealt with every call sent to it before.
    static bool answers(const QString& name)
    {
        QDBusConnection probe =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("probe"));
        QDBusMessage where = QDBusMessage::createMethodCall(
            name, QString::fromLatin1(SingleInstance::objectPath),
            QString::fromLatin1(SingleInstance::interfaceName), QStringLiteral("Where"));
        QDBusPendingCall call = probe.asyncCall(where, test::ceiling(60000));
        const bool answered = waitUntil([&] { return call.isFinished(); }) && !call.isError();
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        return answered;
    }

    QTemporaryDir root;
    std::vector<std::unique_ptr<QProcess>> started;
    int starts = 0;
};

// The first copy is this process: QSettings fixes its folders at their first use, so this is the
// only test here that runs the application in the test process.
TEST_F(HandOver, SecondStartOpensAWindowInTheRunningCopyAndEnds)
{
    const Folders own = folders(QStringLiteral("home"), QStringLiteral("config"));
    own.make();
    qputenv("HOME", own.home.toUtf8());
    qputenv("XDG_CONFIG_HOME", own.config.toUtf8());
    qputenv("XDG_DATA_HOME", own.data.toUtf8());
    qputenv("XDG_CACHE_HOME", own.cache.toUtf8());
    ASSERT_EQ(SettingsStore::defaultFileName(), own.settingsFile());
    seed(own.settingsFile(), boardCameras(40100));

    SingleInstance instance(SettingsStore::defaultFileName(), DisplayId::current());
    ASSERT_EQ(instance.name(), own.busName());
    ASSERT_EQ(instance.start(), SingleInstance::Start::first);
    ZanfreyApp zanfrey;
    QList<LaunchNotice> notices;
    QObject::connect(&instance, &SingleInstance::activated,
                     [&zanfrey, &notices](const LaunchNotice& notice) {
                         notices << notice;
                         zanfrey.openWindow(notice);
                     });
    MainWindow* first = zanfrey.openWindow();
    ASSERT_EQ(ids(first->content()->rig().cameras()), ids(boardCameras()));
    EXPECT_EQ(ownerPid(own.busName()), QCoreApplication::applicationPid());

    // The launcher's notice comes with the start, for its window alone.
    QProcessEnvironment launcher;
    launcher.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("zanfrey-7-host-1_TIME9"));
    launcher.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-1"));
    expectHandedOver(launch(own, launcher));
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices.front().startupId(), "zanfrey-7-host-1_TIME9");
    EXPECT_EQ(notices.front().activationToken(), "token-1");
    EXPECT_FALSE(qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    const QList<MainWindow*> windows = zanfrey.windows();
    ASSERT_EQ(windows.size(), 2);
    MainWindow* added = windows.at(0) == first ? windows.at(1) : windows.at(0);
    EXPECT_TRUE(added->isVisible());
    EXPECT_TRUE(waitUntil([added] { return QApplication::activeWindow() == added; }));

    // Both windows follow one stored list.
    Rig& rig = added->content()->rig();
    ASSERT_EQ(ids(rig.cameras()), ids(boardCameras()));
    rig.remove(rig.cameras().front());
    const QStringList rest{QStringLiteral("chest")};
    EXPECT_EQ(ids(rig.cameras()), rest);
    EXPECT_EQ(ids(first->content()->rig().cameras()), rest);
    EXPECT_TRUE(waitUntil([&] { return ids(storedCameras(own.settingsFile())) == rest; }));
    EXPECT_EQ(ids(first->content()->rig().cameras()), rest);
    EXPECT_EQ(ids(rig.cameras()), rest);

    // Quitting: the name goes first, so a start meanwhile runs on its own.
    instance.release();
    EXPECT_EQ(ownerPid(own.busName()), 0);
    QProcess* alone = launch(own);
    EXPECT_TRUE(waitUntil([&] { return ownerPid(own.busName()) == alone->processId(); }));
    EXPECT_EQ(alone->state(), QProcess::Running);
}

TEST_F(HandOver, StartAfterAKilledCopyRunsAndTakesLaterStarts)
{
    const Folders set = folders(QStringLiteral("home"), QStringLiteral("config"));
    QProcess* killed = runningCopy(set, 40200);
    ASSERT_EQ(ownerPid(set.busName()), killed->processId());
    killed->kill();
    ASSERT_TRUE(ended(killed));

    QProcess* next = launch(set);
    ASSERT_TRUE(waitUntil([&] { return ownerPid(set.busName()) == next->processId(); }));
    expectHandedOver(launch(set));
    EXPECT_EQ(next->state(), QProcess::Running);
    EXPECT_EQ(ownerPid(set.busName()), next->processId());
}

// Two starts: the second hands over to the first when both use one settings file, and runs
// beside it otherwise.
struct Pair {
    const char* what;
    // HOME and XDG_CONFIG_HOME (empty: unset) of each start, under the test's root folder.
    const char* firstHome;
    const char* firstConfig;
    const char* secondHome;
    const char* secondConfig;
    bool handsOver;
    // The second's settings file is a link to the first's.
    bool linkedSettingsFile = false;
};

void PrintTo(const Pair& pair, std::ostream* out)
{
    *out << pair.what;
}

class HandOverPair : public HandOver, public ::testing::WithParamInterface<Pair> {};

TEST_P(HandOverPair, SecondStart)
{
    const Pair& pair = GetParam();
    const Folders first =
        folders(QString::fromLatin1(pair.firstHome), QString::fromLatin1(pair.firstConfig));
    first.make();
    // A second spelling of the first's config folder.
    ASSERT_TRUE(
        QFile::link(first.config.isEmpty() ? first.home + QStringLiteral("/.config") : first.config,
                    path(QStringLiteral("config-link"))));
    const Folders second =
        folders(QString::fromLatin1(pair.secondHome), QString::fromLatin1(pair.secondConfig));
    second.make();
    seed(first.settingsFile(), boardCameras(40300));
    if (pair.linkedSettingsFile) {
        const QString linked = second.config + QStringLiteral("/Zanfrey");
        ASSERT_TRUE(QDir().mkpath(linked));
        ASSERT_TRUE(QFile::link(first.settingsFile(), linked + QStringLiteral("/Zanfrey.conf")));
    }
    if (second.settingsFile() != first.settingsFile())
        seed(second.settingsFile(), boardCameras(40400));
    ASSERT_EQ(second.busName() == first.busName(), pair.handsOver);

    QProcess* running = launch(first);
    ASSERT_TRUE(waitUntil([&] { return ownerPid(first.busName()) == running->processId(); }));
    QProcess* next = launch(second);
    if (pair.handsOver) {
        expectHandedOver(next);
    } else {
        EXPECT_TRUE(waitUntil([&] { return ownerPid(second.busName()) == next->processId(); }));
        EXPECT_EQ(next->state(), QProcess::Running);
    }
    EXPECT_EQ(running->state(), QProcess::Running);
    EXPECT_EQ(ownerPid(first.busName()), running->processId());
}

INSTANTIATE_TEST_SUITE_P(
    Folders, HandOverPair,
    ::testing::Values(
        Pair{"same_folders", "home", "config", "home", "config", true},
        Pair{"config_folder_through_a_link", "home", "config", "home", "config-link", true},
        Pair{"config_home_unset_and_set_to_its_default", "home", "home/.config", "home", "", true},
        Pair{"settings_file_through_a_link", "home", "config", "home", "other-config", true, true},
        Pair{"another_config_home", "home", "config", "home", "other-config", false},
        Pair{"another_home", "home", "", "other-home", "", false}),
    [](const ::testing::TestParamInfo<Pair>& row) { return std::string(row.param.what); });

// A start beside a copy that runs in this process, on display ":0": the copy answers only when
// this test lets its event loop run.
struct Meeting {
    const char* what;
    // DISPLAY of the second start.
    const char* display;
    // The copy is busy (its event loop does not run) until the start has given up.
    bool copyBusy;
    // What the start says on standard error; empty: it hands over.
    const char* says;
};

void PrintTo(const Meeting& meeting, std::ostream* out)
{
    *out << meeting.what;
}

class HandOverMeeting : public HandOver, public ::testing::WithParamInterface<Meeting> {};

// The start never opens the settings: it hands over, or it ends with a failure and says why.
// A copy that answers late opens no window for the start that has left.
TEST_P(HandOverMeeting, SecondStart)
{
    const Meeting& meeting = GetParam();
    const Folders set = folders(QStringLiteral("home"), QStringLiteral("config"));
    set.make();
    seed(set.settingsFile(), boardCameras());
    SingleInstance copy(set.settingsFile(), DisplayId{QStringLiteral(":0"), {}});
    ASSERT_EQ(copy.start(), SingleInstance::Start::first);
    int windows = 0;
    QObject::connect(&copy, &SingleInstance::activated, [&windows] { ++windows; });
    const FolderWatch watch(set.settingsFolder());

    QProcessEnvironment extra;
    extra.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(meeting.display));
    if (meeting.copyBusy)
        extra.insert(QStringLiteral("ZANFREY_ANSWER_TIME_MS"), QStringLiteral("300"));
    QProcess* next = launch(set, extra, true);
    if (meeting.copyBusy) {
        // Waits without running this process's event loop, as a copy busy starting does.
        ASSERT_TRUE(next->waitForFinished(test::ceiling(60000)));
    } else {
        ASSERT_TRUE(ended(next));
    }
    QString says = QString::fromLatin1(meeting.says);
    if (!says.isEmpty())
        says = says.arg(QCoreApplication::applicationPid());
    if (says.isEmpty()) {
        EXPECT_EQ(next->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(next->exitCode(), 0) << errors(next).toStdString();
    } else {
        expectRefused(next, says);
    }
    EXPECT_EQ(watch.touched(), QStringList());

    ASSERT_TRUE(answers(copy.name()));
    EXPECT_EQ(windows, says.isEmpty() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, HandOverMeeting,
    ::testing::Values(
        Meeting{"copy_not_answering", ":0", true,
                "Zanfrey is already running over these settings (process %1) and is not "
                "answering. Wait for it to answer, or end that copy"},
        Meeting{"another_display", ":1", false,
                "Zanfrey is already running over these settings (process %1) on display :0. Use "
                "it there"},
        Meeting{"same_display_another_screen", ":0.0", false, ""}),
    [](const ::testing::TestParamInfo<Meeting>& row) { return std::string(row.param.what); });

// A start ends as soon as its call for a window is on its way; the copy may read that call only
// after the start has left the bus, and opens the window all the same. A call for a window
// without asking first opens nothing.
TEST_F(HandOver, AWindowAskedForByAStartThatHasLeftStillOpens)
{
    const Folders set = folders(QStringLiteral("home"), QStringLiteral("config"));
    const DisplayId display{QStringLiteral(":0"), {}};
    SingleInstance copy(set.settingsFile(), display);
    ASSERT_EQ(copy.start(), SingleInstance::Start::first);
    QList<LaunchNotice> opened;
    QObject::connect(&copy, &SingleInstance::activated,
                     [&opened](const LaunchNotice& notice) { opened << notice; });

    const auto call = [&](const char* method) {
        return QDBusMessage::createMethodCall(
            copy.name(), QString::fromLatin1(SingleInstance::objectPath),
            QString::fromLatin1(SingleInstance::interfaceName), QString::fromLatin1(method));
    };
    const auto startAndLeave = [&](const QString& connection, bool ask) {
        QString left;
        // The connection closes when its last handle goes, at the end of this block.
        {
            QDBusConnection start =
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
            if (ask) {
                QDBusPendingCall where = start.asyncCall(call("Where"), test::ceiling(60000));
                ASSERT_TRUE(waitUntil([&] { return where.isFinished(); }));
                ASSERT_FALSE(where.isError());
            }
            QDBusMessage open = call("Open");
            QVariantMap data = LaunchNotice("id-" + connection.toLatin1(), {}).toMap();
            data.insert(display.toMap());
            open << data;
            ASSERT_TRUE(start.send(open));
            // Its answer means the bus has handed the call on. Blocking calls run none of this
            // thread's events: the copy reads the call only once the start has left.
            const QDBusMessage flushed =
                start.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("GetId")),
                           QDBus::Block);
            ASSERT_EQ(flushed.type(), QDBusMessage::ReplyMessage);
            left = start.baseService();
        }
        QDBusConnection::disconnectFromBus(connection);
        const QDeadlineTimer deadline(test::ceiling(10000));
        while (QDBusConnection::sessionBus().interface()->isServiceRegistered(left).value()) {
            ASSERT_FALSE(deadline.hasExpired());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };

    startAndLeave(QStringLiteral("unasked"), false);
    startAndLeave(QStringLiteral("asked"), true);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    ASSERT_TRUE(answers(copy.name()));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front().startupId(), "id-asked");
}

// A copy stopped in its terminal (Ctrl+Z) keeps the name: a start meanwhile ends without running,
// and once the copy runs again, a start hands over to it.
TEST_F(HandOver, AStartBesideAStoppedCopyEndsWithoutRunning)
{
    const Folders set = folders(QStringLiteral("home"), QStringLiteral("config"));
    QProcess* stopped = runningCopy(set, 40500);
    ASSERT_EQ(ownerPid(set.busName()), stopped->processId());
    ASSERT_EQ(::kill(static_cast<pid_t>(stopped->processId()), SIGSTOP), 0);
    const FolderWatch watch(set.settingsFolder());

    QProcessEnvironment quick;
    quick.insert(QStringLiteral("ZANFREY_ANSWER_TIME_MS"), QStringLiteral("300"));
    QProcess* next = launch(set, quick, true);
    ASSERT_TRUE(ended(next));
    expectRefused(next,
                  QStringLiteral("(process %1) and is not answering").arg(stopped->processId()));
    EXPECT_EQ(watch.touched(), QStringList());
    EXPECT_EQ(ownerPid(set.busName()), stopped->processId());

    ASSERT_EQ(::kill(static_cast<pid_t>(stopped->processId()), SIGCONT), 0);
    expectHandedOver(launch(set));
    EXPECT_EQ(stopped->state(), QProcess::Running);
}

TEST_F(HandOver, WithoutASessionBusTheProgramRunsOnItsOwn)
{
    const Folders set = folders(QStringLiteral("home"), QStringLiteral("config"));
    set.make();
    seed(set.settingsFile(), boardCameras());
    QProcessEnvironment noBus;
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + path(QStringLiteral("no-bus")));

    QProcess* alone = launch(set, noBus);
    // Running on its own, it opened the store: cameras without a port got one and were written.
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<CameraConfig> stored = storedCameras(set.settingsFile());
        return stored.size() == 2 && stored[0].outputPort != 0 && stored[1].outputPort != 0;
    }));
    EXPECT_EQ(alone->state(), QProcess::Running);
    EXPECT_EQ(ownerPid(set.busName()), 0);
}

} // namespace
