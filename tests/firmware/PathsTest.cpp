#include "firmware/Paths.h"

#include "FirmwareTestKit.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zf;
using zf::test::FirmwareSandbox;

TEST(Paths, LinuxTableFromTheEnvironment)
{
    QTemporaryDir dir;
    const QString root = dir.path();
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
    expected.resources = "";
    expected.toolPath = "/usr/local/bin:/usr/bin:/bin";
    EXPECT_EQ(Paths::forPlatform(env), expected);

    // No documents folder known: the one in the home folder.
    env.documents.clear();
    EXPECT_EQ(Paths::forPlatform(env).firmware, root + "/home/ada/Documents/Zanfrey/Firmware");
}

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

    EXPECT_EQ(Paths::forPlatform(env).resources, root + "/src/resources");
    QDir().mkpath(root + "/prefix/share/zanfrey");
    EXPECT_EQ(Paths::forPlatform(env).resources, root + "/prefix/share/zanfrey");

    env.appDir = root + "/elsewhere/bin";
    env.buildTreeResources = root + "/src/missing";
    EXPECT_EQ(Paths::forPlatform(env).resources, "");
}

TEST(Paths, SystemTableUsesTheDesktopsDocumentsFolder)
{
    // The desktop's own name for the documents folder, as the user's dirs file gives it.
    QTemporaryDir config;
    FirmwareSandbox::writeFile(config.path() + "/user-dirs.dirs",
                               "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    const zf::test::ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
              QDir::homePath() + "/Dokumente");

    const Paths paths = Paths::system();
    EXPECT_EQ(paths.firmware, QDir::homePath() + "/Dokumente/Zanfrey/Firmware");
    EXPECT_EQ(paths.sketchbook, QDir::homePath() + "/Arduino");
    EXPECT_EQ(paths.buildTool, "arduino-cli");
    EXPECT_FALSE(paths.cache.isEmpty());
    EXPECT_FALSE(paths.appSupport.isEmpty());
}
