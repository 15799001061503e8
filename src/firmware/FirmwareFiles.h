#pragma once

#include "catalog/CameraConfig.h"
#include "firmware/FirmwareSpec.h"
#include "firmware/FolderLock.h"
#include "firmware/ImageSet.h"
#include "firmware/Paths.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QProcessEnvironment;

namespace zf {

class Clock;

// Bounds on the external tools of the firmware work.
struct FirmwareToolLimits {
    double build = 30 * 60;    // seconds
    double flash = 5 * 60;     // seconds
    double shutdownGrace = 60; // seconds a flash may go on once shutting down began
    qint64 logHead = 1 << 20;  // bytes kept from the start of a tool's log
    qint64 logTail = 4 << 20;  // bytes kept from its end
    // Bytes read from the end of a log for its failure text.
    qint64 errorReadLimit = 1 << 20;
};

// The firmware work on disk and with the external tools: recipes, folders, building, copying and
// flashing. Holds no state but its paths, limits and shut-down flag, so the build and flash
// workers call it from their own threads; the tool runs block the calling thread.
class FirmwareFiles {
public:
    // Which tool a run is: it chooses the time limit and what shutting down does to it.
    enum class Job {
        build, // ended at once when shutting down, with every process it started
        flash, // given `shutdownGrace` to finish: cut short, the board would not start
    };

    using Limits = FirmwareToolLimits;
    // Told, on the calling thread, why an update waits for another copy of the application, and
    // then with an empty text once it no longer waits.
    using Waiting = std::function<void(const QString& why)>;

    FirmwareFiles(Paths paths, const Clock& clock, Limits limits = {});

    const Paths& paths() const { return m_paths; }
    const Limits& limits() const { return m_limits; }

    // Recipes and folders.
    static std::optional<FirmwareSpec> spec(const CameraConfig& camera);
    static QString bootloaderOffset(BoardChip chip);
    // The fqbn with every character other than a letter or digit replaced by "_".
    static QString fqbnTag(const QString& fqbn);
    // "<kind>-<first 8 characters of the id>", never leaving the firmware folder.
    static QString folderName(const CameraConfig& camera);
    QString folder(const CameraConfig& camera) const;
    std::optional<QString> bundled(const CameraConfig& camera) const;
    // "uno", "cyd", "board-<chip>": the name of a board's prebuilt image folder.
    static std::optional<QString> bundledName(const CameraConfig& camera);
    // Where the board's prebuilt images are looked for, whether or not they are there (the
    // expected resource folder when the application has none); empty for a Wi-Fi camera.
    QString imageFolder(const CameraConfig& camera) const;
    bool hasFiles(const CameraConfig& camera) const;
    // Modification date of the folder's "app.bin", when it can be read.
    std::optional<QDateTime> appImageDate(const CameraConfig& camera) const;

    // A build, a prebuilt copy and a flash each hold the lock of the camera folder for their whole
    // run, recovery included, so that only one update of a folder runs at a time, whichever
    // process runs it; a build also holds its build cache's. Their tool holds them too, so
    // should this process end first, they stay held until every process of the update has ended.
    // Waiting ends at once on shutDown().
    static QString waitingForFolder();
    static QString waitingForBuildCache();
    static QString stoppedWaiting();

    // Building and copying.
    // The build tool to run now: the table's path, or its name found on the process's PATH;
    // empty when there is none.
    QString buildTool() const;
    bool canBuild(const CameraConfig& camera) const;
    QString buildCache(const FirmwareSpec& spec) const;
    // The images of a camera folder: what a build or copy writes there, "app.bin" first; every
    // other entry is the user's.
    static ImageSet imageSet(const QString& folder);
    // On failure, `failure` (when given) gets the reason when it is this code's own (a time limit
    // passed, images missing or empty, the folder could not take the new set); otherwise it is
    // left empty and the log says it. A new set of images replaces the folder's set whole, or
    // the earlier set stays as it was.
    std::optional<QDateTime> compile(const FirmwareSpec& spec, const QString& folder,
                                     QString* failure = nullptr, const Waiting& waiting = {}) const;
    std::optional<QDateTime> copyBundled(const QString& source, const QString& folder,
                                         const FirmwareSpec& spec, QString* failure = nullptr,
                                         const Waiting& waiting = {}) const;
    std::optional<QString> findBootApp0() const;
    // Exit status, or -1 when the program did not run, ran past its time limit or was stopped by
    // shutDown(). Each program runs in a process group of its own, so ending it ends everything
    // it started. The log keeps the first and last bytes of its output (`Limits`). A time-out is
    // told in the log's last line and in `failure` (when given). The program and whatever it
    // starts hold the `held` locks as well, until the last of them has ended.
    int run(const QString& program, const QStringList& arguments, const QString& log,
            Job job = Job::build, QString* failure = nullptr,
            const std::vector<const FolderLock*>& held = {}) const;
    // "The build tool did not finish within 30 minutes; it was stopped." and the like.
    QString timeOutText(Job job) const;
    // The summary of a failed build, from the last `readLimit` bytes of its "build.log".
    static QString lastError(const QString& folder, qint64 readLimit = Limits{}.errorReadLimit);
    static QString buildReadme(const FirmwareSpec& spec, const QDateTime& at);
    static QString copyReadme(const FirmwareSpec& spec);

    // Flashing.
    std::optional<QString> writeFlash(const FirmwareSpec& spec, const QString& folder,
                                      const QString& port, const Waiting& waiting = {}) const;
    // The summary of a failed flash, from the last `readLimit` bytes of its "flash.log".
    static QString flashError(const QString& folder, qint64 readLimit = Limits{}.errorReadLimit);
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

    // Ends running builds and makes later ones fail at once; a running flash gets
    // `shutdownGrace` more to finish. For shutting down.
    void shutDown();

private:
    // Non-empty lines of the last `readLimit` bytes of a UTF-8 log; none when it cannot be read
    // or is not UTF-8.
    static QStringList logTailLines(const QString& path, qint64 readLimit);
    // Whether a run of that job must end now.
    bool mustStop(Job job) const;
    // The lock of `folder` (a camera folder, or a build cache), told to `waiting` as `why`;
    // absent, with `failure` set, when it was not taken.
    std::optional<FolderLock> lock(const QString& folder, const Waiting& waiting,
                                   const QString& why, QString* failure) const;
    QProcessEnvironment toolEnvironment() const;

    Paths m_paths;
    const Clock& m_clock;
    Limits m_limits;
    std::atomic<bool> m_stopping{false};
    // When shutting down began, on the steady clock (ms).
    std::atomic<qint64> m_stoppedAt{0};
    // Two flashes at once must not both refresh the private esptool copy.
    mutable std::mutex m_esptoolCopy;
};

} // namespace zf
