/*
 * Holds the signed-in user's sessions in memory and keeps the shown ids ordered by pin and time.
 * Changes of the client's data state start two loads, one from the local store and one from the
 * server, and both end in addSessions, sortSessions and a new data state bit. Their answers come
 * through callbacks, so each carries the epoch of its request and is dropped once clearAllSessions
 * has raised it. Pins and mutes live in GKSetting, last message ids in MTMessageModule and rows in
 * MTDatabaseUtil, so a change here often has to reach those as well. Adding, pinning or retiming a
 * session moves nothing in the list until sortSessions runs.
 */
#include "sessions/MTSessionModule.h"

#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/util/UtilHooks.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/BuddyRequests.h"
#include "im/requests/RequestArgs.h"
#include "im/requests/message/ExtendCommandRequests.h"
#include "im/requests/message/MessageRequests.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelServices.h"
#include "model/SmallRecords.h"
#include "sessions/GKSetting.h"
#include "sessions/MTMessageModule.h"
#include "sessions/SessionServices.h"
#include "sessions/SessionTexts.h"
#include "web/MTSysConfigModule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace velune {

namespace st = sessiontexts;
namespace ra = requestargs;

namespace {
void post(const QString& name, const QVariantMap& userInfo = {})
{
    NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
}
} // namespace

MTSessionModule& MTSessionModule::shareInstance()
{
    // Allocated once and not deleted here, so the module outlives static destruction at exit. The
    // push callback registered by the constructor comes back through this function, so it must not
    // run before the constructor has returned.
    static MTSessionModule* module = new MTSessionModule;
    return *module;
}

MTSessionModule::MTSessionModule()
{
    ModelServices::setSessions(this);
    registObserveClientState();
    registObserveDataReadyState();
    registerExtendPush();
}

MTSessionModule::~MTSessionModule()
{
    ModelServices::setSessions(nullptr);
}

// Decides which ids addSessions keeps out of the shown map and list. Such a session still counts
// in m_recentSessions, so it can be looked up, retimed and pinned.
bool MTSessionModule::isHiddenID(const QString& sessionId)
{
    return sessionId == st::kHiddenSession0 || sessionId == st::kHiddenSession22 || sessionId == st::kFriendRequestSession;
}

// ---- queries

MTSessionEntityPtr MTSessionModule::getSessionBySessionID(const QString& sessionId) const
{
    return m_recentSessions.value(sessionId);
}

qint64 MTSessionModule::indexForShowSessionID(const QString& sessionId) const
{
    return m_showSessionIds.indexOf(sessionId);
}

// Walks a hash, so the result has no defined order; use sessions() where the order matters.
QList<MTSessionEntityPtr> MTSessionModule::sessionsForSessionType(qint32 type) const
{
    QList<MTSessionEntityPtr> list;
    for (const auto& s : m_showSessions)
        if (s->sessionType() == type)
            list << s;
    return list;
}

QList<MTSessionEntityPtr> MTSessionModule::allSessions() const
{
    QList<MTSessionEntityPtr> list;
    for (const auto& s : m_showSessions) {
        // A group unknown to the group module is left out of the result but stays in the module,
        // and appears once its group is known. Like sessionsForSessionType, the result comes in
        // hash order.
        if (s->sessionType() == 2) {
            const auto group = SessionServices::groups().getOriginEntityWithOriginID(s->sessionID());
            if (!group)
                continue;
            // The entity is shared, so a name filled in here stays with the session for all its
            // holders, although this method is const.
            if (s->storedName().isEmpty())
                s->setName(group->name());
        }
        list << s;
    }
    return list;
}

QString MTSessionModule::jumpToNextSessionFromSessionId(const QString& sessionId) const
{
    const auto ids = sessions();
    const qsizetype at = ids.indexOf(sessionId);
    // With a single session the fallback below would read index -1, hence the size check. For ids
    // a, b, c: a gives b, and c, being last, gives b as well.
    if (ids.size() < 2 || at < 0)
        return {};
    return at + 1 < ids.size() ? ids.at(at + 1) : ids.at(at - 1);
}

