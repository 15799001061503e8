#include "platform/Keychain.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <qt6keychain/keychain.h>

#include <gtest/gtest.h>
#include <memory>

using namespace zf;
using zf::test::keyringItems;

namespace {

// A fresh account per test, so tests never see each other's items.
QString freshAccount()
{
    return QStringLiteral("wifi.%1.password")
        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

} // namespace

TEST(Keychain, StoresAndReadsBackTexts)
{
    const QString values[] = {
        QStringLiteral("goprohero"), QStringLiteral("Pässwört ✓ 日本語 🎥"),
        QStringLiteral(""),          QStringLiteral("  spaces and\ttabs  "),
        QString(300, u'x'),
    };
    Keychain keychain;
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        const QString account = freshAccount();
        QCoro::waitFor(keychain.set(value, account));
        const std::optional<QString> read = QCoro::waitFor(keychain.get(account));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, value);
        EXPECT_EQ(QCoro::waitFor(Keychain().get(account)), value)
            << "read back from the store itself";
        EXPECT_EQ(keyringItems(account).size(), 1) << "stored as one Secret Service item";
    }
}

TEST(Keychain, SettingAgainReplacesTheOneItem)
{
    Keychain keychain;
    const QString account = freshAccount();
    const QString other = freshAccount();
    QCoro::waitFor(keychain.set(QStringLiteral("first"), account));
    QCoro::waitFor(keychain.set(QStringLiteral("untouched"), other));
    QCoro::waitFor(keychain.set(QStringLiteral("second"), account));

    EXPECT_EQ(QCoro::waitFor(keychain.get(account)), QStringLiteral("second"));
    EXPECT_EQ(keyringItems(account), QStringList({"second"}));
    EXPECT_EQ(QCoro::waitFor(keychain.get(other)), QStringLiteral("untouched"));

    // A new instance (a later run) sees the same item.
    EXPECT_EQ(QCoro::waitFor(Keychain().get(account)), QStringLiteral("second"));
}

TEST(Keychain, MissingItemsReadAsAbsent)
{
    Keychain keychain;
    const QString account = freshAccount();
    EXPECT_EQ(QCoro::waitFor(keychain.get(account)), std::nullopt);

    // Another service's item under the same account is not ours.
    Keychain elsewhere(QStringLiteral("Zanfrey-other"));
    QCoro::waitFor(elsewhere.set(QStringLiteral("theirs"), account));
    EXPECT_EQ(QCoro::waitFor(keychain.get(account)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(elsewhere.get(account)), QStringLiteral("theirs"));

    // Bytes that are not UTF-8, as another program might have stored them.
    const QString binary = freshAccount();
    QKeychain::WritePasswordJob job(QStringLiteral("Zanfrey"));
    job.setAutoDelete(false);
    job.setKey(binary);
    job.setBinaryData(QByteArray::fromHex("fffe00616263"));
    bool written = false;
    QObject::connect(&job, &QKeychain::Job::finished, [&] { written = true; });
    job.start();
    ASSERT_TRUE(zf::test::waitUntil([&] { return written; }, 10000));
    ASSERT_EQ(job.error(), QKeychain::NoError);
    EXPECT_EQ(QCoro::waitFor(keychain.get(binary)), std::nullopt);
}

TEST(Keychain, ReadsWhatTheStoreHoldsNow)
{
    // Every read asks the store: a password changed by another instance (another run) or by
    // another program is used at once, not after a restart.
    Keychain keychain;
    const QString account = freshAccount();
    QCoro::waitFor(keychain.set(QStringLiteral("first"), account));
    ASSERT_EQ(QCoro::waitFor(keychain.get(account)), QStringLiteral("first"));

    QCoro::waitFor(Keychain().set(QStringLiteral("second"), account));
    EXPECT_EQ(QCoro::waitFor(keychain.get(account)), QStringLiteral("second"));

    // secret-tool replaces the item it matches exactly: the one Keychain wrote.
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=Zanfrey"),
                QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"),
                QStringLiteral("server"), QStringLiteral("Zanfrey"), QStringLiteral("user"),
                account, QStringLiteral("type"), QStringLiteral("plaintext")});
    ASSERT_TRUE(tool.waitForStarted(zf::test::ceiling(10000)));
    tool.write("third ✓");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(zf::test::ceiling(10000)));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(keyringItems(account), QStringList{QStringLiteral("third ✓")});
    EXPECT_EQ(QCoro::waitFor(keychain.get(account)), QStringLiteral("third ✓"));

    QCoro::waitFor(keychain.set(QStringLiteral("fourth"), account));
    EXPECT_EQ(keyringItems(account), QStringList{QStringLiteral("fourth")});
    EXPECT_EQ(QCoro::waitFor(Keychain().get(account)), QStringLiteral("fourth"));
}

