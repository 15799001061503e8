#include "firmware/ImageSet.h"

#include "firmware/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zf {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Anything at all, a dangling link too.
bool present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A folder itself, not a link to one.
bool isFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

bool renameEntry(const QString& from, const QString& to)
{
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

std::optional<QByteArray> linkText(const QString& path)
{
    QByteArray text(4096, '\0');
    const ssize_t size = ::readlink(native(path).constData(), text.data(), text.size());
    if (size < 0 || size >= text.size())
        return std::nullopt;
    text.truncate(size);
    return text;
}

bool sameBytes(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 chunk = 1 << 16;
    for (;;) {
        const QByteArray x = first.read(chunk);
        const QByteArray y = second.read(chunk);
        if (x != y)
            return false;
        if (x.isEmpty())
            return first.atEnd() && second.atEnd();
    }
}

// The same entry under two names, or two equal files or links: dropping one loses nothing.
bool sameEntry(const QString& a, const QString& b)
{
    struct stat x {};
    struct stat y {};
    if (::lstat(native(a).constData(), &x) != 0 || ::lstat(native(b).constData(), &y) != 0)
        return false;
    if (x.st_dev == y.st_dev && x.st_ino == y.st_ino)
        return true;
    if (S_ISLNK(x.st_mode) && S_ISLNK(y.st_mode)) {
        const auto target = linkText(a);
        return target && target == linkText(b);
    }
    if (S_ISREG(x.st_mode) && S_ISREG(y.st_mode) && x.st_size == y.st_size)
        return sameBytes(a, b);
    return false;
}

bool writeAll(int fd, const char* bytes, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

} // namespace

ImageSet::ImageSet(QString folder, QStringList files, QStringList scratch)
    : m_folder(std::move(folder)), m_files(std::move(files)), m_scratch(std::move(scratch))
{}

QString ImageSet::staging() const
{
    const QFileInfo info(m_folder);
    return info.path() + "/." + info.fileName() + ".new";
}

QString ImageSet::aside() const
{
    const QFileInfo info(m_folder);
    return info.path() + "/." + info.fileName() + ".old";
}

QString ImageSet::partial() const
{
    const QFileInfo info(m_folder);
    return info.path() + "/." + info.fileName() + ".part";
}

void ImageSet::removeEntry(const QString& path)
{
    if (isFolder(path))
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

QString ImageSet::copyFile(const QString& from, const QString& to)
{
    const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return qt_error_string(errno);
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        const int error = errno;
        ::close(in);
        return qt_error_string(error);
    }
    const int out = ::open(native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                           info.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return qt_error_string(error);
    }
    int error = 0;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || !writeAll(out, buffer.constData(), got)) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
    }
    ::close(in);
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return {};
    ::unlink(native(to).constData());
    return qt_error_string(error);
}

bool ImageSet::owns(const QString& name, bool isFolder) const
{
    // A folder where a build writes a file is not the build's.
    return m_scratch.contains(name) || (m_files.contains(name) && !isFolder);
}

bool ImageSet::holdsSet() const
{
    return !m_files.isEmpty() && present(m_folder + "/" + m_files.first());
}

bool ImageSet::makeFolder() const
{
    if (present(m_folder))
        return true;
    QDir().mkpath(QFileInfo(m_folder).path());
    return ::mkdir(native(m_folder).constData(), 0777) == 0;
}

QString ImageSet::freeName(const QString& name) const
{
    // "notes (recovered).txt", then "notes (recovered 2).txt"...
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n <= 1000; ++n) {
        const QString tag = n == 1 ? QString(" (recovered)") : QString(" (recovered %1)").arg(n);
        // Shortened where the longer name would pass the usual limit of a file name.
        QString stem = dot > 0 ? name.left(dot) : name;
        while (!stem.isEmpty() && QFile::encodeName(stem + tag + suffix).size() > 255)
            stem.chop(stem.size() > 1 && stem.back().isLowSurrogate() ? 2 : 1);
        const QString candidate = m_folder + "/" + stem + tag + suffix;
        if (!present(candidate))
            return candidate;
    }
    return {};
}

