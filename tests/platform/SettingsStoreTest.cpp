/*
 * Exercises a settings store that keeps changes in memory and writes them to its file later.
 * Stores over the same path share their values at once, while the file follows after a delay, on
 * flush(), when the store goes or when the application quits. On opening, a file that a rewrite
 * would change is first copied aside, and damagedCopy() names that copy. Most tests therefore
 * compare three things: what a store answers, the bytes in the file and the copies lying next to
 * it.
 */
#include "platform/SettingsStore.h"

#include "SettingsFiles.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zf;
using test::pump;

namespace {

// A file that is missing or cannot be opened gives an empty array, so callers can check that text
// is absent without knowing whether the file exists yet.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT needs a function that returns nothing, and it leaves only this helper: the calling test
// goes on after a failure here.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The copies made aside next to `path`, by name.
QStringList damagedCopies(const QString& path)
{
    // The file's own name becomes part of a wildcard pattern, so it must not contain wildcard
    // characters itself.
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files,
                                QDir::Name);
}

constexpr int never = 3600 * 1000; // a flush delay no test waits for

TEST(SettingsStore, WritesReadBackInAnotherInstance)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.ini"));
    {
        // Lives only in this block: its end writes the values out, and the store made afterwards
        // finds them there.
        SettingsStore store(path);
        EXPECT_FALSE(store.contains(QStringLiteral("name.A")));
        store.setValue(QStringLiteral("name.A"), QStringLiteral("Helmet ✓"));
        store.setValue(QStringLiteral("cameras"), QByteArray("[{\"id\":\"x\"}]"));
        // A map inside a value, next to a plain string and raw bytes: all three types must survive
        // the trip through the file.
        store.setValue(QStringLiteral("numsettings.A"), QVariantMap{{QStringLiteral("2"), 9}});
    }
    SettingsStore store(path);
    EXPECT_EQ(store.value(QStringLiteral("name.A")).toString(), QStringLiteral("Helmet ✓"));
    EXPECT_EQ(store.value(QStringLiteral("cameras")).toByteArray(), QByteArray("[{\"id\":\"x\"}]"));
    EXPECT_EQ(store.value(QStringLiteral("numsettings.A")).toMap().value(QStringLiteral("2")).toInt(), 9);
    store.remove(QStringLiteral("name.A"));
    // A fresh store over the same path sees the removal while the first store is still open.
    EXPECT_FALSE(SettingsStore(path).contains(QStringLiteral("name.A")));
    EXPECT_TRUE(store.damagedCopy().isEmpty());
}

// Several windows each hold a store over the one file: every write is seen by the others at once,
// long before the file is rewritten.
TEST(SettingsStore, StoresOverOneFileSeeEachOthersWritesBeforeTheFileIsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.ini"));
    // With this delay on both stores, no timed write can carry a value from one to the other
    // through the file.
    SettingsStore first(path, never);
    SettingsStore second(path, never);
    first.setValue(QStringLiteral("name.A"), QStringLiteral("one"));
    second.setValue(QStringLiteral("name.B"), QStringLiteral("two"));
    EXPECT_EQ(second.value(QStringLiteral("name.A")).toString(), QStringLiteral("one"));
    EXPECT_EQ(first.value(QStringLiteral("name.B")).toString(), QStringLiteral("two"));
    first.remove(QStringLiteral("name.B"));
    EXPECT_FALSE(second.contains(QStringLiteral("name.B")));
    {
        // It must start with values that the open stores have not saved yet, and its own write
        // must still be there for them after it is gone.
        SettingsStore third(path, never); // a window opened later
        EXPECT_EQ(third.value(QStringLiteral("name.A")).toString(), QStringLiteral("one"));
        third.setValue(QStringLiteral("name.C"), QStringLiteral("three"));
    }
    EXPECT_EQ(first.value(QStringLiteral("name.C")).toString(), QStringLiteral("three"));
    EXPECT_EQ(second.value(QStringLiteral("name.C")).toString(), QStringLiteral("three"));
}

