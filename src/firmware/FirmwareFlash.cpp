/*
 * Writes a camera folder's images to an ESP board with esptool, and finds the esptool to do it
 * with. A flash locks the folder, picks a tool together with the command form it takes, builds the
 * argument list and runs it, all on the calling thread. When the run fails, the text comes from
 * the run itself or else from the folder's "flash.log". The tool search goes from the bundled copy
 * to the board package to PATH, and a mutex guards the private copy that the bundled tool is run
 * from.
 */
#include "firmware/FirmwareFiles.h"
#include "platform/ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace zf {

namespace {

// Long enough for a Python start-up on a slow machine.
constexpr double versionTimeout = 15;
constexpr qsizetype versionAnswerLimit = 64 * 1024;

// Absent for a missing file, so "not there" never compares equal to an empty file of 0 bytes.
std::optional<qint64> fileSize(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.size();
}

// esptool 5 renamed its commands to the dashed form. The whole leading number counts, so a
// version 10 is not taken for a 1.
bool takesDashedForm(const QString& version)
{
    qsizetype end = 0;
    while (end < version.size() && version[end] >= u'0' && version[end] <= u'9')
        ++end;
    // No leading digit, as with the empty text of an unknown version, means the underscore form.
    if (end == 0)
        return false;
    // "5.0.2" gives "5", so dashed; "4.7.0" gives "4", so not.
    const QStringView major = QStringView(version).left(end);
    bool ok = false;
    const qulonglong value = major.toULongLong(&ok);
    return !ok || value > 4; // too long for a number: certainly above 4
}

} // namespace

QStringList FirmwareFiles::esptoolArguments(const FirmwareSpec& spec, const QString& folder,
                                            const QString& port, bool dashed)
{
    QStringList arguments{"--chip",
                          rawValue(spec.chip),
                          "--port",
                          port,
                          "--baud",
                          "921600",
                          dashed ? "write-flash" : "write_flash",
                          bootloaderOffset(spec.chip),
                          folder + "/bootloader.bin",
                          "0x8000",
                          folder + "/partitions.bin"};
    // This image is optional: without the file, its address goes too, since esptool reads the rest
    // of the line as address and file pairs.
    const QString bootApp0 = folder + "/boot_app0.bin";
    if (QFileInfo::exists(bootApp0))
        arguments << "0xe000" << bootApp0;
    arguments << "0x10000" << folder + "/app.bin";
    return arguments;
}

// An absent result means the flash succeeded. A text means it failed, even when that text is
// empty, so callers must test the optional and not the string.
std::optional<QString> FirmwareFiles::writeFlash(const FirmwareSpec& spec, const QString& folder,
                                                 const QString& port, const Waiting& waiting) const
{
    // Held while esptool reads the images: a build of this folder waits for it, and it for one.
    QString failure;
    const std::optional<FolderLock> held = lock(folder, waiting, waitingForFolder(), &failure);
    if (!held)
        return failure;
    const auto esptool = findEsptool();
    if (!esptool)
        return QString("esptool not found");
    const QStringList arguments = esptoolArguments(spec, folder, port, esptool->second);
    // The lock goes to the run as well, so esptool holds it along with this process.
    if (run(esptool->first, arguments, folder + "/flash.log", Job::flash, &failure, {&*held}) == 0)
        return std::nullopt;
    // Set when the run has a reason of its own, such as a time-out; otherwise the log has to tell.
    if (!failure.isEmpty())
        return failure;
    return flashError(folder, m_limits.errorReadLimit);
}

QString FirmwareFiles::flashError(const QString& folder, qint64 readLimit)
{
    const QStringList lines = logTailLines(folder + "/flash.log", readLimit);
    if (lines.isEmpty())
        return {};
    QString chosen = lines.last();
    // Searched from the end, so the latest matching line wins. The first letter is left out to
    // match both "Error" and "error", "Failed" and "failed". Without a match, the last line of the
    // log stands.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->contains("rror") || it->contains("ailed")) {
            chosen = *it;
            break;
        }
    }
    return prefix(chosen, 160);
}

