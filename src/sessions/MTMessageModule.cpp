#include "sessions/MTMessageModule.h"

#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/util/UtilHooks.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/P2PRequests.h"
#include "im/requests/RequestArgs.h"
#include "im/requests/message/ExtendCommandRequests.h"
#include "im/requests/message/HistoryRequests.h"
#include "im/requests/message/MessageRequests.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "sessions/MTSessionModule.h"
#include "sessions/SessionServices.h"
#include "sessions/SessionTexts.h"
#include "upload/MTVideoCache.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace velune {

namespace st = sessiontexts;
namespace ra = requestargs;

namespace {

quint64 serverSeconds()
{
    return quint64(UtilTools::serverTimeMillisecond() / 1000);
}

QString ownId()
{
    return GKClientState::shareInstance().userID();
}

// Ids compared as integers, as the protocol has them.
bool sameId(const QString& a, const QString& b)
{
    return ra::integerValue(a) == ra::integerValue(b);
}

void post(const QString& name, const QVariantMap& userInfo = {})
{
    NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
}

QVariantMap objectInfo(const QVariant& object)
{
    return {{st::kObjectKey, object}};
}

std::optional<QJsonObject> jsonObject(const QString& text)
{
    const auto json = ra::parseJson(text.toUtf8());
    if (!json || !json->isObject())
        return std::nullopt;
    return json->toObject();
}

MTSessionModule& sessionsModule()
{
    return MTSessionModule::shareInstance();
}

// The store asks the hub while it writes.
class HubStoreFlow : public StoreMessageFlow {
public:
    explicit HubStoreFlow(MTMessageModule& hub) : m_hub(hub) {}
    void analysisMTMessageEntity(const MTMessageEntityPtr& message) override { m_hub.analysisMTMessageEntity(message); }
    std::optional<qint64> getLastMessageIDForSessionID(const QString& sessionId) const override
    {
        if (!m_hub.lastMessageTable().sessionExistForSessionID(sessionId))
            return std::nullopt;
        return m_hub.lastMessageTable().lastMessageIDForSessionID(sessionId);
    }

private:
    MTMessageModule& m_hub;
};

} // namespace

MTMessageModule& MTMessageModule::shareInstance()
{
    static MTMessageModule* hub = new MTMessageModule;
    return *hub;
}

MTMessageModule::MTMessageModule()
    : m_storeFlow(std::make_unique<HubStoreFlow>(*this))
{
    sessionsModule(); // the sessions are asked on every road below
    MTDatabaseUtil::instance().setMessageFlow(m_storeFlow.get());
    registObserveClientState();
    registObserveDataReadyState();
    registerPushes();
}

MTMessageModule::~MTMessageModule()
{
    MTDatabaseUtil::instance().setMessageFlow(nullptr);
}

quint64 MTMessageModule::getMessageID()
{
    return MTMessageEntity::nextLocalMessageID();
}

QString MTMessageModule::changeMsgContentName(const QString& text, const QString& atImid, qint32 sessionType,
                                              const QString& groupId, const MTUserEntityPtr& user)
{
    return MTSessionModule::changeMsgContentName(text, atImid, user, sessionType == 2 ? groupId : QString());
}

void MTMessageModule::registerPushes()
{
    auto receive = std::make_shared<GKReceiveMessageAPI>();
    receive->registerAPIInAPIScheduleReceiveData([](const QVariant& result, const std::optional<ImError>& error) {
        if (!error)
            MTMessageModule::shareInstance().receiveMessage(result.value<MTMessageEntityPtr>());
    });
    // Behind the messages that came before them, which they may name.
    auto readNotify = std::make_shared<GKReceiveMsgDataReadNotifyAPI>();
    readNotify->registerAPIInAPIScheduleReceiveData([](const QVariant& result, const std::optional<ImError>& error) {
        if (!error && result.typeId() == QMetaType::QVariantMap) {
            auto& hub = MTMessageModule::shareInstance();
            hub.p_queueArrival([&hub, notice = result.toMap()] { hub.receiveReadNotify(notice); });
        }
    });
    auto recall = std::make_shared<GKReceiveCancelMessageAPI>();
    recall->registerAPIInAPIScheduleReceiveData([](const QVariant& result, const std::optional<ImError>& error) {
        if (!error && result.typeId() == QMetaType::QVariantMap) {
            auto& hub = MTMessageModule::shareInstance();
            hub.p_queueArrival([&hub, recall = result.toMap()] { hub.receiveRecall(recall); });
        }
    });
    m_p2p = std::make_shared<P2PCommandDispatcher>();
    m_p2p->reloadRoster = [] { SessionServices::users().getUsersWithLoginPage(); };
    m_p2p->assistance = [](const QVariantMap& command) {
        SessionServices::assistance().remoteControlInteraction(command);
    };
    m_p2p->isAssistancePeer = [](const QString& fromId) { return SessionServices::assistance().isAssistancePeer(fromId); };
    P2PCommandDispatcher::registerPush(m_p2p);
}

