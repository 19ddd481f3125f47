#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace velune {

// Deployment values (hosts, ports, keys, IVs, salts). The first of these that exists is read,
// whole: the file VELUNE_DEPLOYMENT_FILE names, velune/deployment.json in $XDG_CONFIG_HOME and
// then in each folder of $XDG_CONFIG_DIRS (a site's copy in /etc/xdg), the copy built in from
// resources/deployment.json. Keys are dotted paths into the JSON object, e.g. "im.hosts".
class DeploymentSettings {
public:
    static DeploymentSettings& instance();

    // The file load() reads when given none, by the order above.
    static QString locate();
    static QString builtInPath() { return QStringLiteral(":/velune/deployment.json"); }

    QJsonValue value(const QString& path) const;
    QString string(const QString& path, const QString& fallback = QString()) const;
    qint64 integer(const QString& path, qint64 fallback = 0) const;
    bool boolean(const QString& path, bool fallback = false) const;
    bool contains(const QString& path) const { return !value(path).isUndefined(); }

    // Replaces the loaded values; an empty path reads locate()'s file. A file that cannot be
    // read or parsed leaves no values at all, never those of another file, and loadError()
    // names it.
    bool load(const QString& filePath = QString(), QString* error = nullptr);
    void setValues(const QJsonObject& values);
    const QJsonObject& values() const { return m_values; }
    QString sourcePath() const { return m_source; }
    // Why the last load failed; empty after one that succeeded.
    QString loadError() const { return m_error; }

private:
    DeploymentSettings();
    QJsonObject m_values;
    QString m_source;
    QString m_error;
};

} // namespace velune
