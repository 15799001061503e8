#include "platform/SettingsStore.h"

namespace zf {

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("Zanfrey"), QStringLiteral("Zanfrey")))
{
}

SettingsStore::SettingsStore(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

SettingsStore::~SettingsStore() = default;

QVariant SettingsStore::value(const QString& key) const { return m_settings->value(key); }

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

void SettingsStore::remove(const QString& key)
{
    m_settings->remove(key);
    m_settings->sync();
}

} // namespace zf