void MTMessageModule::receiveP2PCommand(const QVariant& push)
{
    m_p2p->handle(push);
}

// ---- normalising

MTMessageEntityPtr MTMessageModule::analysisMTMessageEntity(const MTMessageEntityPtr& message)
{
    if (!message)
        return message;
    message->setSessionType(message->isGroupMessage() ? 2 : 1);

    // A raw line break inside the content JSON becomes its escape, so the JSON reads.
    const auto repair = [](const QString& text) {
        if (text.contains(QLatin1String("\"content\":\"")) && text.contains(QChar(13))
            && !text.contains(QLatin1String("\\r"))) {
            QString fixed = text;
            return fixed.replace(QChar(13), QLatin1String("\\n"));
        }
        return text;
    };
    message->setMessageContent(repair(message->messageContent()));
    if (!message->storedJsonMsgContent().isNull())
        message->setJsonMsgContent(repair(message->storedJsonMsgContent()));

    const QJsonValue content = MTMessageEntity::contentDicByMsg(message.get());
    const QJsonObject dic = content.toObject();
    for (const QString& key : {QStringLiteral("src_id"), QStringLiteral("at_imid")})
        if (dic.contains(key))
            message->mutableInfo().insert(key, dic.value(key));

    message->setMsgContentType(MTMessageEntity::msgContentTypeByMsg(message.get()));
    // The travelling JSON is kept before the working text becomes the display text.
    if (message->storedJsonMsgContent().isNull())
        message->setJsonMsgContent(message->messageContent());
    message->setMessageContent(MTMessageEntity::pureContentByMsg(message.get()));

    if (message->sessionType() == 1 && ra::integerValue(message->senderID()) <= 999) {
        auto session = sessionsModule().getSessionBySessionID(message->sessionID());
        if (!session)
            session = sessionsModule().addSessionFromOriginEntity(message->sessionID(), true);
        MTSessionEntity::updateSessionByDicSession(content, session);
    }
    return message;
}

// ---- the incoming road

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
        m_unread.addUnreadMesageCountForSessionID(sessionId);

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
            MTDatabaseUtil::instance().insertGroups({group});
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
    MTDatabaseUtil::instance().deleteGroup(groupId);
    MTDatabaseUtil::instance().removeFileInfoWithSessionId(session->sessionID());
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

// ---- recalls

namespace {

// A recall carrying a recaller changes a message only when that recaller sent it, or leads
// its group. Where the message is not stored, the session's record of its last message
// tells who sent it.
bool recallAllowed(const QVariantMap& recall)
{
    if (!recall.contains(QStringLiteral("fromUserId")))
        return true;
    const QString sessionId = recall.value(QStringLiteral("sessionid")).toString();
    const quint64 msgId = quint64(ra::integerValue(recall.value(QStringLiteral("msg_id"))));
    const auto group = sessionId.startsWith(QLatin1String("group_"))
                           ? SessionServices::groups().getOriginEntityWithOriginID(sessionId)
                           : nullptr;
    if (const auto stored = MTDatabaseUtil::instance().getMessageForMessageID(msgId, sessionId)) {
        if (stored->msgType() == 0)
            stored->setMsgType(group || sessionId.startsWith(QLatin1String("group_")) ? 17 : 1);
        return extendtrust::recallTrusted(recall, *stored, group.get());
    }
    const auto session = MTSessionModule::shareInstance().getSessionBySessionID(sessionId);
    if (!session || quint64(session->lastMsgID()) != msgId)
        return false;
    MTMessageEntity last;
    last.setSenderID(QString::number(session->latestMsgFromUserId()));
    last.setMsgType(session->sessionType() == 2 ? 17 : 1);
    return extendtrust::recallTrusted(recall, last, group.get());
}

} // namespace