TEST(SettingsStore, BurstOfWritesReachesTheFileOnceAfterTheDelay)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.ini"));
    SettingsStore store(path, 1000);
    store.setValue(QStringLiteral("name.A"), QStringLiteral("first"));
    // Writes at once, without waiting for the delay, and so gives a known file to compare with
    // during the burst.
    store.flush();
    const QByteArray before = fileBytes(path);
    ASSERT_TRUE(before.contains("first"));
    // Ends with 999, the value that must be read back at the end of the test.
    for (int i = 0; i < 1000; ++i)
        store.setValue(QStringLiteral("h3settings.A"), QVariantMap{{QStringLiteral("VV"), i}});
    store.setValue(QStringLiteral("name.A"), QStringLiteral("last"));
    EXPECT_EQ(fileBytes(path), before); // not rewritten per write
    pump(0);
    EXPECT_EQ(fileBytes(path), before); // nor on the next event-loop turn
    // This value was set after the whole burst, so once it shows up in the file the burst is there
    // as well.
    ASSERT_TRUE(test::waitUntil([&] { return fileBytes(path).contains("last"); }, 5000));
    EXPECT_EQ(SettingsStore(path).value(QStringLiteral("h3settings.A")).toMap().value("VV"), 999);
}

TEST(SettingsStore, UnwrittenChangesReachTheFileWhenTheStoreGoesOrTheAppQuits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.ini"));
    {
        SettingsStore store(path, never);
        store.setValue(QStringLiteral("name.A"), QStringLiteral("kept on destruction"));
        // Read while the store is still alive, to show that the text found after the block was
        // written by its destruction.
        EXPECT_FALSE(fileBytes(path).contains("kept"));
    }
    EXPECT_TRUE(fileBytes(path).contains("kept on destruction"));

    SettingsStore store(path, never);
    store.setValue(QStringLiteral("name.B"), QStringLiteral("kept on quit"));
    // Queued so that the quit happens once exec() is running; a quit() before that would have no
    // effect.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    // The store is still in scope here, so the write came from the quit and not from its
    // destructor.
    EXPECT_TRUE(fileBytes(path).contains("kept on quit"));
}

// Opens a store over `row`'s file and checks the copy kept aside, if any.
void checkCopyAside(const test::SettingsFile& row)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.ini"));
    // Must be in place before the store is made, because damagedCopy() is asked right after
    // construction.
    writeFile(path, row.bytes);
    SettingsStore store(path, never);
    // A file that survives a rewrite needs no copy: the store must name none and the folder must
    // hold none.
    if (!row.lossy) {
        EXPECT_TRUE(store.damagedCopy().isEmpty());
        EXPECT_TRUE(damagedCopies(path).isEmpty());
        return;
    }
    const QString copy = store.damagedCopy();
    // The checks below need a real name, so the helper ends here when there is none.
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(QFileInfo(copy).dir(), QFileInfo(path).dir());
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("store.ini.damaged-")));
    // Only the owner may read and write the copy. Qt reports the rights of the owner and of the
    // current user as separate flags, so both pairs appear; group and others have none.
    EXPECT_EQ(QFileInfo(copy).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(fileBytes(copy), row.bytes);
    EXPECT_EQ(fileBytes(path), row.bytes); // nothing written yet
    // Another window's store over the same file names the same copy and makes none.
    SettingsStore other(path, never);
    EXPECT_EQ(other.damagedCopy(), copy);
    store.setValue(QStringLiteral("name.C"), QStringLiteral("new"));
    store.flush();
    // The rewrite has now really changed the file. That makes the next two checks count: there is
    // still one copy, and it still holds the original bytes.
    EXPECT_NE(fileBytes(path), row.bytes);
    EXPECT_EQ(damagedCopies(path).size(), 1);
    EXPECT_EQ(fileBytes(copy), row.bytes);
}

} // namespace

