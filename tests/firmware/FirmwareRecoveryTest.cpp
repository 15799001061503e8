#include "FirmwareTestKit.h"
#include "ManualClock.h"
#include "firmware/FirmwareFiles.h"
#include "firmware/ImageSet.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zf;
using zf::test::FirmwareSandbox;

namespace {

// Entries by their path under a folder: "folder", "-> " and a link's own text, or a file's bytes.
using Entries = QMap<QString, QString>;

Entries operator+(Entries a, const Entries& b)
{
    a.insert(b);
    return a;
}

const QStringList setNames{"app.bin", "bootloader.bin", "partitions.bin", "boot_app0.bin",
                           "README.txt"};

Entries imageSet(const QString& kind, const QStringList& names = setNames)
{
    Entries set;
    for (const QString& name : names)
        set[name] = kind + " " + name;
    return set;
}

const Entries earlier = imageSet("earlier");
const Entries fresh = imageSet("new");
const Entries freshImages = imageSet("new", {"app.bin", "bootloader.bin", "partitions.bin"});

// What the user keeps in the folder besides the firmware.
const Entries userFiles{
    {"flash.log", "the last flash"}, {".hidden", "a hidden note"}, {"build.log", "earlier log"}};
const Entries userTree{{"mine", "folder"},       {"mine/keep.txt", "keep me"},
                       {"mine/deep", "folder"},  {"mine/deep/more.txt", "more"},
                       {"empty", "folder"},      {"link", "-> mine/keep.txt"},
                       {"mine-link", "-> mine"}, {"dangling", "-> nowhere"}};
const QStringList treeTops{"dangling", "empty", "link", "mine", "mine-link"};
const Entries user = userFiles + userTree;
const QString longName = QString(251, u'x') + ".log";

Entries snapshot(const QString& folder)
{
    Entries found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString name = QDir(folder).relativeFilePath(info.filePath());
        if (info.isSymLink()) {
            char target[4096];
            const ssize_t size =
                ::readlink(QFile::encodeName(info.filePath()).constData(), target, sizeof target);
            found[name] = "-> " + QString::fromUtf8(target, size < 0 ? 0 : size);
        } else if (info.isDir()) {
            found[name] = "folder";
        } else {
            found[name] = QString::fromUtf8(FirmwareSandbox::readFile(info.filePath()));
        }
    }
    return found;
}

void put(const QString& at, const Entries& entries)
{
    QDir().mkpath(at);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QString path = at + "/" + it.key();
        if (it.value() == "folder") {
            QDir().mkpath(path);
        } else if (it.value().startsWith("-> ")) {
            QDir().mkpath(QFileInfo(path).path());
            ASSERT_EQ(::symlink(it.value().mid(3).toUtf8().constData(),
                                QFile::encodeName(path).constData()),
                      0);
        } else {
            FirmwareSandbox::writeFile(path, it.value().toUtf8());
        }
    }
}

// Other names of the same files, as a replacement makes them.
void linkAll(const QString& from, const QString& to, const QStringList& names)
{
    for (const QString& name : names) {
        ASSERT_EQ(::link(QFile::encodeName(from + "/" + name).constData(),
                         QFile::encodeName(to + "/" + name).constData()),
                  0);
    }
}

void moveAll(const QString& from, const QString& to, const QStringList& names)
{
    for (const QString& name : names)
        ASSERT_TRUE(QFile::rename(from + "/" + name, to + "/" + name)) << name.toStdString();
}

void remove(const QString& folder, const QStringList& names)
{
    for (const QString& name : names)
        ImageSet::removeEntry(folder + "/" + name);
}

