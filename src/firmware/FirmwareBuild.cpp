#include "firmware/FirmwareFiles.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <csignal>
#include <unistd.h>

namespace zf {

namespace {

// Replaces the file as a whole (a new file, never written through a link); failures are left to
// the caller's next step to notice.
void writeText(const QString& path, const QString& text)
{
    QFile::remove(path);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

void replaceWithCopy(const QString& source, const QString& target)
{
    QFile::remove(target);
    QFile::copy(source, target);
}

// The scratch output folder; a link planted in its place is removed, never followed.
void removeScratch(const QString& path)
{
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    else
        QDir(path).removeRecursively();
}

} // namespace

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

std::optional<QDateTime> FirmwareFiles::compile(const FirmwareSpec& spec,
                                                const QString& folder) const
{
    QDir().mkpath(folder);
    const QString out = folder + "/.out";
    removeScratch(out);
    const QString log = folder + "/build.log";

    const QString tool = buildTool();
    if (tool.isEmpty()) {
        writeText(log, "Arduino IDE not found in Applications (it brings the build tool).");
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
    if (run(tool, arguments, log) != 0)
        return std::nullopt;

    static const std::pair<const char*, const char*> outputs[] = {
        {"bin", "app.bin"},
        {"bootloader.bin", "bootloader.bin"},
        {"partitions.bin", "partitions.bin"}};
    for (const auto& [suffix, target] : outputs) {
        const QString targetPath = folder + "/" + target;
        QFile::remove(targetPath);
        QFile built(out + "/" + spec.sketch + ".ino." + suffix);
        if (!built.copy(targetPath)) {
            writeText(log,
                      QString("Missing %1 after the build: %2").arg(target, built.errorString()));
            return std::nullopt;
        }
    }

    if (const auto bootApp0 = findBootApp0())
        replaceWithCopy(*bootApp0, folder + "/boot_app0.bin");
    removeScratch(out);

    const QDateTime at = m_clock.now();
    writeText(folder + "/README.txt", buildReadme(spec, at));
    return at;
}

std::optional<QDateTime> FirmwareFiles::copyBundled(const QString& source, const QString& folder,
                                                    const FirmwareSpec& spec) const
{
    QDir().mkpath(folder);
    for (const char* name : {"app.bin", "bootloader.bin", "partitions.bin", "boot_app0.bin"})
        replaceWithCopy(source + "/" + name, folder + "/" + name);
    writeText(folder + "/README.txt", copyReadme(spec));
    if (!QFileInfo::exists(folder + "/app.bin"))
        return std::nullopt;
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

void FirmwareFiles::prepare(QProcess& process) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", m_paths.toolPath);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // Its own session: stopping it reaches the compilers and helpers it starts, and a signal
    // meant for this application (Ctrl-C in its terminal) does not cut a flash short.
    process.setChildProcessModifier([] { ::setsid(); });
}

void FirmwareFiles::endSession(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.kill();
    process.waitForFinished(-1);
}

int FirmwareFiles::run(const QString& program, const QStringList& arguments, const QString& log,
                       OnShutdown onShutdown) const
{
    {
        // A new file replaces the old one: never write through a link or into a read-only
        // leftover.
        QFile::remove(log);
        QFile file(log);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return -1;
    }
    const bool stoppable = onShutdown == OnShutdown::kill;
    if (stoppable && m_stopping.load())
        return -1;

    QProcess process;
    prepare(process);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(log, QIODevice::Append);
    process.start(program, arguments);
    if (!process.waitForStarted(-1)) {
        QFile file(log);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(
                QString("Couldn't start %1: %2\n").arg(program, process.errorString()).toUtf8());
        return -1;
    }
    // Polled so that shutting down can end a build that hangs.
    while (!process.waitForFinished(100)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (stoppable && m_stopping.load()) {
            endSession(process);
            return -1;
        }
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

namespace {

// Non-empty lines of a UTF-8 log; none when it cannot be read or is not UTF-8.
QStringList logLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

QString FirmwareFiles::lastError(const QString& folder)
{
    const QStringList lines = logLines(folder + "/build.log");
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
