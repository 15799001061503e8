#include "firmware/ImageSet.h"

#include "firmware/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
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

bool renameEntry(const QString& from, const QString& to)
{
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

} // namespace

ImageSet::ImageSet(QString folder) : m_folder(std::move(folder))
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

void ImageSet::removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void ImageSet::recover() const
{
    const QFileInfo earlier(aside());
    if (!present(m_folder) && earlier.isDir() && !earlier.isSymLink())
        renameEntry(aside(), m_folder);
    removeEntry(staging());
    removeEntry(aside());
}

std::optional<ImageSet::Failure>
ImageSet::replace(const std::vector<Image>& images, const QStringList& scratch,
                  const std::function<void(const QString& staging)>& finish) const
{
    recover();
    const QString next = staging();
    QDir().mkpath(QFileInfo(m_folder).path());
    if (::mkdir(native(next).constData(), 0777) != 0)
        return Failure{{}, QString("Couldn't make %1: %2").arg(next, qt_error_string(errno))};

    for (const Image& image : images) {
        QFile source(image.source);
        if (!source.copy(next + "/" + image.name)) {
            const Failure failure{image.name, source.errorString()};
            removeEntry(next);
            return failure;
        }
    }

    // The rest of the folder comes along: files as links to the same data, so nothing of them
    // is lost whenever this stops; anything else is moved just before the swap.
    QStringList moved;
    const QStringList names = QDir(m_folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString from = m_folder + "/" + name;
        const QString to = next + "/" + name;
        if (scratch.contains(name) || present(to))
            continue;
        const QFileInfo info(from);
        if (!info.isFile() || info.isSymLink()) {
            moved << name;
            continue;
        }
        if (::link(native(from).constData(), native(to).constData()) == 0)
            continue;
        QFile file(from);
        if (!file.copy(to)) {
            const Failure failure{
                {},
                QString("Couldn't keep %1 with the new images: %2").arg(name, file.errorString())};
            removeEntry(next);
            return failure;
        }
    }
    const auto putBack = [&](qsizetype count) {
        for (qsizetype i = 0; i < count; ++i)
            renameEntry(next + "/" + moved[i], m_folder + "/" + moved[i]);
    };
    const auto giveUp = [&](qsizetype movedCount, const QString& why) {
        putBack(movedCount);
        removeEntry(next);
        return Failure{{}, why};
    };
    for (qsizetype i = 0; i < moved.size(); ++i) {
        if (!renameEntry(m_folder + "/" + moved[i], next + "/" + moved[i])) {
            return giveUp(i, QString("Couldn't keep %1 with the new images: %2")
                                 .arg(moved[i], qt_error_string(errno)));
        }
    }

    if (finish)
        finish(next);

    if (Paths::exchange(next, m_folder)) {
        removeEntry(next);
        return std::nullopt;
    }
    const auto cannotSwap = [&] {
        return QString("Couldn't put the new images in %1: %2")
            .arg(m_folder, qt_error_string(errno));
    };
    if (!present(m_folder)) {
        if (renameEntry(next, m_folder))
            return std::nullopt;
        return giveUp(0, cannotSwap());
    }
    // Two steps: between them the folder is absent (no firmware), never a mix of two sets.
    if (!renameEntry(m_folder, aside()))
        return giveUp(moved.size(), cannotSwap());
    if (!renameEntry(next, m_folder)) {
        const QString why = cannotSwap();
        renameEntry(aside(), m_folder);
        return giveUp(moved.size(), why);
    }
    removeEntry(aside());
    return std::nullopt;
}

} // namespace zf
