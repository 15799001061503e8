/*
 * Stops the replacement of a firmware folder at many points and checks that the next build or copy
 * brings the user's entries back and leaves one consistent image set. The fixture imitates each
 * stage on disk: a new set grows in next(), the user's files are hard-linked and their folders
 * moved there, then the two folders change places, with aside() used where that takes two renames.
 * Its helpers build on one another, start() to carried() to finished() to swapped() or setAside(),
 * and work on one sandbox that the table tests clear before each case. Afterwards whole folder
 * snapshots are compared, so a lost or a left-over entry fails alike.
 */
#include "FirmwareTestKit.h"
#include "ManualClock.h"
#include "firmware/FirmwareFiles.h"
#include "firmware/ImageSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>

#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace zf;
using zf::test::Entries;
using zf::test::FirmwareSandbox;
using zf::test::operator+;
using zf::test::put;
using zf::test::snapshot;

namespace {

const QStringList setNames{"app.bin", "bootloader.bin", "partitions.bin", "boot_app0.bin",
                           "README.txt"};

// Each file's content names its set and itself, such as "earlier app.bin", so a snapshot shows a
// mix of two sets at once.
Entries imageSet(const QString& kind, const QStringList& names = setNames)
{
    Entries set;
    for (const QString& name : names)
        set[name] = kind + " " + name;
    return set;
}

const Entries earlier = imageSet("earlier");
const Entries fresh = imageSet("new");
// The new set before boot_app0.bin and README.txt are added, as most of the interrupted stages
// find it.
const Entries freshImages = imageSet("new", {"app.bin", "bootloader.bin", "partitions.bin"});

// What the user keeps in the folder besides the firmware.
const Entries userFiles{
    {"flash.log", "the last flash"}, {".hidden", "a hidden note"}, {"build.log", "earlier log"}};
const Entries userTree{{"mine", "folder"},       {"mine/keep.txt", "keep me"},
                       {"mine/deep", "folder"},  {"mine/deep/more.txt", "more"},
                       {"empty", "folder"},      {"link", "-> mine/keep.txt"},
                       {"mine-link", "-> mine"}, {"dangling", "-> nowhere"}};
// Only the top names of userTree: renaming "mine" takes everything below it along.
const QStringList treeTops{"dangling", "empty", "link", "mine", "mine-link"};
const Entries user = userFiles + userTree;
// 251 + 4 makes 255 characters, the usual limit for a file name, so a suffix fits only if the stem
// is cut.
const QString longName = QString(251, u'x') + ".log";

// Other names of the same files, as a replacement makes them.
void linkAll(const QString& from, const QString& to, const QStringList& names)
{
    // Hard links give one file two names, so removing either name leaves the bytes reachable
    // through the other. The rows that delete files on one side depend on this.
    for (const QString& name : names) {
        ASSERT_EQ(::link(QFile::encodeName(from + "/" + name).constData(),
                         QFile::encodeName(to + "/" + name).constData()),
                  0);
    }
}

void moveAll(const QString& from, const QString& to, const QStringList& names)
{
    // A fatal assertion here only leaves this helper; the calling test goes on.
    for (const QString& name : names)
        ASSERT_TRUE(QFile::rename(from + "/" + name, to + "/" + name)) << name.toStdString();
}

void remove(const QString& folder, const QStringList& names)
{
    for (const QString& name : names)
        ImageSet::removeEntry(folder + "/" + name);
}

// All paths derive from live(), so set() can be made afresh on each call. What a replacement has
// reached lives on disk alone, which is how a later run can pick it up.
class FirmwareRecovery : public ::testing::Test {
public:
    // The default locale is shared by the whole process, so TearDown has to put the system's back
    // for the tests that follow.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    QString live() const { return box.paths().firmware + "/cyd-CYD"; }
    ImageSet set() const { return FirmwareFiles::imageSet(live()); }
    QString next() const { return set().staging(); }
    QString aside() const { return set().aside(); }
    QString source() const { return box.paths().resources + "/Firmware/board-esp32c3"; }

