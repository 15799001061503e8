/*
 * Checks which open files a started tool inherits, using file locks as the evidence. For each row
 * the test locks two files, hands some of the descriptors to a shell tool and closes its own. A
 * lock that is still held must then belong to the tool. Two marker files steer the run: the tool
 * creates one to say it has started, and it ends when the test deletes the other.
 */
#include "platform/ToolProcess.h"

#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zf;
using zf::test::waitUntil;

namespace {

// Tries the lock through a descriptor of its own. flock() ties a lock to one opening of a file, so
// this conflicts even with a lock held by the same process. A lock gained here goes again with the
// close.
bool lockable(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

// A tool keeps exactly the files it is handed, so a lock on one stays held until the tool ends
// though the caller has closed its own; every other file of the caller stays closed in the tool,
// and the caller's own stay close-on-exec.
TEST(ToolProcess, AToolKeepsOnlyTheFilesItIsHanded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString hold = dir.path() + "/hold";
    const QString started = dir.path() + "/started";
    const QStringList locks{dir.path() + "/first.lock", dir.path() + "/second.lock"};
    const struct {
        const char* name;
        std::vector<bool> handOn; // for each lock
    } rows[] = {
        {"none", {false, false}},
        {"the first", {true, false}},
        {"both", {true, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A marker left by the previous row would end the wait below before the new tool has
        // started.
        QFile::remove(started);
        touch(hold);
        std::vector<int> fds;
        ToolProcess::Options options;
        for (qsizetype i = 0; i < locks.size(); ++i) {
            const int fd =
                ::open(QFile::encodeName(locks[i]).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            // Taken before the tool starts. An inherited descriptor shares the same opening of the
            // file, and so the same lock.
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            fds.push_back(fd);
            if (row.handOn[i])
                options.handOn.push_back(fd);
        }

        // Set after the result is stored, so a thread that sees it true can read the result
        // without a race.
        std::atomic<bool> done{false};
        ToolProcess::Result result;
        // run() returns only when the tool has ended, so it needs a thread of its own while the
        // test looks at the locks.
        std::thread tool([&] {
            // After the script, "tool" becomes $0, the started marker $1 and the hold file $2. The
            // shell creates the first marker and then loops while the second exists.
            result = ToolProcess::run("/bin/sh",
                                      {"-c", ": > \"$1\"; while [ -e \"$2\" ]; do sleep 0.02; done",
                                       "tool", started, hold},
                                      options);
            done = true;
        });
        // Also runs when an ASSERT leaves early. The hold file must go before the join, or the
        // tool would never end; the join must come before the thread object is destroyed, since
        // destroying a joinable thread terminates the program.
        const auto cleanUp = qScopeGuard([&] {
            QFile::remove(hold);
            tool.join();
            for (const int fd : fds) {
                if (fd >= 0)
                    ::close(fd);
            }
        });
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }));
        for (const int fd : fds)
            EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        for (int& fd : fds) {
            ::close(fd);
            // Marks the descriptor as closed, so the clean-up does not close a number that may be
            // in use again by then.
            fd = -1;
        }
        // In the row "the first", first.lock must still be taken and second.lock free.
        for (qsizetype i = 0; i < locks.size(); ++i)
            EXPECT_EQ(lockable(locks[i]), !row.handOn[i]) << locks[i].toStdString();

        QFile::remove(hold);
        ASSERT_TRUE(waitUntil([&] { return done.load(); }));
        EXPECT_EQ(result.end, ToolProcess::End::exited);
        EXPECT_EQ(result.exitCode, 0);
        // With the tool gone, its inherited descriptors are closed and both locks are free again.
        for (const QString& lock : locks)
            EXPECT_TRUE(lockable(lock)) << lock.toStdString();
    }
}
