#include "firmware/ImageSet.h"

#include "firmware/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zf {

namespace {

// Paths as the file system has them: a name need not be UTF-8, and Qt's listings leave out one
// that is not.
using Native = QByteArray;

Native native(const QString& path)
{
    return QFile::encodeName(path);
}

Native child(const Native& folder, const Native& name)
{
    return folder + '/' + name;
}

std::optional<struct stat> status(const Native& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// Anything at all, a dangling link too.
bool present(const Native& path)
{
    return status(path).has_value();
}

// A folder itself, not a link to one.
bool isFolder(const Native& path)
{
    const auto info = status(path);
    return info && S_ISDIR(info->st_mode);
}

bool renameEntry(const Native& from, const Native& to)
{
    return ::rename(from.constData(), to.constData()) == 0;
}

// Every name in the folder, byte for byte, in byte order; none when it cannot be read.
QByteArrayList entries(const Native& folder)
{
    QByteArrayList names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

int removeOne(const char* path, const struct stat*, int, FTW*)
{
    ::remove(path);
    return 0; // on with the rest: whatever stays shows in the caller's check
}

void removeTree(const Native& path)
{
    if (isFolder(path))
        ::nftw(path.constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    else
        ::unlink(path.constData());
}

std::optional<QByteArray> linkText(const Native& path)
{
    QByteArray text(4096, '\0');
    const ssize_t size = ::readlink(path.constData(), text.data(), text.size());
    if (size < 0 || size >= text.size())
        return std::nullopt;
    text.truncate(size);
    return text;
}

// Reads up to `size` bytes, fewer only at the end; -1 on an error.
ssize_t readFull(int fd, char* bytes, ssize_t size)
{
    ssize_t total = 0;
    while (total < size) {
        const ssize_t got = ::read(fd, bytes + total, size - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

bool sameBytes(const Native& a, const Native& b)
{
    const int first = ::open(a.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int second = first < 0 ? -1 : ::open(b.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    bool same = second >= 0;
    constexpr ssize_t chunk = 1 << 16;
    QByteArray x(chunk, Qt::Uninitialized);
    QByteArray y(chunk, Qt::Uninitialized);
    while (same) {
        const ssize_t gotX = readFull(first, x.data(), chunk);
        const ssize_t gotY = readFull(second, y.data(), chunk);
        same = gotX >= 0 && gotX == gotY && std::memcmp(x.constData(), y.constData(), gotX) == 0;
        if (gotX < chunk)
            break;
    }
    if (first >= 0)
        ::close(first);
    if (second >= 0)
        ::close(second);
    return same;
}

// The same entry under two names, or two equal files or links: dropping one loses nothing.
bool sameEntry(const Native& a, const Native& b)
{
    const auto x = status(a);
    const auto y = status(b);
    if (!x || !y)
        return false;
    if (x->st_dev == y->st_dev && x->st_ino == y->st_ino)
        return true;
    if (S_ISLNK(x->st_mode) && S_ISLNK(y->st_mode)) {
        const auto target = linkText(a);
        return target && target == linkText(b);
    }
    if (S_ISREG(x->st_mode) && S_ISREG(y->st_mode) && x->st_size == y->st_size)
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

// Copies the file `from` to `to`, which must not exist; gives the error, or empty. A copy that
// fails is removed.
QString copyNative(const Native& from, const Native& to)
{
    // Not blocking: a named pipe in a file's place must not hold the build up.
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return qt_error_string(errno);
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        const int error = errno;
        ::close(in);
        return qt_error_string(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(in);
        return S_ISDIR(info.st_mode) ? qt_error_string(EISDIR) : QString("not a regular file");
    }
    const int out =
        ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return qt_error_string(error);
    }
    int error = 0;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = readFull(in, buffer.data(), buffer.size());
        if (got < 0 || !writeAll(out, buffer.constData(), got)) {
            error = errno;
            break;
        }
        if (got < buffer.size())
            break;
    }
    ::close(in);
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return {};
    ::unlink(to.constData());
    return qt_error_string(error);
}

// The name without its last character, a whole UTF-8 sequence where it ends in one.
void chopCharacter(QByteArray& name)
{
    while (name.size() > 1 && (uchar(name.back()) & 0xC0) == 0x80)
        name.chop(1);
    name.chop(1);
}

} // namespace

ImageSet::ImageSet(QString folder, QStringList files, QStringList scratch)
    : m_folder(std::move(folder))
{
    for (const QString& name : files)
        m_files << native(name);
    for (const QString& name : scratch)
        m_scratch << native(name);
}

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

QString ImageSet::notPutBack() const
{
    return QString("Couldn't put back into %1 what an interrupted update left beside it")
        .arg(m_folder);
}

void ImageSet::removeEntry(const QString& path)
{
    removeTree(native(path));
}

QString ImageSet::copyFile(const QString& from, const QString& to)
{
    return copyNative(native(from), native(to));
}

QString ImageSet::writeFile(const QString& path, const QByteArray& bytes)
{
    const int out = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0)
        return qt_error_string(errno);
    int error = writeAll(out, bytes.constData(), bytes.size()) ? 0 : errno;
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return {};
    ::unlink(native(path).constData());
    return qt_error_string(error);
}

bool ImageSet::owns(const QByteArray& name, bool isFolder) const
{
    // A folder where a build writes a file is not the build's.
    return m_scratch.contains(name) || (m_files.contains(name) && !isFolder);
}

bool ImageSet::holdsSet() const
{
    return !m_files.isEmpty() && present(child(native(m_folder), m_files.first()));
}

bool ImageSet::makeFolder() const
{
    const Native folder = native(m_folder);
    if (present(folder))
        return true;
    QDir().mkpath(QFileInfo(m_folder).path());
    return ::mkdir(folder.constData(), 0777) == 0;
}

QByteArray ImageSet::freeName(const QByteArray& name) const
{
    // "notes (recovered).txt", then "notes (recovered 2).txt"...
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray suffix = dot > 0 ? name.mid(dot) : QByteArray();
    for (int n = 1; n <= 1000; ++n) {
        const QByteArray tag =
            n == 1 ? QByteArray(" (recovered)") : " (recovered " + QByteArray::number(n) + ")";
        // Shortened where the longer name would pass the usual limit of a file name.
        QByteArray stem = dot > 0 ? name.left(dot) : name;
        while (!stem.isEmpty() && (stem + tag + suffix).size() > 255)
            chopCharacter(stem);
        const Native candidate = child(native(m_folder), stem + tag + suffix);
        if (!present(candidate))
            return candidate;
    }
    return {};
}

// Puts back into the folder every entry of `leftover` that is the user's (and, `withSet`, the
// earlier set it holds), then removes it. An entry whose name the folder has already is dropped
// when it is the same (a link to the same data, an equal copy), else it comes back under a new
// name.
bool ImageSet::settle(const QString& leftoverPath, bool withSet) const
{
    const Native leftover = native(leftoverPath);
    const Native folder = native(m_folder);
    if (!present(leftover))
        return true;
    if (!isFolder(leftover)) {
        // Nothing this code makes; it would only stand in the way.
        removeTree(leftover);
        return !present(leftover);
    }
    QByteArrayList names = entries(leftover);
    // The file that marks a set goes in last, so that a stop half-way leaves none that looks whole.
    if (withSet && !m_files.isEmpty() && names.removeOne(m_files.first()))
        names << m_files.first();
    bool kept = false;
    for (const QByteArray& name : names) {
        const Native from = child(leftover, name);
        const Native to = child(folder, name);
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
            const Native other = freeName(name);
            if (other.isEmpty() || !renameEntry(from, other))
                kept = true;
        }
    }
    if (kept)
        return false;
    removeTree(leftover);
    return !present(leftover);
}

bool ImageSet::recover() const
{
    removeEntry(partial());
    // The earlier folder waits aside while the folder is absent, or until the new one is in.
    if (!present(native(m_folder)) && isFolder(native(aside())))
        renameEntry(native(aside()), native(m_folder));
    const bool earlier = settle(aside(), !holdsSet());
    return settle(staging(), false) && earlier;
}

std::optional<ImageSet::Failure>
ImageSet::replace(const std::vector<Image>& images, const QStringList& leave,
                  const std::function<QString(const QString& staging)>& finish) const
{
    if (!recover())
        return Failure{{}, notPutBack()};
    const QString next = staging();
    const Native nextPath = native(next);
    const Native folder = native(m_folder);
    QDir().mkpath(QFileInfo(m_folder).path());
    if (::mkdir(nextPath.constData(), 0777) != 0)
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
    QByteArrayList left;
    for (const QString& name : leave)
        left << native(name);
    QByteArrayList moved;
    for (const QByteArray& name : entries(folder)) {
        const Native from = child(folder, name);
        const Native to = child(nextPath, name);
        if (left.contains(name) || present(to))
            continue;
        const auto info = status(from);
        if (!info || !S_ISREG(info->st_mode)) {
            moved << name;
            continue;
        }
        if (::link(from.constData(), to.constData()) == 0)
            continue;
        // Copied where no user's entry is, then put in whole: a stop half-way leaves no torn copy
        // that recovery would take for the user's.
        const QString part = partial();
        removeEntry(part);
        QString error = copyNative(from, native(part));
        if (error.isEmpty() && !renameEntry(native(part), to))
            error = qt_error_string(errno);
        if (!error.isEmpty()) {
            removeEntry(part);
            return giveUp({}, QString("Couldn't keep %1 with the new images: %2")
                                  .arg(QFile::decodeName(name), error));
        }
    }
    for (const QByteArray& name : moved) {
        if (!renameEntry(child(folder, name), child(nextPath, name))) {
            return giveUp({}, QString("Couldn't keep %1 with the new images: %2")
                                  .arg(QFile::decodeName(name), qt_error_string(errno)));
        }
    }

    if (finish) {
        if (const QString why = finish(next); !why.isEmpty())
            return giveUp({}, why);
    }

    // The swap is done only once nothing of the user's is left beside the folder.
    const auto settled = [&](const QString& leftover) -> std::optional<Failure> {
        if (settle(leftover, false))
            return std::nullopt;
        return Failure{{}, notPutBack()};
    };
    if (Paths::exchange(next, m_folder)) {
        // The earlier set waits there now, beside other names of the user's files.
        return settled(next);
    }
    const auto cannotSwap = [&] {
        return QString("Couldn't put the new images in %1: %2")
            .arg(m_folder, qt_error_string(errno));
    };
    if (!present(folder)) {
        if (renameEntry(nextPath, folder))
            return std::nullopt;
        return giveUp({}, cannotSwap());
    }
    // Two steps: between them the folder is absent (no firmware), never a mix of two sets.
    if (!renameEntry(folder, native(aside())))
        return giveUp({}, cannotSwap());
    if (!renameEntry(nextPath, folder)) {
        const QString why = cannotSwap();
        // Should even this fail, recovery puts the earlier folder back before anything else.
        if (!renameEntry(native(aside()), folder))
            return Failure{{}, why};
        return giveUp({}, why);
    }
    return settled(aside());
}

} // namespace zf
