#pragma once

#include "firmware/FirmwareSpec.h"
#include "firmware/Paths.h"
#include "catalog/CameraConfig.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

class QProcess;

namespace zf {

class Clock;

// The firmware work on disk and with the external tools: recipes, folders, building, copying and
// flashing. Holds no state but its paths, so the build and flash workers call it from their own
// threads; the tool runs block the calling thread.
class FirmwareFiles {
public:
    // What a tool run does when the application shuts down.
    enum class OnShutdown {
        kill,   // builds: ended with every process they started
        finish, // flashes: cut short, the board could be left without a bootable application
    };

    FirmwareFiles(Paths paths, const Clock& clock);

    const Paths& paths() const { return m_paths; }

    // Recipes and folders.
    static std::optional<FirmwareSpec> spec(const CameraConfig& camera);
    static QString bootloaderOffset(BoardChip chip);
    // The fqbn with every character other than a letter or digit replaced by "_".
    static QString fqbnTag(const QString& fqbn);
    // "<kind>-<first 8 characters of the id>", never leaving the firmware folder.
    static QString folderName(const CameraConfig& camera);
    QString folder(const CameraConfig& camera) const;
    std::optional<QString> bundled(const CameraConfig& camera) const;
    bool hasFiles(const CameraConfig& camera) const;
    // Modification date of the folder's "app.bin", when it can be read.
    std::optional<QDateTime> appImageDate(const CameraConfig& camera) const;

    // Building and copying.
    // The build tool to run now: the table's path, or its name found on the process's PATH;
    // empty when there is none.
    QString buildTool() const;
    bool canBuild(const CameraConfig& camera) const;
    QString buildCache(const FirmwareSpec& spec) const;
    std::optional<QDateTime> compile(const FirmwareSpec& spec, const QString& folder) const;
    std::optional<QDateTime> copyBundled(const QString& source, const QString& folder,
                                         const FirmwareSpec& spec) const;
    std::optional<QString> findBootApp0() const;
    // Exit status, or -1 when the program did not run (or a build was stopped by stopBuilds()).
    // Each program runs in a session of its own, so stopping it ends everything it started.
    int run(const QString& program, const QStringList& arguments, const QString& log,
            OnShutdown onShutdown = OnShutdown::kill) const;
    static QString lastError(const QString& folder);
    static QString buildReadme(const FirmwareSpec& spec, const QDateTime& at);
    static QString copyReadme(const FirmwareSpec& spec);

    // Flashing.
    std::optional<QString> writeFlash(const FirmwareSpec& spec, const QString& folder,
                                      const QString& port) const;
    static QString flashError(const QString& folder);
    // The esptool path and whether it takes the dashed command form: the bundled one, else the
    // board package's, else the first "esptool", then "esptool.py", on the process's PATH.
    std::optional<std::pair<QString, bool>> findEsptool() const;
    // What "<tool> version" says the version is; absent when it does not say.
    std::optional<QString> esptoolVersion(const QString& tool) const;
    std::optional<QString> bundledEsptool() const;
    static QStringList esptoolArguments(const FirmwareSpec& spec, const QString& folder,
                                        const QString& port, bool dashed);

    // Newest first: digit runs compare by value (3.0.10 before 3.0.9); stable.
    static QStringList sortNumericDescending(QStringList names);
    // A file (not a folder) this process may run.
    static bool isExecutableFile(const QString& path);
    // The first `count` characters, never splitting one.
    static QString prefix(const QString& text, int count);
    // The first executable file of that name in the absolute folders of the process's PATH
    // (read now); empty when there is none.
    static QString findOnPath(const QString& name);

    // Ends running builds and makes later ones fail at once; flashes run on. For shutting down.
    void stopBuilds() { m_stopping.store(true); }

private:
    // PATH replaced, no input, a session of its own.
    void prepare(QProcess& process) const;
    // Kills the program and everything in its session, and waits for the program.
    static void endSession(QProcess& process);

    Paths m_paths;
    const Clock& m_clock;
    std::atomic<bool> m_stopping{false};
    // Two flashes at once must not both refresh the private esptool copy.
    mutable std::mutex m_esptoolCopy;
};

} // namespace zf