// Lines QSettings cannot read, or would write back otherwise, vanish on its next rewrite: the file
// is kept aside first, once, byte for byte.
TEST(SettingsStore, FileARewriteWouldChangeIsCopiedAsideOnceBeforeAnyWrite)
{
    for (const test::SettingsFile& row : test::settingsFiles()) {
        // All rows go through the same checks in one helper, so only this trace tells which file
        // failed.
        SCOPED_TRACE(row.what);
        checkCopyAside(row);
    }
}

// What the application itself writes comes back from a rewrite line for line: no copy.
TEST(SettingsStore, FileTheApplicationWroteIsNotCopied)
{
    QTemporaryDir dir;
    const QString written = dir.filePath(QStringLiteral("written.ini"));
    {
        // Its block ends before the file is read, which makes the store write everything out.
        SettingsStore store(written, never);
        store.setValue(QStringLiteral("name.A"),
                       QStringLiteral("100%1 %2 %% ✓ 🇩🇪 👨‍👩‍👧"));
        store.setValue(QStringLiteral("name.B"),
                       QStringLiteral("  Chest, left; \"quoted\" = \\ \t\n "));
        store.setValue(QStringLiteral("name.C"), QString());
        // The key holds a percent sign, a space and a slash, and the value looks like QSettings'
        // own notation for stored variants. Both have to be escaped to come back as plain text.
        store.setValue(QStringLiteral("name.%41 b/c"), QStringLiteral("@Variant(not one)"));
        store.setValue(QStringLiteral("wifi.A.ssid"), QStringLiteral("Café [5 GHz]"));
        // The length is given because the data contains a zero byte, where a plain literal would
        // be cut off. The 16 bytes are the 15 written here and the literal's closing zero.
        store.setValue(QStringLiteral("cameras"), QByteArray("[{\"id\":\"A\"}]\n\0\xff", 16));
        store.setValue(QStringLiteral("list"),
                       QStringList{QStringLiteral("a"), QStringLiteral("b, c")});
        store.setValue(QStringLiteral("list.empty"), QStringList{});
        // The second number, 2 to the power of 40, does not fit in 32 bits.
        store.setValue(
            QStringLiteral("numsettings.A"),
            QVariantMap{{QStringLiteral("2"), 9}, {QStringLiteral("VV"), qint64(1) << 40}});
        store.setValue(QStringLiteral("h3settings.A"), QVariantMap{});
        store.setValue(QStringLiteral("number"), 2.5);
        store.setValue(QStringLiteral("switch"), true);
    }
    // Opened as a later run would open it.
    const QString path = dir.filePath(QStringLiteral("store.ini"));
    // The bytes go to a new path, so the store opened next has to read them from the file and
    // cannot share values with the one that wrote them.
    writeFile(path, fileBytes(written));
    SettingsStore store(path, never);
    EXPECT_TRUE(store.damagedCopy().isEmpty());
    EXPECT_TRUE(damagedCopies(path).isEmpty());
    EXPECT_EQ(store.value(QStringLiteral("name.A")).toString(),
              QStringLiteral("100%1 %2 %% ✓ 🇩🇪 👨‍👩‍👧"));
}

TEST(SettingsStore, EarlierCopiesAreNeverOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.ini"));
    // The last line has no equals sign and so is no setting; a rewrite would lose it.
    const QByteArray damaged = "[General]\nname.A=Helmet\nnot a setting\n";
    writeFile(path, damaged);
    const QString today =
        path + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    // Takes the name that a copy made today would get first.
    writeFile(today, "an earlier run's copy");
    // Copied under the next free name; the earlier copy is untouched.
    const QString copy = SettingsStore(path, never).damagedCopy();
    // The first copy of a day has no number, so the next one ends in "-2".
    EXPECT_EQ(copy, today + QStringLiteral("-2"));
    EXPECT_EQ(fileBytes(today), "an earlier run's copy");
    EXPECT_EQ(fileBytes(copy), damaged);
}
