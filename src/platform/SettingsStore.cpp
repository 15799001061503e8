#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringTokenizer>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace zf {

namespace {

// Files already checked in this process, and where each one's damaged copy went (empty: none).
struct CheckedFiles {
    QMutex lock;
    QHash<QString, QString> copies;
};

CheckedFiles& checkedFiles()
{
    static CheckedFiles files;
    return files;
}

// Each non-blank line of an INI text together with the section it stands in, as
// "<section line>\n<line>"; lines before the first section stand in "[General]".
QSet<QString> placedLines(const QString& text)
{
    QSet<QString> lines;
    QString section = QStringLiteral("[General]");
    const QString unified = QString(text).replace(u'\r', u'\n');
    for (const QStringView raw : qTokenize(unified, u'\n', Qt::SkipEmptyParts)) {
        // QSettings ignores blanks around a line.
        const QStringView line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'['))
            section = line.toString();
        lines.insert(QString(section).append(u'\n').append(line));
    }
    return lines;
}

// The file QSettings writes from what `settings` read, in the same format; none when it could not
// be written.
std::optional<QByteArray> rewritten(QSettings& settings)
{
    const QTemporaryDir dir;
    if (!dir.isValid())
        return std::nullopt;
    const QString path = dir.filePath(QStringLiteral("rewrite"));
    {
        QSettings rewrite(path, settings.format());
        rewrite.setAtomicSyncRequired(false); // a scratch file: no need to wait for the disk
        const QStringList keys = settings.allKeys();
        for (const QString& key : keys)
            rewrite.setValue(key, settings.value(key));
        rewrite.sync();
        if (rewrite.status() != QSettings::NoError)
            return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Whether QSettings would lose something of `bytes`, the file `settings` was read from, when it
// next rewrites it. A rewrite may order, escape and quote keys and values its own way and move
// "[General]", but it drops comments, lines it cannot read, all but the last of a repeated key and
// a byte-order mark: every line has to come back, in its section, from writing what was read. A
// file QSettings wrote itself always does.
bool wouldLoseLines(QSettings& settings, const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return true;
    [[maybe_unused]] const QStringList keys = settings.allKeys(); // parses every section
    if (settings.status() == QSettings::FormatError)
        return true;
    const std::optional<QByteArray> rewrite = rewritten(settings);
    return !rewrite || !placedLines(QString::fromUtf8(*rewrite)).contains(placedLines(text));
}

// Keeps `bytes` next to `path` as "<name>.damaged-<date>", never over an earlier copy; an earlier
// copy of the very same bytes is kept instead of a second one. Empty when nothing could be kept.
QString copyAside(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QDir dir = info.dir();
    const QString stem = info.fileName() + QStringLiteral(".damaged-");
    const QStringList earlier =
        dir.entryList({stem + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : earlier) {
        QFile copy(dir.filePath(name));
        if (copy.size() == bytes.size() && copy.open(QIODevice::ReadOnly) &&
            copy.readAll() == bytes)
            return copy.fileName();
    }
    const QString date = QDate::currentDate().toString(Qt::ISODate);
    for (int n = 1; n <= 1000; ++n) {
        const QString name = stem + date + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        QFile copy(dir.filePath(name));
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (copy.exists())
                continue;
            return {};
        }
        copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (copy.write(bytes) != bytes.size() || !copy.flush()) {
            copy.remove();
            return {};
        }
        return copy.fileName();
    }
    return {};
}

} // namespace

// Writes the file once the changes of a burst are in, instead of after every change.
class SettingsStore::Flusher final : public QObject {
public:
    Flusher(QSettings& settings, int delayMs) : m_settings(settings)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(delayMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
        m_settings.installEventFilter(this);
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
    }

    void changed()
    {
        if (!m_timer.isActive())
            m_timer.start();
    }

    void flush()
    {
        m_timer.stop();
        m_settings.sync();
    }

protected:
    // QSettings rewrites the whole file on the event-loop turn after each change; the timer
    // decides instead.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return watched == &m_settings && event->type() == QEvent::UpdateRequest;
    }

private:
    QSettings& m_settings;
    QTimer m_timer;
};

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("Zanfrey"), QStringLiteral("Zanfrey")))
{
    m_flusher = std::make_unique<Flusher>(*m_settings, defaultFlushDelayMs);
    opened();
}

SettingsStore::SettingsStore(const QString& iniPath, int flushDelayMs)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
    m_flusher = std::make_unique<Flusher>(*m_settings, flushDelayMs);
    opened();
}

SettingsStore::~SettingsStore()
{
    m_flusher->flush();
}

void SettingsStore::opened()
{
    // Checked once per file and process, before this run's first write can drop what QSettings
    // could not read.
    const QString path = QFileInfo(m_settings->fileName()).absoluteFilePath();
    CheckedFiles& files = checkedFiles();
    QMutexLocker guard(&files.lock);
    if (const auto it = files.copies.constFind(path); it != files.copies.cend()) {
        m_damagedCopy = it.value();
        return;
    }
    QString copy;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (wouldLoseLines(*m_settings, bytes))
            copy = copyAside(path, bytes);
    }
    files.copies.insert(path, copy);
    m_damagedCopy = copy;
}

QVariant SettingsStore::value(const QString& key) const
{
    return m_settings->value(key);
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
    m_flusher->changed();
}

void SettingsStore::remove(const QString& key)
{
    m_settings->remove(key);
    m_flusher->changed();
}

QString SettingsStore::damagedCopy() const
{
    return m_damagedCopy;
}

void SettingsStore::flush()
{
    m_flusher->flush();
}

QString SettingsStore::fileName() const
{
    return m_settings->fileName();
}

namespace {

// As the kernel allows before it gives up on a path (ELOOP).
constexpr int maxLinkHops = 40;

// The deepest folder of `path` that exists, resolved; the rest as it stands (made on the first
// write).
QString resolvedFolders(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(path));
    QString folder = info.path();
    QString rest = info.fileName();
    while (!QFileInfo::exists(folder)) {
        const QFileInfo missing(folder);
        if (missing.path() == folder)
            break;
        rest = missing.fileName() + u'/' + rest;
        folder = missing.path();
    }
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    if (resolved.isEmpty())
        return info.filePath();
    return QDir(resolved).filePath(rest);
}

} // namespace

QString SettingsStore::defaultFileName()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Where QSettings keeps the native store of organisation and application "Zanfrey".
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/Zanfrey/Zanfrey.conf");
#else
    // Elsewhere the native store is not a file this process parses; asking QSettings is cheap.
    const QString path = QSettings(QStringLiteral("Zanfrey"), QStringLiteral("Zanfrey")).fileName();
#endif
    // The file itself may be a link (dotfile managers make them): its target names the store, so
    // that every spelling of one file gives one name. A loop of links keeps the name as it is.
    QString name = resolvedFolders(QDir::current().absoluteFilePath(path));
    const QString spelled = name;
    for (int hop = 0;; ++hop) {
        const QFileInfo file(name);
        if (!file.isSymLink())
            return name;
        if (hop == maxLinkHops)
            return spelled;
        name = resolvedFolders(file.symLinkTarget());
    }
}

} // namespace zf