// Puts back into the folder every entry of `leftover` that is the user's (and, `withSet`, the
// earlier set it holds), then removes it. An entry whose name the folder has already is dropped
// when it is the same (a link to the same data, an equal copy), else it comes back under a new
// name.
bool ImageSet::settle(const QString& leftover, bool withSet) const
{
    if (!present(leftover))
        return true;
    if (!isFolder(leftover)) {
        // Nothing this code makes; it would only stand in the way.
        removeEntry(leftover);
        return !present(leftover);
    }
    QStringList names = entries(leftover);
    // The file that marks a set goes in last, so that a stop half-way leaves none that looks whole.
    if (withSet && !m_files.isEmpty() && names.removeOne(m_files.first()))
        names << m_files.first();
    bool kept = false;
    for (const QString& name : names) {
        const QString from = leftover + "/" + name;
        const QString to = m_folder + "/" + name;
        if (owns(name, isFolder(from))) {
            // A folder of the user's in an image's place wins, as it does over a new image.
            if (withSet && !m_scratch.contains(name) && !isFolder(to) &&
                !(makeFolder() && renameEntry(from, to)))
                kept = true;
            continue;
        }
        if (!present(to)) {
            if (!makeFolder() || !renameEntry(from, to))
                kept = true;
        } else if (!sameEntry(from, to)) {
            const QString other = freeName(name);
            if (other.isEmpty() || !renameEntry(from, other))
                kept = true;
        }
    }
    if (kept)
        return false;
    removeEntry(leftover);
    return !present(leftover);
}

bool ImageSet::recover() const
{
    removeEntry(partial());
    // The earlier folder waits aside while the folder is absent, or until the new one is in.
    if (!present(m_folder) && isFolder(aside()))
        renameEntry(aside(), m_folder);
    const bool earlier = settle(aside(), !holdsSet());
    return settle(staging(), false) && earlier;
}

std::optional<ImageSet::Failure>
ImageSet::replace(const std::vector<Image>& images, const QStringList& leave,
                  const std::function<void(const QString& staging)>& finish) const
{
    if (!recover()) {
        return Failure{
            {},
            QString("Couldn't put back into %1 what an interrupted update left beside it")
                .arg(m_folder)};
    }
    const QString next = staging();
    QDir().mkpath(QFileInfo(m_folder).path());
    if (::mkdir(native(next).constData(), 0777) != 0)
        return Failure{{}, QString("Couldn't make %1: %2").arg(next, qt_error_string(errno))};

    // Stopped at any step, settling the new folder undoes it: the user's entries go back, the new
    // images go.
    const auto giveUp = [&](const QString& image, const QString& why) {
        settle(next, false);
        return Failure{image, why};
    };
    for (const Image& image : images) {
        if (const QString error = copyFile(image.source, next + "/" + image.name); !error.isEmpty())
            return giveUp(image.name, error);
    }

    // The rest of the folder comes along: files as links to the same data, anything else moved.
    QStringList moved;
    for (const QString& name : entries(m_folder)) {
        const QString from = m_folder + "/" + name;
        const QString to = next + "/" + name;
        if (leave.contains(name) || present(to))
            continue;
        const QFileInfo info(from);
        if (!info.isFile() || info.isSymLink()) {
            moved << name;
            continue;
        }
        if (::link(native(from).constData(), native(to).constData()) == 0)
            continue;
        // Copied where no user's entry is, then put in whole: a stop half-way leaves no torn copy
        // that recovery would take for the user's.
        const QString part = partial();
        removeEntry(part);
        QString error = copyFile(from, part);
        if (error.isEmpty() && !renameEntry(part, to))
            error = qt_error_string(errno);
        if (!error.isEmpty()) {
            removeEntry(part);
            return giveUp({}, QString("Couldn't keep %1 with the new images: %2").arg(name, error));
        }
    }
    for (const QString& name : moved) {
        if (!renameEntry(m_folder + "/" + name, next + "/" + name)) {
            return giveUp({}, QString("Couldn't keep %1 with the new images: %2")
                                  .arg(name, qt_error_string(errno)));
        }
    }

    if (finish)
        finish(next);

    if (Paths::exchange(next, m_folder)) {
        // The earlier set waits there now, beside other names of the user's files.
        settle(next, false);
        return std::nullopt;
    }
    const auto cannotSwap = [&] {
        return QString("Couldn't put the new images in %1: %2")
            .arg(m_folder, qt_error_string(errno));
    };
    if (!present(m_folder)) {
        if (renameEntry(next, m_folder))
            return std::nullopt;
        return giveUp({}, cannotSwap());
    }
    // Two steps: between them the folder is absent (no firmware), never a mix of two sets.
    if (!renameEntry(m_folder, aside()))
        return giveUp({}, cannotSwap());
    if (!renameEntry(next, m_folder)) {
        const QString why = cannotSwap();
        // Should even this fail, recovery puts the earlier folder back before anything else.
        if (!renameEntry(aside(), m_folder))
            return Failure{{}, why};
        return giveUp({}, why);
    }
    settle(aside(), false);
    return std::nullopt;
}

} // namespace zf
