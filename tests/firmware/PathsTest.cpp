/*
 * Checks where the application looks for its folders and tools on Linux. Some tests hand
 * Paths::forPlatform() an invented environment; others call Paths::system() with XDG variables and
 * application names changed for the length of a scope. Further tests cover moving content up from
 * a nested folder and the fixed place of the settings file. Folders are mostly made under a
 * QTemporaryDir, and the order of steps matters, since several expectations depend on what exists
 * on disk at that moment.
 */
#include "firmware/Paths.h"

#include "FirmwareTestKit.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zf;
using zf::test::FirmwareSandbox;

TEST(Paths, LinuxTableFromTheEnvironment)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // A build tool that exists under the test's root must not end up in the table: the expected
    // value below is still the bare name.
    FirmwareSandbox::writeScript(root + "/usr/local/bin/arduino-cli", "exit 0\n");
    QDir().mkpath(root + "/opt/zanfrey/bin");

    Paths::Environment env;
    env.home = root + "/home/ada";
    env.documents = root + "/home/ada/Dokumente";
    env.cacheLocation = root + "/home/ada/.cache/Zanfrey";
    env.appDataLocation = root + "/home/ada/.local/share/Zanfrey";
    env.appDir = root + "/opt/zanfrey/bin";

    Paths expected;
    expected.firmware = root + "/home/ada/Dokumente/Zanfrey/Firmware";
    expected.cache = root + "/home/ada/.cache/Zanfrey";
    expected.appSupport = root + "/home/ada/.local/share/Zanfrey";
    expected.sketchbook = root + "/home/ada/Arduino";
    expected.esp32Package = root + "/home/ada/.arduino15/packages/esp32";
    // Looked up on PATH at each build.
    expected.buildTool = "arduino-cli";
    // The share folder beside "bin" was not created and no build tree is given, so no resource
    // folder is found. The hint still names the place where it was expected.
    expected.resources = "";
    expected.resourceHint = root + "/opt/zanfrey/share/zanfrey";
    expected.toolPath = "/usr/local/bin:/usr/bin:/bin";
    EXPECT_EQ(Paths::forPlatform(env), expected);

    // No documents folder known: the one in the home folder.
    env.documents.clear();
    // Only the firmware folder is compared here; "Dokumente" came from env.documents, and the
    // fallback is the plain name "Documents" under env.home.
    EXPECT_EQ(Paths::forPlatform(env).firmware, root + "/home/ada/Documents/Zanfrey/Firmware");
}

// One environment is asked repeatedly while the disk changes, which shows that the choice depends
// on which folders exist at the time of the call.
TEST(Paths, ResourceFolderInstalledThenBuildTreeThenNone)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + "/prefix/bin");
    QDir().mkpath(root + "/src/resources");

    Paths::Environment env;
    env.home = root + "/home";
    env.appDir = root + "/prefix/bin";
    env.buildTreeResources = root + "/src/resources";

    // prefix/share/zanfrey does not exist yet, so the build tree's folder is taken.
    EXPECT_EQ(Paths::forPlatform(env).resources, root + "/src/resources");
    // Now both folders exist, and the installed one beside "bin" must win.
    QDir().mkpath(root + "/prefix/share/zanfrey");
    EXPECT_EQ(Paths::forPlatform(env).resources, root + "/prefix/share/zanfrey");

    // Neither candidate exists under these names, so the result is empty rather than a path to a
    // missing folder.
    env.appDir = root + "/elsewhere/bin";
    env.buildTreeResources = root + "/src/missing";
    EXPECT_EQ(Paths::forPlatform(env).resources, "");
}

TEST(Paths, SystemTableUsesTheDesktopsDocumentsFolder)
{
    // The desktop's own name for the documents folder, as the user's dirs file gives it.
    QTemporaryDir config;
    // Qt reads this file from XDG_CONFIG_HOME. HOME itself is left alone, so $HOME/Dokumente lies
    // in the real home folder, and the expectations use QDir::homePath().
    FirmwareSandbox::writeFile(config.path() + "/user-dirs.dirs",
                               "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    const zf::test::ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // Confirms that Qt took up the prepared file; without this, a failure below could be blamed on
    // Paths when the setup was at fault.
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
              QDir::homePath() + "/Dokumente");

    const Paths paths = Paths::system();
    EXPECT_EQ(paths.firmware, QDir::homePath() + "/Dokumente/Zanfrey/Firmware");
    // The sketchbook hangs on the home folder, not on the documents folder, so the renamed
    // documents folder must not move it.
    EXPECT_EQ(paths.sketchbook, QDir::homePath() + "/Arduino");
    EXPECT_EQ(paths.buildTool, "arduino-cli");
    EXPECT_FALSE(paths.cache.isEmpty());
    EXPECT_FALSE(paths.appSupport.isEmpty());
}

namespace {

// The application's and organisation's names for the life of the object.
class ScopedNames {
public:
    // The names are global to the process, so the old ones are saved in the initialisers before
    // the body replaces them, and later tests get them back.
    ScopedNames(const QString& application, const QString& organisation)
        : m_application(QCoreApplication::applicationName()),
          m_organisation(QCoreApplication::organizationName())
    {
        QCoreApplication::setApplicationName(application);
        QCoreApplication::setOrganizationName(organisation);
    }
    ~ScopedNames()
    {
        QCoreApplication::setApplicationName(m_application);
        QCoreApplication::setOrganizationName(m_organisation);
    }

private:
    QString m_application;
    QString m_organisation;
};

} // namespace

