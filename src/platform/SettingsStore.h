#pragma once

#include "platform/Store.h"

#include <QSettings>

#include <memory>

namespace zf {

// Store over QSettings: the platform's native user settings, or an INI file at a given path.
class SettingsStore final : public Store {
public:
    SettingsStore();
    explicit SettingsStore(const QString& iniPath);
    ~SettingsStore() override;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace zf
