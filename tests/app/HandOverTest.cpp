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
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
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

// HOME and the XDG folders of one start, under a root folder of the test; XDG_CONFIG_HOME unset
// when `config` is empty.
struct Folders {
    QString home;
    QString config;
    QString data;
    QString cache;

    // The settings file a start over these folders uses.
    QString settingsFile() const
    {
        const QString base = config.isEmpty() ? home + QStringLiteral("/.config") : config;
        return QFileInfo(base).canonicalFilePath() + QStringLiteral("/Zanfrey/Zanfrey.conf");
    }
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

    QProcess* launch(const Folders& folders,
                     const QProcessEnvironment& extra = QProcessEnvironment())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        folders.setIn(env);
        env.insert(extra);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        // Sanitizer reports of the program land in the test's output.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QStringLiteral(ZF_APP_PROGRAM), {});
        EXPECT_TRUE(process->waitForStarted(test::ceiling(10000)));
        started.push_back(std::move(process));
        return started.back().get();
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

    SingleInstance instance(SettingsStore::defaultFileName());
    ASSERT_EQ(instance.name(), own.busName());
    ASSERT_EQ(instance.start({}), SingleInstance::Start::first);
    ZanfreyApp zanfrey;
    QObject::connect(&instance, &SingleInstance::activated, [&zanfrey] { zanfrey.openWindow(); });
    MainWindow* first = zanfrey.openWindow();
    ASSERT_EQ(ids(first->content()->rig().cameras()), ids(boardCameras()));
    EXPECT_EQ(ownerPid(own.busName()), QCoreApplication::applicationPid());

    expectHandedOver(launch(own));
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
    set.make();
    seed(set.settingsFile(), boardCameras(40200));

    QProcess* killed = launch(set);
    ASSERT_TRUE(waitUntil([&] { return ownerPid(set.busName()) == killed->processId(); }));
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
        Pair{"another_config_home", "home", "config", "home", "other-config", false},
        Pair{"another_home", "home", "", "other-home", "", false}),
    [](const ::testing::TestParamInfo<Pair>& row) { return std::string(row.param.what); });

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
