/*
 * Checks that the name given for the default settings file is the one a default store really uses,
 * and that asking for it creates nothing. Each test builds a folder tree in a temporary directory,
 * points HOME and XDG_CONFIG_HOME into it and then asks for the name. The first test compares the
 * answer with a real store; the table-driven one covers symbolic links, missing folders and dots
 * in the path. The environment belongs to the whole process, so each test has to set both
 * variables itself.
 */
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace zf;

namespace {

// The default store's folders are fixed in a process at its first use, so this program is the
// only one to set HOME and XDG_CONFIG_HOME before making one.
TEST(SettingsStoreDefaultFile, IsTheFileTheDefaultStoreUsesAndIsNotMade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The temporary directory may itself be reached through a link. The expected names are
    // compared as text, so they must start from the resolved path.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    const QString expected = root + QStringLiteral("/config/Zanfrey/Zanfrey.conf");

    // Asked while neither the config folder nor the file exists: the name has to be worked out
    // without making them.
    EXPECT_EQ(SettingsStore::defaultFileName(), expected);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/config")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/config/Zanfrey")));
    // The same answer is expected once the folders are there. Only then is a real store made to
    // confirm it.
    EXPECT_EQ(SettingsStore::defaultFileName(), expected);
    EXPECT_EQ(SettingsStore().fileName(), expected);
}

// One layout of folders and links, and the file name it must lead to.
struct Spelling {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* what;
    // XDG_CONFIG_HOME under the root folder; unset when null.
    const char* config;
    // Symbolic links made first: link → target, both under the root folder.
    std::vector<std::pair<const char*, const char*>> links;
    // Folders made first, under the root folder.
    std::vector<const char*> folders;
    // The expected file under the root folder, with the links in its path already followed.
    const char* file;
};

class SettingsStoreDefaultFileSpelling : public ::testing::TestWithParam<Spelling> {};

// Only the name is asked for and no store is made, since a default store's folders stay as they
// were at its first use. defaultFileName() has to follow the variables afresh for each row.
TEST_P(SettingsStoreDefaultFileSpelling, NamesTheFileByItsResolvedFolders)
{
    const Spelling& spelling = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Ends in a slash so that the relative names of a row can simply be appended.
    const QString root = QFileInfo(dir.path()).canonicalFilePath() + u'/';
    // Folders come before links, because a link such as config/Zanfrey can only be made once
    // config exists.
    for (const char* folder : spelling.folders)
        ASSERT_TRUE(QDir().mkpath(root + QString::fromLatin1(folder)));
    // QFile::link takes the target first and the link's own name second, the reverse of the order
    // in the pair.
    for (const auto& [link, target] : spelling.links)
        ASSERT_TRUE(
            QFile::link(root + QString::fromLatin1(target), root + QString::fromLatin1(link)));
    qputenv("HOME", (root + QStringLiteral("home")).toUtf8());
    // The variable has to be removed, not just left alone: an earlier test in the same process may
    // have set it.
    if (spelling.config)
        qputenv("XDG_CONFIG_HOME", (root + QString::fromLatin1(spelling.config)).toUtf8());
    else
        qunsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(SettingsStore::defaultFileName(), root + QString::fromLatin1(spelling.file));
}

// Links are followed as far as the path exists and the rest is kept: link/missing/config, with
// link pointing to real, gives real/missing/config. The settings file may be a link too, and a
// chain is followed to its end: config/Zanfrey/Zanfrey.conf leads to dotfiles-link/zanfrey.conf,
// that folder link to dotfiles, and the file there to store/z.conf. A loop has no end, so the name
// before any link is followed is expected.
INSTANTIATE_TEST_SUITE_P(
    Spellings, SettingsStoreDefaultFileSpelling,
    ::testing::Values(Spelling{"config_home_unset",
                               nullptr,
                               {},
                               {"home/.config"},
                               "home/.config/Zanfrey/Zanfrey.conf"},
                      Spelling{"config_home_a_link",
                               "link",
                               {{"link", "real"}},
                               {"real/Zanfrey"},
                               "real/Zanfrey/Zanfrey.conf"},
                      Spelling{"app_folder_a_link",
                               "config",
                               {{"config/Zanfrey", "elsewhere"}},
                               {"config", "elsewhere"},
                               "elsewhere/Zanfrey.conf"},
                      Spelling{"app_folder_missing_under_a_link",
                               "link",
                               {{"link", "real"}},
                               {"real"},
                               "real/Zanfrey/Zanfrey.conf"},
                      Spelling{"config_home_missing_under_a_link",
                               "link/missing/config",
                               {{"link", "real"}},
                               {"real"},
                               "real/missing/config/Zanfrey/Zanfrey.conf"},
                      Spelling{"dots_in_the_path",
                               "real/../real/./config",
                               {},
                               {"real/config"},
                               "real/config/Zanfrey/Zanfrey.conf"},
                      Spelling{"home_a_link",
                               nullptr,
                               {{"home", "real-home"}},
                               {"real-home/.config"},
                               "real-home/.config/Zanfrey/Zanfrey.conf"},
                      // The target need not exist yet.
                      Spelling{"settings_file_a_link",
                               "config",
                               {{"config/Zanfrey/Zanfrey.conf", "dotfiles/zanfrey.conf"}},
                               {"config/Zanfrey", "dotfiles"},
                               "dotfiles/zanfrey.conf"},
                      Spelling{"settings_file_a_link_through_links",
                               "config",
                               {{"config/Zanfrey/Zanfrey.conf", "dotfiles-link/zanfrey.conf"},
                                {"dotfiles-link", "dotfiles"},
                                {"dotfiles/zanfrey.conf", "store/z.conf"}},
                               {"config/Zanfrey", "dotfiles", "store"},
                               "store/z.conf"},
                      Spelling{"settings_file_a_loop_of_links",
                               "config",
                               {{"config/Zanfrey/Zanfrey.conf", "loop"},
                                {"loop", "config/Zanfrey/Zanfrey.conf"}},
                               {"config/Zanfrey"},
                               "config/Zanfrey/Zanfrey.conf"}),
    [](const ::testing::TestParamInfo<Spelling>& row) { return std::string(row.param.what); });

} // namespace