QStringList MTSessionModule::getTopSessionIDs() const
{
    return GKSetting::instance().getTopSessionIDs();
}

QStringList MTSessionModule::getShieldSessionIDs() const
{
    return GKSetting::instance().getShieldSessionIDs();
}

// Covers sessions that are not shown too, and returns 0 when there are none.
quint64 MTSessionModule::getMaxTime() const
{
    quint64 most = 0;
    for (const auto& s : m_recentSessions)
        most = std::max(most, s->timeInterval());
    return most;
}

// ---- changes

void MTSessionModule::addSessions(const QList<MTSessionEntityPtr>& sessions, bool saveToDB)
{
    QList<MTSessionEntityPtr> added;
    for (const auto& s : sessions) {
        if (!s || s->sessionID().isEmpty())
            continue;
        const QString id = s->sessionID();
        // Tells a running read of the store that this id is newer than its row, so
        // p_loadLocalSessionData leaves the row out.
        if (m_changedWhileLoading)
            m_changedWhileLoading->insert(id);
        // An entity already held under this id is replaced, while the id keeps its place in the
        // lists. Code still holding the old entity no longer changes the session held here.
        m_recentSessions.insert(id, s);
        if (!m_recentlySessionIds.contains(id))
            m_recentlySessionIds << id;
        if (!isHiddenID(id)) {
            // A new id goes to the end whatever its time, so callers that need the right order
            // call sortSessions afterwards.
            if (!m_showSessionIds.contains(id))
                m_showSessionIds << id;
            m_showSessions.insert(id, s);
        }
        added << s;
    }
    // Written behind the store's other work: at login the sessions come while the colleagues'
    // rows go in, and nothing reads the new rows before the queue reaches them.
    if (saveToDB && !added.isEmpty())
        MTDatabaseUtil::instance().insertSessionsInBackground(added);
    // One signal for the whole batch, sent also when the entries only replaced sessions that were
    // already here.
    if (!added.isEmpty())
        emit sessionsChanged();
}

MTSessionEntityPtr MTSessionModule::addSessionFromOriginEntity(const MTUserEntityPtr& user, bool saveToDB)
{
    if (!user || user->ID().isEmpty())
        return nullptr;
    // Always builds a fresh entity, which takes the place of a session already held under the same
    // id. Type 1 is a single chat, type 2 a group.
    auto session = MTSessionEntity::initWithOriginID(user->ID(), 1);
    addSessions({session}, saveToDB);
    return session;
}

MTSessionEntityPtr MTSessionModule::addSessionFromOriginEntity(const MTGroupEntityPtr& group, bool saveToDB)
{
    if (!group || group->ID().isEmpty())
        return nullptr;
    auto session = MTSessionEntity::initWithOriginID(group->ID(), 2);
    addSessions({session}, saveToDB);
    return session;
}

MTSessionEntityPtr MTSessionModule::addSessionFromOriginEntity(const QString& originId, bool saveToDB)
{
    bool ok = false;
    const qint64 id = originId.toLongLong(&ok);
    // The id must parse as a number: "group_5" and "1000" both give nullptr, "26" gives a session.
    // It gets type 1, the same as a user's session.
    if (!ok || id > 999)
        return nullptr;
    auto session = MTSessionEntity::initWithOriginID(originId, 1);
    addSessions({session}, saveToDB);
    return session;
}

void MTSessionModule::delSessions(const QList<MTSessionEntityPtr>& sessions, bool selToDB)
{
    // Without selToDB only the memory changes: the stored row and the last message id remain, and
    // a later load from the store can bring the session back.
    if (!selToDB) {
        removeSessions(sessions);
        return;
    }
    for (const auto& s : sessions) {
        if (!s)
            continue;
        MTMessageModule::shareInstance().resetLastMessageIDForSessionID(s->sessionID());
        // The store finds the row through this module, so the session must still be here.
        MTDatabaseUtil::instance().deleteSessionInBackground(s->sessionID());
        deleteSessionForSessionID(s->sessionID());
    }
}

void MTSessionModule::removeSessions(const QList<MTSessionEntityPtr>& sessions)
{
    for (const auto& s : sessions)
        if (s)
            deleteSessionForSessionID(s->sessionID());
}

