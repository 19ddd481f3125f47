#include "core/util/GKPathHelp.h"

#include "core/AppFolder.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/util/UtilTexts.h"
#include "core/util/UtilToolsFiles.h"

#include <QDir>
#include <QFileInfo>

namespace velune {

namespace {
const char* const kCacheNames[] = {"NewImageCache", "AvatarCache", "CollectionCache"};
} // namespace

QString GKPathHelp::applicationSupportDirectory()
{
    return velune::applicationSupportDirectory();
}

QString GKPathHelp::loginArchivedDataPath()
{
    return QDir(applicationSupportDirectory()).filePath(QStringLiteral("LoginArchived"));
}

QString GKPathHelp::downLoadPath()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("Downloads"));
}

QString GKPathHelp::imageCachePath()
{
    return cachePathByType(0);
}

QString GKPathHelp::avatarCachePath()
{
    return cachePathByType(1);
}

QString GKPathHelp::collectionCachePath()
{
    return cachePathByType(2);
}

QString GKPathHelp::cachePathByType(unsigned type)
{
    const QString userID = GKClientState::shareInstance().userID();
    if (type > 2 || !UtilTools::isSafeIdComponent(userID))
        return QString();
    // Only the path: it is asked for while the chat page draws. The folders are made at sign-in
    // (makeUserCacheFolders) and by a writer that finds its folder gone.
    return QDir(applicationSupportDirectory()).filePath(QLatin1String(kCacheNames[type]) + u'/' + userID);
}

void GKPathHelp::makeUserCacheFolders(const QString& userID)
{
    if (!UtilTools::isSafeIdComponent(userID))
        return;
    const QDir app(applicationSupportDirectory());
    for (const char* name : kCacheNames) {
        const QString path = app.filePath(QLatin1String(name) + u'/' + userID);
        // Whatever is there already (even a plain file) is left alone; the writer fails then.
        if (!QFileInfo::exists(path))
            QDir().mkpath(path);
    }
}

QString GKPathHelp::voiceCachePath()
{
    const QString userID = GKClientState::shareInstance().userID();
    if (!UtilTools::isSafeIdComponent(userID))
        return QString();
    const QString path = QDir(applicationSupportDirectory()).filePath(userID + QStringLiteral("/VoiceCache"));
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        Log::error(UtilTexts::voiceCacheCreationFailed());
    return path;
}

} // namespace velune
