/*
 * Loads, saves and deletes session rows, and works out the preview text a session shows for its
 * last message. On reading, each row becomes an entity through sessionFromResult and is then
 * brought up to date by withLastMessage; the background form reads the rows on the database queue
 * and builds the entities on the main thread. On inserting, previews are computed on the caller's
 * thread before any row is written. Updates wait in m_sessionUpdates, guarded by its mutex, so
 * that repeated updates of one row merge; inserts and deleteSession close such waiting updates
 * before they write.
 */
#include "db/MTDatabaseUtil.h"

#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "db/StoreTexts.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"

namespace velune {

namespace mj = modeljson;

namespace {

// Both a null string and the exact text "null" count as absent, so neither shows up inside a
// formatted preview. The comparison is case-sensitive: "NULL" would pass through.
QString orEmpty(const QString& s)
{
    return s.isNull() || s == QLatin1String("null") ? QStringLiteral("") : s;
}

// Insert, update and delete all take the row's id from here, so they address the same row for the
// same session. The stored id serves only when originID() yields an empty string.
QString originOf(const MTSessionEntity& s)
{
    const QString derived = s.originID();
    return derived.isEmpty() ? s.storedOriginID() : derived;
}

} // namespace

MTSessionEntityPtr MTDatabaseUtil::sessionFromResult(const rows::SessionRow& row)
{
    // Only a null id rejects the row; an empty but non-null string still makes a session. Callers
    // have to handle the nullptr.
    if (row.originID.isNull())
        return nullptr;
    auto s = MTSessionEntity::initWithOriginID(row.originID, row.sessionType);
    // Clamped before the cast, because a negative value turned unsigned would become a huge time:
    // -1 would read as 18446744073709551615.
    s->setTimeInterval(quint64(std::max<qint64>(0, row.lastUpdateTime)));
    s->setLastMsgID(row.lastMsgId);
    s->setLastMsg(row.lastMsgData);
    s->setName(row.name);
    s->setIsAtMy(row.isatmy);
    s->setAvatar(row.avatar);
    s->setAppurl(row.appurl);
    s->setCompanyId(row.companyId);
    s->setLatestMsgFromUserId(row.latestMsgFromUserId);
    s->setExtendInfo(row.extendInfo);
    // toLongLong gives 0 for text that is no number, so for type 1 an id such as "abc" enters this
    // branch just as "42" does, while "1000" does not.
    if (row.sessionType == 1 && row.originID.toLongLong() <= 999) {
        const QJsonValue extend = mj::parse(row.extendInfo);
        if (extend.isObject()) {
            const QJsonObject dic = extend.toObject();
            s->setIsSsourl(mj::integer(dic, QStringLiteral("isSsourl")));
            s->setIsDiffGroup(mj::integer(dic, QStringLiteral("isDiffGroup")));
            // The presence of showCompanyList decides, not its value: if it is there with 0, the
            // result is 0 and isShowCompanyList is not consulted.
            s->setIsShowCompanyList(dic.contains(QStringLiteral("showCompanyList"))
                                        ? mj::integer(dic, QStringLiteral("showCompanyList"))
                                        : mj::integer(dic, QStringLiteral("isShowCompanyList")));
        }
    }
    return s;
}

QList<MTSessionEntityPtr> MTDatabaseUtil::querySessions(MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<rows::SessionRow> list;
    inDatabase([&](DbConnection& db) { list = rows::allSessions(db); });
    QList<MTSessionEntityPtr> sessions;
    for (const auto& row : list)
        if (auto s = sessionFromResult(row))
            sessions << s;
    // Each last message is a call of its own, after the first one has returned.
    for (const auto& s : sessions)
        withLastMessage(*s, getMessageForMessageID(quint64(std::max<qint64>(0, s->lastMsgID())), s->sessionID()));
    return sessions;
}

namespace {

// The last message's row of each session row, read in the same block.
QList<std::optional<rows::MessageRow>> lastMessageRows(DbConnection& db, const QList<rows::SessionRow>& list)
{
    QList<std::optional<rows::MessageRow>> found;
    found.reserve(list.size());
    for (const auto& row : list) {
        const auto s = MTDatabaseUtil::sessionFromResult(row);
        // A row that gives no session still adds an empty entry, so that entry i here belongs to
        // row i of list. sessionsFromRows pairs the two lists by index and relies on this.
        found << (s ? rows::messageById(db, std::max<qint64>(0, s->lastMsgID()), s->sessionID()) : std::nullopt);
    }
    return found;
}

} // namespace

QList<MTSessionEntityPtr> MTDatabaseUtil::sessionsFromRows(const QList<rows::SessionRow>& list,
                                                           const QList<std::optional<rows::MessageRow>>& lastMessages)
{
    QList<MTSessionEntityPtr> sessions;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto s = sessionFromResult(list.at(i));
        if (!s)
            continue;
        // value(i) gives an empty optional when the index is past the end, so a shorter
        // lastMessages leaves the remaining sessions with what their rows hold.
        const auto& last = lastMessages.value(i);
        withLastMessage(*s, last ? messageFromResult(*last) : nullptr);
        sessions << s;
    }
    return sessions;
}

