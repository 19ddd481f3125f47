/*
 * Carries chat messages between the server, the store and the sessions. The constructor ties the
 * hub to the store and registers the push handlers, which feed new messages, read notices, recalls
 * and peer commands into it. Sending goes through the installed sender, and a success is recorded
 * in p_onSent before the caller hears of it. Paging settles a start id, loads the stored page,
 * asks the server if that page has gaps, and hands the page on once its unknown senders have been
 * asked for. The table of last ids links the two: sends update it and paging starts from it.
 */
#include "sessions/MTMessageModule.h"
#include "sessions/MessageHubHelpers.h"

#include "core/GKClientState.h"
#include "core/Logging.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/P2PRequests.h"
#include "im/requests/RequestArgs.h"
#include "im/requests/message/ExtendCommandRequests.h"
#include "im/requests/message/HistoryRequests.h"
#include "im/requests/message/MessageRequests.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "sessions/ImRequestCall.h"
#include "sessions/MTSessionModule.h"
#include "sessions/SessionServices.h"
#include "sessions/SessionTexts.h"
#include "upload/MTVideoCache.h"

#include <QJsonObject>
#include <QSet>

namespace velune {

namespace st = sessiontexts;
namespace ra = requestargs;
using namespace messagehub;

namespace {

// The store asks the hub while it writes.
class HubStoreFlow : public StoreMessageFlow {
public:
    // The reference stays valid because the hub owns this object.
    explicit HubStoreFlow(MTMessageModule& hub) : m_hub(hub) {}
    void analysisMTMessageEntity(const MTMessageEntityPtr& message) override { m_hub.analysisMTMessageEntity(message); }
    std::optional<qint64> getLastMessageIDForSessionID(const QString& sessionId) const override
    {
        // Tells "no record" apart from an id, where the table alone would answer 0.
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
    // Created on first use and not deleted here, so no static destructor takes it down at exit.
    static MTMessageModule* hub = new MTMessageModule;
    return *hub;
}

MTMessageModule::MTMessageModule()
    : m_storeFlow(std::make_unique<HubStoreFlow>(*this))
{
    sessionsModule(); // the sessions are asked on every road below
    // The store gets a plain pointer while the hub keeps ownership, so the destructor has to take
    // it back.
    MTDatabaseUtil::instance().setMessageFlow(m_storeFlow.get());
    registObserveClientState();
    registObserveDataReadyState();
    registerPushes();
}

MTMessageModule::~MTMessageModule()
{
    // Must come before the members are destroyed, or the store would be left with a pointer to a
    // deleted flow.
    MTDatabaseUtil::instance().setMessageFlow(nullptr);
}

quint64 MTMessageModule::getMessageID()
{
    return MTMessageEntity::nextLocalMessageID();
}

QString MTMessageModule::changeMsgContentName(const QString& text, const QString& atImid, qint32 sessionType,
                                              const QString& groupId, const MTUserEntityPtr& user)
{
    // The group id counts only for session type 2; otherwise an empty one is passed.
    return MTSessionModule::changeMsgContentName(text, atImid, user, sessionType == 2 ? groupId : QString());
}

void MTMessageModule::registerPushes()
{
    // The handlers reach the hub through shareInstance(), so none may run before the constructor
    // has returned: the static there would still be initialising.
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
            // The notice is copied into the step because the step may run after this handler has
            // ended.
            hub.p_queueArrival([&hub, notice = result.toMap()] { hub.receiveReadNotify(notice); });
        }
    });
    auto recall = std::make_shared<GKReceiveCancelMessageAPI>();
    // Recalls share the queue with read notices. Run at once, a recall could look for a message
    // whose row is not yet committed.
    recall->registerAPIInAPIScheduleReceiveData([](const QVariant& result, const std::optional<ImError>& error) {
        if (!error && result.typeId() == QMetaType::QVariantMap) {
            auto& hub = MTMessageModule::shareInstance();
            hub.p_queueArrival([&hub, recall = result.toMap()] { hub.receiveRecall(recall); });
        }
    });
    m_p2p = std::make_shared<P2PCommandDispatcher>();
    // The services are looked up when a command arrives, not now, so one installed later is still
    // found.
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
    // Set first, because the service-account step at the end depends on it.
    message->setSessionType(message->isGroupMessage() ? 2 : 1);