    // The folder as a replacement finds it.
    void start() { put(live(), earlier + user); }
    // Files linked into the new set, everything else of the user's moved there.
    void carried()
    {
        // Afterwards the live folder still has the earlier set and the user's plain files, but the
        // folders and links exist only in next().
        start();
        put(next(), freshImages);
        linkAll(live(), next(), userFiles.keys());
        moveAll(live(), next(), treeTops);
    }
    // The new set complete, about to be swapped in.
    void finished()
    {
        carried();
        put(next(), fresh);
    }
    // What the exchange of two folders leaves.
    void swapped()
    {
        finished();
        // Three renames through a spare name give the same result as an exchange in one step:
        // next() now holds the earlier set and the second names of the user's files.
        const QString between = box.root() + "/between";
        ASSERT_TRUE(QFile::rename(live(), between));
        ASSERT_TRUE(QFile::rename(next(), live()));
        ASSERT_TRUE(QFile::rename(between, next()));
        // The build's scratch folder stayed with the earlier set.
        put(next(), {{".out", "folder"}, {".out/Pelmora.ino.bin", "built bin"}});
    }
    // The first of the two renames where the file system cannot swap in one step.
    void setAside()
    {
        // From here until the next rename no live folder exists at all.
        finished();
        ASSERT_TRUE(QFile::rename(live(), aside()));
    }

    FirmwareSandbox box;
    zf::test::ManualClock clock;
    FirmwareSpec cyd = *FirmwareFiles::spec(zf::test::camera("CYD", CameraKind::cyd));
    FirmwareSpec c3 =
        *FirmwareFiles::spec(zf::test::camera("B", CameraKind::board, BoardChip::esp32c3));
};

} // namespace

