/*
 * Works out from a camera's settings which sketch and board its firmware is for, and where its
 * images lie. spec and bundledName both switch on the camera's kind and give nothing for hero7,
 * which the lookups built on them pass on as an empty result. folder names the camera's own set,
 * while bundled and imageFolder point into the app's resources. The rest finds tools and orders
 * version names; nothing here writes to disk.
 */
#include "firmware/FirmwareFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace zf {

FirmwareFiles::FirmwareFiles(Paths paths, const Clock& clock, Limits limits)
    : m_paths(std::move(paths)), m_clock(clock), m_limits(limits)
{}

std::optional<FirmwareSpec> FirmwareFiles::spec(const CameraConfig& camera)
{
    switch (camera.kind) {
    case CameraKind::uno:
        return FirmwareSpec{"Quillet", "esp32:esp32:esp32s3:CDCOnBoot=cdc,USBMode=hwcdc",
                            BoardChip::esp32s3};
    case CameraKind::cyd:
        return FirmwareSpec{"Pelmora", "esp32:esp32:esp32:PartitionScheme=min_spiffs",
                            BoardChip::esp32};
    case CameraKind::board:
        if (camera.chip == BoardChip::esp32)
            return FirmwareSpec{"Vendrix", "esp32:esp32:esp32", BoardChip::esp32};
        // The plain esp32 has no USB of its own, so only the other chips get the CDCOnBoot option.
        return FirmwareSpec{"Vendrix", "esp32:esp32:" + rawValue(camera.chip) + ":CDCOnBoot=cdc",
                            camera.chip};
    case CameraKind::hero7:
        break;
    }
    return std::nullopt;
}

// The chip's ROM looks for the bootloader at a fixed flash address; written elsewhere, it would
// not start.
QString FirmwareFiles::bootloaderOffset(BoardChip chip)
{
    return chip == BoardChip::esp32 || chip == BoardChip::esp32s2 ? "0x1000" : "0x0";
}

// Makes a board name fit for a folder name: "esp32:esp32:esp32" becomes "esp32_esp32_esp32".
// buildCache relies on it.
QString FirmwareFiles::fqbnTag(const QString& fqbn)
{
    QString tag = fqbn;
    for (QChar& c : tag) {
        if (!c.isLetterOrNumber())
            c = u'_';
    }
    return tag;
}

// Counts whole visible characters, so a surrogate pair or a letter with its accents is never cut
// in two.
QString FirmwareFiles::prefix(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // The text ended before `count` was reached, so all of it is kept.
        if (next < 0)
            return text;
        end = int(next);
    }
    return text.left(end);
}

QString FirmwareFiles::folderName(const CameraConfig& camera)
{
    // Ids come from stored data: keep them from naming a path outside the firmware folder.
    QString id = prefix(camera.id, 8);
    for (QChar& c : id) {
        if (c == u'/' || c == u'\\')
            c = u'_';
    }
    // Only leading dots are replaced, so the id "../a" ends as "___a" while "a.b" stays as it is.
    for (QChar& c : id) {
        if (c != u'.')
            break;
        c = u'_';
    }
    return rawValue(camera.kind) + "-" + id;
}

QString FirmwareFiles::folder(const CameraConfig& camera) const
{
    return m_paths.firmware + "/" + folderName(camera);
}

std::optional<QString> FirmwareFiles::bundledName(const CameraConfig& camera)
{
    switch (camera.kind) {
    case CameraKind::uno:
        return QString("uno");
    case CameraKind::cyd:
        return QString("cyd");
    case CameraKind::board:
        return "board-" + rawValue(camera.chip);
    case CameraKind::hero7:
        break;
    }
    return std::nullopt;
}

std::optional<QString> FirmwareFiles::bundled(const CameraConfig& camera) const
{
    const std::optional<QString> name = bundledName(camera);
    if (!name || m_paths.resources.isEmpty())
        return std::nullopt;
    const QString candidate = m_paths.resources + "/Firmware/" + *name;
    // A folder without the app image counts as no bundled set.
    if (!QFileInfo::exists(candidate + "/app.bin"))
        return std::nullopt;
    return candidate;
}

// Unlike bundled(), this doesn't look at the disk: the folder it names may not exist, and
// resourceHint stands in when there are no resources.
QString FirmwareFiles::imageFolder(const CameraConfig& camera) const
{
    const std::optional<QString> name = bundledName(camera);
    if (!name)
        return {};
    const QString resources =
        m_paths.resources.isEmpty() ? m_paths.resourceHint : m_paths.resources;
    return resources + "/Firmware/" + *name;
}

bool FirmwareFiles::hasFiles(const CameraConfig& camera) const
{
    return QFileInfo::exists(folder(camera) + "/app.bin");
}

std::optional<QDateTime> FirmwareFiles::appImageDate(const CameraConfig& camera) const
{
    const QFileInfo info(folder(camera) + "/app.bin");
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return modified;
}

bool FirmwareFiles::isExecutableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // Folders can carry the executable bit too, hence the check for a file.
    return info.isFile() && info.isExecutable();
}

QString FirmwareFiles::findOnPath(const QString& name)
{
    // This is the PATH of the running app, not the toolPath handed to the tools; the first match
    // wins.
    const QStringList folders = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        // A relative entry would let the working folder choose the program.
        if (!QDir::isAbsolutePath(folder))
            continue;
        const QString path = folder + "/" + name;
        if (isExecutableFile(path))
            return path;
    }
    return {};
}

namespace {

// <0, 0, >0 with every run of digits compared by its value.
int compareNumeric(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros don't count, but the last digit stays, so "007" equals "7" and "0" is
            // still a number.
            while (i < ei - 1 && a[i] == u'0')
                ++i;
            while (j < ej - 1 && b[j] == u'0')
                ++j;
            const qsizetype la = ei - i;
            const qsizetype lb = ej - j;
            // Without leading zeros the longer run is the larger number: in "2.0.9" and "2.0.17",
            // 9 is below 17. Nothing is converted, so long runs can't overflow.
            if (la != lb)
                return la < lb ? -1 : 1;
            const int c = QStringView(a).mid(i, la).compare(QStringView(b).mid(j, lb));
            if (c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is used up: the longer one ranks higher, "3.0.1" above "3.0".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

QStringList FirmwareFiles::sortNumericDescending(QStringList names)
{
    // Puts "3.0.10" before "3.0.9", so findBootApp0 tries the highest version first. Names that
    // compare equal, such as "1.01" and "1.1", keep their given order.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return compareNumeric(a, b) > 0; });
    return names;
}

} // namespace zf