    // A raw line break inside the content JSON becomes its escape, so the JSON reads.
    const auto repair = [](const QString& text) {
        // A raw carriage return is not allowed inside a JSON string. The text {"content":"a", a
        // carriage return, then b"} gets the two characters \n in its place. A text that already
        // holds an escaped \r is left alone, and so are raw line feeds.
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

    // Read here and kept for the session update below, because the message's own text is replaced
    // by the display text in between.
    const QJsonValue content = MTMessageEntity::contentDicByMsg(message.get());
    const QJsonObject dic = content.toObject();
    for (const QString& key : {QStringLiteral("src_id"), QStringLiteral("at_imid")})
        if (dic.contains(key))
            message->mutableInfo().insert(key, dic.value(key));

    message->setMsgContentType(MTMessageEntity::msgContentTypeByMsg(message.get()));
    // The travelling JSON is kept before the working text becomes the display text.
    if (message->storedJsonMsgContent().isNull())
        message->setJsonMsgContent(message->messageContent());
    // Running the whole method again on the same message keeps the JSON saved the first time,
    // since it is only filled in when null.
    message->setMessageContent(MTMessageEntity::pureContentByMsg(message.get()));

    // Single chats whose sender number is at most 999 are service accounts: 999 qualifies, 1000
    // does not. Their session is created if missing and then updated from the content.
    if (message->sessionType() == 1 && ra::integerValue(message->senderID()) <= 999) {
        auto session = sessionsModule().getSessionBySessionID(message->sessionID());
        if (!session)
            session = sessionsModule().addSessionFromOriginEntity(message->sessionID(), true);
        MTSessionEntity::updateSessionByDicSession(content, session);
    }
    return message;
}

// ---- sending

namespace {

// The sender's two callbacks for one send: success records the message, failure marks it
// failed; both end in the caller's completion.
std::pair<MessageSendService::Success, MessageSendService::Failure>
sendCallbacks(std::function<void(const MTMessageEntityPtr&)> onSent, MTMessageModule::SendCompletion completion)
{
    // Both callbacks need the one completion, so it is moved into shared storage instead of being
    // copied into each.
    auto done = std::make_shared<MTMessageModule::SendCompletion>(std::move(completion));
    // Recording comes first, so the caller's completion already sees the send state and the
    // session up to date.
    return {[onSent = std::move(onSent), done](const MTMessageEntityPtr& m) {
                onSent(m);
                if (*done)
                    (*done)(m, std::nullopt);
            },
            [done](const MTMessageEntityPtr& m, const ImError& error) {
                // The sender may report a failure without a message; the caller still gets the
                // error. A failed message is not stored from here.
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
    // The callbacks hold a bare this, so the hub must live until the sender has answered. The same
    // goes for the two send methods below.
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

// Records a message the sender reported as sent: its state, the last id of its session, the
// session's summary and its row in the store. A null message is skipped, though the caller's
// completion still runs.
void MTMessageModule::p_onSent(const MTMessageEntityPtr& message)
{
    if (!message)
        return;
    message->setSendState(1);
    m_lastMessages.setLastMessage(message->messageContent(), qint64(message->messageServerID()), message->sessionID());
    // An unknown session is not created here. Only its summary is skipped; the last id above and
    // the stored row below do not depend on it.
    if (auto session = sessionsModule().getSessionBySessionID(message->sessionID())) {
        session->setExtendInfo(message->jsonMsgContent());
        session->setLastMsg(message->messageWithContentType(false));
        session->setLastMsgID(qint64(message->messageServerID()));
        session->setLatestMsgFromUserId(ra::integerValue(message->senderID()));
        // Takes the server's time, so sessions are not ordered by a wrong local clock.
        session->updateUpdateTime(serverSeconds());
    }
    MTDatabaseUtil::instance().insertMessagesInBackground({message}, {});
}

// ---- history

void MTMessageModule::getHistoryMessage(const QString& sessionId, qint64 fromMessageID, qint64 count,
                                        PageCompletion completion)
{
    // The start id comes from the first source that has one: the caller, the table of last ids,
    // then the server.
    if (fromMessageID != 0) {
        p_buildPage(sessionId, fromMessageID, count, std::move(completion));
        return;
    }
    if (const qint64 last = m_lastMessages.lastMessageIDForSessionID(sessionId)) {
        p_buildPage(sessionId, last, count, std::move(completion));
        return;
    }
    const auto session = sessionsModule().getSessionBySessionID(sessionId);
    // The request below needs the session's type and origin id. This is the only road that answers
    // none; the others hand over a page, even if it is empty.
    if (!session) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    auto api = std::make_shared<GKGetLastMessageIDAPI>();
    api->requestWithObject(QVariantList{session->sessionType(), session->originID()},
                           [this, sessionId, count, completion](const QVariant& result, const std::optional<ImError>& error) {
                               // Paging goes on from 0, so the caller still gets an answer.
                               // Nothing is recorded, so the next call asks for the id again.
                               if (error) {
                                   Log::info(st::kLastIdErrorLog.arg(error->domain));
                                   p_buildPage(sessionId, 0, count, completion);
                                   return;
                               }
                               // A last id of 0 is ignored by the table, so such a session is
                               // asked about again next time. The null text is only a placeholder.
                               const qint64 last = ra::integerValue(result);
                               m_lastMessages.setLastMessage(QString(), last, sessionId);
                               p_buildPage(sessionId, last, count, completion);
                           });
}

// Tells whether a stored page has no gaps: its server ids must start at fromId and fall by one.
// From 10 with a count of 3, the ids 10, 9, 8 pass and 10, 8 fails at the second.
bool MTMessageModule::p_checkMessageIntegrity(const QList<MTMessageEntityPtr>& page, qint64 fromId, qint64 count)
{
    qint64 expected = fromId;
    for (qint64 i = 0; i < count; ++i) {
        // A short page is whole only if it reached the start of the session. From 2 with a count
        // of 5, the ids 2, 1 leave 0 expected and pass; from 10, the ids 10, 9 leave 8 expected
        // and fail.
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
    // Negative values are raised to 0 before the cast, since -1 would turn into a huge unsigned
    // number.
    MTDatabaseUtil::instance().loadMessagesUpToMessageID(
        sessionId, quint64(std::max<qint64>(fromId, 0)), quint64(std::max<qint64>(count, 0)),
        [this, sessionId, fromId, count, completion = std::move(completion)](QList<MTMessageEntityPtr> local) {
            p_pageFromStored(sessionId, fromId, count, local, completion);
        });
}

void MTMessageModule::p_pageFromStored(const QString& sessionId, qint64 fromId, qint64 count,
                                       const QList<MTMessageEntityPtr>& local, PageCompletion completion)
{
    const auto session = sessionsModule().getSessionBySessionID(sessionId);
    // Without a session object, the type and origin id are taken from the session id itself, so
    // paging does not depend on the session being known.
    const qint32 type = session ? session->sessionType() : MTSessionEntity::getSessionTypeFromSessionID(sessionId);
    const QString originId = session ? session->originID() : MTSessionEntity::getOriginIDFromSessionID(sessionId);
    // A group the user has left: only what is stored.
    if ((type == 2 && !SessionServices::groups().getOriginEntityWithOriginID(originId))
        || p_checkMessageIntegrity(local, fromId, count)) {
        p_checkoutMessageSenderInfo(local, std::move(completion));
        return;
    }
    // Asks for kPageSize messages whatever the count is, so the caller may get more or fewer than
    // it wanted.
    auto api = std::make_shared<GKHistoryMessageAPI>();
    // A reply that does not parse is taken as lost, so the stored page shows as after a time-out.
    callIm(
        api, QVariantList{ra::integerValue(ownId()), type, originId, fromId, GKHistoryMessageAPI::kPageSize},
        [this, local, completion](const QVariant& result, const std::optional<ImError>& error) {
            // An invalid reply ends up here as well, since callIm turns it into a time-out. An
            // empty list is valid and gives an empty page. On an error the stored page is shown
            // despite its gaps.
            if (error) {
                Log::info(st::kHistoryErrorLog.arg(error->domain));
                p_checkoutMessageSenderInfo(local, completion);
                return;
            }
            // Null entries are left out, because the sender check below dereferences each message
            // of the page.
            QList<MTMessageEntityPtr> page;
            for (const QVariant& v : result.toList())
                if (auto m = v.value<MTMessageEntityPtr>())
                    page << m;
            // Stored before it is handed on, so the same ids are answered locally next time.
            MTDatabaseUtil::instance().insertMessagesInBackground(page, {});
            p_checkoutMessageSenderInfo(page, completion);
        },
        std::nullopt, [](const QVariant& result) { return result.isValid(); });
}

// Hands the page on once each sender the user service does not know has been asked for. The page
// itself is not changed.
void MTMessageModule::p_checkoutMessageSenderInfo(const QList<MTMessageEntityPtr>& page, PageCompletion completion)
{
    QStringList unknown;
    QSet<QString> seen;
    for (const auto& m : page) {
        const QString sender = m->senderID();
        // Each sender is looked up once, however many messages of the page are theirs.
        if (sender.isEmpty() || seen.contains(sender))
            continue;
        seen.insert(sender);
        if (!SessionServices::users().getOriginEntityWithOriginIDQuaryRobot(sender, false))
            unknown << sender;
    }
    // With no one to ask for, the completion runs within this call.
    if (unknown.isEmpty()) {
        if (completion)
            completion(page);
        return;
    }
    // The users that come back are not looked at, so the page is delivered even if some senders
    // were not found.
    SessionServices::users().getOriginEntityWithOriginIDsFromRemoteCompletion(
        unknown, [page, completion](QList<MTUserEntityPtr>) {
            if (completion)
                completion(page);
        });
}

// ---- inputs sent

void MTMessageModule::addInputHistory(const RichText& input, const QString& sessionId)
{
    // None of the three send methods above calls this; whoever sends an input has to add it too.
    m_inputHistory.addInputHistory(input, sessionId);
}

std::optional<RichText> MTMessageModule::getInputHistoryForSessionID(const QString& sessionId, quint64 index) const
{
    return m_inputHistory.getInputHistoryForSessionID(sessionId, index);
}

} // namespace velune
