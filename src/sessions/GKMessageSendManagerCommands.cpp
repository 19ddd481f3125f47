// The extended IM commands, the group mute request and the favourites requests of
// GKMessageSendManager.

#include "sessions/GKMessageSendManager.h"

#include "core/Clock.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/crypto/CryptoTools.h"
#include "core/util/UtilHooks.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/GroupRequests.h"
#include "im/requests/message/ExtendCommandRequests.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "sessions/ImRequestCall.h"
#include "sessions/MessageSendTexts.h"
#include "upload/MTVideoCache.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

#include <QJsonDocument>
#include <QPointer>

namespace velune {

namespace {

// Read afresh on each call, so a command carries the IM id the client state holds at that moment.
// The favourites requests identify the user by UserData's cUserId instead.
QString myId()
{
    return GKClientState::shareInstance().userID();
}

// Extended commands go out only while the user is online; otherwise they are dropped.
bool mayCommand(const char* what)
{
    // The callers test their arguments first and ask here last, so the log line stands for a
    // command that would otherwise have gone out. The text passed in serves only that line.
    if (GKClientState::shareInstance().userState() == GKClientState::UserOnline)
        return true;
    Log::info(QStringLiteral("%1 not sent: not online").arg(QLatin1String(what)));
    return false;
}

// JSON without added whitespace, as UTF-8 text. It forms the group notice body and the plain text
// of a favourite before that is encrypted.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The completion is empty, so neither an answer nor an error gets back to the caller; use
// request() where the outcome matters.
void sendAndForget(const std::shared_ptr<GKSuperAPI>& api, const QVariantList& object)
{
    api->requestWithObject(object, {});
}

// For commands whose caller wants the outcome. readable judges whether an answer counts as one;
// left empty, no such test is handed on and the completion has to judge the value itself, as the
// mute request does.
void request(const std::shared_ptr<GKSuperAPI>& api, const QVariantList& object, GKSuperAPI::Completion completion,
             std::function<bool(const QVariant&)> readable = {})
{
    callIm(api, object, std::move(completion), std::nullopt, std::move(readable));
}

// Accepts both the string "true" and the JSON boolean true. A missing field, a number such as 1 or
// the text "True" counts as a refusal, because toString() gives an empty string for anything that
// is not a string.
bool resultIsTrue(const QJsonObject& reply)
{
    const QJsonValue result = reply.value(QStringLiteral("result"));
    return result.toString() == QLatin1String("true") || (result.isBool() && result.toBool());
}

// The fallback also covers a message that is not a JSON string, since that reads as empty.
QString replyMessage(const QJsonObject& reply, const QString& fallback)
{
    const QString message = reply.value(QStringLiteral("message")).toString();
    return message.isEmpty() ? fallback : message;
}

// The two parts are joined as they stand, with no separator put in between.
QString favouritesUrl(const QString& path)
{
    return GKHttpModule::baseUrl(WebHostKind::Business) + path;
}

} // namespace

// ---- extended commands

void GKMessageSendManager::p_cancelMessage(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session)
{
    if (!message || !session || message->messageServerID() == 0)
        return; // the server never had it
    if (!mayCommand("recall"))
        return;
    const QString me = myId();
    // Someone else's message is recalled as a manager.
    const std::optional<QString> manager = me != message->senderID() ? std::optional<QString>(me) : std::nullopt;
    // With own id "7", recalling a message sent by "7" passes no manager, while recalling one sent
    // by "9" passes "7" as the manager.
    const QString record = extendbody::recallRecord(ownDisplayName(), manager);
    sendAndForget(std::make_shared<SendCancelMessageAPI>(),
                  {me, session->originID(), record, session->sessionType(), message->messageServerID(),
                   message->msgContentType()});
}

void GKMessageSendManager::offlineCancelMessage(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session)
{
    if (!message || !session)
        return;
    if (!mayCommand("away recall query"))
        return;
    // The message serves only as the position to ask from: its server id is sent and nothing else
    // of it is read.
    sendAndForget(std::make_shared<SendOfflineMessageAPI>(),
                  {myId(), session->originID(), session->sessionType(), message->messageServerID()});
}

void GKMessageSendManager::p_sendNoticeExtendMessageByDic(const QVariantMap& notice)
{
    const QString groupId = notice.value(QStringLiteral("groupId")).toString();
    // The prefix is six characters long, so the size test turns away a bare "group_" that has no
    // id behind it.
    if (!groupId.startsWith(QStringLiteral("group_")) || groupId.size() <= 6) {
        Log::warn(QStringLiteral("group notice not sent: no group session id"));
        return;
    }
    if (!mayCommand("group notice"))
        return;
    const UserData& user = UserData::instance();
    // The notice's own keys are renamed here: msgContent becomes content and id becomes notice_id.
    // fromVariant keeps a number a number and text text, and a key the notice lacks goes out as
    // JSON null. The name is the real name or else the mobile, without the employee name that
    // ownDisplayName() would try in between.
    QJsonObject body{
        {QStringLiteral("content"), QJsonValue::fromVariant(notice.value(QStringLiteral("msgContent")))},
        {QStringLiteral("creator_id"), myId()},
        {QStringLiteral("group_id"), groupId},
        {QStringLiteral("name"), user.cRealName.isEmpty() ? user.cMobile : user.cRealName},
        {QStringLiteral("notice_id"), QJsonValue::fromVariant(notice.value(QStringLiteral("id")))},
        {QStringLiteral("notice_type"), QJsonValue::fromVariant(notice.value(QStringLiteral("notice_type")))},
        {QStringLiteral("type"), 6},
    };
    // The type may arrive as the number 2 or the text "2", and both match. Text that is no number
    // converts to 0, so updatetime stays out of the body.
    const QVariant noticeType = notice.value(QStringLiteral("notice_type"));
    if (noticeType.toString().toLongLong() == 2 || (noticeType.canConvert<qint64>() && noticeType.toLongLong() == 2))
        body.insert(QStringLiteral("updatetime"), QJsonValue::fromVariant(notice.value(QStringLiteral("updatetime"))));
    // The request takes the bare id while the body keeps the prefixed one: "group_12" travels as
    // "12" here and as "group_12" in group_id.
    sendAndForget(std::make_shared<GKSendNoticeExtendMsgAPI>(),
                  {myId(), groupId.mid(6), 2, int(extendbody::GroupNotice), compact(body)});
}

void GKMessageSendManager::p_sendNoticeExtendMessageWithSessionID(const QString& sessionId, bool isTop,
                                                                   std::function<void(const QVariantMap&)> success,
                                                                   std::function<void(const ImError&)> failure)
{
    if (!mayCommand("pin"))
        return; // nobody hears back
    // Whole seconds, so 1700000000123 ms becomes 1700000000; 0 stands for unpinned. The value is
    // computed once so that the body sent and the map given to success hold the same time.
    const qint64 topTime = isTop ? Clock::instance().nowMs() / 1000 : 0;
    const QVariantMap body{{QStringLiteral("sid"), sessionId}, {QStringLiteral("top_time"), topTime}};
    request(std::make_shared<GKSendSessionTopNoticeExtendAPI>(),
            {myId(), int(extendbody::Pin), extendbody::pinBody(sessionId, topTime)},
            [body, success, failure](const QVariant&, const std::optional<ImError>& error) {
                // Success gets the map built above and not the server's answer, so the caller can
                // store exactly what was sent. Either callback may be empty.
                if (error) {
                    if (failure)
                        failure(*error);
                } else if (success) {
                    success(body);
                }
            },
            // An answer that did not parse is none: the pin is not taken as made.
            [](const QVariant& answer) { return answer.isValid(); });
}

void GKMessageSendManager::p_sendGroupShieldWithSessionID(
    const QString& sessionId, bool isShield, std::function<void(bool, const std::optional<ImError>&)> completion)
{
    // An id that comes without the prefix passes through unchanged, so both forms are accepted.
    QString groupId = sessionId;
    groupId.remove(QStringLiteral("group_"));
    request(std::make_shared<GKShieldGroupMessageAPI>(), {groupId, isShield ? 1 : 0},
            [completion](const QVariant& result, const std::optional<ImError>& error) {
                if (!completion)
                    return;
                if (error) {
                    completion(false, error);
                    return;
                }
                // The server's result code decides: anything but 0, or no readable reply, is a refusal.
                bool ok = false;
                // ok tells a real 0 from a value that is no number, for which toInt() also returns
                // 0. An answer of 0 succeeds, 5 is refused with code 5, and an unreadable one is
                // refused with code -1.
                const int code = result.toInt(&ok);
                if (ok && code == 0) {
                    completion(true, std::nullopt);
                    return;
                }
                completion(false, ImError{QStringLiteral("group shield refused"), ok ? code : -1, {}});
            });
}

void GKMessageSendManager::updateManagerSendExtendMessage(const QString& body, const QString& targetId,
                                                          qint32 sessionType)
{
    if (!mayCommand("manager change"))
        return;
    // Body and target go out as given; a "group_" prefix is not taken off here, unlike in the
    // notice and mute requests.
    sendAndForget(std::make_shared<PVManagerUpdateExtendMessage>(), {myId(), targetId, body, sessionType});
}

// ---- favourites

void GKMessageSendManager::requestCollectMessage(const QJsonObject& message, const std::optional<QJsonArray>& msgList,
                                                 QObject* view)
{
    // Without a web user id the request ends silently, with neither a tip nor a log line.
    const QString uid = UserData::instance().cUserId;
    if (uid.isEmpty())
        return;
    // The view may be destroyed before the reply comes. The guarded pointer then reads as null,
    // where a captured raw pointer would dangle.
    const QPointer<QObject> tipView(view);
    // Only the message itself is encrypted at this step; msgList joins the parameters as plain
    // JSON before the envelope is made.
    const QString simpleMsg = UtilTools::getEncryptMsg(compact(message));
    QJsonObject params{{QStringLiteral("uid"), uid}, {QStringLiteral("simpleMsg"), simpleMsg}};
    if (msgList)
        params.insert(QStringLiteral("msgList"), *msgList);
    // An empty encryption result skips the envelope, so both ways of failing to prepare the
    // request meet in the one check below and nothing is posted.
    const QVariantMap fields = simpleMsg.isEmpty() ? QVariantMap() : GKHttpModule::envelope(params);
    if (fields.isEmpty()) {
        UtilTools::showHud(sendtexts::kCollectFailed, view);
        return;
    }
    // A reply that arrives is not yet a success: its result field decides, and on a refusal the
    // server's own message is shown if it has one.
    GKHttpModule::httpsPostWithUrl(
        favouritesUrl(sendtexts::kCollectAddPath), fields,
        [tipView](const QJsonObject& reply) {
            UtilTools::showHud(resultIsTrue(reply) ? sendtexts::kCollectSucceeded
                                                   : replyMessage(reply, sendtexts::kCollectFailed),
                               tipView.data());
        },
        [tipView](const WebError&) { UtilTools::showHud(sendtexts::kCollectFailed, tipView.data()); });
}

void GKMessageSendManager::deleteCollectMessage(const std::shared_ptr<VLCollectMessage>& favourite, QObject* view,
                                                std::function<void()> success)
{
    const QString uid = UserData::instance().cUserId;
    if (uid.isEmpty() || !favourite)
        return;
    const QPointer<QObject> tipView(view);
    const QVariantMap fields =
        GKHttpModule::envelope({{QStringLiteral("uid"), uid}, {QStringLiteral("id"), favourite->collectId()}});
    if (fields.isEmpty()) {
        UtilTools::showHud(sendtexts::kCollectDeleteFailed, view);
        return;
    }
    // The handlers may run after this manager is gone. The database row is still deleted then, as
    // that goes through the shared database object, and only the file and video clean-up is
    // skipped. The captured shared pointer keeps the favourite alive until the reply.
    const QPointer<GKMessageSendManager> self(this);
    GKHttpModule::httpsPostWithUrl(
        favouritesUrl(sendtexts::kCollectDeletePath), fields,
        [self, favourite, tipView, success](const QJsonObject& reply) {
            if (!resultIsTrue(reply)) {
                UtilTools::showHud(replyMessage(reply, sendtexts::kCollectDeleteFailed), tipView.data());
                return;
            }
            // Local data goes only after the back end has confirmed, so a refusal or a network
            // error leaves the row and the cached files in place. The success callback comes last,
            // when the row has been deleted and the clean-up started.
            MTDatabaseUtil::instance().deleteCollectMessage(favourite->collectId());
            UtilTools::showHud(sendtexts::kCollectDeleted, tipView.data());
            if (self)
                self->deleteCollectMessageFileAndVideo(*favourite);
            if (success)
                success();
        },
        [tipView](const WebError&) { UtilTools::showHud(sendtexts::kCollectDeleteFailed, tipView.data()); });
}

void GKMessageSendManager::deleteCollectMessageFileAndVideo(const VLCollectMessage& favourite)
{
    // Content that is not a JSON object reads as an empty one, so file_unique comes out empty and
    // nothing is removed. Only the file branch uses it; a video's key is derived from the
    // favourite itself.
    const QJsonObject content = MTMessageEntity::contentDicByMsg(&favourite).toObject();
    if (favourite.msgContentType() == MsgContentFile) {
        const QString fileId = content.value(QStringLiteral("file_unique")).toString();
        if (!fileId.isEmpty())
            MTDatabaseUtil::instance().removeFileInfoWithFileIdInBackground(fileId);
    } else if (favourite.msgContentType() == MsgContentVideo) {
        // The cache entry is addressed by session and key together, so both must come from the
        // same favourite. Content types other than file and video have nothing to clear here.
        const QString key = MTVideoCache::videoKeyForMessage(favourite);
        if (!key.isEmpty())
            MTVideoCache::shareInstance().clearVideoPathWithSessId(favourite.sessionID(), key);
    }
}

} // namespace velune