// Runs each stopped state against each of the three follow-ups. Recovery has to work even when the
// build after it fails, and must leave neither a staging folder nor one set aside.
TEST_F(FirmwareRecovery, AStopAtAnyStepOfAReplacementLosesNothingOfTheUsers)
{
    // In these rows recovery keeps the set it finds in the live folder, or the one set aside if
    // the live folder has no full set. It does not take images from next(), even from a complete
    // set, which is why a missing live folder gives none.
    enum class Kept { earlier, fresh, none };
    struct Row {
        const char* name;
        std::function<void(FirmwareRecovery&)> leave;
        Kept set;                                   // which set the folder holds once recovered
        std::function<void(Entries&)> changed = {}; // the user's entries, where a row moves them
    };
    const Row rows[] = {
        {"copying the new images",
         [](FirmwareRecovery& t) {
             t.start();
             // "ne" is a copy cut off in the middle; such a set must be thrown away, not
             // completed.
             put(t.next(), {{"app.bin", "new app.bin"}, {"bootloader.bin", "ne"}});
         },
         Kept::earlier},
        {"linking the user's files",
         [](FirmwareRecovery& t) {
             t.start();
             put(t.next(), freshImages);
             linkAll(t.live(), t.next(), {"flash.log"});
         },
         Kept::earlier},
        {"copying a file that cannot be linked",
         [](FirmwareRecovery& t) {
             t.start();
             put(t.next(), freshImages);
             linkAll(t.live(), t.next(), {".hidden"});
             // A half-written copy under the partial name has to vanish: it fits neither the
             // folder's snapshot nor the list of siblings.
             FirmwareSandbox::writeFile(t.set().partial(), "the la");
         },
         Kept::earlier},
        {"moving sub-folders and links",
         [](FirmwareRecovery& t) {
             t.start();
             put(t.next(), freshImages);
             linkAll(t.live(), t.next(), userFiles.keys());
             // The user's top entries are now split over both folders, with the links still in the
             // live one. Recovery has to merge the two.
             moveAll(t.live(), t.next(), {"empty", "mine"});
         },
         Kept::earlier},
        {"everything moved", [](FirmwareRecovery& t) { t.carried(); }, Kept::earlier},
        {"the new set finished", [](FirmwareRecovery& t) { t.finished(); }, Kept::earlier},
        {"swapped, the earlier set not yet removed", [](FirmwareRecovery& t) { t.swapped(); },
         Kept::fresh},
        {"removing the earlier set",
         [](FirmwareRecovery& t) {
             t.swapped();
             // The names go from the earlier set only. The user's .hidden survives through its
             // other link in the live folder.
             remove(t.next(), {"app.bin", "bootloader.bin", ".out", ".hidden"});
         },
         Kept::fresh},
        // Where the file system cannot swap in one step.
        {"the folder set aside, the new one not yet in", [](FirmwareRecovery& t) { t.setAside(); },
         Kept::earlier},
        {"the new folder in, the earlier one still aside",
         [](FirmwareRecovery& t) {
             t.setAside();
             // The new folder is in place with images of its own, so the one aside is now the
             // left-over, although it still has a full set.
             ASSERT_TRUE(QFile::rename(t.next(), t.live()));
         },
         Kept::fresh},
        {"removing the folder set aside",
         [](FirmwareRecovery& t) {
             t.setAside();
             ASSERT_TRUE(QFile::rename(t.next(), t.live()));
             remove(t.aside(), {"app.bin", "README.txt", "flash.log"});
         },
         Kept::fresh},
        // The folder gone: its files have no other name than the ones in the new set.
        {"the folder missing",
         [](FirmwareRecovery& t) {
             t.finished();
             // The earlier set is lost with the folder, but the user's plain files live on through
             // their links in next().
             ASSERT_TRUE(QDir(t.live()).removeRecursively());
         },
         Kept::none},
        {"the folder missing, the earlier one aside",
         [](FirmwareRecovery& t) { put(t.aside(), earlier + user); }, Kept::earlier},
        {"the folder made again without images while the earlier one is aside",
         [](FirmwareRecovery& t) {
             t.setAside();
             // This log is a new file with the same bytes as the one aside. Equal content is no
             // clash, so no "(recovered)" copy is expected.
             put(t.live(), {{"flash.log", "the last flash"}});
         },
         Kept::earlier},
        // Recovery itself stopped.
        {"putting the earlier set back",
         [](FirmwareRecovery& t) {
             t.setAside();
             put(t.live(), {{"flash.log", "the last flash"}});
             // Two images are back and app.bin is still aside. A live folder with only some images
             // must not pass for a finished one, or the rest would be lost.
             moveAll(t.aside(), t.live(), {"bootloader.bin", "partitions.bin"});
         },
         Kept::earlier},
        {"putting the user's folders back",
         [](FirmwareRecovery& t) {
             t.finished();
             moveAll(t.next(), t.live(), {"mine", "dangling"});
         },
         Kept::earlier},
        // The user changed the folder before recovery ran: both versions are kept.
        {"a sub-folder made again",
         [](FirmwareRecovery& t) {
             t.carried();
             put(t.live(), {{"mine/other.txt", "made since"}});
         },
         Kept::earlier,
         [](Entries& entries) {
             // keys() returns a list of its own, so the map can change during the loop.
             // "mine/deep/more.txt" becomes "mine (recovered)/deep/more.txt", and "mine" itself
             // has nothing left after mid(4). "mine-link" does not match.
             for (const QString& name : entries.keys()) {
                 if (name.startsWith("mine/") || name == "mine")
                     entries["mine (recovered)" + name.mid(4)] = entries.take(name);
             }
             entries["mine"] = "folder";
             entries["mine/other.txt"] = "made since";
         }},
        {"a file written anew",
         [](FirmwareRecovery& t) {
             t.carried();
             // Removing the name first gives the newer log a file of its own; the link in next()
             // keeps the old bytes. Written through the shared file, both names could show the new
             // text and there would be no clash to test.
             ASSERT_TRUE(QFile::remove(t.live() + "/flash.log"));
             put(t.live(), {{"flash.log", "a newer flash"}});
         },
         Kept::earlier,
         [](Entries& entries) {
             entries["flash.log"] = "a newer flash";
             entries["flash (recovered).log"] = "the last flash";
         }},
        {"a file with the longest name written anew",
         [](FirmwareRecovery& t) {
             t.start();
             put(t.live(), {{longName, "first"}});
             put(t.next(), freshImages);
             linkAll(t.live(), t.next(), {longName});
             ASSERT_TRUE(QFile::remove(t.live() + "/" + longName));
             put(t.live(), {{longName, "second"}});
         },
         Kept::earlier,
         [](Entries& entries) {
             entries[longName] = "second";
             // The suffix " (recovered)" takes 12 characters, so the stem shrinks from 251 to 239:
             // 239 + 12 + 4 is 255 again, with the extension kept.
             entries[QString(239, u'x') + " (recovered).log"] = "first";
         }},
    };

    const QString brokenLog = "Pelmora.ino:3:1: error: broken\n";
    struct Next {
        // run says whether the update succeeded; an absent set marks the follow-up that is meant
        // to fail.
        const char* name;
        std::function<bool(FirmwareRecovery&)> run;
        std::optional<Entries> set; // absent: the one recovery left
        std::optional<QString> log; // absent: the user's
        bool scratch;               // the build tool's output folder stays
    };
    const Next nexts[] = {
        {"a failed build",
         [](FirmwareRecovery& t) {
             // The failing tool delivers no images, so the folder must show exactly what recovery
             // made of it, apart from the log and the scratch folder.
             t.box.installBuildTool("!Pelmora.ino:3:1: error: broken", {}, 1);
             return FirmwareFiles(t.box.paths(), t.clock).compile(t.cyd, t.live()).has_value();
         },
         std::nullopt, brokenLog, true},
        {"a build",
         [](FirmwareRecovery& t) {
             t.box.installBuildTool("Sketch uses 1 bytes",
                                    {"bin", "bootloader.bin", "partitions.bin"}, 0);
             t.box.addBootApp0("3.0.10", "core boot_app0.bin");
             return FirmwareFiles(t.box.paths(), t.clock).compile(t.cyd, t.live()).has_value();
         },
         Entries{{"app.bin", "built bin"},
                 {"bootloader.bin", "built bootloader.bin"},
                 {"partitions.bin", "built partitions.bin"},
                 {"boot_app0.bin", "core boot_app0.bin"},
                 {"README.txt", FirmwareFiles::buildReadme(cyd, clock.now())}},
         QString("Sketch uses 1 bytes\n"), false},
        {"a copy",
         [](FirmwareRecovery& t) {
             t.box.addBundled("board-esp32c3",
                              {"app.bin", "bootloader.bin", "partitions.bin", "boot_app0.bin"});
             return FirmwareFiles(t.box.paths(), t.clock)
                 .copyBundled(t.source(), t.live(), t.c3)
                 .has_value();
         },
         Entries{{"app.bin", "app.bin image"},
                 {"bootloader.bin", "bootloader.bin image"},
                 {"partitions.bin", "partitions.bin image"},
                 {"boot_app0.bin", "boot_app0.bin image"},
                 {"README.txt", FirmwareFiles::copyReadme(c3)}},
         std::nullopt, false},
    };

    for (const Row& row : rows) {
        for (const Next& then : nexts) {
            SCOPED_TRACE(std::string(row.name) + ", then " + then.name);
            // Every pair starts from an empty sandbox, since the previous pair left a folder and a
            // lock behind.
            box.clear();
            row.leave(*this);

            EXPECT_EQ(then.run(*this), then.set.has_value());

            Entries expected = user;
            // The row's changes come first, then the log the follow-up writes, as recovery runs
            // before the build.
            if (row.changed)
                row.changed(expected);
            if (then.log)
                expected["build.log"] = *then.log;
            if (then.scratch)
                expected[".out"] = "folder";
            if (then.set)
                expected.insert(*then.set);
            else if (row.set == Kept::earlier)
                expected.insert(earlier);
            else if (row.set == Kept::fresh)
                expected.insert(fresh);
            EXPECT_EQ(snapshot(live()), expected);
            // Only the lock and the folder may remain. Hidden entries have to be listed, as the
            // lock's name begins with a dot and a left-over could have such a name too.
            EXPECT_EQ(QDir(box.paths().firmware)
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot),
                      QStringList({".cyd-CYD.lock", "cyd-CYD"}));
        }
    }
}

