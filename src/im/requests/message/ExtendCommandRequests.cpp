/*
 * Sends extend commands (recalls, pins, manager and notice changes), reads the pushed ones into
 * maps and decides whether a pushed change may be applied. Outgoing requests pick their arguments
 * by position, and all but the pin request go through one helper that checks the session type and
 * fills the message. Incoming pushes combine the JSON body with the ids of the envelope, and the
 * envelope's sender ends up under "fromUserId" for recalls and "senderId" for other commands. The
 * extendtrust checks rely on exactly those keys, so a renamed key on one side breaks the other.
 * Apart from the shared recall window and the current login, no state is kept here.
 */
#include "im/requests/message/ExtendCommandRequests.h"

#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/RecallWindow.h"
#include "core/crypto/CryptoTools.h"
#include "im/requests/RequestArgs.h"
#include "im/requests/message/MessageRequests.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/ModelTexts.h"
#include "proto/PbMessage.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velune {

namespace ra = requestargs;

namespace {

QString compact(const QJsonObject& object)
{
    // QJsonObject keeps its keys sorted, so the text's key order does not follow the order in
    // which the callers list them.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject bodyObject(const std::string& body)
{
    const std::optional<QJsonValue> value = ra::parseJson(QByteArray::fromStdString(body));
    // Text that is not a JSON object gives an empty object, so the callers' contains tests simply
    // fail and they need no error path of their own.
    return value && value->isObject() ? value->toObject() : QJsonObject();
}

std::optional<QByteArray> command(const GKSuperAPI& api, quint16 seqNo, quint32 from, quint32 to,
                                  const QVariant& sessionType, quint32 cmdType, const QString& body)
{
    const qint64 type = ra::integerValue(sessionType);
    if (!pb::SessionType_IsValid(int(type)))
        return std::nullopt; // the message cannot carry it
    pb::IMMsgExtendCommand cmd;
    cmd.set_fromuserid(from);
    cmd.set_tosessionid(to);
    cmd.set_sessiontype(pb::SessionType(type));
    cmd.set_cmdtype(cmdType);
    cmd.set_cmdbody(body.toStdString());
    return ra::protoPacket(api, seqNo, cmd);
}

QString currentUser()
{
    return GKClientState::shareInstance().userID();
}

} // namespace

// ---- sent commands

std::optional<QByteArray> SendCancelMessageAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const QVariant serverId = ra::at(object, 4);
    if (ra::integerValue(serverId) == 0)
        return std::nullopt; // a message the server never had cannot be recalled
    // The record is encrypted before any body is built, so a cipher failure ends the request
    // instead of sending the record as plain text.
    const std::optional<QString> replacement = messagebody::encrypt(ra::at(object, 2).toString());
    if (!replacement)
        return std::nullopt;
    // The server id was tested as an integer but goes into the body in its original type: a text
    // id stays a JSON string and a number stays a number.
    QJsonObject body{
        {QStringLiteral("msg_id"), QJsonValue::fromVariant(serverId)},
        {QStringLiteral("replace_msg"), *replacement},
    };
    if (ra::integerValue(ra::at(object, 5)) == MsgContentVoice)
        body.insert(QStringLiteral("audio_type"), QStringLiteral("1"));
    // Any session type other than 2 is sent as 1, a missing one included, so the validity test in
    // command sees just these two values here.
    const int type = ra::integerValue(ra::at(object, 3)) == 2 ? 2 : 1;
    return command(*this, seqNo, ra::uint32Value(ra::at(object, 0)), ra::uint32Value(ra::at(object, 1)), type,
                   extendbody::Recall, compact(body));
}

qint64 SendOfflineMessageAPI::recallWindowSeconds()
{
    return recallwindow::seconds();
}

void SendOfflineMessageAPI::setRecallWindowSeconds(qint64 seconds)
{
    recallwindow::setSeconds(seconds);
}

std::optional<QByteArray> SendOfflineMessageAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const qint64 window = recallWindowSeconds();
    // The window is raised to a floor of 120: 60 and 120 both give 120, while 121 and 300 are sent
    // as they are.
    const QJsonObject body{
        {QStringLiteral("msg_id"), QJsonValue::fromVariant(ra::at(object, 3))},
        {QStringLiteral("time"), window >= 121 ? window : 120},
    };
    return command(*this, seqNo, ra::uint32Value(ra::at(object, 0)), ra::uint32Value(ra::at(object, 1)),
                   ra::at(object, 2), extendbody::OfflineRecall, compact(body));
}

