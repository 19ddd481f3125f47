/*
 * Works out the application's folder on first use and keeps it for later calls. One mutex guards
 * the stored path, and an empty path means that the rule has yet to be applied, which is how a
 * reset works.
 */
#include "core/AppFolder.h"

#include "core/DeploymentSettings.h"

#include <QDir>
#include <QJsonValue>
#include <QStandardPaths>

#include <mutex>

namespace velune {

namespace {
std::mutex g_mutex;
QString g_folder;
} // namespace

QString applicationSupportDirectory()
{
    std::lock_guard lock(g_mutex);
    if (g_folder.isEmpty()) {
        QString folder = qEnvironmentVariable("VELUNE_APP_DIR");
        if (folder.isEmpty()) {
            const QJsonValue preferred = DeploymentSettings::instance().value(QStringLiteral("bundle.Preference Folder Location"));
            // The tilde is expanded for this setting only; a path from the environment variable is
            // used without expansion.
            if (preferred.isString())
                folder = expandTildeInPath(preferred.toString());
        }
        if (folder.isEmpty()) {
            const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
            folder = QDir(base).filePath(DeploymentSettings::instance().string(QStringLiteral("app.folderName"),
                                                                                 QStringLiteral("Velune")));
        }
        g_folder = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    }
    return g_folder;
}

void setApplicationSupportDirectory(const QString& path)
{
    std::lock_guard lock(g_mutex);
    g_folder = QDir::cleanPath(path);
}

void resetApplicationSupportDirectory()
{
    std::lock_guard lock(g_mutex);
    g_folder.clear();
}

QString expandTildeInPath(const QString& path)
{
    if (path == u"~")
        return QDir::homePath();
    // Dropping just the tilde keeps the slash: with the home folder /home/u, "~/data" becomes
    // "/home/u/data". A form such as "~name/data" is returned unchanged.
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace velune
