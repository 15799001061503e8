#include "FirmwareTestKit.h"

#include "firmware/ImageSet.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so each overload must stay in the
// namespace of its type: global for Qt's types, zf for FirmwareState.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (const QString& text : list) {
        PrintTo(text, os);
        *os << ' ';
    }
    *os << '}';
}

namespace zf {
void PrintTo(const FirmwareState& state, std::ostream* os)
{
    *os << "state " << int(state.kind) << " "
        << state.date.toString(Qt::ISODateWithMs).toStdString() << " \""
        << state.message.toStdString() << '"';
}
} // namespace zf

namespace zf::test {

// The old value is read in the initialisers, before the body overwrites it. Only the pointer to
// the name is kept, so the name must outlive the object, as a string literal does.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    // A variable that was set but empty is put back as empty, not removed; qgetenv alone could not
    // tell the two apart.
    if (m_wasSet)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}

// Only joins texts and creates nothing, so another process given the same root gets the same
// table.
Paths FirmwareSandbox::pathsUnder(const QString& root)
{
    Paths paths;
    paths.firmware = root + "/home/Documents/Zanfrey/Firmware";
    paths.cache = root + "/cache";
    paths.appSupport = root + "/appdata";
    paths.sketchbook = root + "/home/Arduino";
    paths.esp32Package = root + "/home/.arduino15/packages/esp32";
    paths.buildTool = root + "/bin/arduino-cli";
    paths.resources = root + "/resources";
    // The scripts call sleep, mkdir and basename, so the system folders must follow "bin"; "bin"
    // comes first so that a scripted tool wins over an installed one.
    paths.toolPath = root + "/bin:/usr/bin:/bin";
    return paths;
}

// Both initialisers need the temporary folder's path, so m_dir must stay declared before m_paths
// and m_path.
FirmwareSandbox::FirmwareSandbox()
    : m_paths(pathsUnder(m_dir.path())), m_path("PATH", QFile::encodeName(userPath()))
{
    QDir().mkpath(bin());
    QDir().mkpath(userPath());
    QDir().mkpath(record());
}

FirmwareSandbox::~FirmwareSandbox()
{
    // Names that are not UTF-8 too, which Qt's removal leaves.
    ImageSet::removeEntry(m_dir.path());
}

// The folder's path stays the same, so PATH and m_paths remain valid. Changes a test made through
// paths() are kept too.
void FirmwareSandbox::clear()
{
    ImageSet::removeEntry(m_dir.path());
    QDir().mkpath(bin());
    QDir().mkpath(userPath());
    QDir().mkpath(record());
}

void FirmwareSandbox::writeScript(const QString& path, const QString& body)
{
    writeFile(path, ("#!/bin/sh\n" + body).toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup);
}

// ASSERT_TRUE needs a function returning void. When it fails it leaves only this function; the
// calling test is marked failed but runs on.
void FirmwareSandbox::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A missing file reads as empty, so the records of a tool that has not run yet give empty lists.
QByteArray FirmwareSandbox::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

namespace {

// Shell lines that print `output`; lines beginning "!" go to standard error.
QString printLines(const QString& output)
{
    QString body;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        QString text = line.startsWith(u'!') ? line.mid(1) : line;
        // A single quote cannot stand inside a single-quoted shell word: it closes the word, adds
        // an escaped quote and opens it again, so it's becomes 'it'\''s'.
        text.replace("'", "'\\''");
        body += "printf '%s\\n' '" + text + "'" + (line.startsWith(u'!') ? " >&2\n" : "\n");
    }
    return body;
}

} // namespace

void FirmwareSandbox::installBuildTool(const QString& output, const QStringList& produce,
                                       int status)
{
    // The call is recorded before the wait on ".hold", so a test can see that a held tool has
    // started. After the loop $a still holds the last argument, which must therefore be the sketch
    // folder: its base name becomes the stem of the output files.
    QString body = QString("rec='%1/arduino-cli'\n"
                           "printf '%s\\n' \"$@\" > \"$rec.args\"\n"
                           "printf '%s' \"$PATH\" > \"$rec.path\"\n"
                           "echo \"$*\" >> \"$rec.calls\"\n"
                           "echo $$ > \"$rec.pid\"\n"
                           "while [ -e \"$rec.hold\" ]; do sleep 0.02; done\n"
                           "out=''; prev=''\n"
                           "for a in \"$@\"; do [ \"$prev\" = --output-dir ] && out=\"$a\"; "
                           "prev=\"$a\"; done\n"
                           "sketch=$(basename \"$a\")\n"
                           "mkdir -p \"$out\"\n")
                       .arg(record());
    // Appended after arg() has run, so a "%1" in the output is printed as it stands.
    body += printLines(output);
    for (const QString& suffix : produce)
        body += QString("printf 'built %1' > \"$out/$sketch.ino.%1\"\n").arg(suffix);
    body += QString("exit %1\n").arg(status);
    writeScript(m_paths.buildTool, body);
}

void FirmwareSandbox::addSketch(const QString& sketch)
{
    // arduino-cli expects the main file to bear its folder's name: "Blink" gives Blink/Blink.ino.
    writeFile(m_paths.sketchbook + "/" + sketch + "/" + sketch + ".ino", "void setup() {}\n");
}

