/*
 * Loads one JSON file of settings and answers lookups by dotted path. The first use of the
 * instance loads the file that the search order picks; a later load or a direct set replaces all
 * values at once, never merging them. Typed getters go through one untyped lookup and give the
 * caller's fallback when the value is missing or of another type. Nothing here takes a lock.
 */
#include "core/DeploymentSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

namespace velune {

DeploymentSettings& DeploymentSettings::instance()
{
    static DeploymentSettings settings;
    return settings;
}

DeploymentSettings::DeploymentSettings()
{
    // The client checks loadError() at start and refuses to run; the message is its to give.
    load();
}

namespace {

// The XDG folders in the order they are searched; relative ones are not valid and are skipped.
QStringList configFolders()
{
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable reads as empty, which is not absolute either, so one test covers both the
    // unset and the relative case.
    if (!QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.config");
    folders << home;
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            folders << dir;
    return folders;
}

// "line 3, column 7" for an offset into the text, which an administrator can find in an editor.
QString positionOf(const QByteArray& text, int offset)
{
    const QByteArray before = text.left(offset);
    const int line = int(before.count('\n')) + 1;
    const int column = int(before.size() - (before.lastIndexOf('\n') + 1)) + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

} // namespace

QString DeploymentSettings::locate()
{
    // Named on purpose: used even when missing, so the failure names it instead of another file.
    const QString named = qEnvironmentVariable("VELUNE_DEPLOYMENT_FILE");
    if (!named.isEmpty())
        return named;
    for (const QString& folder : configFolders()) {
        const QString path = QDir(folder).filePath(QStringLiteral("velune/deployment.json"));
        if (QFileInfo::exists(path))
            return path;
    }
    return builtInPath();
}

bool DeploymentSettings::load(const QString& filePath, QString* error)
{
    const QString path = filePath.isEmpty() ? locate() : filePath;
    // Emptied before the file is opened, so every failure below leaves no values and no source
    // from an earlier load.
    m_values = QJsonObject();
    m_source.clear();
    const auto fail = [&](const QString& why) {
        m_error = QStringLiteral("cannot use the deployment settings in %1: %2").arg(path, why);
        if (error)
            *error = m_error;
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray text = file.readAll();
    // readAll() returns what it got even when reading breaks off, so the error is asked for
    // separately; otherwise a read error would show up as a parse error.
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("%1 at %2").arg(parseError.errorString(), positionOf(text, parseError.offset)));
    if (!doc.isObject())
        return fail(QStringLiteral("the file holds no JSON object"));
    m_values = doc.object();
    m_source = path;
    m_error.clear();
    return true;
}

void DeploymentSettings::setValues(const QJsonObject& values)
{
    m_values = values;
    // Values set directly come from no file, so the source is empty, and an earlier load error no
    // longer applies.
    m_source.clear();
    m_error.clear();
}

QJsonValue DeploymentSettings::value(const QString& path) const
{
    QJsonValue current = m_values;
    // "im.hosts" takes the object under "im", then "hosts" in it. If "im" is missing or not an
    // object, the result is undefined. A key that itself contains a dot cannot be reached.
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
    // Nothing is converted: the string "80" gives the fallback, and so does 1.5, because
    // toInteger() accepts whole numbers only.
    return v.isDouble() ? v.toInteger(fallback) : fallback;
}

bool DeploymentSettings::boolean(const QString& path, bool fallback) const
{
    const auto v = value(path);
    return v.isBool() ? v.toBool() : fallback;
}

} // namespace velune