void MTMessageModule::receiveRecall(const QVariantMap& recall)
{
    if (ra::integerValue(recall.value(QStringLiteral("delete"))) == 1) {
        getRevokeMsgByMsgIDs({recall.value(QStringLiteral("msg_id"))}, recall);
        return;
    }
    if (recall.contains(QStringLiteral("msg_list"))) {
        const QVariantList ids = recall.value(QStringLiteral("msg_list")).toList();
        if (!ids.isEmpty())
            getRevokeMsgByMsgIDs(ids, recall);
        return;
    }
    if (!recall.contains(QStringLiteral("content")))
        return;
    if (!recallAllowed(recall)) {
        Log::info(QStringLiteral("recall of message %1 in %2 by %3 ignored: not its sender")
                      .arg(recall.value(QStringLiteral("msg_id")).toString(),
                           recall.value(QStringLiteral("sessionid")).toString(),
                           recall.value(QStringLiteral("fromUserId")).toString()));
        return;
    }
    upSession(recall);
    upCancelMessage(recall);
}

void MTMessageModule::getRevokeMsgByMsgIDs(const QVariantList& msgIds, const QVariantMap& recall)
{
    const QString sessionId = recall.value(QStringLiteral("sessionid")).toString();
    const auto session = sessionsModule().getSessionBySessionID(sessionId);
    if (!session)
        return;
    auto api = std::make_shared<GKGetMsgByMsgIDsAPI>();
    api->requestWithObject(QVariantList{uint(session->sessionType()), session->originID(), msgIds},
                           [this, sessionId](const QVariant& result, const std::optional<ImError>& error) {
                               if (error)
                                   return;
                               // Fetched again from the server, so their content is the server's word.
                               for (const QVariant& v : result.toList()) {
                                   const auto m = v.value<MTMessageEntityPtr>();
                                   if (!m)
                                       continue;
                                   const QVariantMap one{{QStringLiteral("msg_id"), QVariant::fromValue(m->messageServerID())},
                                                         {QStringLiteral("sessionid"), sessionId},
                                                         {QStringLiteral("content"), m->messageContent()},
                                                         {QStringLiteral("fromUserId"), m->senderID()}};
                                   upSession(one);
                                   upCancelMessage(one);
                               }
                           });
}

void MTMessageModule::upSession(const QVariantMap& recall)
{
    const QString sessionId = recall.value(QStringLiteral("sessionid")).toString();
    if (!sessionsModule().sessions().contains(sessionId))
        return;
    const auto session = sessionsModule().getSessionBySessionID(sessionId);
    if (!session || session->lastMsgID() != ra::integerValue(recall.value(QStringLiteral("msg_id"))))
        return;
    const QString content = recall.value(QStringLiteral("content")).toString();
    if (auto dic = jsonObject(content); dic && dic->contains(QStringLiteral("real_content"))) {
        if (recall.contains(QStringLiteral("fromUserId")))
            dic->insert(QStringLiteral("fromUserId"), QJsonValue::fromVariant(recall.value(QStringLiteral("fromUserId"))));
        session->setExtendInfo(QString::fromUtf8(QJsonDocument(*dic).toJson(QJsonDocument::Compact)));
    }
    session->setLastMsg(content);
    MTDatabaseUtil::instance().updateSessions({session});
}

namespace {

QString keepOwnRecalledContent(const MTMessageEntity& message, const QString& record, bool alreadyRecalled)
{
    // The recall record travels with an empty "real_content"; for the user's own message the
    // recalled content is put back here, in the local copy only, so that it can be edited again.
    if (alreadyRecalled || !sameId(message.senderID(), ownId()))
        return record;
    auto dic = jsonObject(record);
    if (!dic || dic->contains(QStringLiteral("manager_withdraw"))
        || dic->value(QStringLiteral("real_content")) != QJsonValue(QStringLiteral("")))
        return record;
    const QString original = message.jsonMsgContent().isEmpty() ? message.messageContent() : message.jsonMsgContent();
    if (original.isEmpty())
        return record;
    dic->insert(QStringLiteral("real_content"), original);
    return QString::fromUtf8(QJsonDocument(*dic).toJson(QJsonDocument::Compact));
}

} // namespace