// Here the real replace() produces the interrupted state, which also shows that the fixture's
// hand-made stages match what it leaves.
TEST_F(FirmwareRecovery, AReplacementStoppedBeforeTheSwapIsUndoneByTheNextBuild)
{
    struct Stopped {};
    start();
    box.addBundled("board-esp32c3", {"app.bin", "bootloader.bin", "partitions.bin"});
    std::vector<ImageSet::Image> images;
    for (const QString name : {"app.bin", "bootloader.bin", "partitions.bin"})
        images.push_back({source() + "/" + name, name});

    // The process ends where the new set is whole and about to be swapped in.
    EXPECT_THROW(set().replace(images, {}, [](const QString&) -> QString { throw Stopped{}; }),
                 Stopped);

    // The user's folder is out of the live folder and in the new set, so deleting next() at this
    // point would lose it.
    EXPECT_FALSE(QFileInfo::exists(live() + "/mine"));
    EXPECT_EQ(FirmwareSandbox::readFile(next() + "/mine/keep.txt"), "keep me");
    EXPECT_EQ(FirmwareSandbox::readFile(next() + "/app.bin"), "app.bin image");

    // The build fails on purpose: putting the folder back must not depend on a successful build.
    box.installBuildTool("!Pelmora.ino:3:1: error: broken", {}, 1);
    EXPECT_EQ(FirmwareFiles(box.paths(), clock).compile(cyd, live()), std::nullopt);

    Entries expected = earlier + user;
    expected["build.log"] = "Pelmora.ino:3:1: error: broken\n";
    expected[".out"] = "folder";
    EXPECT_EQ(snapshot(live()), expected);
    EXPECT_EQ(QDir(box.paths().firmware)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({".cyd-CYD.lock", "cyd-CYD"}));
}