QCoro::Task<> readInto(Keychain& keychain, QString account, std::optional<QString>* read,
                       bool* done)
{
    *read = co_await keychain.get(std::move(account));
    *done = true;
}

TEST(Keychain, AReadWaitsForTheWriteAskedForBeforeIt)
{
    // As "Save" then "Join" at once: the write is not awaited, the read is asked for right after.
    Keychain keychain;
    const QString account = freshAccount();
    QCoro::waitFor(keychain.set(QStringLiteral("old"), account));
    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE(i);
        const QString value = QStringLiteral("new-%1").arg(i);
        [[maybe_unused]] QCoro::Task<> write = keychain.set(value, account);
        EXPECT_EQ(QCoro::waitFor(keychain.get(account)), value);
    }
    EXPECT_EQ(keyringItems(account), QStringList{QStringLiteral("new-20")});
}

TEST(Keychain, OperationsOnOneAccountKeepTheOrderTheyWereAskedIn)
{
    Keychain keychain;
    const QString account = freshAccount();
    QCoro::waitFor(keychain.set(QStringLiteral("first"), account));

    // Read, write, read, write, read, all asked for at once: each read sees the writes before it
    // and none after it.
    struct Read {
        std::optional<QString> value;
        bool done = false;
    };
    Read reads[3];
    readInto(keychain, account, &reads[0].value, &reads[0].done);
    [[maybe_unused]] QCoro::Task<> second = keychain.set(QStringLiteral("second"), account);
    readInto(keychain, account, &reads[1].value, &reads[1].done);
    [[maybe_unused]] QCoro::Task<> third = keychain.set(QStringLiteral("third"), account);
    readInto(keychain, account, &reads[2].value, &reads[2].done);
    ASSERT_TRUE(zf::test::waitUntil([&] { return reads[0].done && reads[1].done && reads[2].done; },
                                    20000));
    EXPECT_EQ(reads[0].value, QStringLiteral("first"));
    EXPECT_EQ(reads[1].value, QStringLiteral("second"));
    EXPECT_EQ(reads[2].value, QStringLiteral("third"));
    EXPECT_EQ(keyringItems(account), QStringList{QStringLiteral("third")});
}

TEST(Keychain, NeverWaitsOnTheCallersStack)
{
    // The store answers over D-Bus; reads and writes suspend instead of running a local event
    // loop, so nothing queued (user input, timers, other cameras' answers) runs early or late.
    Keychain keychain;
    const QString account = freshAccount();
    bool queuedRan = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { queuedRan = true; }, Qt::QueuedConnection);
    QCoro::Task<> write = keychain.set(QStringLiteral("pw"), account);
    EXPECT_FALSE(queuedRan);
    EXPECT_FALSE(write.isReady());
    QCoro::waitFor(write);
    EXPECT_TRUE(queuedRan);

    queuedRan = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { queuedRan = true; }, Qt::QueuedConnection);
    QCoro::Task<std::optional<QString>> read = keychain.get(account);
    EXPECT_FALSE(queuedRan);
    EXPECT_FALSE(read.isReady());
    EXPECT_EQ(QCoro::waitFor(read), QStringLiteral("pw"));
    EXPECT_TRUE(queuedRan);
}

TEST(Keychain, OutlivedByItsReads)
{
    // A read in flight when its Keychain goes still ends, with what the store holds.
    const QString account = freshAccount();
    QCoro::waitFor(Keychain().set(QStringLiteral("pw"), account));
    auto keychain = std::make_unique<Keychain>();
    QCoro::Task<std::optional<QString>> read = keychain->get(account);
    keychain.reset();
    EXPECT_EQ(QCoro::waitFor(read), QStringLiteral("pw"));
}