void MTDatabaseUtil::querySessionsInBackground(std::function<void(QList<MTSessionEntityPtr>)> done)
{
    // Without an open queue there is nothing to read, but the callback is still handed on for
    // delivery on the main thread.
    const auto queue = currentQueue();
    if (!queue)
        return deliverOnMain(std::move(done));
    // The block on the queue only passes this along and calls nothing on it; the weak pointer is
    // what lets the main-thread step find out whether the object still exists.
    queue->inDatabaseAsync([this, done = std::move(done), alive = std::weak_ptr<const bool>(m_lifetime)](DbConnection& db) {
        QList<rows::SessionRow> list = rows::allSessions(db);
        QList<std::optional<rows::MessageRow>> last = lastMessageRows(db, list);
        // The previews name people, which the main thread knows.
        MainQueue::async([this, done, alive, list = std::move(list), last = std::move(last)] {
            // Must come before sessionsFromRows, which uses this. If the object is gone, done is
            // not called at all.
            if (!alive.lock())
                return;
            if (done)
                done(sessionsFromRows(list, last));
        });
    });
}

// Lays the last message's details over what the session's row held. With no message the session
// keeps the row's text, extend info, time and id.
void MTDatabaseUtil::withLastMessage(MTSessionEntity& s, const MTMessageEntityPtr& message)
{
    if (!message)
        return;
    if (s.sessionType() == 2)
        s.setLastMsg(message->messageWithContentType(false));
    QString extend = message->jsonMsgContent();
    const QJsonValue parsed = mj::parse(extend);
    // Only an object with real_content is rewritten, to carry the sender's id along when there is
    // one; all other content is kept exactly as it came, without being serialised again.
    if (parsed.isObject() && parsed.toObject().contains(QStringLiteral("real_content"))) {
        QJsonObject dic = parsed.toObject();
        if (!message->senderID().isEmpty())
            dic.insert(QStringLiteral("fromUserId"), message->senderID());
        extend = mj::compact(dic);
    }
    s.setExtendInfo(extend);
    s.setTimeInterval(message->messageTime());
    // The id only moves up: with 120 stored, a message with server id 95 leaves 120, and one with
    // 130 sets 130. The time above is taken from the message either way.
    if (qint64(message->messageServerID()) > s.lastMsgID())
        s.setLastMsgID(qint64(message->messageServerID()));
}

