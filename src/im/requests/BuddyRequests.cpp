/*
 * Packs the requests of the buddy service and turns its replies and presence push into values for
 * the receivers. Each request reads its arguments by position and is packed with the sequence
 * number it is given; each reply is parsed into a map, a list, a message or a flag. An unreadable
 * body gives an invalid QVariant throughout. Among the protobuf requests only the department one
 * carries the client state's user id, the others send 0. The avatar change alone uses the plain
 * data streams instead of protobuf.
 */
#include "im/requests/BuddyRequests.h"

#include "core/GKClientState.h"
#include "im/DataInputStream.h"
#include "im/DataOutputStream.h"
#include "im/requests/RequestArgs.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "proto/PbMessage.h"

namespace velune {

namespace ra = requestargs;

// ---- recent sessions

std::optional<QByteArray> GKRecentConactsAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    pb::IMRecentContactSessionReq req;
    req.set_userid(0);
    req.set_latestupdatetime(ra::uint32Value(ra::at(object, 0)));
    // Asks for the pinned sessions too; they come back in the reply's own attachdata, read below.
    req.set_attachdata("with_top_session=1");
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKRecentConactsAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMRecentContactSessionRsp>(body);
    if (!rsp)
        return {};
    QVariantMap result;
    if (rsp->has_attachdata()) {
        // Attached data that does not parse as JSON only leaves out topSessions; the session lists
        // are still delivered.
        if (const auto top = ra::parseJson(QByteArray::fromStdString(rsp->attachdata())))
            result.insert(QStringLiteral("topSessions"), top->toVariant());
    }
    QVariantList kept;
    QVariantList deleted;
    for (const pb::ContactSessionInfo& info : rsp->contactsessionlist()) {
        MTSessionEntityPtr session = MTSessionEntity::initWithOriginID(ra::idText(info.sessionid()), info.sessiontype());
        // The stored bytes are read as UTF-8 text and decrypted once; the same clear text then
        // serves as last message and as extend info.
        const QString last = MTSessionEntity::getLastDecryptMsg(QString::fromUtf8(QByteArray::fromStdString(info.latestmsgdata())));
        session->setLastMsg(last);
        session->setExtendInfo(last);
        session->setLastMsgID(info.latestmsgid());
        session->setLatestMsgFromUserId(info.latestmsgfromuserid());
        // Read on the scheduler's queue: the rows are written by the receiver on the main
        // thread, where the session and user maps that storing reads live.
        session->setTimeInterval(info.updatedtime());
        // Only this status marks a removal. Every other status counts as kept, so a session lands
        // in exactly one of the two lists.
        if (info.sessionstatus() == pb::SessionStatus1)
            deleted.append(QVariant::fromValue(session));
        else
            kept.append(QVariant::fromValue(session));
    }
    // Inserted even when empty, so a receiver can read both keys without testing for them.
    result.insert(QStringLiteral("addSessions"), kept);
    result.insert(QStringLiteral("delSessions"), deleted);
    return result;
}

// ---- session removal

std::optional<QByteArray> GKRemoveSessionAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    // The type is tested as a number before the cast, so only values the enum knows reach the
    // message.
    const qint64 type = ra::integerValue(ra::at(object, 1));
    if (!pb::SessionType_IsValid(int(type)))
        return std::nullopt; // the message cannot carry it
    pb::IMRemoveSessionReq req;
    req.set_userid(0);
    req.set_sessionid(ra::uint32Value(ra::at(object, 0)));
    req.set_sessiontype(pb::SessionType(type));
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKRemoveSessionAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMRemoveSessionRsp>(body);
    if (!rsp)
        return {};
    // The enum and the result code are stored as plain unsigned numbers, so receivers need no
    // protobuf types to read them.
    return QVariantMap{
        {QStringLiteral("sessionType"), uint(rsp->sessiontype())},
        {QStringLiteral("sessionId"), uint(rsp->sessionid())},
        {QStringLiteral("resultCode"), uint(rsp->resultcode())},
    };
}

// ---- presence

std::optional<QByteArray> GKOnlineUserListAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    pb::IMUsersStatReq req;
    req.set_userid(0);
    // Ids are added in the order of the argument, duplicates included.
    for (const QVariant& id : ra::list(object))
        req.add_useridlist(ra::uint32Value(id));
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKOnlineUserListAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMUsersStatRsp>(body);
    // An empty list is treated like an unreadable reply, so a valid result has at least one entry.
    if (!rsp || rsp->userstatlist_size() == 0)
        return {};
    // Copies the entries out, since the parsed reply ends with this method.
    return QVariant::fromValue(QList<pb::UserStat>(rsp->userstatlist().begin(), rsp->userstatlist().end()));
}

std::optional<QByteArray> GKUserOnlineStateAPI::packageRequestObject(const QVariant&, quint16 seqNo)
{
    pb::IMUsersStatReq req;
    req.set_userid(0);
    req.add_useridlist(656);
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKUserOnlineStateAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMUsersStatRsp>(body);
    // Hands on the whole message; unlike the list request above, a reply that names nobody is
    // still a valid result.
    return rsp ? QVariant::fromValue(*rsp) : QVariant();
}

QVariant GKReceiveStateChangedAPI::unrequestAnalysis(const QByteArray& body)
{
    const auto notify = pb::parse<pb::IMUserStatNotify>(body);
    // Unwraps the notification, so receivers get the single user's entry and not the message
    // around it.
    return notify ? QVariant::fromValue(notify->userstat()) : QVariant();
}

// ---- departments

std::optional<QByteArray> GKDepartmentInfoAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    pb::IMDepartmentReq req;
    // The user id is kept as text in the client state and converted here, at the time the request
    // is packed.
    req.set_userid(ra::uint32Value(GKClientState::shareInstance().userID()));
    req.set_latestupdatetime(ra::uint32Value(ra::at(object, 0)));
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKDepartmentInfoAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMDepartmentRsp>(body);
    if (!rsp)
        return {};
    QVariantList departments;
    // Each entry becomes a shared model object here, so the receiver does not handle the protobuf
    // records.
    for (const pb::DepartInfo& info : rsp->deptlist())
        departments.append(QVariant::fromValue(MTDepartmentEntity::initWithDepartmentInfo(info)));
    // The reply's update time travels with the departments; a later request takes such a time as
    // its first argument.
    return QVariantMap{
        {QStringLiteral("lastUpdateTime"), uint(rsp->latestupdatetime())},
        {QStringLiteral("departments"), departments},
    };
}

// ---- avatar

std::optional<QByteArray> GKModifyUserAvatarAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const QString userId = ra::at(object, 0).toString();
    const QString url = ra::at(object, 1).toString();
    // The length is known up front from the two UTF-8 lengths; nothing is patched afterwards.
    const qint64 total = 24 + userId.toUtf8().size() + url.toUtf8().size();
    DataOutputStream out;
    out.writeInt(qint32(total));
    // The length word is already written, so the header call follows it directly and the two texts
    // come in argument order, id first.
    out.writeTcpProtocolHeader(qint16(requestServiceID()), qint16(requestCommendID()), seqNo);
    out.writeUTF(userId);
    out.writeUTF(url);
    return out.toByteArray();
}

QVariant GKModifyUserAvatarAPI::analysisReturnData(const QByteArray& body)
{
    try {
        DataInputStream in(body);
        // Code 0 gives true and another code gives false, which is still a valid result. A body
        // too short for the number throws and ends as no result.
        return in.readInt() == 0;
    } catch (const DataStreamException&) {
        return {};
    }
}

} // namespace velune
