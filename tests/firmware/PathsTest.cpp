#include "firmware/Paths.h"

#include "FirmwareTestKit.h"

#include <QDir>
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
    env.cacheLocation = root + "/home/ada/.cache/Zanfrey";
    env.appDataLocation = root + "/home/ada/.local/share/Zanfrey";
    env.appDir = root + "/opt/zanfrey/bin";
    env.searchPath = root + "/nowhere:" + root + "/usr/local/bin";

    Paths expected;
    expected.firmware = root + "/home/ada/Documents/Zanfrey/Firmware";
    expected.cache = root + "/home/ada/.cache/Zanfrey";
    expected.appSupport = root + "/home/ada/.local/share/Zanfrey";
    expected.sketchbook = root + "/home/ada/Arduino";
    expected.esp32Package = root + "/home/ada/.arduino15/packages/esp32";
    expected.buildTool = root + "/usr/local/bin/arduino-cli";
    expected.resources = "";
    expected.toolPath = "/usr/local/bin:/usr/bin:/bin";
    EXPECT_EQ(Paths::forPlatform(env), expected);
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

TEST(Paths, BuildToolOnlyWhenAnExecutableIsOnThePath)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    FirmwareSandbox::writeFile(root + "/plain/arduino-cli", "not executable");
    FirmwareSandbox::writeScript(root + "/second/arduino-cli", "exit 0\n");
    FirmwareSandbox::writeScript(root + "/third/arduino-cli", "exit 0\n");

    Paths::Environment env;
    env.home = root;
    env.searchPath = "";
    EXPECT_EQ(Paths::forPlatform(env).buildTool, "");
    env.searchPath = root + "/plain";
    EXPECT_EQ(Paths::forPlatform(env).buildTool, "");
    env.searchPath = root + "/plain:" + root + "/second:" + root + "/third";
    EXPECT_EQ(Paths::forPlatform(env).buildTool, root + "/second/arduino-cli");
}

TEST(Paths, SystemTableUsesTheHomeFolder)
{
    const Paths paths = Paths::system();
    EXPECT_EQ(paths.firmware, QDir::homePath() + "/Documents/Zanfrey/Firmware");
    EXPECT_EQ(paths.sketchbook, QDir::homePath() + "/Arduino");
    EXPECT_FALSE(paths.cache.isEmpty());
    EXPECT_FALSE(paths.appSupport.isEmpty());
}