void MTMessageModule::upCancelMessage(const QVariantMap& recall)
{
    const QString sessionId = recall.value(QStringLiteral("sessionid")).toString();
    const auto message = MTDatabaseUtil::instance().getMessageForMessageID(
        quint64(ra::integerValue(recall.value(QStringLiteral("msg_id")))), sessionId);
    if (!message)
        return;
    QString content = recall.value(QStringLiteral("content")).toString();
    const bool alreadyRecalled = message->msgContentType() == MsgContentRecalled
                                 || message->msgContentType() == MsgContentRecalledRemoved;
    if (alreadyRecalled && (content.isEmpty() || content == message->jsonMsgContent()))
        return;
    if (!content.isEmpty()) {
        message->setJsonMsgContent(keepOwnRecalledContent(*message, content, alreadyRecalled));
        content = message->jsonMsgContent();
        message->setMsgContentType(MsgContentRecalled);
    }
    QVariantMap update = recall;
    if (const auto dic = jsonObject(content)) {
        const QString ownName = SessionServices::users().ownRealName();
        if (dic->contains(QStringLiteral("manager_withdraw"))) {
            message->setMessageContent(st::kManagerRecalled);
        } else if (ra::integerValue(dic->value(QStringLiteral("delete")).toVariant()) != 0) {
            message->setMsgContentType(MsgContentRecalledRemoved);
            message->setMessageContent(QStringLiteral(""));
        } else if (!ownName.isEmpty() && dic->value(QStringLiteral("name")).toString() == ownName) {
            message->setMessageContent(st::kYouRecalled);
        } else {
            message->setMessageContent(dic->value(QStringLiteral("content")).toString());
        }
    } else if (content == st::kRecalled) {
        QString text = content;
        if (sameId(message->senderID(), ownId())) {
            text = st::kYouRecalled;
        } else {
            auto user = SessionServices::users().getOriginEntityWithOriginID(message->senderID());
            if (!user)
                user = SessionServices::users().getTempUserByImId(message->senderID());
            if (user)
                text = st::kSomeoneRecalledFormat.arg(user->showName().isEmpty() ? user->tel() : user->showName());
        }
        message->setMessageContent(text);
        update.insert(QStringLiteral("content"), text);
    }
    update.insert(st::kRecallMessageKey, QVariant::fromValue(message));
    MTDatabaseUtil::instance().updateCancelMessageForMessage(message, sessionId);
    post(st::kRecentContactsMessageUpdate, update);
}

// ---- unread and last messages

void MTMessageModule::publishUnreadCount()
{
    const quint64 old = m_unreadMessageCount;
    m_unreadMessageCount = m_unread.getUnreadMessageCount();
    emit unreadMessageCountChanged(m_unreadMessageCount, old);
}

quint64 MTMessageModule::getUnreadMessageCountForSessionID(const QString& sessionId) const
{
    return m_unread.getUnreadMessageCountForSessionID(sessionId);
}

quint64 MTMessageModule::getUnreadMessgeCount() const
{
    return m_unread.getUnreadMessageCount();
}

quint64 MTMessageModule::getUnreadMessgeCountContainShield() const
{
    return m_unread.getUnreadMessageCountContainShield();
}

void MTMessageModule::clearUnreadMessagesForSessionID(const QString& sessionId)
{
    m_unread.clearUnreadMesageCountForSessionID(sessionId);
    post(st::kRecentContactsReloadNotification, objectInfo(sessionId));
    publishUnreadCount();
}

void MTMessageModule::removeSessionAndClearUnreadMessagesForSessionID(const QString& sessionId)
{
    m_unread.clearUnreadMesageCountForSessionID(sessionId);
    QVariantMap info = objectInfo(sessionId);
    info.insert(st::kTypeKey, st::kTypeDeleteSession);
    post(st::kRecentContactsReloadNotification, info);
    publishUnreadCount();
}

