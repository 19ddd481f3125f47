// The message hub's incoming road: a message's arrival, its storing in order, and the session
// and notices it brings.

#include "sessions/MTMessageModule.h"

#include "sessions/MessageHubHelpers.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/P2PRequests.h"
#include "im/requests/RequestArgs.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "sessions/MTSessionModule.h"
#include "sessions/SessionServices.h"
#include "sessions/SessionTexts.h"
#include "upload/MTVideoCache.h"

namespace velune {

namespace st = sessiontexts;
namespace ra = requestargs;
using namespace messagehub;

void MTMessageModule::receiveMessage(const MTMessageEntityPtr& message)
{
    if (!message)
        return;
    analysisMTMessageEntity(message);
    const QString sessionId = message->sessionID();
    const auto go = [this, message] {
        p_saveUnreadMesage(message, [this](const MTSessionEntityPtr& session, const MTMessageEntityPtr& m) {
            p_countAndAnnounce(session, m);
        });
    };
    const bool needsSender = ra::integerValue(sessionId) >= 1000 || sessionId.startsWith(QLatin1String("group_"));
    if (!needsSender || SessionServices::users().getOriginEntityWithOriginIDQuaryRobot(message->senderID(), true)) {
        go();
        return;
    }
    // The road goes on whatever the look-up finds.
    SessionServices::users().getOriginEntityWithOriginIDsFromRemoteCompletion(
        {message->senderID()}, [go](QList<MTUserEntityPtr>) { go(); });
}

void MTMessageModule::p_saveUnreadMesage(
    const MTMessageEntityPtr& message, std::function<void(const MTSessionEntityPtr&, const MTMessageEntityPtr&)> completion)
{
    // Stored first, so the message is kept even when no session can be made for it; what
    // follows waits for the commit, and the pushes after it wait behind it.
    auto step = p_queueArrival({});
    MTDatabaseUtil::instance().insertMessagesInBackground(
        {message}, [this, step, message, completion = std::move(completion)](bool) mutable {
            step->run = [this, message, completion = std::move(completion)] { p_takeStoredMessage(message, completion); };
            p_runArrivals();
        });
}

std::shared_ptr<MTMessageModule::ArrivalStep> MTMessageModule::p_queueArrival(std::function<void()> run)
{
    auto step = std::make_shared<ArrivalStep>();
    step->run = std::move(run);
    m_arrivals.push_back(step);
    if (step->run)
        p_runArrivals();
    return step;
}

void MTMessageModule::p_runArrivals()
{
    // Popped before it runs: a step that spins an event loop lets the ready ones after it
    // run inside, as a push taken there always did.
    while (!m_arrivals.empty() && m_arrivals.front()->run) {
        const auto step = std::move(m_arrivals.front());
        m_arrivals.pop_front();
        step->run();
    }
}

void MTMessageModule::p_takeStoredMessage(
    const MTMessageEntityPtr& message, const std::function<void(const MTSessionEntityPtr&, const MTMessageEntityPtr&)>& completion)
{
    const QString sessionId = message->sessionID();
    m_lastMessages.setLastMessage(message->messageContent(), qint64(message->messageServerID()), sessionId);

    if (auto session = sessionsModule().getSessionBySessionID(sessionId)) {
        p_updateSessionWithMessage(session, message);
        completion(session, message);
        return;
    }
    const QString originId = MTSessionEntity::getOriginIDFromSessionID(sessionId);
    if (MTSessionEntity::getSessionTypeFromSessionID(sessionId) == 2) {
        if (auto group = SessionServices::groups().getOriginEntityWithOriginID(originId)) {
            auto session = sessionsModule().addSessionFromOriginEntity(group, true);
            p_updateSessionWithMessage(session, message);
            completion(session, message);
            return;
        }
        SessionServices::groups().getOriginEntityWithOriginIDsFromRemoteCompletion(
            {originId}, [this, message, completion](QList<MTGroupEntityPtr> groups, std::optional<ImError> error) {
                // Without the group the message stays stored but is neither counted nor
                // announced; the next loads of sessions and counts repair the list.
                if (error || groups.isEmpty())
                    return;
                auto session = sessionsModule().addSessionFromOriginEntity(groups.first(), true);
                p_updateSessionWithMessage(session, message);
                completion(session, message);
            });
        return;
    }
    if (ra::integerValue(originId) <= 999) {
        auto session = sessionsModule().addSessionFromOriginEntity(originId, true);
        p_updateSessionWithMessage(session, message);
        completion(session, message);
        return;
    }
    if (auto user = SessionServices::users().getOriginEntityWithOriginIDQuaryRobot(originId, false)) {
        auto session = sessionsModule().addSessionFromOriginEntity(user, true);
        p_updateSessionWithMessage(session, message);
        completion(session, message);
        return;
    }
    SessionServices::users().getOriginEntityWithOriginIDsFromRemoteCompletion(
        {originId}, [this, message, completion](QList<MTUserEntityPtr> users) {
            MTSessionEntityPtr session;
            if (!users.isEmpty())
                session = sessionsModule().addSessionFromOriginEntity(users.first(), true);
            p_updateSessionWithMessage(session, message);
            completion(session, message);
        });
}

bool MTMessageModule::mentionsMe(const QString& text) const
{
    if (text.contains(st::kAtAll))
        return true;
    // An empty own name would make every "@" a mention.
    const QString name = SessionServices::users().ownRealName();
    return !name.isEmpty() && text.contains(QStringLiteral("@%1").arg(name));
}

void MTMessageModule::p_updateSessionWithMessage(const MTSessionEntityPtr& session, const MTMessageEntityPtr& message)
{
    if (!session)
        return;
    session->setLastMsg(message->messageContent());
    session->setLastMsgID(qint64(message->messageServerID()));
    session->setLatestMsgFromUserId(ra::integerValue(message->senderID()));
    session->setExtendInfo(message->jsonMsgContent());
    if (session->sessionType() == 2 && !sameId(message->senderID(), ownId()) && mentionsMe(session->lastMsg()))
        session->setIsAtMy(1);
    session->updateUpdateTime(serverSeconds());
}

void MTMessageModule::p_countAndAnnounce(const MTSessionEntityPtr& session, const MTMessageEntityPtr& message)
{
    const QString sessionId = message->sessionID();
    // The user's own messages from another device are announced but never counted.
    if (!sameId(message->senderID(), ownId()))
        m_unread.addUnreadMessage(sessionId, message->messageServerID());

    const QVariantMap announce = objectInfo(QVariant::fromValue(message));
    if (message->sessionType() != 2 || !session) {
        post(st::kReceiveMessageNotification, announce);
        p_finishSaveUnreadMessage(session, sessionId);
        return;
    }
    message->setMessageContent(message->messageWithContentType(false));
    session->setLastMsg(message->messageContent());
    session->setExtendInfo(message->jsonMsgContent());
    if (message->msgContentType() != MsgContentGroupSystem) {
        post(st::kReceiveMessageNotification, announce);
        p_finishSaveUnreadMessage(session, sessionId);
        return;
    }
    session->setLastMsg(message->jsonMsgContent());
    const auto notice = jsonObject(message->jsonMsgContent());
    if (!notice || !notice->contains(st::kTypeKey)) {
        post(st::kReceiveMessageNotification, announce);
        p_finishSaveUnreadMessage(session, sessionId);
        return;
    }
    p_handleGroupNotice(session, message, ra::integerValue(notice->value(st::kTypeKey).toVariant()));
}

void MTMessageModule::p_handleGroupNotice(const MTSessionEntityPtr& session, const MTMessageEntityPtr& message,
                                          qint64 type)
{
    const QVariantMap announce = objectInfo(QVariant::fromValue(message));
    // Any member can send a notice of any type: the server's answer decides. A group it no
    // longer gives the user is dropped, whatever the notice said.
    SessionServices::groups().getOriginEntityWithOriginIDsFromRemoteCompletion(
        {session->originID()},
        [this, session, message, announce, type](QList<MTGroupEntityPtr> groups, std::optional<ImError> error) {
            if (error)
                return;
            if (groups.isEmpty()) {
                if (type == 3)
                    p_dropDismissedGroup(session, message);
                return;
            }
            const auto group = groups.first();
            auto s = sessionsModule().getSessionBySessionID(QStringLiteral("group_") + group->ID());
            if (!s)
                s = sessionsModule().addSessionFromOriginEntity(group, true);
            if (!s)
                return;
            if (!group->name().isEmpty() && group->name() != st::kDefaultGroupName && group->name() != s->name())
                s->setName(group->name());
            s->setLastMsg(message->messageContent());
            s->setLastMsgID(qint64(message->messageServerID()));
            s->setLatestMsgFromUserId(ra::integerValue(message->senderID()));
            s->setExtendInfo(message->jsonMsgContent());
            s->updateUpdateTime(message->messageTime());
            SessionServices::groups().addMaintainOriginEntities({group});
            MTDatabaseUtil::instance().insertGroupsInBackground({group});
            post(st::kReceiveMessageNotification, announce);
            p_finishSaveUnreadMessage(s, s->sessionID());
            post(st::kMessageGroupChangeNotification, objectInfo(QVariant::fromValue(s)));
            post(st::kAddressBookRefreshNotification);
        });
}

void MTMessageModule::p_dropDismissedGroup(const MTSessionEntityPtr& session, const MTMessageEntityPtr& message)
{
    const QVariantMap announce = objectInfo(QVariant::fromValue(message));
    const QString groupId = session->originID();
    const auto group = SessionServices::groups().getOriginEntityWithOriginID(groupId);
    if (!group)
        return;
    const QString shown = group->name() == st::kDefaultGroupName ? st::kGroupChat : group->name();
    const QString name = st::kLeftGroupFormat.arg(shown);
    session->setName(name);
    sessionsModule().updateSessionUpdateName(session->sessionID(), name);
    SessionServices::groups().removeOriginForIDs({groupId});
    MTDatabaseUtil::instance().deleteGroupInBackground(groupId);
    MTDatabaseUtil::instance().removeFileInfoWithSessionIdInBackground(session->sessionID());
    MTVideoCache::shareInstance().clearVideoPathWithSessId(session->sessionID());
    sessionsModule().sendSessionReadACK(session->sessionID());
    clearUnreadMessagesForSessionID(session->sessionID());
    post(st::kReceiveMessageNotification, announce);
    p_finishSaveUnreadMessage(session, session->sessionID());
    QVariantMap change = objectInfo(QVariant::fromValue(session));
    change.insert(st::kTypeKey, st::kTypeDismissGroup);
    post(st::kMessageGroupChangeNotification, change);
    post(st::kAddressBookRefreshNotification);
}

void MTMessageModule::p_finishSaveUnreadMessage(const MTSessionEntityPtr& session, const QString& sessionId)
{
    publishUnreadCount();
    post(st::kRecentContactsReloadNotification, session ? objectInfo(session->sessionID()) : QVariantMap());
    if (sessionId == st::kFriendRequestSession)
        post(st::kAddressBookRefreshNotification);
}

void MTMessageModule::receiveReadNotify(const QVariantMap& notice)
{
    const QString sessionId = MTSessionEntity::getSessionIDForOriginID(
        notice.value(QStringLiteral("sessionId")).toString(),
        qint32(ra::integerValue(notice.value(QStringLiteral("sessionType")))));
    clearUnreadMessagesForSessionID(sessionId);
    post(st::kRecentContactsReloadNotification, objectInfo(sessionId));
}

} // namespace velune