// The swap itself succeeds, but the newer log then cannot come back under any free name. The
// caller must hear of it although the new images are already in.
TEST_F(FirmwareRecovery, AReplacementIsNoSuccessWhileSomethingOfTheUsersIsLeftBesideTheFolder)
{
    start();
    // Every name a clash could come back under is taken.
    for (int n = 1; n <= 1000; ++n) {
        // The names tried are " (recovered)", then " (recovered 2)" and so on up to " (recovered
        // 1000)".
        const QString tag = n == 1 ? QString(" (recovered)") : QString(" (recovered %1)").arg(n);
        FirmwareSandbox::writeFile(live() + "/flash" + tag + ".log", "taken");
    }
    box.addBundled("board-esp32c3", {"app.bin", "bootloader.bin", "partitions.bin"});
    std::vector<ImageSet::Image> images;
    for (const QString name : {"app.bin", "bootloader.bin", "partitions.bin"})
        images.push_back({source() + "/" + name, name});

    // A flash writes its log while the new set is put together.
    const auto failure = set().replace(images, {}, [&](const QString&) -> QString {
        // The new set already has a link to the old log, so removing and rewriting the live one
        // makes two different files of the same name. The empty string returned lets the
        // replacement go on.
        EXPECT_TRUE(QFile::remove(live() + "/flash.log"));
        FirmwareSandbox::writeFile(live() + "/flash.log", "a flash during the update");
        return {};
    });

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->error,
              "Couldn't put back into " + live() + " what an interrupted update left beside it");
    // The new set is in use, and next() is now the earlier folder, kept because it has the only
    // copy of the newer log.
    EXPECT_EQ(FirmwareSandbox::readFile(live() + "/app.bin"), "app.bin image");
    EXPECT_EQ(FirmwareSandbox::readFile(next() + "/flash.log"), "a flash during the update");
}