void MTMessageModule::updateUnreadMessageCount()
{
    publishUnreadCount();
}

void MTMessageModule::reloadUnreadMessgeCount()
{
    p_loadUnreadMessages();
}

void MTMessageModule::addUnreadMessageCountForSessionID(const QString& sessionId)
{
    m_unread.addUnreadMesageCountForSessionID(sessionId);
}

void MTMessageModule::setLasteMessageContent(const QString& content, qint64 messageId, const QString& sessionId)
{
    m_lastMessages.setLastMessage(content, messageId, sessionId);
}

qint64 MTMessageModule::getLastMessageIDForSessionID(const QString& sessionId) const
{
    return m_lastMessages.lastMessageIDForSessionID(sessionId);
}

QString MTMessageModule::getLastMessageContentForSessionID(const QString& sessionId) const
{
    return m_lastMessages.lastMessageContentForSessionID(sessionId);
}

void MTMessageModule::resetLastMessageIDForSessionID(const QString& sessionId)
{
    m_lastMessages.resetLastMessageIDForSessionID(sessionId);
}

void MTMessageModule::clearLastMessageData()
{
    m_lastMessages.removeLastMessageData();
    // What one account read and typed is not the next one's business.
    m_unread.clearAllUnreadMessageCount();
    m_inputHistory.clear();
    publishUnreadCount();
}

void MTMessageModule::handleAtMeBySession(const MTSessionEntityPtr& session)
{
    if (session && session->sessionType() == 2 && mentionsMe(session->lastMsg()))
        session->setIsAtMy(1);
}

void MTMessageModule::observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant& oldValue)
{
    const quint64 now = newValue.toULongLong();
    const quint64 was = oldValue.toULongLong();
    if (keyPath == QLatin1String("userState")) {
        if (now == GKClientState::UserLoggedOut && was != GKClientState::UserLoggedOut)
            clearLastMessageData();
        return;
    }
    if (keyPath != QLatin1String("dataState"))
        return;
    const bool serverSessionsNow = (now & GKClientState::DataServerSessions) && !(was & GKClientState::DataServerSessions);
    const bool localSessionsNow = (now & GKClientState::DataLocalSessions) && !(was & GKClientState::DataLocalSessions);
    if (serverSessionsNow && !localSessionsNow)
        p_loadUnreadMessages();
}

void MTMessageModule::markUnreadAnswered()
{
    auto& state = GKClientState::shareInstance();
    state.setDataState(state.dataState() | GKClientState::DataServerUnread);
}

void MTMessageModule::p_loadUnreadMessages()
{
    m_unread.clearAllUnreadMessageCount();
    auto api = std::make_shared<GKUnreadMessageAPI>();
    api->requestWithObject(ra::integerValue(ownId()), [this](const QVariant& result, const std::optional<ImError>& error) {
        if (error)
            return markUnreadAnswered();
        const QVariantMap counts = result.toMap();
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const QString sessionId = it.key();
            const quint64 count = quint64(ra::integerValue(it.value()));
            if (const auto session = sessionsModule().getSessionBySessionID(sessionId)) {
                handleAtMeBySession(session);
                m_unread.setUnreadMessageCounnt(count, sessionId);
                continue;
            }
            const QString originId = MTSessionEntity::getOriginIDFromSessionID(sessionId);
            if (MTSessionEntity::getSessionTypeFromSessionID(sessionId) == 2) {
                if (const auto group = SessionServices::groups().getOriginEntityWithOriginID(originId)) {
                    const auto session = sessionsModule().addSessionFromOriginEntity(group, true);
                    handleAtMeBySession(session);
                    m_unread.setUnreadMessageCounnt(count, session ? session->sessionID() : sessionId);
                    continue;
                }
                SessionServices::groups().getOriginEntityWithOriginIDsFromRemoteCompletion(
                    {originId}, [this, count](QList<MTGroupEntityPtr> groups, std::optional<ImError> error) {
                        if (error || groups.isEmpty())
                            return;
                        const auto session = sessionsModule().addSessionFromOriginEntity(groups.first(), true);
                        if (!session)
                            return;
                        handleAtMeBySession(session);
                        m_unread.setUnreadMessageCounnt(count, session->sessionID());
                        publishUnreadCount();
                        post(st::kRecentContactsReloadNotification);
                    });
                continue;
            }
            if (const auto user = SessionServices::users().getOriginEntityWithOriginID(originId)) {
                const auto session = sessionsModule().addSessionFromOriginEntity(user, true);
                handleAtMeBySession(session);
                m_unread.setUnreadMessageCounnt(count, session ? session->sessionID() : sessionId);
            }
        }
        publishUnreadCount();
        post(st::kRecentContactsReloadNotification);
        markUnreadAnswered();
    });
}

