#include "upload/MTVideoCache.h"

#include "core/GKClientState.h"
#include "core/Plist.h"
#include "core/util/UtilToolsFiles.h"
#include "model/MTMessageEntity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velune {

namespace {

const QString kFolder = QStringLiteral("VideoCache");

} // namespace

MTVideoCache& MTVideoCache::shareInstance()
{
    static MTVideoCache instance;
    return instance;
}

QString MTVideoCache::videoKeyForMessage(const MTMessageEntity& message)
{
    if (dynamic_cast<const VLCollectMessage*>(&message))
        return MTMessageEntity::contentDicByMsg(&message).toObject().value(QStringLiteral("videourl")).toString();
    return message.sessionID() + QString::number(message.messageServerID());
}

QString MTVideoCache::plistPathWithSessId(const QString& sessionId) const
{
    const QString folder = UtilTools::getCurrentUserSessionPathWithSessionId(sessionId, kFolder);
    if (folder.isNull())
        return QString();
    return folder + QStringLiteral("/videoCache.plist");
}

QString MTVideoCache::userKeyWithSessId(const QString& sessionId) const
{
    return GKClientState::shareInstance().userID() + sessionId;
}

void MTVideoCache::p_initialVideoPathCacheWithSessId(const QString& sessionId)
{
    const QString path = plistPathWithSessId(sessionId);
    m_videoPathCache = path.isNull() || !QFileInfo::exists(path) ? QVariantMap() : vnc::readPlist(path).toMap();
}

void MTVideoCache::p_saveVideoPathCacheWithSessId(const QString& sessionId)
{
    const QString path = plistPathWithSessId(sessionId);
    if (!path.isNull())
        vnc::writePlist(path, m_videoPathCache); // a failed write only costs a new download
}

QString MTVideoCache::videoPathWithKey(const QString& key, const QString& sessionId)
{
    p_initialVideoPathCacheWithSessId(sessionId);
    const QVariant path = m_videoPathCache.value(userKeyWithSessId(sessionId)).toMap().value(key);
    return path.isValid() ? path.toString() : QString();
}

void MTVideoCache::cacheVideoPath(const QString& path, const QString& key, const QString& sessionId)
{
    if (path.isEmpty() || key.isEmpty() || sessionId.isEmpty())
        return;
    p_initialVideoPathCacheWithSessId(sessionId);
    const QString userKey = userKeyWithSessId(sessionId);
    QVariantMap entry = m_videoPathCache.value(userKey).toMap();
    entry.insert(key, path);
    m_videoPathCache.insert(userKey, entry);
    p_saveVideoPathCacheWithSessId(sessionId);
}

void MTVideoCache::clearVideoPathWithSessId(const QString& sessionId, const QString& key)
{
    const QString path = videoPathWithKey(key, sessionId);
    if (path.isNull())
        return;
    if (QFileInfo::exists(path))
        QFile::remove(path);
    const QString userKey = userKeyWithSessId(sessionId);
    QVariantMap entry = m_videoPathCache.value(userKey).toMap();
    entry.remove(key);
    m_videoPathCache.insert(userKey, entry);
    p_saveVideoPathCacheWithSessId(sessionId);
}

void MTVideoCache::clearVideoPathWithSessId(const QString& sessionId)
{
    const QString folder = UtilTools::getCurrentUserSessionPathWithSessionId(sessionId, kFolder);
    if (folder.isNull())
        return;
    QDir dir(folder);
    // removeRecursively() also answers true for a folder that was never there.
    if (dir.exists() && dir.removeRecursively())
        m_videoPathCache.remove(userKeyWithSessId(sessionId));
}

} // namespace velune
