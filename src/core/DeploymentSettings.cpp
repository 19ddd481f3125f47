#include "core/DeploymentSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cstdio>

namespace velune {

DeploymentSettings& DeploymentSettings::instance()
{
    static DeploymentSettings settings;
    return settings;
}

DeploymentSettings::DeploymentSettings()
{
    QString error;
    if (!load(QString(), &error))
        std::fprintf(stderr, "velune: deployment settings: %s\n", qPrintable(error));
}

bool DeploymentSettings::load(const QString& filePath, QString* error)
{
    QString path = filePath;
    if (path.isEmpty())
        path = qEnvironmentVariable("VELUNE_DEPLOYMENT_FILE");
    if (path.isEmpty())
        path = QStringLiteral(":/velune/deployment.json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString());
        return false;
    }
    m_values = doc.object();
    m_source = path;
    return true;
}

void DeploymentSettings::setValues(const QJsonObject& values)
{
    m_values = values;
    m_source.clear();
}

QJsonValue DeploymentSettings::value(const QString& path) const
{
    QJsonValue current = m_values;
    for (const auto& part : path.split(u'.')) {
        if (!current.isObject())
            return QJsonValue(QJsonValue::Undefined);
        current = current.toObject().value(part);
    }
    return current;
}

QString DeploymentSettings::string(const QString& path, const QString& fallback) const
{
    const auto v = value(path);
    return v.isString() ? v.toString() : fallback;
}

qint64 DeploymentSettings::integer(const QString& path, qint64 fallback) const
{
    const auto v = value(path);
    return v.isDouble() ? v.toInteger(fallback) : fallback;
}

bool DeploymentSettings::boolean(const QString& path, bool fallback) const
{
    const auto v = value(path);
    return v.isBool() ? v.toBool() : fallback;
}

} // namespace velune
