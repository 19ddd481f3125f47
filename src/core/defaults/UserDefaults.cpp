#include "core/defaults/UserDefaults.h"

#include "core/AppFolder.h"

#include <QSettings>

namespace velune {

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(applicationSupportDirectory() + QStringLiteral("/UserDefaults.ini"));
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

QVariant UserDefaults::value(const QString& key) const
{
    return m_settings->value(key);
}

QString UserDefaults::string(const QString& key) const
{
    return m_settings->value(key).toString();
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
}

void UserDefaults::remove(const QString& key)
{
    m_settings->remove(key);
}

void UserDefaults::synchronize()
{
    m_settings->sync();
}

} // namespace velune
