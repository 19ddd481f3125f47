#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

namespace velune {

// The application's user defaults: small values that outlive a login, kept in
// "UserDefaults.ini" in the application folder. Main thread only.
class UserDefaults {
public:
    static UserDefaults& standard();
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();

    QVariant value(const QString& key) const;
    QString string(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes pending changes to disk now.
    void synchronize();

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace velune
