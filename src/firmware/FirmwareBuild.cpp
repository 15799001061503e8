#include "firmware/FirmwareFiles.h"
#include "firmware/ImageSet.h"
#include "firmware/ToolLog.h"
#include "platform/Clock.h"
#include "platform/PlatformWords.h"
#include "platform/ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <cerrno>
#include <chrono>
#include <unistd.h>
#include <vector>

namespace zf {

namespace {

// Replaces the file as a whole (a new file, never written through a link), ignoring failure.
void writeText(const QString& path, const QString& text)
{
    QFile::remove(path);
    ImageSet::writeFile(path, text.toUtf8());
}

void appendLine(const QString& path, const QString& line)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + "\n").toUtf8());
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A folder of the user's that has the name of a file the build writes; it wins and stays.
bool usersFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// Takes the file that came over from the earlier set out of the new one; gives the error, or
// empty.
QString dropEarlier(const QString& path)
{
    if (usersFolder(path) || ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return {};
    return qt_error_string(errno);
}

// The new set's file in place of the earlier one; gives the error, or empty.
QString putCopy(const QString& source, const QString& target)
{
    if (usersFolder(target))
        return {};
    if (QString why = dropEarlier(target); !why.isEmpty())
        return why;
    return ImageSet::copyFile(source, target);
}

QString putText(const QString& target, const QString& text)
{
    if (usersFolder(target))
        return {};
    if (QString why = dropEarlier(target); !why.isEmpty())
        return why;
    return ImageSet::writeFile(target, text.toUtf8());
}

// Why `path` is no image file; empty when it is a file.
QString notAnImage(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return {};
    if (!info.exists())
        return qt_error_string(ENOENT);
    return info.isDir() ? qt_error_string(EISDIR) : QString("not a regular file");
}

} // namespace

ImageSet FirmwareFiles::imageSet(const QString& folder)
{
    return ImageSet(folder,
                    {"app.bin", "bootloader.bin", "partitions.bin", "boot_app0.bin", "README.txt"},
                    {".out"});
}

QString FirmwareFiles::buildTool() const
{
    if (m_paths.buildTool.contains(u'/'))
        return isExecutableFile(m_paths.buildTool) ? m_paths.buildTool : QString();
    if (m_paths.buildTool.isEmpty())
        return {};
    return findOnPath(m_paths.buildTool);
}

bool FirmwareFiles::canBuild(const CameraConfig& camera) const
{
    const auto recipe = spec(camera);
    if (!recipe)
        return false;
    return !buildTool().isEmpty() && QFileInfo::exists(m_paths.sketchbook + "/" + recipe->sketch);
}

QString FirmwareFiles::buildCache(const FirmwareSpec& spec) const
{
    return m_paths.cache + "/build-" + spec.sketch + "-" + fqbnTag(spec.fqbn);
}

