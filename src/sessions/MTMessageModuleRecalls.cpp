// The message hub's recalls: who may recall, the recalled messages fetched, the sessions they change.

#include "sessions/MTMessageModule.h"

#include "sessions/MessageHubHelpers.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/P2PRequests.h"
#include "im/requests/RequestArgs.h"
#include "im/requests/message/ExtendCommandRequests.h"
#include "im/requests/message/HistoryRequests.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "sessions/MTSessionModule.h"
#include "sessions/SessionServices.h"
#include "sessions/SessionTexts.h"
#include "upload/MTVideoCache.h"

#include <QJsonDocument>

namespace velune {

namespace st = sessiontexts;
namespace ra = requestargs;
using namespace messagehub;

namespace {

// A recall changes a message only when its recaller sent it, or leads its group. Where the
// message is not stored, the session's record of its last message tells who sent it.
bool recallAllowed(const QVariantMap& recall, const MTMessageEntityPtr& stored)
{
    const QString sessionId = recall.value(QStringLiteral("sessionid")).toString();
    const quint64 msgId = quint64(ra::integerValue(recall.value(QStringLiteral("msg_id"))));
    const auto group = sessionId.startsWith(QLatin1String("group_"))
                           ? SessionServices::groups().getOriginEntityWithOriginID(sessionId)
                           : nullptr;
    if (stored) {
        // A copy: the stored message goes on to the recall as it was read.
        MTMessageEntity judged = *stored;
        if (judged.msgType() == 0)
            judged.setMsgType(group || sessionId.startsWith(QLatin1String("group_")) ? 17 : 1);
        return extendtrust::recallTrusted(recall, judged, group.get());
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
    p_withRecalledMessage(recall, [this, recall](const MTMessageEntityPtr& stored) {
        if (!recallAllowed(recall, stored)) {
            Log::info(QStringLiteral("recall of message %1 in %2 by %3 ignored: not its sender")
                          .arg(recall.value(QStringLiteral("msg_id")).toString(),
                               recall.value(QStringLiteral("sessionid")).toString(),
                               recall.value(QStringLiteral("fromUserId")).toString()));
            return;
        }
        upSession(recall);
        p_recallStoredMessage(recall, stored);
    });
}

void MTMessageModule::p_withRecalledMessage(const QVariantMap& recall, std::function<void(const MTMessageEntityPtr&)> then)
{
    // The arrivals after this one wait for its read and its write: a recall that follows reads
    // the message as this one left it.
    auto hold = std::make_shared<ArrivalStep>();
    m_arrivals.push_front(hold);
    MTDatabaseUtil::instance().loadMessagesForMessageIDs(
        {{quint64(ra::integerValue(recall.value(QStringLiteral("msg_id")))),
          recall.value(QStringLiteral("sessionid")).toString()}},
        [this, hold, then = std::move(then)](QList<MTMessageEntityPtr> found) {
            hold->run = [then, stored = found.value(0)] { then(stored); };
            p_runArrivals();
        });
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
                                   p_queueArrival([this, one] {
                                       upSession(one);
                                       upCancelMessage(one);
                                   });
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
    p_withRecalledMessage(recall, [this, recall](const MTMessageEntityPtr& stored) { p_recallStoredMessage(recall, stored); });
}

void MTMessageModule::p_recallStoredMessage(const QVariantMap& recall, const MTMessageEntityPtr& message)
{
    if (!message)
        return;
    const QString sessionId = recall.value(QStringLiteral("sessionid")).toString();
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
    MTDatabaseUtil::instance().updateCancelMessageForMessageInBackground(message, sessionId);
    post(st::kRecentContactsMessageUpdate, update);
}

} // namespace velune
