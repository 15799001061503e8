#include "firmware/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zf {

namespace {

// flock() has no wake-up for a waiter; a release is seen within this.
constexpr std::chrono::milliseconds retryEvery{50};

} // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString FolderLock::fileFor(const QString& folder)
{
    const QFileInfo info(folder);
    return info.path() + "/." + info.fileName() + ".lock";
}

std::optional<FolderLock> FolderLock::take(const QString& folder, const Wait& wait, QString* error)
{
    const QString file = fileFor(folder);
    const auto fail = [&](int code) -> std::optional<FolderLock> {
        if (error)
            *error = QString("Couldn't lock %1: %2").arg(file, qt_error_string(code));
        return std::nullopt;
    };
    QDir().mkpath(QFileInfo(file).path());
    // Never through a link, and never a lock on something that is not a plain file. Close-on-exec:
    // only the update's own tools keep it (ToolProcess::Options::handOn), never one that another
    // thread starts meanwhile.
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0)
        return fail(errno);
    FolderLock lock(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(errno);
    if (!S_ISREG(info.st_mode))
        return fail(EINVAL);

    bool told = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return lock;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return fail(errno);
        if (!told && wait.waiting) {
            told = true;
            wait.waiting();
        }
        if (wait.stop && wait.stop())
            return std::nullopt;
        std::this_thread::sleep_for(retryEvery);
    }
}

} // namespace zf