void MTSessionModule::deleteSessionForSessionID(const QString& sessionId)
{
    // Recorded even when no such session is held, because the read under way may be about to
    // deliver its row, which would undo the deletion.
    if (m_changedWhileLoading)
        m_changedWhileLoading->insert(sessionId);
    // Only a session that was really held causes the signal. Pins and mutes in GKSetting are left
    // as they are.
    const bool had = m_recentSessions.remove(sessionId) > 0;
    m_showSessions.remove(sessionId);
    m_recentlySessionIds.removeAll(sessionId);
    m_showSessionIds.removeAll(sessionId);
    if (had)
        emit sessionsChanged();
}

void MTSessionModule::clearAllSessions()
{
    // Store and server answers asked for before this point compare their captured epoch with this
    // one and return without touching the new account's data.
    ++m_epoch;
    // A set left over here would be taken up by the next load and make it skip rows whose ids the
    // previous account had changed.
    m_changedWhileLoading.reset();
    m_currentChatingSessionID.clear();
    m_recentSessions.clear();
    m_recentlySessionIds.clear();
    m_showSessions.clear();
    m_showSessionIds.clear();
    emit sessionsChanged();
}

void MTSessionModule::sortSessions()
{
    const QVariantMap pins = GKSetting::instance().getTopSessionData();
    QStringList pinned;
    // Pins whose session is not held are skipped but stay in GKSetting, so they take effect at the
    // first sort after the session arrives. Pinned ids come from m_recentSessions, so one that
    // addSessions kept out of the shown list enters it here.
    for (auto it = pins.cbegin(); it != pins.cend(); ++it)
        if (m_recentSessions.contains(it.key()))
            pinned << it.key();
    QStringList rest = m_showSessionIds;
    // Taking the pinned ids out first keeps an id from appearing twice in the joined list.
    for (const QString& id : pinned)
        rest.removeAll(id);
    // Reads m_recentSessions because a pinned id may have no entry in m_showSessions. An id
    // without a session counts as time 0 and sinks to the end.
    const auto timeOf = [this](const QString& id) {
        const auto s = m_recentSessions.value(id);
        return s ? s->timeInterval() : 0;
    };
    // The sort is stable, so sessions with equal times keep their present order and the list does
    // not jump between calls.
    std::stable_sort(rest.begin(), rest.end(),
                     [&](const QString& a, const QString& b) { return timeOf(a) > timeOf(b); });
    // A pinned session ranks by the later of its own time and the moment it was pinned. With time
    // 500 and top_time 900 it ranks at 900, behind one with time 950 and top_time 100. A negative
    // top_time has to become 0 before the cast, or it would turn into a huge unsigned number and
    // rank first.
    const auto pinKey = [&](const QString& id) {
        const qint64 top = ra::integerValue(pins.value(id).toMap().value(QStringLiteral("top_time")));
        return std::max(timeOf(id), top > 0 ? quint64(top) : 0);
    };
    std::stable_sort(pinned.begin(), pinned.end(),
                     [&](const QString& a, const QString& b) { return pinKey(a) > pinKey(b); });
    m_showSessionIds = pinned + rest;
    emit sessionsSorted();
}

// Changes the time only; the position in the list follows with the next sortSessions.
void MTSessionModule::updateSessionUpdateTime(const QString& sessionId, quint64 seconds)
{
    if (auto s = m_recentSessions.value(sessionId))
        s->updateUpdateTime(seconds);
    // Both maps normally hold the same entity, and the comparison keeps it from being updated
    // twice.
    if (auto s = m_showSessions.value(sessionId); s && s != m_recentSessions.value(sessionId))
        s->updateUpdateTime(seconds);
}

void MTSessionModule::updateSessionUpdateName(const QString& sessionId, const QString& name)
{
    const auto recent = m_recentSessions.value(sessionId);
    const auto shown = m_showSessions.value(sessionId);
    for (const auto& s : {recent, shown}) {
        if (!s)
            continue;
        s->setName(name);
        s->updateUpdateName(name);
    }
    // The notification carries the new name but not the session's id, so a listener cannot tell
    // from it which session was renamed.
    if (recent || shown)
        post(st::kUpdateNameSessionName, {{st::kObjectKey, name}});
}