// When recovery fails, the update has to stop with that error and leave next() alone, since the
// user's folders exist nowhere else.
TEST_F(FirmwareRecovery, WhatCannotBePutBackStaysBesideTheFolder)
{
    struct Row {
        const char* what;
        bool compile;
        bool images; // the prebuilt folder has its images
    };
    // A copy checks what it was left before it looks at its images, as a build does.
    for (const Row& row : {Row{"build", true, true}, Row{"prebuilt", false, true},
                           Row{"prebuilt without images", false, false}}) {
        SCOPED_TRACE(row.what);
        const bool compile = row.compile;
        box.clear();
        // No folder to put anything into: the camera folder's name is taken by a file.
        FirmwareSandbox::writeFile(live(), "in the way");
        put(next(), freshImages + userTree);
        // Without images the copy would fail anyway; the message shows which check came first.
        if (row.images)
            box.addBundled("board-esp32c3", {"app.bin", "bootloader.bin", "partitions.bin"});
        // The tool would succeed if it were called, so an empty call list means that the build
        // stopped before it.
        box.installBuildTool("Sketch uses 1 bytes", {"bin", "bootloader.bin", "partitions.bin"}, 0);
        const FirmwareFiles files(box.paths(), clock);
        QString failure;

        EXPECT_EQ(compile ? files.compile(cyd, live(), &failure)
                          : files.copyBundled(source(), live(), c3, &failure),
                  std::nullopt);

        EXPECT_EQ(failure, "Couldn't put back into " + live() +
                               " what an interrupted update left beside it");
        EXPECT_EQ(FirmwareSandbox::readFile(live()), "in the way");
        // Only the user's entries are compared; what becomes of the new images is left open here.
        for (auto it = userTree.begin(); it != userTree.end(); ++it)
            EXPECT_EQ(snapshot(next()).value(it.key()), it.value()) << it.key().toStdString();
        // Nothing is built while the user's entries wait beside the folder.
        EXPECT_EQ(box.recordedCalls("arduino-cli"), QStringList{});
    }
}

namespace {

// Entries by the bytes of their path under a folder, as the file system has them: "folder", "-> "
// and a link's own text, or a file's bytes. The build tool's scratch folder only by its name.
using RawEntries = std::map<std::string, std::string>;

// A file that cannot be opened yields a marker text instead of an empty string, so it cannot pass
// for an empty file.
std::string readRaw(const QByteArray& path)
{
    std::string bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, size_t(got));
    ::close(fd);
    return bytes;
}

// Walks the folder with system calls because QString cannot carry bytes that are not UTF-8 through
// unchanged. Keys are paths relative to the first folder: under is empty there and grows with each
// level, as in "mine/deep".
void rawSnapshot(const QByteArray& folder, const std::string& under, RawEntries& found)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + "/" + entry->d_name;
        const std::string key = under.empty() ? name : under + "/" + name;
        // lstat looks at the link itself, so a link to a folder is recorded as a link and not
        // walked into.
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0)
            continue;
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t size = ::readlink(path.constData(), target, sizeof target);
            // readlink adds no terminating zero, so the length it returns has to bound the text.
            found[key] = "-> " + std::string(target, size < 0 ? 0 : size_t(size));
        } else if (S_ISDIR(info.st_mode)) {
            found[key] = "folder";
            // The test is on the whole relative path, so only a ".out" at the top is left unread.
            if (key != ".out")
                rawSnapshot(path, key, found);
        } else {
            found[key] = readRaw(path);
        }
    }
    ::closedir(dir);
}