// Turns a message's raw text into the line shown for the session. Besides returning text it may
// change the session: the part after the switch fills avatar, name and other fields from the same
// JSON, and the earlier returns skip that. Callers should therefore read those fields only after
// this call.
QString MTDatabaseUtil::previewForSession(MTSessionEntity& session, const QString& text) const
{
    // A cheap test that spares plain text the JSON parse. Text with both braces that does not
    // parse to an object, such as "{hi}", is also returned unchanged just below.
    if (!text.contains(u'{') || !text.contains(u'}'))
        return text;
    const QJsonValue parsed = mj::parse(text);
    if (!parsed.isObject())
        return text;
    const QJsonObject dic = parsed.toObject();
    const auto value = [&](const char* key) { return mj::text(dic, QString::fromLatin1(key)); };
    const MTDatabaseAccount me = account();
    // The mobile number stands in for a missing real name, but only for case 15 below; the recall
    // check compares with cRealName alone.
    const QString myName = me.cRealName.isEmpty() ? me.cMobile : me.cRealName;
    // Whether the last message is the signed-in user's: by sender id when the session knows
    // it, by name otherwise.
    const auto isMine = [&](const QString& name, const QString& ownName) {
        if (session.latestMsgFromUserId() != 0 && !signedInUserID().isEmpty())
            return QString::number(session.latestMsgFromUserId()) == signedInUserID();
        return name == ownName;
    };

    // The order of these checks matters: manager_withdraw wins over delete, and delete wins over
    // the question of whose message it was. An object with real_content never reaches the exttyp
    // switch.
    if (dic.contains(QStringLiteral("real_content"))) {
        if (dic.contains(QStringLiteral("manager_withdraw")))
            return storetexts::managerRecalled;
        if (mj::integer(dic, QStringLiteral("delete")) != 0)
            return QStringLiteral("");
        if (isMine(value("name"), me.cRealName))
            return storetexts::youRecalled;
        return value("content");
    }
    const qint64 exttyp = mj::integer(dic, QStringLiteral("exttyp"));
    switch (exttyp) {
    case 10:
        return storetexts::filePreview.arg(orEmpty(value("file_name")));
    case 11:
        return value("content");
    case 12:
        return storetexts::longTextUnsupported;
    case 15:
        return isMine(value("name"), myName) ? value("content") : storetexts::peerPrefix.arg(value("content"));
    case 16:
        return storetexts::videoPreview;
    case 17:
        return storetexts::locationPreview;
    case 18:
        return value("title");
    case 21:
        return storetexts::chatRecordPreview;
    case 22:
        return storetexts::meetingPreview;
    case 23:
        return QStringLiteral("");
    default:
        break;
    }
    if (session.sessionType() == 1) {
        session.setAvatar(value("avatar"));
        if (originOf(session).toLongLong() <= 999) {
            session.setName(value("name"));
            session.setAppurl(value("pcurl"));
            session.setIsSsourl(mj::integer(dic, QStringLiteral("isSsourl")));
            session.setIsShowCompanyList(mj::integer(dic, QStringLiteral("showCompanyList")));
            session.setIsDiffGroup(mj::integer(dic, QStringLiteral("diffGroup")));
            session.setCompanyId(value("companyId"));
        }
        // Runs after the branch above, so a low-id session whose JSON gave an empty name also gets
        // here. The user's real name is preferred, then the name in the JSON.
        if (session.storedName().isEmpty()) {
            const auto user = ModelServices::users().getOriginEntityWithOriginID(originOf(session));
            session.setName(user && !user->realName().isEmpty() ? user->realName() : value("name"));
        }
    }
    if (session.sessionType() == 2) {
        // A notice_content that is missing or no object becomes an empty object, so its title is
        // looked up without a special case.
        if (mj::integer(dic, QStringLiteral("type")) == 6)
            return storetexts::noticePreview.arg(
                orEmpty(mj::text(dic.value(QStringLiteral("notice_content")).toObject(), QStringLiteral("title"))));
        if (!value("type").isEmpty())
            return storetexts::groupNoticePreview;
    }
    return value("content");
}

QList<rows::SessionRow> MTDatabaseUtil::sessionRowsToInsert(const QList<MTSessionEntityPtr>& sessions) const
{
    // Previews and module lookups happen here on the caller's thread; the database call
    // only writes.
    QList<rows::SessionRow> list;
    for (const auto& s : sessions) {
        if (!s)
            continue;
        // The message flow's last id takes precedence; the session's own is used only when the
        // flow has none for it.
        const qint64 lastId = messageFlow().getLastMessageIDForSessionID(s->sessionID()).value_or(s->lastMsgID());
        // Kept before setLastMsg replaces it with the preview. The row stores both: the preview as
        // the last message and this raw text in the extend info, which sessionFromResult parses
        // again for its flags.
        const QString raw = s->lastMsg();
        const QString preview = previewForSession(*s, raw);
        s->setLastMsg(preview);
        s->setName(MTSessionEntity::getSystemNotificationNameBySesssion(s.get()));
        list << rows::SessionRow{originOf(*s), s->sessionType(), s->storedAvatar(), s->storedName(), lastId,
                                 qint64(s->timeInterval()), preview, s->isAtMy(), s->appurl(), s->companyId(), raw,
                                 s->latestMsgFromUserId()};
    }
    return list;
}

void MTDatabaseUtil::closeSessionUpdates(const QList<std::pair<QString, int>>& rows) const
{
    const auto queue = currentQueue();
    if (!queue)
        return;
    std::lock_guard lock(m_sessionUpdates->mutex);
    // The update's block stays queued but finds no entry and writes nothing. The key contains the
    // queue, so updates waiting on another queue are left alone, and erasing a key that is not
    // there does nothing.
    for (const auto& [originID, type] : rows)
        m_sessionUpdates->rows.erase(SessionUpdates::Key{queue.get(), originID, type});
}

namespace {

QList<std::pair<QString, int>> keysOf(const QList<rows::SessionRow>& list)
{
    QList<std::pair<QString, int>> keys;
    for (const auto& row : list)
        keys.append({row.originID, row.sessionType});
    return keys;
}

} // namespace

void MTDatabaseUtil::insertSessions(const QList<MTSessionEntityPtr>& sessions, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    const QList<rows::SessionRow> list = sessionRowsToInsert(sessions);
    // Without this, an update made after the insert would merge into a block queued before it, and
    // the insert would then overwrite the newer values. Once closed, a later update queues a block
    // of its own.
    closeSessionUpdates(keysOf(list));
    writeRows(list, [](DbConnection& db, const rows::SessionRow& row) { return rows::insertSession(db, row); });
}