// ---- loading

void MTSessionModule::observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant& oldValue)
{
    const quint64 now = newValue.toULongLong();
    const quint64 was = oldValue.toULongLong();
    if (keyPath == QLatin1String("userState")) {
        // The next account must not see this one's sessions.
        if (now == GKClientState::UserLoggedOut && was != GKClientState::UserLoggedOut)
            clearAllSessions();
        return;
    }
    if (keyPath != QLatin1String("dataState"))
        return;
    const quint64 local = GKClientState::DataLocalUsers | GKClientState::DataLocalGroups;
    // Starts the local load only on the change that completes both bits, in whichever order they
    // come. Going from 0x01 to 0x05 starts it; going from 0x05 to 0x25 afterwards does not, since
    // both bits were set before.
    if ((was & local) != local && (now & local) == local)
        p_loadLocalSessionData();
    else if (!(was & GKClientState::DataServerUsers) && (now & GKClientState::DataServerUsers))
        p_loadRemoteSessionData();
}

void MTSessionModule::p_loadLocalSessionData()
{
    // Read on the store's queue. A session added or removed here meanwhile is newer than its row.
    if (!m_changedWhileLoading)
        m_changedWhileLoading.emplace();
    MTDatabaseUtil::instance().querySessionsInBackground([this, epoch = m_epoch](const QList<MTSessionEntityPtr>& read) {
        if (epoch != m_epoch)
            return;
        const QSet<QString> changed = m_changedWhileLoading.value_or(QSet<QString>());
        // Ends the recording before the stored rows are added, so that addSessions does not mark
        // them as changes made meanwhile.
        m_changedWhileLoading.reset();
        QList<MTSessionEntityPtr> stored;
        // If the read returns A and B and B was deleted while it ran, only A is added. A session
        // added meanwhile likewise keeps its newer entity.
        for (const auto& s : read)
            if (s && !changed.contains(s->sessionID()))
                stored << s;
        // The rows have just come from the store, so they are not written back.
        addSessions(stored, false);
        sortSessions();
        for (const auto& s : std::as_const(stored))
            MTMessageModule::shareInstance().setLasteMessageContent(st::kLastMessagePlaceholder, s->lastMsgID(),
                                                                   s->sessionID());
        // The bit is set last, so whoever waits for it finds the list filled and sorted. It is
        // OR-ed in to keep the bits other modules have set.
        auto& state = GKClientState::shareInstance();
        state.setDataState(state.dataState() | GKClientState::DataLocalSessions);
    });
}

void MTSessionModule::requestRemoteSessions(std::function<void(const QVariant&, bool, double)> done)
{
    const auto mark = MTSysConfigModule::shareInstance().getSysConfigEntity(st::kSessionsTime);
    // Without a stored mark the request goes out with 0, as at an account's first sync.
    const qint64 since = mark ? ra::integerValue(mark->sysConfigValue()) : 0;
    // Taken before the request is sent, since applyRemoteSessions derives the next mark from it.
    // Milliseconds become seconds with a fraction: 1700000000500 gives 1700000000.5.
    const double askedAt = UtilTools::serverTimeMillisecond() / 1000.0;
    auto api = std::make_shared<GKRecentConactsAPI>();
    api->requestWithObject(QVariantList{since}, [done, askedAt](const QVariant& result, const std::optional<ImError>& error) {
        // The callback runs on failure too, with ok false for an error or for a result that is not
        // a map, so callers can finish their own waiting.
        done(result, !error && result.typeId() == QMetaType::QVariantMap, askedAt);
    });
}