std::optional<QByteArray> GKSendSessionTopNoticeExtendAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    // Filled by hand rather than through command because the session is fixed (id 0, single) and
    // buildPacket needs a third argument that protoPacket does not pass.
    pb::IMMsgExtendCommand cmd;
    cmd.set_fromuserid(ra::uint32Value(ra::at(object, 0)));
    cmd.set_tosessionid(0);
    cmd.set_sessiontype(pb::SessionTypeSingle);
    cmd.set_cmdtype(ra::uint32Value(ra::at(object, 1)));
    cmd.set_cmdbody(ra::at(object, 2).toString().toStdString());
    const std::optional<QByteArray> body = pb::encode(cmd);
    if (!body)
        return std::nullopt;
    return buildPacket(seqNo, *body, true);
}

QVariant GKSendSessionTopNoticeExtendAPI::analysisReturnData(const QByteArray& body)
{
    const auto cmd = pb::parse<pb::IMMsgExtendCommand>(body);
    // The id is wrapped in a list of one; a reply that does not parse gives an invalid value, not
    // an empty list.
    return cmd ? QVariant(QVariantList{uint(cmd->tosessionid())}) : QVariant();
}

std::optional<QByteArray> PVManagerUpdateExtendMessage::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    // Here the body is at index 2 and the session type at index 3, while the notice request below
    // has the session type at 2 and the body at 4. Swapping the two layouts would put body text
    // where the session type is read.
    return command(*this, seqNo, ra::uint32Value(ra::at(object, 0)), ra::groupIdValue(ra::at(object, 1)),
                   ra::at(object, 3), extendbody::ManagerChange, ra::at(object, 2).toString());
}

std::optional<QByteArray> GKSendNoticeExtendMsgAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    return command(*this, seqNo, ra::uint32Value(ra::at(object, 0)), ra::groupIdValue(ra::at(object, 1)),
                   ra::at(object, 2), ra::uint32Value(ra::at(object, 3)), ra::at(object, 4).toString());
}

// ---- pushes

QVariant GKReceiveCancelMessageAPI::unrequestAnalysis(const QByteArray& body)
{
    const auto cmd = pb::parse<pb::IMMsgExtendCommand>(body);
    if (!cmd)
        return {};
    const QJsonObject b = bodyObject(cmd->cmdbody());
    const qint32 type = cmd->sessiontype();
    // Starts as the envelope's target. In a one-to-one recall from someone else that target is the
    // current user, so the replacement form below switches to the sender: when user 7 recalls a
    // message to user 9, user 9 gets session 7, while another login of user 7 keeps session 9.
    quint32 origin = cmd->tosessionid();
    QVariantMap out;
    if (cmd->cmdtype() >= 1 && cmd->cmdtype() <= 4) {
        // The recaller is the envelope's sender on every form; the body's word is never taken.
        out.insert(QStringLiteral("fromUserId"), uint(cmd->fromuserid()));
        const QString replace = QStringLiteral("replace_msg");
        // Tested first because a body with "result" may hold "replace_msg" too. Read as a plain
        // replacement it would lack "outcome", and recallTrusted would skip its rule for answers
        // to the user's own recall.
        if (b.contains(QStringLiteral("result"))) {
            out.insert(QStringLiteral("msg_id"), b.value(QStringLiteral("msg_id")).toVariant());
            out.insert(QStringLiteral("result"), QStringLiteral("0"));
            out.insert(QStringLiteral("outcome"), true);
            // Read by integer value, so 1, "1" and true all mean delete; a missing key reads as 0.
            if (ra::integerValue(b.value(QStringLiteral("delete")).toVariant()) != 0) {
                out.insert(QStringLiteral("content"), QStringLiteral(""));
                out.insert(QStringLiteral("delete"), 1);
            } else {
                out.insert(QStringLiteral("content"), b.contains(replace)
                                                          ? UtilTools::decryptMessage(b.value(replace).toString())
                                                          : texts::kYouRecalled);
            }
        } else if (b.contains(QStringLiteral("msg_list"))) {
            out.insert(QStringLiteral("msg_list"), b.value(QStringLiteral("msg_list")).toVariant());
            out.insert(QStringLiteral("result"), QStringLiteral("0"));
        } else if (b.contains(replace)) {
            out.insert(QStringLiteral("msg_id"), b.value(QStringLiteral("msg_id")).toVariant());
            out.insert(QStringLiteral("content"), UtilTools::decryptMessage(b.value(replace).toString()));
            out.insert(QStringLiteral("result"), QStringLiteral("0"));
            // One-to-one: the session is always the other party.
            if (type == pb::SessionTypeSingle && ra::idText(cmd->fromuserid()) != currentUser())
                origin = cmd->fromuserid();
        }
    }
    // Set for every command that parses. One of another type carries nothing else, and one whose
    // body has none of the three forms adds only "fromUserId", so a receiver has to look for
    // "msg_id" or "msg_list" before acting.
    out.insert(QStringLiteral("sessionid"), UtilTools::changeOriginalToLocalID(origin, type));
    return out;
}