TEST(Keychain, NeverWritesThePasswordToAFile)
{
    Keychain keychain;
    const QString secret = QStringLiteral("needle-%1").arg(QUuid::createUuid().toString());
    QCoro::waitFor(keychain.set(secret, freshAccount()));

    // The Secret Service keeps its own encrypted keyring; nothing else may hold the text.
    const QStringList roots = {QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
                               qEnvironmentVariable("XDG_CONFIG_HOME")};
    for (const QString& root : roots) {
        if (root.isEmpty())
            continue;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(file.readAll().contains(secret.toUtf8()))
                    << file.fileName().toStdString();
            }
        }
    }
}

namespace {

// Runs this test program again with a D-Bus session address of the test's choosing; the child
// runs the tests named by `filter`, which only run there. Gives the child's output.
QString runChild(const QString& mode, const QString& filter, const QString& busAddress,
                 const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZF_KEYCHAIN_CHILD"), mode);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + filter});
    EXPECT_TRUE(child.waitForFinished(zf::test::ceiling(60000)));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test"))) << out.toStdString();
    return out;
}

bool isChild(const char* mode)
{
    return qEnvironmentVariable("ZF_KEYCHAIN_CHILD") == QLatin1String(mode);
}

} // namespace

// Runs in a child process without any D-Bus session (see the test below).
TEST(KeychainUnavailable, ReadsAsAbsentAndWritesNowhere)
{
    if (!isChild("unavailable"))
        GTEST_SKIP() << "run by StoreUnavailableFailsCleanly";
    Keychain keychain(QStringLiteral("Zanfrey"), 3000);
    QCoro::waitFor(
        keychain.set(QStringLiteral("needle-unavailable"), QStringLiteral("wifi.x.password")));
    EXPECT_EQ(QCoro::waitFor(keychain.get(QStringLiteral("wifi.x.password"))), std::nullopt);
}

TEST(Keychain, StoreUnavailableFailsCleanly)
{
    if (!qEnvironmentVariableIsEmpty("ZF_KEYCHAIN_CHILD"))
        GTEST_SKIP();
    QTemporaryDir home;
    runChild(QStringLiteral("unavailable"), QStringLiteral("KeychainUnavailable.*"),
             QStringLiteral("unix:path=%1/no-bus").arg(home.path()), home);

    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains("needle-unavailable"))
                << file.fileName().toStdString();
        }
    }
}

// Runs in a child process whose D-Bus session accepts the connection and then never answers.
TEST(KeychainStalled, GivesUpInTimeWithoutHoldingAnythingBack)
{
    if (!isChild("stalled"))
        GTEST_SKIP() << "run by StalledStoreNeitherBlocksNorWaitsForever";
    Keychain keychain(QStringLiteral("Zanfrey"), 500);
    bool queuedRan = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { queuedRan = true; }, Qt::QueuedConnection);
    QCoro::Task<std::optional<QString>> read = keychain.get(QStringLiteral("wifi.x.password"));
    EXPECT_FALSE(queuedRan);
    EXPECT_EQ(QCoro::waitFor(read), std::nullopt);
    EXPECT_TRUE(queuedRan);
    QCoro::Task<> write = keychain.set(QStringLiteral("pw"), QStringLiteral("wifi.x.password"));
    EXPECT_FALSE(write.isReady());
    QCoro::waitFor(write);
}

TEST(Keychain, StalledStoreNeitherBlocksNorWaitsForever)
{
    if (!qEnvironmentVariableIsEmpty("ZF_KEYCHAIN_CHILD"))
        GTEST_SKIP();
    QTemporaryDir home;
    QLocalServer bus; // the kernel completes connections into its backlog; nothing answers
    ASSERT_TRUE(bus.listen(home.filePath(QStringLiteral("stalled-bus"))));
    runChild(QStringLiteral("stalled"), QStringLiteral("KeychainStalled.*"),
             QStringLiteral("unix:path=") + bus.fullServerName(), home);
}