bool MTSessionModule::applyRemoteSessions(const QVariant& result, bool rewriteMentions, double askedAt,
                                          QList<MTSessionEntityPtr>* added)
{
    const QVariantMap reply = result.toMap();
    QList<MTSessionEntityPtr> deleted;
    for (const QVariant& v : reply.value(QStringLiteral("delSessions")).toList())
        if (auto s = v.value<MTSessionEntityPtr>())
            deleted << s;
    // Deletions go before additions, so a session named in both lists of the reply ends up held.
    // Passing true removes the stored rows as well.
    if (!deleted.isEmpty())
        delSessions(deleted, true);

    QStringList groupIds;
    for (const QVariant& v : reply.value(QStringLiteral("addSessions")).toList()) {
        auto s = v.value<MTSessionEntityPtr>();
        if (!s)
            continue;
        if (s->sessionType() == 2) {
            // Only the first load after login asks for this. When the last message is JSON, each
            // id in its "at_imid" array has its "@name " replaced in the text; otherwise the text
            // stays as it came.
            if (rewriteMentions) {
                const auto json = ra::parseJson(s->lastMsg().toUtf8());
                QString text = s->lastMsg();
                if (json && json->isObject())
                    for (const QJsonValue& id : json->toObject().value(QStringLiteral("at_imid")).toArray())
                        text = changeMsgContentName(text, id.toVariant().toString(), nullptr, s->sessionID());
                s->setLastMsg(text);
            }
            groupIds << s->originID();
        }
        // Gives the message module the last message id that sendSessionReadACK later reports to
        // the server.
        MTMessageModule::shareInstance().setLasteMessageContent(s->lastMsg(), s->lastMsgID(), s->sessionID());
        added->append(s);
    }
    // The reply's reading stored nothing; the kept sessions' rows are written here.
    if (!added->isEmpty())
        ModelServices::store().updateSessions(*added);
    SessionServices::groups().updateTempGroupInfoFromSessions(groupIds);
    addSessions(*added, true);
    // The pins must be in GKSetting before the sort, which reads them from there.
    GKSetting::instance().setAllTopSession(reply.value(QStringLiteral("topSessions")).toList());
    sortSessions();
    // The mark is the moment the request went out, a second early: the server counts whole
    // seconds, and what it stored after composing this reply (in that second, or while the reply
    // travelled and waited here) must come with the next reload. A session sent twice is harmless.
    // Written behind the store's other work: at login the colleagues' rows are still going in,
    // and a marker written at once would wait for all of them.
    if (!added->isEmpty() || !deleted.isEmpty())
        MTSysConfigModule::shareInstance().addSysConfigInBackground(st::kSessionsTime,
                                                                    QString::asprintf("%f", askedAt - 1.0));
    return true;
}

// Ends in one of two data states: DataServerSessions after a usable reply, or DataServerUnread
// straight away when there is no user or the request failed. Only a logout in between sets
// neither.
void MTSessionModule::p_loadRemoteSessionData()
{
    // Without the sessions no unread counts are asked for: nothing waits for them.
    const auto noUnread = [] {
        auto& state = GKClientState::shareInstance();
        state.setDataState(state.dataState() | GKClientState::DataServerUnread);
    };
    if (GKClientState::shareInstance().userID().isEmpty())
        return noUnread();
    // An answer that comes after a logout is the account's that left.
    requestRemoteSessions([this, noUnread, epoch = m_epoch](const QVariant& result, bool ok, double askedAt) {
        if (epoch != m_epoch)
            return;
        if (!ok)
            return noUnread();
        QList<MTSessionEntityPtr> added;
        applyRemoteSessions(result, true, askedAt, &added);
        auto& state = GKClientState::shareInstance();
        // Set after the sessions are added and sorted, so that work depending on this bit sees the
        // complete list.
        state.setDataState(state.dataState() | GKClientState::DataServerSessions);
    });
}

// Unlike the first load, this leaves mentions as the server sent them and sets no data state bits;
// listeners learn of the result through the notification.
void MTSessionModule::reloadRemoteSessionData()
{
    if (GKClientState::shareInstance().userID().isEmpty())
        return;
    requestRemoteSessions([this, epoch = m_epoch](const QVariant& result, bool ok, double askedAt) {
        if (epoch != m_epoch)
            return;
        if (ok) {
            QList<MTSessionEntityPtr> added;
            applyRemoteSessions(result, false, askedAt, &added);
            QVariantList list;
            for (const auto& s : added)
                list << QVariant::fromValue(s);
            // The object here is a list of sessions, possibly empty, whereas handleExtendCommand
            // posts the same name with a single session id. Listeners have to cope with both.
            post(st::kReLoginReloadRemoteSessionData, {{st::kObjectKey, list}});
        }
        // Runs after a failed request too, since the unread counts do not depend on the session
        // reply.
        MTMessageModule::shareInstance().reloadUnreadMessgeCount();
    });
}