QVariant PVMonitorNoticeExtendMsgAPI::unrequestAnalysis(const QByteArray& body)
{
    const auto cmd = pb::parse<pb::IMMsgExtendCommand>(body);
    if (!cmd)
        return {};
    const quint32 from = cmd->fromuserid();
    const bool fromMe = ra::idText(from) == currentUser();
    if (cmd->cmdtype() == extendbody::PinSync && !fromMe) {
        Log::warn(QStringLiteral("pin sync from user %1 ignored: only the user's own logins may send it").arg(from));
        return {};
    }
    const QJsonObject b = bodyObject(cmd->cmdbody());
    // The body's entries go in first so that the envelope's "cmdType", "sessionid" and "senderId",
    // inserted afterwards, replace body keys of the same name. managerChangeTrusted depends on
    // this order for "senderId".
    QVariantMap out = b.toVariantMap();
    out.insert(QStringLiteral("cmdType"), uint(cmd->cmdtype()));
    // A one-to-one session is named after the other party: the target when the command came from
    // the user's own login, otherwise the sender.
    if (cmd->sessiontype() == pb::SessionTypeSingle)
        out.insert(QStringLiteral("sessionid"), QStringLiteral("user_") + ra::idText(fromMe ? cmd->tosessionid() : from));
    else
        out.insert(QStringLiteral("sessionid"), QStringLiteral("group_") + ra::idText(cmd->tosessionid()));
    out.insert(QStringLiteral("senderId"), uint(from));
    if (cmd->cmdtype() == extendbody::Monitor) {
        if (b.contains(QStringLiteral("rtctype"))) {
            out.insert(QStringLiteral("rtctype"), b.value(QStringLiteral("rtctype")).toVariant());
            if (b.contains(QStringLiteral("time")))
                out.insert(QStringLiteral("time"), b.value(QStringLiteral("time")).toVariant());
            // This is a text such as "user_7", unlike the bare number that the recall push stores
            // under the same key.
            out.insert(QStringLiteral("fromUserId"), QStringLiteral("user_") + ra::idText(from));
        }
    } else {
        // The raw text is kept beside the unpacked entries, so a body that is not a JSON object
        // still reaches the receiver.
        out.insert(QStringLiteral("cmdBody"), QString::fromStdString(cmd->cmdbody()));
    }
    return out;
}

QVariant GKReceiveNoticeAPI::unrequestAnalysis(const QByteArray& body)
{
    const auto cmd = pb::parse<pb::IMMsgExtendCommand>(body);
    // The whole message travels inside the QVariant, which needs the metatype declaration at the
    // end of the header; a receiver gets it back with value<pb::IMMsgExtendCommand>().
    return cmd ? QVariant::fromValue(*cmd) : QVariant();
}

// ---- bodies

QString extendbody::firstName(const QStringList& candidates)
{
    for (const QString& c : candidates) {
        // The word "null" is skipped as well as empty text: "", "null", "abc" gives "abc". The
        // comparison is case-sensitive.
        if (!c.isEmpty() && c != QLatin1String("null"))
            return c;
    }
    return QStringLiteral("");
}

QString extendbody::recallRecord(const QString& name, const std::optional<QString>& managerId)
{
    QJsonObject record{
        {QStringLiteral("name"), name},
        {QStringLiteral("real_content"), QStringLiteral("")},
        {QStringLiteral("content"), managerId ? texts::kManagerRecalled : texts::kRecalledBy.arg(name)},
    };
    // The presence of managerId, not its content, selects the manager wording above. firstName
    // then turns an id of "null" into empty text, so the key is still written.
    if (managerId)
        record.insert(QStringLiteral("manager_withdraw"), firstName({*managerId}));
    return compact(record);
}