std::optional<std::pair<QString, bool>> FirmwareFiles::findEsptool() const
{
    // The bundled tool is taken to know the dashed form; its version is not asked.
    if (const auto bundledTool = bundledEsptool())
        return std::pair{*bundledTool, true};

    const QString parent = m_paths.esp32Package + "/tools/esptool_py";
    const QStringList versions = QDir(parent).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Newest first, so 4.10.0 is tried before 4.9.1. A version folder without a runnable tool is
    // passed over for the next older one.
    for (const QString& version : sortNumericDescending(versions)) {
        QString tool = parent + "/" + version + "/esptool";
        if (!isExecutableFile(tool)) {
            tool += ".py";
            if (!isExecutableFile(tool))
                continue;
        }
        // The folder's name serves as the version, which spares a run of the tool.
        return std::pair{tool, takesDashedForm(version)};
    }

    // Installed by the user (pipx, a virtual environment, /usr/local/bin).
    for (const char* name : {"esptool", "esptool.py"}) {
        const QString tool = findOnPath(name);
        if (tool.isEmpty())
            continue;
        // Unknown version: the underscore form, which later versions still accept.
        return std::pair{tool, takesDashedForm(esptoolVersion(tool).value_or(QString()))};
    }
    return std::nullopt;
}

// Runs the tool and blocks until it answers, for at most `versionTimeout` seconds.
std::optional<QString> FirmwareFiles::esptoolVersion(const QString& tool) const
{
    QByteArray said;
    ToolProcess::Options options;
    options.timeLimit = versionTimeout;
    options.environment = toolEnvironment();
    // Each call takes no more than the room left, so `said` stops growing at 65536 bytes and later
    // calls append nothing.
    options.output = [&said](QByteArrayView bytes) {
        // The version is in its first words; the rest is not kept.
        said.append(
            bytes.first(std::min<qsizetype>(bytes.size(), versionAnswerLimit - said.size())));
    };
    // Asking the version is part of a flash, so shutting down treats it by the flash rule.
    options.stop = [this] { return mustStop(Job::flash); };
    const ToolProcess::Result result = ToolProcess::run(tool, {"version"}, options);
    if (result.end != ToolProcess::End::exited || result.exitCode != 0)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString answer = decoder.decode(said);

    // "esptool.py v4.7.0" or "esptool v5.0.2", then the bare number on a line of its own.
    const QRegularExpression named(QStringLiteral(R"(\besptool(?:\.py)? v(\d+(?:\.\d+)*))"));
    // Needs at least one dot, so a lone "5" on a line is not taken for a version. A suffix is
    // allowed but not captured: "5.0.dev1" gives "5.0".
    const QRegularExpression bare(QStringLiteral(R"(^\s*v?(\d+(?:\.\d+)+)\S*\s*$)"),
                                  QRegularExpression::MultilineOption);
    // The named form is looked for in the whole answer first; a bare number counts only without
    // it.
    for (const QRegularExpression* pattern : {&named, &bare}) {
        const QRegularExpressionMatch match = pattern->match(answer);
        if (match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

std::optional<QString> FirmwareFiles::bundledEsptool() const
{
    if (m_paths.resources.isEmpty())
        return std::nullopt;
    const QString resource = m_paths.resources + "/esptool/esptool";
    if (!QFileInfo::exists(resource))
        return std::nullopt;
    const QString copy = m_paths.appSupport + "/esptool";
    // Held over both the comparison and the replacement, so a second flash sees either the old
    // copy or the finished new one.
    const std::lock_guard lock(m_esptoolCopy);
    // A missing copy has no size, so it differs from the resource and gets made below.
    if (fileSize(resource) == fileSize(copy))
        return copy;

    QDir().mkpath(m_paths.appSupport);
    // QFile::copy does not overwrite, so an outdated copy has to go first.
    QFile::remove(copy);
    // Without a private copy, the resource itself is run.
    if (!QFile::copy(resource, copy))
        return resource;
    Paths::clearQuarantine(copy);
    // QFile::copy carries over the resource's permissions; these make the copy executable whatever
    // they were.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther);
    return copy;
}

} // namespace zf