RawEntries rawSnapshot(const QString& folder)
{
    RawEntries found;
    rawSnapshot(QFile::encodeName(folder), {}, found);
    return found;
}

// Brings expected sets into the same form as rawSnapshot(), with names and contents as UTF-8
// bytes.
RawEntries raw(const Entries& entries)
{
    RawEntries found;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        found[it.key().toStdString()] = it.value().toStdString();
    return found;
}

} // namespace

// Tries each name as a file and as a folder through four ways to get a new or recovered set, then
// copies a prebuilt set on top. The name must come out byte for byte each time.
TEST_F(FirmwareRecovery, AnEntryWhoseNameIsNotUtf8StaysWhereTheUserPutIt)
{
    struct Name {
        const char* what;
        QByteArray bytes;
    };
    // The first two are not valid UTF-8. The other two are, but would break code that splits lists
    // at newlines or hands names to a command as arguments.
    const Name names[] = {
        {"a Latin-1 byte", QByteArray("Notiz\xE4.txt")},
        {"a lone 0xFF", QByteArray("\xFF")},
        {"a newline", QByteArray("two\nlines")},
        {"a leading dash", QByteArray("-rf")},
    };
    const QString core = box.paths().esp32Package + "/hardware/esp32/3.0.10/tools/partitions";
    const Entries built{{"app.bin", "built bin"},
                        {"bootloader.bin", "built bootloader.bin"},
                        {"partitions.bin", "built partitions.bin"},
                        {"boot_app0.bin", "core boot_app0.bin"},
                        {"README.txt", FirmwareFiles::buildReadme(cyd, clock.now())}};
    const Entries copied{{"app.bin", "app.bin image"},
                         {"bootloader.bin", "bootloader.bin image"},
                         {"partitions.bin", "partitions.bin image"},
                         {"boot_app0.bin", "boot_app0.bin image"},
                         {"README.txt", FirmwareFiles::copyReadme(c3)}};
    const QString builtLog = "Sketch uses 1 bytes\n";
    const QString brokenLog = "Pelmora.ino:3:1: error: broken\n";
    // The tool has succeeded by then, so its output comes first in the log and the copy error
    // follows it.
    const QString pipeLog =
        builtLog + "Couldn't copy boot_app0.bin from " + core + ": not a regular file\n";

    struct Path {
        const char* name;
        std::function<void(FirmwareRecovery&, const RawEntries&)> leave;
        bool built;  // whether the build gives a new set
        Entries set; // the set the folder holds afterwards
        QString log; // "build.log" afterwards
    };
    // The map sorts a folder before what lies in it, as its key is the start of theirs, so mkdir
    // comes before the file inside. O_EXCL makes sure that nothing of that name was there already.
    const auto plant = [](const QString& at, const RawEntries& entries) {
        for (const auto& [name, value] : entries) {
            const QByteArray path = QFile::encodeName(at) + "/" + QByteArray::fromStdString(name);
            if (value == "folder") {
                ASSERT_EQ(::mkdir(path.constData(), 0777), 0);
            } else {
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, value.data(), value.size()), ssize_t(value.size()));
                ::close(fd);
            }
        }
    };
    const Path paths[] = {
        {"a build",
         [&](FirmwareRecovery& t, const RawEntries& odd) {
             put(t.live(), earlier);
             plant(t.live(), odd);
             t.box.installBuildTool("Sketch uses 1 bytes",
                                    {"bin", "bootloader.bin", "partitions.bin"}, 0);
             t.box.addBootApp0("3.0.10", "core boot_app0.bin");
         },
         true, built, builtLog},
        {"a build that fails once the user's entries are with the new set",
         [&](FirmwareRecovery& t, const RawEntries& odd) {
             put(t.live(), earlier);
             plant(t.live(), odd);
             t.box.installBuildTool("Sketch uses 1 bytes",
                                    {"bin", "bootloader.bin", "partitions.bin"}, 0);
             QDir().mkpath(core);
             // A pipe in place of boot_app0.bin lets the build tool succeed and makes the step
             // after it fail, so the earlier set has to stay.
             ASSERT_EQ(::mkfifo(QFile::encodeName(core + "/boot_app0.bin").constData(), 0644), 0);
         },
         false, earlier, pipeLog},
        {"recovery before the swap",
         [&](FirmwareRecovery& t, const RawEntries& odd) {
             put(t.live(), earlier);
             // The odd entry exists only in next(), so it comes back only if recovery can carry
             // its exact name.
             put(t.next(), freshImages);
             plant(t.next(), odd);
             t.box.installBuildTool("!Pelmora.ino:3:1: error: broken", {}, 1);
         },
         false, earlier, brokenLog},
        // Where an earlier version left such an entry with the earlier set after a swap.
        {"recovery after the swap",
         [&](FirmwareRecovery& t, const RawEntries& odd) {
             // The live folder already has the new set; the earlier one beside it gives up the
             // user's entry and nothing else.
             put(t.live(), fresh);
             put(t.next(), earlier);
             plant(t.next(), odd);
             t.box.installBuildTool("!Pelmora.ino:3:1: error: broken", {}, 1);
         },
         false, fresh, brokenLog},
    };

    for (const Name& name : names) {
        for (const bool isFolder : {false, true}) {
            RawEntries odd;
            const std::string bytes = name.bytes.toStdString();
            if (isFolder) {
                odd[bytes] = "folder";
                // The file inside has the same odd name, so the name has to survive one level down
                // too.
                odd[bytes + "/" + bytes] = "inside " + bytes;
            } else {
                odd[bytes] = "the user's " + bytes;
            }
            for (const Path& path : paths) {
                SCOPED_TRACE(std::string(isFolder ? "a folder" : "a file") + " with " + name.what +
                             ", " + path.name);
                box.clear();
                path.leave(*this, odd);
                const auto siblings = [&] {
                    return QDir(box.paths().firmware)
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                   QDir::NoDotAndDotDot);
                };

                EXPECT_EQ(FirmwareFiles(box.paths(), clock).compile(cyd, live()).has_value(),
                          path.built);

                RawEntries expected = raw(path.set);
                expected.insert(odd.begin(), odd.end());
                expected["build.log"] = path.log.toStdString();
                // A successful build ends without its scratch folder, a failed one leaves it in
                // the camera's folder.
                if (!path.built)
                    expected[".out"] = "folder";
                EXPECT_EQ(rawSnapshot(live()), expected);
                EXPECT_EQ(siblings(), QStringList({".cyd-CYD.lock", "cyd-CYD"}));

                // Later updates go on working, and the entry stays.
                box.addBundled("board-esp32c3",
                               {"app.bin", "bootloader.bin", "partitions.bin", "boot_app0.bin"});
                // The manual clock does not move by itself, so the time returned can be compared
                // exactly.
                EXPECT_EQ(FirmwareFiles(box.paths(), clock).copyBundled(source(), live(), c3),
                          clock.now());
                // The copy leaves the log as it was, and a ".out" from a failed build stays
                // expected as well, being carried along like other entries. The images need
                // insert_or_assign, as a plain insert would keep the old set's contents.
                expected.insert_or_assign("build.log", path.log.toStdString());
                for (const auto& [image, content] : raw(copied))
                    expected.insert_or_assign(image, content);
                EXPECT_EQ(rawSnapshot(live()), expected);
                EXPECT_EQ(siblings(), QStringList({".cyd-CYD.lock", "cyd-CYD"}));
            }
        }
    }
}