void FirmwareSandbox::addBootApp0(const QString& version, const QByteArray& bytes)
{
    writeFile(m_paths.esp32Package + "/hardware/esp32/" + version +
                  "/tools/partitions/boot_app0.bin",
              bytes);
}

void FirmwareSandbox::addBundled(const QString& name, const QStringList& files)
{
    const QString folder = m_paths.resources + "/Firmware/" + name;
    // Made even when no files are named, so a test can have an empty image folder.
    QDir().mkpath(folder);
    for (const QString& file : files)
        writeFile(folder + "/" + file, (file + " image").toUtf8());
}

void FirmwareSandbox::writeEsptool(const QString& path, const QString& output, int status,
                                   const QString& versionAnswer)
{
    QString body;
    // This branch exits before anything is recorded, so a version query leaves no trace in the
    // recorded calls and is not held.
    if (!versionAnswer.isEmpty())
        body = "if [ \"$1\" = version ]; then\n" + printLines(versionAnswer) + "exit 0\nfi\n";
    // The ".args" record starts with $0, the script's own path, so a test can tell which of
    // several esptools ran; ".calls" holds the arguments alone.
    body += QString("rec='%1/esptool'\n"
                    "printf '%s\\n' \"$0\" \"$@\" > \"$rec.args\"\n"
                    "printf '%s' \"$PATH\" > \"$rec.path\"\n"
                    "echo \"$*\" >> \"$rec.calls\"\n"
                    "while [ -e \"$rec.hold\" ]; do sleep 0.02; done\n")
                .arg(record());
    body += printLines(output);
    body += QString("exit %1\n").arg(status);
    writeScript(path, body);
}

QStringList FirmwareSandbox::recordedArguments(const QString& tool) const
{
    const QString text = QString::fromUtf8(readFile(record() + "/" + tool + ".args"));
    // Only the piece after the final line end is dropped, so empty arguments survive: "a\n\nb\n"
    // gives "a", "" and "b".
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList FirmwareSandbox::recordedCalls(const QString& tool) const
{
    return QString::fromUtf8(readFile(record() + "/" + tool + ".calls"))
        .split(u'\n', Qt::SkipEmptyParts);
}

void FirmwareSandbox::hold(const QString& tool)
{
    writeFile(record() + "/" + tool + ".hold", "");
}

void FirmwareSandbox::release(const QString& tool)
{
    QFile::remove(record() + "/" + tool + ".hold");
}

QString FirmwareSandbox::recordedPath(const QString& tool) const
{
    return QString::fromUtf8(readFile(record() + "/" + tool + ".path"));
}

Entries operator+(Entries a, const Entries& b)
{
    // On a path in both maps the entry of b wins.
    a.insert(b);
    return a;
}

Entries snapshot(const QString& folder)
{
    Entries found;
    // Links are listed but not entered, as FollowSymlinks is not given; QDir::System brings in
    // broken links as well.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString name = QDir(folder).relativeFilePath(info.filePath());
        // Asked before isDir(), which follows links and would report a link to a folder as a
        // folder.
        if (info.isSymLink()) {
            char target[4096];
            // readlink gives the text as stored, relative or dangling, and adds no terminating
            // zero, so its result is the length; a failure (-1) becomes an empty text.
            const ssize_t size =
                ::readlink(QFile::encodeName(info.filePath()).constData(), target, sizeof target);
            found[name] = "-> " + QString::fromUtf8(target, size < 0 ? 0 : size);
        } else if (info.isDir()) {
            found[name] = "folder";
        } else {
            found[name] = QString::fromUtf8(FirmwareSandbox::readFile(info.filePath()));
        }
    }
    return found;
}

void put(const QString& at, const Entries& entries)
{
    QDir().mkpath(at);
    // The value alone decides what is made: "folder" is a folder, "-> x" a link to x, and any
    // other text a file's content.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QString path = at + "/" + it.key();
        if (it.value() == "folder") {
            QDir().mkpath(path);
        } else if (it.value().startsWith("-> ")) {
            QDir().mkpath(QFileInfo(path).path());
            ASSERT_EQ(::symlink(it.value().mid(3).toUtf8().constData(),
                                QFile::encodeName(path).constData()),
                      0);
        } else {
            FirmwareSandbox::writeFile(path, it.value().toUtf8());
        }
    }
}

CameraConfig camera(const QString& id, CameraKind kind, BoardChip chip)
{
    CameraConfig config;
    config.id = id;
    config.kind = kind;
    config.chip = chip;
    return config;
}

// Signal 0 delivers nothing and only tests that the process can be signalled. A zombie still
// passes, so the state in /proc has the last word.
bool running(pid_t pid)
{
    // 0 and below name process groups, never one tool.
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    // Unreadable: it went between the two looks.
    const QByteArray stat = FirmwareSandbox::readFile(QString("/proc/%1/stat").arg(pid));
    // The name in parentheses may itself hold blanks or ")", so the last ")" counts. In "12 (my
    // tool) S 1" it is at 11 and the state letter at 13.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

} // namespace zf::test