// ---- mentions

QString MTSessionModule::changeMsgContentName(const QString& text, const QString& atImid, const MTUserEntityPtr& given,
                                              const QString& groupId)
{
    if (ra::integerValue(atImid) == 0)
        return text;
    const MTUserEntityPtr user = given ? given : SessionServices::users().getLocalAllUserByOriginID(atImid);
    if (!user)
        return text;
    // The trailing space is part of the match: it keeps "@Sam " from matching inside "@Samuel ".
    // It also means that a mention at the very end of the text, without a space, is not replaced.
    const QString label = QStringLiteral("@%1 ").arg(user->realName());
    if (!text.contains(label))
        return text;
    QString result = text;
    // The user's own remark for the contact wins over the group nickname, which is looked up only
    // without a remark. With remark "Sammy", "hi @Sam ok" becomes "hi @Sammy ok".
    if (!user->remarkName().isEmpty())
        return result.replace(label, QStringLiteral("@%1 ").arg(user->remarkName()));
    if (!groupId.isEmpty()) {
        const QString nick = ModelServices::groups().groupMemberNicknameByGroupId(groupId, *user);
        if (!nick.isEmpty())
            result.replace(label, QStringLiteral("@%1 ").arg(nick));
    }
    return result;
}

// ---- server requests

void MTSessionModule::moveSessionIDToTop(const QString& sessionId, std::function<void(bool)> completion)
{
    // The pin is recorded only once the server has agreed, using the record from its answer. The
    // list is not sorted here, so the caller sorts after success.
    SessionServices::sender().p_sendNoticeExtendMessageWithSessionID(
        sessionId, true,
        [completion](const QVariantMap& record) {
            GKSetting::instance().addTopSessionID(record);
            if (completion)
                completion(true);
        },
        [completion] {
            if (completion)
                completion(false);
        });
}

void MTSessionModule::cancelTopSession(const QString& sessionId, std::function<void(bool)> completion)
{
    // The missing completion selects the local path, so adding an empty callback to a call changes
    // it from a local unpin to a server request. Neither path sorts the list.
    if (!completion) {
        GKSetting::instance().removeTopSessionID(sessionId);
        return;
    }
    SessionServices::sender().p_sendNoticeExtendMessageWithSessionID(
        sessionId, false,
        [sessionId, completion](const QVariantMap&) {
            GKSetting::instance().removeTopSessionID(sessionId);
            completion(true);
        },
        [completion] { completion(false); });
}

void MTSessionModule::shieldSessionID(const QString& sessionId, bool shield, std::function<void(bool)> completion)
{
    // Captures by value because for groups it runs after this method has returned.
    const auto apply = [sessionId, shield] {
        if (shield)
            GKSetting::instance().addShieldSessionID(sessionId);
        else
            GKSetting::instance().removeShieldSessionID(sessionId);
    };
    if (!sessionId.startsWith(QLatin1String("group_"))) {
        apply();
        if (completion)
            completion(true);
        return;
    }
    SessionServices::sender().p_sendGroupShieldWithSessionID(
        sessionId, shield, [sessionId, shield, apply, completion](bool ok) {
            if (ok) {
                apply();
                // The mute is kept in two places, the setting and the group entity, and both
                // change only when the server accepts. A group unknown to the group module gets
                // the setting alone.
                if (auto group = SessionServices::groups().getOriginEntityWithOriginID(sessionId))
                    group->setIsShield(shield);
            }
            if (completion)
                completion(ok);
        });
}

