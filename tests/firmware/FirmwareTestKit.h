#pragma once

#include "catalog/CameraConfig.h"
#include "firmware/FirmwareState.h"
#include "firmware/Paths.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>
#include <sys/types.h>

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QStringList& list, std::ostream* os);

namespace zf {
void PrintTo(const FirmwareState& state, std::ostream* os);
} // namespace zf

namespace zf::test {

// The build log's text when this computer has no build tool.
inline const QString noBuildTool =
    QStringLiteral("arduino-cli not found on PATH (it is the build tool).");

// Sets an environment variable of this process for the object's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};

// A home of its own for one test: every firmware folder under one temporary folder, tools in its
// "bin" (the only folder besides /usr/bin:/bin on the tools' PATH). The process's own PATH, where
// the user's tools are looked for, is its "path" folder alone while the sandbox lives.
class FirmwareSandbox {
public:
    FirmwareSandbox();
    ~FirmwareSandbox();
    FirmwareSandbox(const FirmwareSandbox&) = delete;
    FirmwareSandbox& operator=(const FirmwareSandbox&) = delete;
    // Empties the sandbox for the next case of a table.
    void clear();

    // The firmware folders and tools of a sandbox at `root`, for a process of its own.
    static Paths pathsUnder(const QString& root);

    const Paths& paths() const { return m_paths; }
    Paths& paths() { return m_paths; }
    QString root() const { return m_dir.path(); }
    QString bin() const { return m_dir.path() + "/bin"; }
    // The process's PATH.
    QString userPath() const { return m_dir.path() + "/path"; }
    // Where scripted tools record their calls.
    QString record() const { return m_dir.path() + "/record"; }

    // An executable shell script at `path`.
    static void writeScript(const QString& path, const QString& body);
    static void writeFile(const QString& path, const QByteArray& bytes);
    static QByteArray readFile(const QString& path);

    // The build tool: records its arguments and PATH, prints `output` (lines starting "!" go to
    // standard error), writes the output files named in `produce` (suffixes "bin",
    // "bootloader.bin", "partitions.bin") and exits with `status`.
    void installBuildTool(const QString& output, const QStringList& produce, int status);
    // A sketch folder in the sketchbook.
    void addSketch(const QString& sketch);
    // "<package>/hardware/esp32/<version>/tools/partitions/boot_app0.bin" holding `bytes`.
    void addBootApp0(const QString& version, const QByteArray& bytes);
    // A prebuilt image folder in the resources with the named files (contents "<name> image").
    void addBundled(const QString& name, const QStringList& files);
    // An esptool script at `path`: records its arguments, prints `output`, exits with `status`.
    // With a `versionAnswer`, it prints only that to a "version" command.
    void writeEsptool(const QString& path, const QString& output, int status,
                      const QString& versionAnswer = {});
    // The arguments the tool made last (one per line).
    QStringList recordedArguments(const QString& tool) const;
    QString recordedPath(const QString& tool) const;
    // Every call of the tool so far, its arguments joined by blanks.
    QStringList recordedCalls(const QString& tool) const;
    // Tools wait (before doing anything else) while they are held.
    void hold(const QString& tool);
    void release(const QString& tool);

private:
    QTemporaryDir m_dir;
    Paths m_paths;
    ScopedEnv m_path;
};

// Entries by their path under a folder: "folder", "-> " and a link's own text, or a file's bytes.
using Entries = QMap<QString, QString>;
Entries snapshot(const QString& folder);
Entries operator+(Entries a, const Entries& b);
// Makes the entries under `at`.
void put(const QString& at, const Entries& entries);

CameraConfig camera(const QString& id, CameraKind kind, BoardChip chip = BoardChip::esp32);

// Whether the process is still running: gone, dead or a zombie waiting for its reaper is not.
bool running(pid_t pid);

} // namespace zf::test
