#pragma once

#include <QString>
#include <QVariantMap>

namespace velune {

class MTMessageEntity;

// Which downloaded file belongs to which video, per session, in
// "VideoCache/<IM user id>/messageTemp/<session id>/videoCache.plist". The file on disk decides:
// every read reloads it, the map only mirrors the session read last. Main thread only.
class MTVideoCache {
public:
    static MTVideoCache& shareInstance();

    // A favourite's "videourl"; any other message: session id and server message id.
    static QString videoKeyForMessage(const MTMessageEntity& message);

    // Null when the session id or the signed-in user id is empty.
    QString plistPathWithSessId(const QString& sessionId) const;
    QString userKeyWithSessId(const QString& sessionId) const;

    // The recorded file path or a null text.
    QString videoPathWithKey(const QString& key, const QString& sessionId);
    // Records a downloaded file; nothing when an argument is empty.
    void cacheVideoPath(const QString& path, const QString& key, const QString& sessionId);
    // Deletes the recorded file and forgets it.
    void clearVideoPathWithSessId(const QString& sessionId, const QString& key);
    // Deletes the session's whole video folder, the cache file with it.
    void clearVideoPathWithSessId(const QString& sessionId);

    const QVariantMap& videoPathCache() const { return m_videoPathCache; }

private:
    void p_initialVideoPathCacheWithSessId(const QString& sessionId);
    void p_saveVideoPathCacheWithSessId(const QString& sessionId);

    QVariantMap m_videoPathCache;
};

} // namespace velune