// ---- sending

namespace {

// The sender's two callbacks for one send: success records the message, failure marks it
// failed; both end in the caller's completion.
std::pair<MessageSendService::Success, MessageSendService::Failure>
sendCallbacks(std::function<void(const MTMessageEntityPtr&)> onSent, MTMessageModule::SendCompletion completion)
{
    auto done = std::make_shared<MTMessageModule::SendCompletion>(std::move(completion));
    return {[onSent = std::move(onSent), done](const MTMessageEntityPtr& m) {
                onSent(m);
                if (*done)
                    (*done)(m, std::nullopt);
            },
            [done](const MTMessageEntityPtr& m, const ImError& error) {
                if (m)
                    m->setSendState(2);
                if (*done)
                    (*done)(m, error);
            }};
}

} // namespace

MTMessageEntityPtr MTMessageModule::sendMessage(const RichText& content, const QString& sessionId,
                                                const QVariantMap& atUserDic, const QVariantMap& replyDic,
                                                SendCompletion completion)
{
    auto [success, failure] = sendCallbacks([this](const MTMessageEntityPtr& m) { p_onSent(m); }, std::move(completion));
    return SessionServices::sender().sendMessage(
        content, sessionsModule().getSessionBySessionID(sessionId), atUserDic, replyDic,
        std::move(success), std::move(failure));
}

MTMessageEntityPtr MTMessageModule::sendOneImageMessageByPath(const QString& path, const QString& sessionId,
                                                              SendCompletion completion)
{
    auto [success, failure] = sendCallbacks([this](const MTMessageEntityPtr& m) { p_onSent(m); }, std::move(completion));
    return SessionServices::sender().sendOneImageMessageByPath(
        path, sessionsModule().getSessionBySessionID(sessionId),
        std::move(success), std::move(failure));
}

MTMessageEntityPtr MTMessageModule::sendByMsgEntity(const MTMessageEntityPtr& message, const QString& sessionId,
                                                    SendCompletion completion)
{
    auto [success, failure] = sendCallbacks([this](const MTMessageEntityPtr& m) { p_onSent(m); }, std::move(completion));
    return SessionServices::sender().sendByMsgEntity(
        message, sessionsModule().getSessionBySessionID(sessionId),
        std::move(success), std::move(failure));
}

void MTMessageModule::p_onSent(const MTMessageEntityPtr& message)
{
    if (!message)
        return;
    message->setSendState(1);
    m_lastMessages.setLastMessage(message->messageContent(), qint64(message->messageServerID()), message->sessionID());
    if (auto session = sessionsModule().getSessionBySessionID(message->sessionID())) {
        session->setExtendInfo(message->jsonMsgContent());
        session->setLastMsg(message->messageWithContentType(false));
        session->setLastMsgID(qint64(message->messageServerID()));
        session->setLatestMsgFromUserId(ra::integerValue(message->senderID()));
        session->updateUpdateTime(serverSeconds());
    }
    MTDatabaseUtil::instance().insertMessages({message});
}

// ---- history

