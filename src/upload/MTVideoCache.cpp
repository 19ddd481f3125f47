/*
 * Remembers where downloaded videos lie, in a plist in the session's folder with a copy in memory.
 * File work runs as jobs on one FileCopy queue, while videoPathWithKey answers from memory at
 * once. Its first call for a session starts the read, and kVideoCacheRead tells listeners when the
 * result is in. Changes go to memory first and then to the file; those made during a read are also
 * kept in asked and replayed over what it found.
 */
#include "upload/MTVideoCache.h"

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/Plist.h"
#include "core/util/FileCopy.h"
#include "core/util/UtilToolsFiles.h"
#include "model/MTMessageEntity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velune {

namespace {

const QString kFolder = QStringLiteral("VideoCache");

// On the file worker, which alone reads and writes the cache files.
QVariantMap readFile(const QString& plist)
{
    return QFileInfo::exists(plist) ? vnc::readPlist(plist).toMap() : QVariantMap();
}

// Reads the whole plist, changes one entry under userKey and writes it back, so entries under
// other user keys stay. A null path removes the entry and deletes the video it names; if the key
// is not there, nothing is written.
void applyToFile(const QString& plist, const QString& userKey, const QString& key, const QString& path)
{
    QVariantMap all = readFile(plist);
    QVariantMap entries = all.value(userKey).toMap();
    if (path.isNull()) {
        const QString recorded = entries.value(key).toString();
        if (!entries.contains(key))
            return;
        if (!recorded.isEmpty() && QFileInfo::exists(recorded))
            QFile::remove(recorded);
        entries.remove(key);
    } else {
        entries.insert(key, path);
        QDir().mkpath(QFileInfo(plist).path());
    }
    all.insert(userKey, entries);
    vnc::writePlist(plist, all); // a failed write only costs a new download
}

} // namespace

MTVideoCache& MTVideoCache::shareInstance()
{
    static MTVideoCache instance;
    return instance;
}

// Session id and server id joined: session s1 with message 42 gives s142. Collected messages go by
// their video URL instead.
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

MTVideoCache::Session* MTVideoCache::sessionFor(const QString& sessionId, bool startRead)
{
    const QString plist = plistPathWithSessId(sessionId);
    if (plist.isNull())
        return nullptr;
    Session& session = (*m_sessions)[plist];
    // An unknown plist has just been given an empty record. With startRead false, or a read done
    // or under way, the record is returned as it stands.
    if (!startRead || session.read || session.reading)
        return &session;
    session.reading = true;
    // Tells this read from an earlier one of the same plist: if read 1 is pending when forgetAll
    // runs and read 2 then starts, the result of 1 is dropped by its number.
    session.readTicket = ++m_nextRead;
    auto found = std::make_shared<QVariantMap>();
    FileCopy::runAsync(
        FileCopy::Queue::Looks,
        [plist, userKey = userKeyWithSessId(sessionId), found] { *found = readFile(plist).value(userKey).toMap(); },
        [weak = std::weak_ptr<Sessions>(m_sessions), plist, sessionId, found, ticket = session.readTicket] {
            const auto sessions = weak.lock();
            const auto it = sessions ? sessions->find(plist) : Sessions::iterator();
            if (!sessions || it == sessions->end() || !it->reading || it->readTicket != ticket)
                return; // forgotten meanwhile
            // What was asked after the read keeps its place over what the read found.
            it->entries = *found;
            for (const Change& asked : std::as_const(it->asked)) {
                if (asked.key.isNull())
                    it->entries.clear();
                else if (asked.path.isNull())
                    it->entries.remove(asked.key);
                else
                    it->entries.insert(asked.key, asked.path);
            }
            it->asked.clear();
            it->reading = false;
            it->read = true;
            NotificationCenter::defaultCenter().post(kVideoCacheRead, nullptr, {{QStringLiteral("sessionId"), sessionId}});
        });
    return &session;
}

// A null key stands for the whole session, a null path for the removal of one key, and both set
// for an insert; the replay in sessionFor reads a Change the same way.
void MTVideoCache::change(const QString& sessionId, const Change& change)
{
    Session* session = sessionFor(sessionId, false);
    if (!session)
        return;
    if (change.key.isNull()) {
        session->entries.clear();
        // The folder is about to go: nothing is left to read.
        if (!session->reading)
            session->read = true;
    } else if (change.path.isNull()) {
        session->entries.remove(change.key);
    } else {
        session->entries.insert(change.key, change.path);
    }
    if (session->reading)
        session->asked.append(change);
}

// Can return null for a video that is on record while the session's read is not finished; ask
// again after kVideoCacheRead. Whether the video file still exists is not checked here.
QString MTVideoCache::videoPathWithKey(const QString& key, const QString& sessionId)
{
    const Session* session = sessionFor(sessionId, true);
    if (!session)
        return QString();
    const QVariant path = session->entries.value(key);
    return path.isValid() ? path.toString() : QString();
}

// Bypasses memory and checks on the file worker that the video exists. done gets a null string
// when nothing is found, and also when the session has no folder.
void MTVideoCache::findVideoFile(const QString& key, const QString& sessionId, std::function<void(QString)> done)
{
    const QString plist = plistPathWithSessId(sessionId);
    auto found = std::make_shared<QString>();
    FileCopy::runAsync(
        FileCopy::Queue::Looks,
        [plist, userKey = userKeyWithSessId(sessionId), key, found] {
            if (plist.isNull())
                return;
            const QString path = readFile(plist).value(userKey).toMap().value(key).toString();
            if (!path.isEmpty() && QFileInfo(path).isFile())
                *found = path;
        },
        [found, done = std::move(done)] {
            if (done)
                done(*found);
        });
}

void MTVideoCache::cacheVideoPath(const QString& path, const QString& key, const QString& sessionId)
{
    if (path.isEmpty() || key.isEmpty() || sessionId.isEmpty())
        return;
    const QString plist = plistPathWithSessId(sessionId);
    if (plist.isNull())
        return;
    change(sessionId, {key, path});
    FileCopy::runAsync(FileCopy::Queue::Looks,
                       [plist, userKey = userKeyWithSessId(sessionId), key, path] { applyToFile(plist, userKey, key, path); });
}

void MTVideoCache::clearVideoPathWithSessId(const QString& sessionId, const QString& key)
{
    const QString plist = plistPathWithSessId(sessionId);
    // A null key is refused because change() would take it for the whole session.
    if (plist.isNull() || key.isNull())
        return;
    change(sessionId, {key, QString()});
    FileCopy::runAsync(FileCopy::Queue::Looks, [plist, userKey = userKeyWithSessId(sessionId), key] {
        applyToFile(plist, userKey, key, QString());
    });
}

// Empties memory only; a read still pending finds its record gone and drops its result.
void MTVideoCache::forgetAll() { m_sessions->clear(); }

void MTVideoCache::clearVideoPathWithSessId(const QString& sessionId)
{
    const QString folder = UtilTools::getCurrentUserSessionPathWithSessionId(sessionId, kFolder);
    if (folder.isNull())
        return;
    // The empty Change clears the session's entries in memory; the plist lies in the folder and
    // goes with it.
    change(sessionId, {});
    FileCopy::runAsync(FileCopy::Queue::Looks, [folder] {
        QDir dir(folder);
        if (dir.exists())
            dir.removeRecursively();
    });
}

} // namespace velune