std::optional<QDateTime> FirmwareFiles::compile(const FirmwareSpec& spec, const QString& folder,
                                                QString* failure, const Waiting& waiting) const
{
    const std::optional<FolderLock> held = lock(folder, waiting, waitingForFolder(), failure);
    if (!held)
        return std::nullopt;
    const ImageSet set = imageSet(folder);
    // Before anything is written there: a folder set aside by a two-step swap comes back first.
    if (!set.recover()) {
        if (failure)
            *failure = set.notPutBack();
        return std::nullopt;
    }
    QDir().mkpath(folder);
    const QString out = folder + "/.out";
    ImageSet::removeEntry(out);
    const QString log = folder + "/build.log";

    const QString tool = buildTool();
    if (tool.isEmpty()) {
        writeText(log, PlatformWords::noBuildTool());
        return std::nullopt;
    }

    const QStringList arguments{"compile",
                                "--fqbn",
                                spec.fqbn,
                                "--libraries",
                                m_paths.sketchbook + "/libraries",
                                "--build-path",
                                buildCache(spec),
                                "--output-dir",
                                out,
                                m_paths.sketchbook + "/" + spec.sketch};
    // Builds of one sketch for one board share the cache, whichever camera they are for.
    const std::optional<FolderLock> cache =
        lock(buildCache(spec), waiting, waitingForBuildCache(), failure);
    if (!cache)
        return std::nullopt;
    if (run(tool, arguments, log, Job::build, failure, {&*held, &*cache}) != 0)
        return std::nullopt;

    // The tool's own words stay in the log, followed by ours.
    const auto fail = [&](const QString& why) {
        appendLine(log, why);
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    static const std::pair<const char*, const char*> outputs[] = {
        {"bin", "app.bin"},
        {"bootloader.bin", "bootloader.bin"},
        {"partitions.bin", "partitions.bin"}};
    std::vector<ImageSet::Image> images;
    // A set with an image missing or empty would leave the board without a working program:
    // the earlier set stays whole.
    for (const auto& [suffix, target] : outputs) {
        const QString built = out + "/" + spec.sketch + ".ino." + suffix;
        if (const QString why = notAnImage(built); !why.isEmpty())
            return fail(QString("Missing %1 after the build: %2").arg(target, why));
        if (QFileInfo(built).size() == 0)
            return fail(QString("Empty %1 after the build").arg(target));
        images.push_back({built, target});
    }

    const QDateTime at = m_clock.now();
    const std::optional<QString> bootApp0 = findBootApp0();
    const auto failed = set.replace(images, {".out"}, [&](const QString& next) -> QString {
        // Without one in the board package, the earlier "boot_app0.bin" stays.
        if (bootApp0) {
            if (const QString why = putCopy(*bootApp0, next + "/boot_app0.bin"); !why.isEmpty()) {
                return QString("Couldn't copy boot_app0.bin from %1: %2")
                    .arg(QFileInfo(*bootApp0).path(), why);
            }
        }
        if (const QString why = putText(next + "/README.txt", buildReadme(spec, at));
            !why.isEmpty())
            return QString("Couldn't write README.txt in %1: %2").arg(folder, why);
        return {};
    });
    if (failed) {
        return fail(
            failed->image.isEmpty()
                ? failed->error
                : QString("Missing %1 after the build: %2").arg(failed->image, failed->error));
    }
    return at;
}

std::optional<QDateTime> FirmwareFiles::copyBundled(const QString& source, const QString& folder,
                                                    const FirmwareSpec& spec, QString* failure,
                                                    const Waiting& waiting) const
{
    const std::optional<FolderLock> held = lock(folder, waiting, waitingForFolder(), failure);
    if (!held)
        return std::nullopt;
    const auto fail = [&](const QString& why) {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    const ImageSet set = imageSet(folder);
    // Nothing is copied while the user's entries wait beside the folder.
    if (!set.recover())
        return fail(set.notPutBack());
    // Checked before the folder is touched: its set is replaced whole or not at all.
    std::vector<ImageSet::Image> images;
    for (const char* name : {"app.bin", "bootloader.bin", "partitions.bin"}) {
        const QString image = source + "/" + name;
        if (const QString why = notAnImage(image); !why.isEmpty())
            return fail(QString("Missing %1 in %2: %3").arg(name, source, why));
        if (QFileInfo(image).size() == 0)
            return fail(QString("Empty %1 in %2").arg(name, source));
        images.push_back({image, name});
    }
    // Not every board needs one; flashing leaves it out when there is none.
    const QString bootApp0 = source + "/boot_app0.bin";
    const QFileInfo bootInfo(bootApp0);
    if (bootInfo.isFile() && bootInfo.size() == 0)
        return fail(QString("Empty boot_app0.bin in %1").arg(source));

    const auto failed = set.replace(images, {}, [&](const QString& next) -> QString {
        // The one that comes with these images, or none.
        const QString target = next + "/boot_app0.bin";
        if (bootInfo.exists()) {
            if (const QString why = putCopy(bootApp0, target); !why.isEmpty())
                return QString("Couldn't copy boot_app0.bin from %1: %2").arg(source, why);
        } else if (const QString why = dropEarlier(target); !why.isEmpty()) {
            return QString("Couldn't remove the earlier boot_app0.bin: %1").arg(why);
        }
        if (const QString why = putText(next + "/README.txt", copyReadme(spec)); !why.isEmpty())
            return QString("Couldn't write README.txt in %1: %2").arg(folder, why);
        return {};
    });
    if (failed) {
        return fail(failed->image.isEmpty() ? failed->error
                                            : QString("Couldn't copy %1 from %2: %3")
                                                  .arg(failed->image, source, failed->error));
    }
    return m_clock.now();
}

std::optional<QString> FirmwareFiles::findBootApp0() const
{
    const QString parent = m_paths.esp32Package + "/hardware/esp32";
    const QStringList names = QDir(parent).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : sortNumericDescending(names)) {
        const QString path = parent + "/" + name + "/tools/partitions/boot_app0.bin";
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

QProcessEnvironment FirmwareFiles::toolEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", m_paths.toolPath);
    return environment;
}

void FirmwareFiles::shutDown()
{
    m_stoppedAt.store(steadyMs());
    m_stopping.store(true);
}

bool FirmwareFiles::mustStop(Job job) const
{
    if (!m_stopping.load())
        return false;
    if (job == Job::build)
        return true;
    return steadyMs() - m_stoppedAt.load() >= static_cast<qint64>(m_limits.shutdownGrace * 1000);
}

QString FirmwareFiles::waitingForFolder()
{
    return QStringLiteral("Waiting for another copy of Zanfrey, which is updating this camera's "
                          "firmware\u2026");
}

QString FirmwareFiles::waitingForBuildCache()
{
    return QStringLiteral("Waiting for another copy of Zanfrey, which is building the same "
                          "sketch\u2026");
}

QString FirmwareFiles::stoppedWaiting()
{
    return QStringLiteral("Stopped while waiting for another copy of Zanfrey");
}

std::optional<FolderLock> FirmwareFiles::lock(const QString& folder, const Waiting& waiting,
                                              const QString& why, QString* failure) const
{
    bool waited = false;
    QString error;
    // Nothing of the update has begun while it waits: quitting ends the wait at once, a flash's
    // included.
    std::optional<FolderLock> held = FolderLock::take(folder,
                                                      {[&] {
                                                           waited = true;
                                                           if (waiting)
                                                               waiting(why);
                                                       },
                                                       [this] { return m_stopping.load(); }},
                                                      &error);
    if (waited && waiting)
        waiting({});
    if (!held && failure)
        *failure = error.isEmpty() ? stoppedWaiting() : error;
    return held;
}

QString FirmwareFiles::timeOutText(Job job) const
{
    const bool build = job == Job::build;
    return QString("%1 did not finish within %2; it was stopped.")
        .arg(build ? QString("The build tool") : QString("esptool"),
             ToolProcess::durationText(build ? m_limits.build : m_limits.flash));
}

int FirmwareFiles::run(const QString& program, const QStringList& arguments, const QString& log,
                       Job job, QString* failure, const std::vector<const FolderLock*>& held) const
{
    ToolLog output(m_limits.logHead, m_limits.logTail);
    if (!output.open(log))
        return -1;
    if (mustStop(job))
        return -1;

    ToolProcess::Options options;
    options.timeLimit = job == Job::build ? m_limits.build : m_limits.flash;
    options.environment = toolEnvironment();
    options.output = [&output](QByteArrayView bytes) { output.append(bytes); };
    options.stop = [this, job] { return mustStop(job); };
    // A build whose application is gone is of use to no one; what it started still holds the
    // locks until it ends. A flash goes on: cut short, the board would not start.
    options.endWithCaller = job == Job::build;
    // The kernel keeps a lock while any process has its open file: so the update's own processes
    // keep it even when this one is gone, and the next update waits for the last of them.
    for (const FolderLock* lock : held)
        options.handOn.push_back(lock->fd());
    const ToolProcess::Result result = ToolProcess::run(program, arguments, options);

    switch (result.end) {
    case ToolProcess::End::exited:
        return result.exitCode;
    case ToolProcess::End::notStarted:
        output.append(QString("Couldn't start %1: %2\n").arg(program, result.error).toUtf8());
        return -1;
    case ToolProcess::End::timedOut: {
        const QString why = timeOutText(job);
        output.append(("\n" + why + "\n").toUtf8());
        if (failure)
            *failure = why;
        return -1;
    }
    case ToolProcess::End::crashed:
    case ToolProcess::End::stopped:
        break;
    }
    return -1;
}

QStringList FirmwareFiles::logTailLines(const QString& path, qint64 readLimit)
{
    const QByteArray bytes = ToolLog::readTail(path, readLimit);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text.split(u'\n', Qt::SkipEmptyParts);
}

QString FirmwareFiles::lastError(const QString& folder, qint64 readLimit)
{
    const QStringList lines = logTailLines(folder + "/build.log", readLimit);
    if (lines.isEmpty())
        return "Build failed";
    QString chosen = lines.last();
    for (const QString& line : lines) {
        if (line.contains("error:") || line.contains("Error") || line.contains("not found")) {
            chosen = line;
            break;
        }
    }
    return prefix(chosen, 160);
}

namespace {

QString readmeTail(const FirmwareSpec& spec)
{
    return QString("The app's Flash button writes it. By hand, with esptool:\n"
                   "  esptool --chip %1 --port <port> --baud 921600 write-flash \\\n"
                   "    %2 bootloader.bin 0x8000 partitions.bin 0xe000 boot_app0.bin 0x10000 "
                   "app.bin\n"
                   "The board's saved settings (Wi-Fi, screen layout, theme...) are kept.")
        .arg(rawValue(spec.chip), FirmwareFiles::bootloaderOffset(spec.chip));
}

} // namespace

QString FirmwareFiles::buildReadme(const FirmwareSpec& spec, const QDateTime& at)
{
    // The same digits in every locale: some (C among them) give no numeric short form.
    return QString("Firmware for this board, built %1 from %2 (%3).\n")
               .arg(at.toString(QStringLiteral("yyyy-MM-dd HH:mm")), spec.sketch, spec.fqbn) +
           readmeTail(spec);
}

QString FirmwareFiles::copyReadme(const FirmwareSpec& spec)
{
    return QString("Firmware for this board (%1, %2), as it comes with Zanfrey.\n")
               .arg(spec.sketch, spec.fqbn) +
           readmeTail(spec);
}

} // namespace zf