void MTMessageModule::getHistoryMessage(const QString& sessionId, qint64 fromMessageID, qint64 count,
                                        PageCompletion completion)
{
    if (fromMessageID != 0) {
        p_buildPage(sessionId, fromMessageID, count, std::move(completion));
        return;
    }
    if (const qint64 last = m_lastMessages.lastMessageIDForSessionID(sessionId)) {
        p_buildPage(sessionId, last, count, std::move(completion));
        return;
    }
    const auto session = sessionsModule().getSessionBySessionID(sessionId);
    if (!session) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    auto api = std::make_shared<GKGetLastMessageIDAPI>();
    api->requestWithObject(QVariantList{session->sessionType(), session->originID()},
                           [this, sessionId, count, completion](const QVariant& result, const std::optional<ImError>& error) {
                               if (error) {
                                   Log::info(st::kLastIdErrorLog.arg(error->domain));
                                   p_buildPage(sessionId, 0, count, completion);
                                   return;
                               }
                               const qint64 last = ra::integerValue(result);
                               m_lastMessages.setLastMessage(QString(), last, sessionId);
                               p_buildPage(sessionId, last, count, completion);
                           });
}

bool MTMessageModule::p_checkMessageIntegrity(const QList<MTMessageEntityPtr>& page, qint64 fromId, qint64 count)
{
    qint64 expected = fromId;
    for (qint64 i = 0; i < count; ++i) {
        if (i >= page.size())
            return expected == 0;
        if (qint64(page.at(qsizetype(i))->messageServerID()) != expected)
            return false;
        --expected;
    }
    return true;
}

void MTMessageModule::p_buildPage(const QString& sessionId, qint64 fromId, qint64 count, PageCompletion completion)
{
    const QList<MTMessageEntityPtr> local = MTDatabaseUtil::instance().queryMessageForSessionIDMessageID(
        sessionId, quint64(std::max<qint64>(fromId, 0)), quint64(std::max<qint64>(count, 0)));
    const auto session = sessionsModule().getSessionBySessionID(sessionId);
    const qint32 type = session ? session->sessionType() : MTSessionEntity::getSessionTypeFromSessionID(sessionId);
    const QString originId = session ? session->originID() : MTSessionEntity::getOriginIDFromSessionID(sessionId);
    // A group the user has left: only what is stored.
    if ((type == 2 && !SessionServices::groups().getOriginEntityWithOriginID(originId))
        || p_checkMessageIntegrity(local, fromId, count)) {
        p_checkoutMessageSenderInfo(local, std::move(completion));
        return;
    }
    auto api = std::make_shared<GKHistoryMessageAPI>();
    api->requestWithObject(
        QVariantList{ra::integerValue(ownId()), type, originId, fromId, GKHistoryMessageAPI::kPageSize},
        [this, local, completion](const QVariant& result, const std::optional<ImError>& error) {
            if (error) {
                Log::info(st::kHistoryErrorLog.arg(error->domain));
                p_checkoutMessageSenderInfo(local, completion);
                return;
            }
            QList<MTMessageEntityPtr> page;
            for (const QVariant& v : result.toList())
                if (auto m = v.value<MTMessageEntityPtr>())
                    page << m;
            // Stored before it is handed on, so the same ids are answered locally next time.
            MTDatabaseUtil::instance().insertMessages(page);
            p_checkoutMessageSenderInfo(page, completion);
        });
}

void MTMessageModule::p_checkoutMessageSenderInfo(const QList<MTMessageEntityPtr>& page, PageCompletion completion)
{
    QStringList unknown;
    QSet<QString> seen;
    for (const auto& m : page) {
        const QString sender = m->senderID();
        if (sender.isEmpty() || seen.contains(sender))
            continue;
        seen.insert(sender);
        if (!SessionServices::users().getOriginEntityWithOriginIDQuaryRobot(sender, false))
            unknown << sender;
    }
    if (unknown.isEmpty()) {
        if (completion)
            completion(page);
        return;
    }
    SessionServices::users().getOriginEntityWithOriginIDsFromRemoteCompletion(
        unknown, [page, completion](QList<MTUserEntityPtr>) {
            if (completion)
                completion(page);
        });
}

// ---- inputs sent

void MTMessageModule::addInputHistory(const RichText& input, const QString& sessionId)
{
    m_inputHistory.addInputHistory(input, sessionId);
}

std::optional<RichText> MTMessageModule::getInputHistoryForSessionID(const QString& sessionId, quint64 index) const
{
    return m_inputHistory.getInputHistoryForSessionID(sessionId, index);
}

} // namespace velune
