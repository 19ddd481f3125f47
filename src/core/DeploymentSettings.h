#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace velune {

// Deployment values (hosts, ports, keys, IVs, salts) from resources/deployment.json.
// VELUNE_DEPLOYMENT_FILE points at another copy (tests, the development back end).
// Keys are dotted paths into the JSON object, e.g. "im.hosts".
class DeploymentSettings {
public:
    static DeploymentSettings& instance();

    QJsonValue value(const QString& path) const;
    QString string(const QString& path, const QString& fallback = QString()) const;
    qint64 integer(const QString& path, qint64 fallback = 0) const;
    bool boolean(const QString& path, bool fallback = false) const;
    bool contains(const QString& path) const { return !value(path).isUndefined(); }

    // Replaces the loaded values (tests); an empty path reloads the default file.
    bool load(const QString& filePath = QString(), QString* error = nullptr);
    void setValues(const QJsonObject& values);
    const QJsonObject& values() const { return m_values; }
    QString sourcePath() const { return m_source; }

private:
    DeploymentSettings();
    QJsonObject m_values;
    QString m_source;
};

} // namespace velune
