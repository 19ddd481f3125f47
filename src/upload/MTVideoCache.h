#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace velune {

class MTMessageEntity;

// Which downloaded file belongs to which video, per session, in
// "VideoCache/<IM user id>/messageTemp/<session id>/videoCache.plist". Main thread only, and it
// never waits for the disk: answers come from memory. A session's file is read on the file
// worker the first time the session is asked for (its videos count as not downloaded until
// then) and kVideoCacheRead is posted when it has been; records and removals show at once and
// reach the disk on the worker, in the order asked.
class MTVideoCache {
public:
    // Posted with {"sessionId"} once a session's file has been read in.
    static inline const QString kVideoCacheRead = QStringLiteral("MTVideoCacheSessionRead");

    static MTVideoCache& shareInstance();

    // A favourite's "videourl"; any other message: session id and server message id.
    static QString videoKeyForMessage(const MTMessageEntity& message);

    // Null when the session id or the signed-in user id is empty.
    QString plistPathWithSessId(const QString& sessionId) const;
    QString userKeyWithSessId(const QString& sessionId) const;

    // The recorded file path, or a null text (also while the session's file is being read).
    QString videoPathWithKey(const QString& key, const QString& sessionId);
    // The recorded file as the disk has it, when the file is there: done(path or null) on the
    // main queue, in the order of the calls and after the records asked before it.
    void findVideoFile(const QString& key, const QString& sessionId, std::function<void(QString)> done);
    // Records a downloaded file; nothing when an argument is empty.
    void cacheVideoPath(const QString& path, const QString& key, const QString& sessionId);
    // Deletes the recorded file and forgets it.
    void clearVideoPathWithSessId(const QString& sessionId, const QString& key);
    // Deletes the session's whole video folder, the cache file with it.
    void clearVideoPathWithSessId(const QString& sessionId);
    // Forgets what memory holds, after the folders were removed some other way: each session
    // is read again when next asked for.
    void forgetAll();

private:
    // One change asked of a session: a record (path), a removal (null path) or, without a key,
    // the whole session gone.
    struct Change {
        QString key;
        QString path;
    };
    struct Session {
        bool read = false;
        bool reading = false;
        quint64 readTicket = 0; // the read in flight
        QVariantMap entries;   // key -> path, for the signed-in user
        QList<Change> asked;   // while reading: to lay over what the read finds
    };
    // The session's memory, its file's read started when it has not been; null without a path.
    Session* sessionFor(const QString& sessionId, bool startRead);
    void change(const QString& sessionId, const Change& change);

    using Sessions = QHash<QString, Session>; // by cache file path
    // Shared with the reads in flight, which find it gone when the cache is.
    std::shared_ptr<Sessions> m_sessions = std::make_shared<Sessions>();
    quint64 m_nextRead = 0;
};

} // namespace velune