void MTDatabaseUtil::insertSessionsInBackground(const QList<MTSessionEntityPtr>& sessions)
{
    QList<rows::SessionRow> list = sessionRowsToInsert(sessions);
    if (list.isEmpty())
        return;
    // The keys are taken before the list is moved into the write below.
    closeSessionUpdates(keysOf(list));
    writeRowsInBackground(
        std::move(list), [](DbConnection& db, const rows::SessionRow& row) { return rows::insertSession(db, row); },
        [](bool written) {
            if (!written)
                Log::warn(QStringLiteral("store: new sessions not written"));
        });
}

void MTDatabaseUtil::updateSessions(const QList<MTSessionEntityPtr>& sessions)
{
    QList<rows::SessionRow> list;
    for (const auto& s : sessions) {
        if (!s)
            continue;
        // The session module's flag replaces the one on the passed entity, so an update made from
        // another copy of the session does not write an outdated mark.
        if (const auto held = ModelServices::sessions().getSessionBySessionID(s->sessionID()))
            s->setIsAtMy(held->isAtMy());
        const qint64 lastId = messageFlow().getLastMessageIDForSessionID(s->sessionID()).value_or(s->lastMsgID());
        list << rows::SessionRow{originOf(*s), s->sessionType(), s->storedAvatar(), s->name(), lastId,
                                 qint64(s->timeInterval()), s->lastMsg(), s->isAtMy(), s->appurl(), s->companyId(),
                                 s->extendInfo(), s->latestMsgFromUserId()};
    }
    // Nobody waits for the outcome, so a run of updates (one per message of a burst) shares
    // the commits of the writes around it; an update of a row whose earlier update has not run
    // yet only replaces what that one will write, which is then what any block after it reads.
    const auto queue = currentQueue();
    if (!queue)
        return;
    for (auto& row : list) {
        const SessionUpdates::Key key{queue.get(), row.originID, row.sessionType};
        quint64 number = 0;
        {
            std::lock_guard lock(m_sessionUpdates->mutex);
            // Say three updates of a row arrive before its block runs: the first is entered as
            // number 7 and queues the block, the second and third only replace the waiting row,
            // and block 7 writes the third.
            if (auto waiting = m_sessionUpdates->rows.find(key); waiting != m_sessionUpdates->rows.end()) {
                waiting->second.row = std::move(row);
                continue;
            }
            number = ++m_sessionUpdates->lastNumber;
            m_sessionUpdates->rows.emplace(key, SessionUpdates::Pending{row, number});
        }
        // Queued after the mutex is released. The block captures the shared updates, the key and
        // the number instead of this, so it uses nothing of the object when it runs.
        queue->writeAsync(
            [updates = m_sessionUpdates, key, number](DbConnection& db) {
                rows::SessionRow latest;
                {
                    std::lock_guard lock(updates->mutex);
                    auto it = updates->rows.find(key);
                    // The number tells entries with the same key apart. If entry 7 was closed and
                    // a newer update entered as 8, block 7 sees 8 and leaves the row to block 8,
                    // which runs behind the insert.
                    if (it == updates->rows.end() || it->second.number != number)
                        return true; // closed by a later insert or delete, whose write comes after this one
                    latest = std::move(it->second.row);
                    // Removed in the same lock as the read and before the write, so an update
                    // arriving from now on finds no entry and queues its own block, where it would
                    // otherwise change a row already taken.
                    updates->rows.erase(it);
                }
                rows::updateSession(db, latest);
                return true;
            },
            {}, DbQueue::Undo::FailedStatement);
    }
}

void MTDatabaseUtil::deleteSessionInBackground(const QString& sessionId)
{
    // The row is found through the session module, so the session is read here, before it goes.
    const auto held = ModelServices::sessions().getSessionBySessionID(sessionId);
    const auto queue = currentQueue();
    if (!held || !queue)
        return;
    // The id and type are copied into the block, so it needs neither the session nor its module
    // when it runs.
    queue->writeAsync([originID = originOf(*held), type = held->sessionType()](
                          DbConnection& db) { return rows::deleteSession(db, originID, type); },
                      [](bool ok) {
                          if (!ok)
                              Log::warn(QStringLiteral("store: a deleted session's row was not removed"));
                      });
}

bool MTDatabaseUtil::deleteSession(const QString& sessionId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    const auto held = ModelServices::sessions().getSessionBySessionID(sessionId);
    const QString originID = held ? originOf(*held) : QString();
    const int type = held ? held->sessionType() : 0;
    bool removed = false;
    closeSessionUpdates({{originID, type}});
    // True needs both a statement that succeeded and at least one row changed; deleting a row that
    // is not there reports false. removed also stays false if the block does not run.
    inDatabase([&](DbConnection& db) { removed = rows::deleteSession(db, originID, type) && db.changes() > 0; });
    return removed;
}

} // namespace velune