// Qt builds its own cache and data locations from organisation and application name. The three
// rows would give Zanfrey/Zanfrey, Zanfrey and test_firmware_paths; the table must give Zanfrey
// for each of them.
TEST(Paths, CacheAndDataFoldersAreOneLevelWhateverTheApplicationsNames)
{
    QTemporaryDir dir;
    const zf::test::ScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(dir.path() + "/cache"));
    const zf::test::ScopedEnv data("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
    const struct {
        QString application;
        QString organisation;
    } rows[] = {{"Zanfrey", "Zanfrey"}, {"Zanfrey", ""}, {"test_firmware_paths", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE((row.application + "/" + row.organisation).toStdString());
        // Must be in place before Paths::system() is called, and is undone at the end of each row.
        const ScopedNames names(row.application, row.organisation);
        const Paths paths = Paths::system();
        EXPECT_EQ(paths.cache, dir.path() + "/cache/Zanfrey");
        EXPECT_EQ(paths.appSupport, dir.path() + "/data/Zanfrey");
    }
}

TEST(Paths, WhatAnEarlierVersionKeptOneLevelDeeperMovesUpOnce)
{
    QTemporaryDir dir;
    const QString top = dir.path() + "/cache/Zanfrey";
    const QString nested = top + "/Zanfrey";
    // A folder, a plain file and a hidden file, so that each kind of entry is seen to move.
    FirmwareSandbox::writeFile(nested + "/build-Vendrix-esp32_esp32_esp32/core.a", "cache");
    FirmwareSandbox::writeFile(nested + "/esptool", "tool");
    FirmwareSandbox::writeFile(nested + "/.hidden", "hidden");
    // Taken at the upper level already: the newer one stays, the older one is left alone.
    FirmwareSandbox::writeFile(nested + "/build-Pelmora-x/core.a", "older");
    // The same name on both levels with different content, so the reads below show which copy
    // survived where.
    FirmwareSandbox::writeFile(top + "/build-Pelmora-x/core.a", "newer");

    Paths::liftNested(top);

    EXPECT_EQ(FirmwareSandbox::readFile(top + "/build-Vendrix-esp32_esp32_esp32/core.a"), "cache");
    EXPECT_EQ(FirmwareSandbox::readFile(top + "/esptool"), "tool");
    EXPECT_EQ(FirmwareSandbox::readFile(top + "/.hidden"), "hidden");
    EXPECT_EQ(FirmwareSandbox::readFile(top + "/build-Pelmora-x/core.a"), "newer");
    EXPECT_EQ(FirmwareSandbox::readFile(nested + "/build-Pelmora-x/core.a"), "older");
    // Just the clashing folder is left below, so the other entries were moved and not copied.
    // Hidden entries are listed too, or a leftover ".hidden" would go unnoticed.
    EXPECT_EQ(QDir(nested).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"build-Pelmora-x"});

    // Once the clash is gone, the next start moves the rest and the empty folder goes.
    QDir(top + "/build-Pelmora-x").removeRecursively();
    // A second call finishes what the first had to leave, so liftNested() can be repeated at will.
    Paths::liftNested(top);
    EXPECT_EQ(FirmwareSandbox::readFile(top + "/build-Pelmora-x/core.a"), "older");
    // The link made below takes this same path, and QFile::link fails when the name is already
    // taken.
    EXPECT_FALSE(QFileInfo::exists(nested));

    // A link in its place is not followed.
    const QString elsewhere = dir.path() + "/elsewhere";
    // The file sits in the link's target. Following the link would carry it off to top + "/keep",
    // which both expectations after the call rule out.
    FirmwareSandbox::writeFile(elsewhere + "/keep", "not ours");
    ASSERT_TRUE(QFile::link(elsewhere, nested));
    Paths::liftNested(top);
    EXPECT_EQ(FirmwareSandbox::readFile(elsewhere + "/keep"), "not ours");
    EXPECT_FALSE(QFileInfo::exists(top + "/keep"));

    // The table for the running process moves its folders' nested content up.
    const zf::test::ScopedEnv cache("XDG_CACHE_HOME", QFile::encodeName(dir.path() + "/xdg"));
    FirmwareSandbox::writeFile(dir.path() + "/xdg/Zanfrey/Zanfrey/build-a/x", "x");
    // The call does the moving as well as giving the path, so it must come before the next check:
    // Zanfrey/Zanfrey/build-a/x is then found at Zanfrey/build-a/x.
    EXPECT_EQ(Paths::system().cache, dir.path() + "/xdg/Zanfrey");
    EXPECT_EQ(FirmwareSandbox::readFile(dir.path() + "/xdg/Zanfrey/build-a/x"), "x");
}

TEST(Paths, StoredSettingsStayInTheirFileWhateverTheApplicationsNames)
{
    // The camera list lives there: where it is must not follow the application's names.
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         "/Zanfrey/Zanfrey.conf";
    // Each row writes a value of its own, so the second cannot pass on what the first left behind.
    const struct {
        QString application;
        QString organisation;
        QString value;
    } rows[] = {{"Zanfrey", "Zanfrey", "before"}, {"Zanfrey", "", "after"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.toStdString());
        const ScopedNames names(row.application, row.organisation);
        {
            // The store is gone before the file is opened, so the value has to be on disk by then
            // and cannot come from a living store.
            SettingsStore store;
            store.setValue("paths-test", row.value);
        }
        // Opened by its full path, which does not depend on the application's names, unlike a
        // QSettings made without one.
        QSettings written(file, QSettings::IniFormat);
        EXPECT_EQ(written.value("paths-test").toString(), row.value);
        // This file is not in a temporary folder, so the test's key is taken out again. The check
        // above is an EXPECT, so this line is reached even after a mismatch.
        written.remove("paths-test");
    }
}