class FirmwareRecovery : public ::testing::Test {
public:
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

TEST_F(FirmwareRecovery, AStopAtAnyStepOfAReplacementLosesNothingOfTheUsers)
{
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
             FirmwareSandbox::writeFile(t.set().partial(), "the la");
         },
         Kept::earlier},
        {"moving sub-folders and links",
         [](FirmwareRecovery& t) {
             t.start();
             put(t.next(), freshImages);
             linkAll(t.live(), t.next(), userFiles.keys());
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
             remove(t.next(), {"app.bin", "bootloader.bin", ".out", ".hidden"});
         },
         Kept::fresh},
        // Where the file system cannot swap in one step.
        {"the folder set aside, the new one not yet in", [](FirmwareRecovery& t) { t.setAside(); },
         Kept::earlier},
        {"the new folder in, the earlier one still aside",
         [](FirmwareRecovery& t) {
             t.setAside();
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
             ASSERT_TRUE(QDir(t.live()).removeRecursively());
         },
         Kept::none},
        {"the folder missing, the earlier one aside",
         [](FirmwareRecovery& t) { put(t.aside(), earlier + user); }, Kept::earlier},
        {"the folder made again without images while the earlier one is aside",
         [](FirmwareRecovery& t) {
             t.setAside();
             put(t.live(), {{"flash.log", "the last flash"}});
         },
         Kept::earlier},
        // Recovery itself stopped.
        {"putting the earlier set back",
         [](FirmwareRecovery& t) {
             t.setAside();
             put(t.live(), {{"flash.log", "the last flash"}});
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
             entries[QString(239, u'x') + " (recovered).log"] = "first";
         }},
    };

    const QString brokenLog = "Pelmora.ino:3:1: error: broken\n";
    struct Next {
        const char* name;
        std::function<bool(FirmwareRecovery&)> run;
        std::optional<Entries> set; // absent: the one recovery left
        std::optional<QString> log; // absent: the user's
        bool scratch;               // the build tool's output folder stays
    };
    const Next nexts[] = {
        {"a failed build",
         [](FirmwareRecovery& t) {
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
            box.clear();
            row.leave(*this);

            EXPECT_EQ(then.run(*this), then.set.has_value());

            Entries expected = user;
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
            EXPECT_EQ(QDir(box.paths().firmware)
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot),
                      QStringList{"cyd-CYD"});
        }
    }
}

TEST_F(FirmwareRecovery, AReplacementStoppedBeforeTheSwapIsUndoneByTheNextBuild)
{
    struct Stopped {};
    start();
    box.addBundled("board-esp32c3", {"app.bin", "bootloader.bin", "partitions.bin"});
    std::vector<ImageSet::Image> images;
    for (const QString name : {"app.bin", "bootloader.bin", "partitions.bin"})
        images.push_back({source() + "/" + name, name});

    // The process ends where the new set is whole and about to be swapped in.
    EXPECT_THROW(set().replace(images, {}, [](const QString&) { throw Stopped{}; }), Stopped);

    EXPECT_FALSE(QFileInfo::exists(live() + "/mine"));
    EXPECT_EQ(FirmwareSandbox::readFile(next() + "/mine/keep.txt"), "keep me");
    EXPECT_EQ(FirmwareSandbox::readFile(next() + "/app.bin"), "app.bin image");

    box.installBuildTool("!Pelmora.ino:3:1: error: broken", {}, 1);
    EXPECT_EQ(FirmwareFiles(box.paths(), clock).compile(cyd, live()), std::nullopt);

    Entries expected = earlier + user;
    expected["build.log"] = "Pelmora.ino:3:1: error: broken\n";
    expected[".out"] = "folder";
    EXPECT_EQ(snapshot(live()), expected);
    EXPECT_EQ(QDir(box.paths().firmware)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"cyd-CYD"});
}

TEST_F(FirmwareRecovery, WhatCannotBePutBackStaysBesideTheFolder)
{
    // No folder to put anything into: the camera folder's name is taken by a file.
    FirmwareSandbox::writeFile(live(), "in the way");
    put(next(), freshImages + userTree);
    box.addBundled("board-esp32c3", {"app.bin", "bootloader.bin", "partitions.bin"});
    QString failure;

    EXPECT_EQ(FirmwareFiles(box.paths(), clock).copyBundled(source(), live(), c3, &failure),
              std::nullopt);

    EXPECT_EQ(failure,
              "Couldn't put back into " + live() + " what an interrupted update left beside it");
    EXPECT_EQ(FirmwareSandbox::readFile(live()), "in the way");
    for (auto it = userTree.begin(); it != userTree.end(); ++it)
        EXPECT_EQ(snapshot(next()).value(it.key()), it.value()) << it.key().toStdString();
}
