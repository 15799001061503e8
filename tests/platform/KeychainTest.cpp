#include "platform/Keychain.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <qt6keychain/keychain.h>

#include <gtest/gtest.h>

using namespace zf;

namespace {

// A fresh account per test, so tests never see each other's items.
QString freshAccount()
{
    return QStringLiteral("wifi.%1.password")
        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// The items the Secret Service holds for `account`, as secret-tool lists them.
QStringList itemsInStore(const QString& account)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
                QStringLiteral("Zanfrey"), QStringLiteral("user"), account});
    EXPECT_TRUE(tool.waitForFinished(10000));
    const QString out =
        QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    QStringList secrets;
    for (const QString& line : out.split(u'\n')) {
        if (line.startsWith(QLatin1String("secret = ")))
            secrets.append(line.mid(9));
    }
    return secrets;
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
        keychain.set(value, account);
        const std::optional<QString> read = keychain.get(account);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, value);
        EXPECT_EQ(Keychain().get(account), value) << "read back from the store itself";
        EXPECT_EQ(itemsInStore(account).size(), 1) << "stored as one Secret Service item";
    }
}

TEST(Keychain, SettingAgainReplacesTheOneItem)
{
    Keychain keychain;
    const QString account = freshAccount();
    const QString other = freshAccount();
    keychain.set(QStringLiteral("first"), account);
    keychain.set(QStringLiteral("untouched"), other);
    keychain.set(QStringLiteral("second"), account);

    EXPECT_EQ(keychain.get(account), QStringLiteral("second"));
    EXPECT_EQ(itemsInStore(account), QStringList({"second"}));
    EXPECT_EQ(keychain.get(other), QStringLiteral("untouched"));

    // A new instance (a later run) sees the same item.
    EXPECT_EQ(Keychain().get(account), QStringLiteral("second"));
}

TEST(Keychain, MissingItemsReadAsAbsent)
{
    Keychain keychain;
    const QString account = freshAccount();
    EXPECT_EQ(keychain.get(account), std::nullopt);

    // Another service's item under the same account is not ours.
    Keychain elsewhere(QStringLiteral("Zanfrey-other"));
    elsewhere.set(QStringLiteral("theirs"), account);
    EXPECT_EQ(keychain.get(account), std::nullopt);
    EXPECT_EQ(elsewhere.get(account), QStringLiteral("theirs"));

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
    EXPECT_EQ(keychain.get(binary), std::nullopt);
}

TEST(Keychain, NeverWritesThePasswordToAFile)
{
    Keychain keychain;
    const QString secret = QStringLiteral("needle-%1").arg(QUuid::createUuid().toString());
    keychain.set(secret, freshAccount());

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

// Runs in a child process without any D-Bus session (see the test below).
TEST(KeychainUnavailable, ReadsAsAbsentAndWritesNowhere)
{
    if (qEnvironmentVariable("ZF_KEYCHAIN_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "run by StoreUnavailableFailsCleanly";
    Keychain keychain(QStringLiteral("Zanfrey"), 3000);
    keychain.set(QStringLiteral("needle-unavailable"), QStringLiteral("wifi.x.password"));
    EXPECT_EQ(keychain.get(QStringLiteral("wifi.x.password")), std::nullopt);
}

TEST(Keychain, StoreUnavailableFailsCleanly)
{
    if (qEnvironmentVariable("ZF_KEYCHAIN_CHILD") == QLatin1String("1"))
        GTEST_SKIP();
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZF_KEYCHAIN_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=%1/no-bus").arg(home.path()));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer elapsed;
    elapsed.start();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KeychainUnavailable.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test"))) << out.toStdString();

    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains("needle-unavailable"))
                << file.fileName().toStdString();
        }
    }
}
