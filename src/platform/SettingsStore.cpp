#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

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

// Whether QSettings would lose something of `bytes` when it next rewrites the file.
bool unreadable(QSettings& settings, const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return true;
    const QStringList keys = settings.allKeys(); // parses every section
    if (settings.status() == QSettings::FormatError)
        return true;
    return std::any_of(keys.cbegin(), keys.cend(),
                       [&settings](const QString& key) { return !settings.value(key).isValid(); });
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
        if (unreadable(*m_settings, bytes))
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

} // namespace zf