std::optional<QString> extendbody::forwardAttach(const QString& contentJson)
{
    const QJsonObject content = bodyObject(contentJson.toStdString());
    if (!content.contains(QStringLiteral("boundle_msgid_list")))
        return std::nullopt;
    // Renames the record's keys for the attach text. Both session values become numbers, "12"
    // turning into 12 and a missing one into 0, while the id list is copied unchanged.
    const QJsonObject info{
        {QStringLiteral("session_id"), ra::integerValue(content.value(QStringLiteral("boundle_session_id")).toVariant())},
        {QStringLiteral("session_type"),
         ra::integerValue(content.value(QStringLiteral("boundle_session_type")).toVariant())},
        {QStringLiteral("msg_id_list"), content.value(QStringLiteral("boundle_msgid_list"))},
    };
    return compact(QJsonObject{{QStringLiteral("boundle_info"), info}});
}

QString extendbody::noticeBody(NoticeChange change, const QJsonObject& noticeRecord, const QString& creatorId,
                               const QString& name, const QJsonValue& pinTime)
{
    // Indexed by the NoticeChange value, so the texts must stay in the order Deleted, Pinned,
    // Unpinned.
    static const QString lines[] = {QStringLiteral("删除了一条公告"), QStringLiteral("置顶了一条公告"),
                                    QStringLiteral("取消置顶了一条公告")};
    const int noticeType = change == NoticeChange::Deleted ? 1 : 2;
    // A "groupId" or "id" missing from the record is an undefined value, which QJsonObject does
    // not store, so that key is then absent from the body.
    QJsonObject body{
        {QStringLiteral("content"), lines[int(change)]},
        {QStringLiteral("creator_id"), creatorId},
        {QStringLiteral("group_id"), noticeRecord.value(QStringLiteral("groupId"))},
        {QStringLiteral("name"), name},
        {QStringLiteral("notice_id"), noticeRecord.value(QStringLiteral("id"))},
        {QStringLiteral("notice_type"), noticeType},
        {QStringLiteral("type"), 6},
    };
    // Pinning and unpinning share notice type 2 and differ, besides the text, in this time: 0
    // means unpinned. A pin built without pinTime writes null here.
    if (noticeType == 2)
        body.insert(QStringLiteral("updatetime"), change == NoticeChange::Pinned ? pinTime : QJsonValue(0));
    return compact(body);
}

QString extendbody::managerBody(const QString& name, const QStringList& managerIds)
{
    // The ids travel as one comma-separated text, not as a JSON array: 7 and 9 give "7,9", and no
    // managers give empty text.
    return compact(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("new_manager"), managerIds.join(u',')}});
}

QString extendbody::pinBody(const QString& sessionId, qint64 topTime)
{
    return compact(QJsonObject{{QStringLiteral("sid"), sessionId}, {QStringLiteral("top_time"), topTime}});
}

// ---- checks

namespace {

bool leadsGroup(const QString& userId, const MTGroupEntity* group)
{
    // Absent or unreadable ids read as 0 elsewhere, so "0" is refused before it can match a group
    // whose stored creator id is "0". An unknown group has no leaders.
    if (!group || userId.isEmpty() || userId == QLatin1String("0"))
        return false;
    if (group->groupCreatorId() == userId)
        return true;
    const auto extend = group->groupExtend();
    return extend && extend->managerIds().contains(userId);
}

} // namespace

bool extendtrust::managerChangeTrusted(const QVariantMap& push, const MTGroupEntity* group)
{
    const QVariant sender = push.value(QStringLiteral("senderId"));
    return sender.isValid() && leadsGroup(ra::idText(ra::uint32Value(sender)), group);
}

bool extendtrust::recallTrusted(const QVariantMap& push, const MTMessageEntity& recalled, const MTGroupEntity* group)
{
    const QVariant recaller = push.value(QStringLiteral("fromUserId"));
    // Must come before the conversion to text: a missing recaller would read as 0, which the
    // outcome branch below accepts as the server.
    if (!recaller.isValid())
        return false;
    const QString id = ra::idText(ra::uint32Value(recaller));
    if (push.value(QStringLiteral("outcome")).toBool()) {
        // The answer to the user's own recall goes to the user's logins only: from anybody
        // else it is a forgery relayed by a server that did not check it.
        if (id == QLatin1String("0"))
            return true;
        // The user's own id passes this branch but is not accepted yet; the sender and group tests
        // below still have to hold. Only the server's 0 returns at once.
        if (id != currentUser())
            return false;
    }
    if (id == recalled.senderID())
        return true;
    // In a one-to-one chat nobody but the message's sender gets through, whatever group is passed
    // in.
    return recalled.isGroupMessage() && leadsGroup(id, group);
}

} // namespace velune