// The outcome goes only to the completion; a caller that also wants the session gone from memory
// and store follows up with delSessions.
void MTSessionModule::deleteSessionID(const QString& originId, qint32 sessionType, std::function<void(bool)> completion)
{
    auto api = std::make_shared<GKRemoveSessionAPI>();
    api->requestWithObject(QVariantList{originId, sessionType},
                           [completion](const QVariant& result, const std::optional<ImError>& error) {
                               // A refusal in the result code is a failure too.
                               const bool ok = !error && result.isValid()
                                               && ra::integerValue(result.toMap().value(QStringLiteral("resultCode"))) == 0;
                               if (completion)
                                   completion(ok);
                           });
}

void MTSessionModule::sendSessionReadACK(const QString& sessionId)
{
    const auto session = getSessionBySessionID(sessionId);
    if (!session)
        return;
    // Cleared and stored before the request goes out and without waiting for an answer, so the
    // mark stays cleared even if the server is not reached.
    session->setIsAtMy(0);
    MTDatabaseUtil::instance().updateSessions({session});
    // The last id comes from the message module, not from the entity, and the request names the
    // session by its originID, not by the id used for the lookup.
    const qint64 last = MTMessageModule::shareInstance().getLastMessageIDForSessionID(sessionId);
    auto api = std::make_shared<GKMsgReadACKAPI>();
    api->requestWithObject(QVariantList{session->originID(), last, session->sessionType()});
}

// ---- pushed commands

void MTSessionModule::registerExtendPush()
{
    auto push = std::make_shared<PVMonitorNoticeExtendMsgAPI>();
    push->registerAPIInAPIScheduleReceiveData([](const QVariant& result, const std::optional<ImError>& error) {
        if (!error && result.typeId() == QMetaType::QVariantMap)
            MTSessionModule::shareInstance().handleExtendCommand(result.toMap());
    });
}

// Acts on manager changes and pin syncs and ignores other command types. A manager change lacking
// any needed part returns before anything is modified.
void MTSessionModule::handleExtendCommand(const QVariantMap& command)
{
    const qint64 type = ra::integerValue(command.value(QStringLiteral("cmdType")));
    if (type == extendbody::ManagerChange) {
        if (!command.contains(QStringLiteral("cmdBody")))
            return;
        const auto body = ra::parseJson(command.value(QStringLiteral("cmdBody")).toString().toUtf8());
        if (!body || !body->isObject() || !body->toObject().contains(QStringLiteral("new_manager")))
            return;
        const QString sessionId = command.value(QStringLiteral("sessionid")).toString();
        const auto group = SessionServices::groups().getOriginEntityWithOriginID(sessionId);
        if (!group)
            return;
        // Only the group's creator or a manager may change its managers; for anyone else
        // the managers are asked of the web back end again instead (IM group info has none).
        if (!extendtrust::managerChangeTrusted(command, group.get())) {
            SessionServices::groups().reloadManagers(group);
            return;
        }
        // The managers come as one comma-separated string: "12,34" gives 12 and 34, and empty
        // pieces are dropped.
        const QStringList ids = body->toObject().value(QStringLiteral("new_manager")).toVariant().toString()
                                    .split(QLatin1Char(','), Qt::SkipEmptyParts);
        // An empty list is ignored, so a push can replace a group's managers but not remove them
        // all.
        if (ids.isEmpty())
            return;
        // A group may not have its extension yet, and setManagerIds needs one.
        if (!group->groupExtend())
            group->setGroupExtend(std::make_shared<VLGroupExtend>());
        group->groupExtend()->setManagerIds(ids);
        SessionServices::groups().addMaintainOriginEntities({group});
        // Posted last, when the group already carries the new managers.
        post(st::kMonitorExtendMsgAPI, command);
        return;
    }
    if (type == extendbody::PinSync) {
        // The push itself drops pin syncs that did not come from the user's own logins.
        const QString sid = command.value(QStringLiteral("sid")).toString();
        // The sign of top_time selects the action: 0 or less unpins, and a positive value pins
        // with the whole command as the record, whose top_time sortSessions then reads.
        if (ra::integerValue(command.value(QStringLiteral("top_time"))) <= 0)
            GKSetting::instance().removeTopSessionID(sid);
        else
            GKSetting::instance().addTopSessionID(command);
        sortSessions();
        post(st::kReLoginReloadRemoteSessionData, {{st::kObjectKey, sid}});
    }
}

} // namespace velune
