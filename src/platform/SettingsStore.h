#pragma once

#include "platform/Store.h"

#include <QSettings>

#include <memory>

namespace zf {

// Store over QSettings: the platform's native user settings, or an INI file at a given path.
//
// Every store of this process over the same file sees every other's writes at once (QSettings
// shares one in-memory copy per file). The file itself is rewritten at most once per
// `flushDelayMs`, and always when the store goes or the application quits, so a board that keeps
// confirming settings cannot keep the GUI thread rewriting it.
//
// Before anything is written, a file that QSettings' next rewrite would change (comments, repeated
// keys, lines or values it cannot read, bytes that are not UTF-8) is copied aside next to itself,
// once: `damagedCopy()` says where.
class SettingsStore final : public Store {
public:
    static constexpr int defaultFlushDelayMs = 250;

    SettingsStore();
    explicit SettingsStore(const QString& iniPath, int flushDelayMs = defaultFlushDelayMs);
    ~SettingsStore() override;
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QString damagedCopy() const override;

    // Writes what is not yet in the file now.
    void flush();
    QString fileName() const;

    // The file the default store uses, found without reading or making it, with the folders that
    // exist and the file itself resolved (symbolic links): one name per file, however it and its
    // folders are spelled.
    static QString defaultFileName();

private:
    class Flusher;

    void opened();

    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<Flusher> m_flusher;
    QString m_damagedCopy;
};

} // namespace zf
