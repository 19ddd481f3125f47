/*
 * Builds the protobuf requests for unread counts, history pages, latest ids, messages by id and
 * bundles, and turns their replies into QVariants. Each packer reads its argument through
 * requestargs, and those that send a session type build no packet when the protocol does not know
 * the type. A reply that does not parse gives an invalid QVariant, which callers can tell from an
 * empty list or map. The replies that carry messages share entities() and toVariants(); the one
 * thing kept between calls is m_latest of the unread-count request.
 */
#include "im/requests/message/HistoryRequests.h"

#include "core/GKClientState.h"
#include "im/requests/RequestArgs.h"
#include "im/requests/message/MessageRequests.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "proto/PbMessage.h"
#include "proto/message.pb.h"

#include <QJsonObject>

#include <algorithm>

namespace velune {

namespace ra = requestargs;

namespace {

// A session type the protocol can carry, or none.
std::optional<pb::SessionType> sessionType(const QVariant& value)
{
    const qint64 type = ra::integerValue(value);
    if (!pb::SessionType_IsValid(int(type)))
        return std::nullopt;
    return pb::SessionType(type);
}

template <class Records>
QList<MTMessageEntityPtr> entities(const Records& records, quint32 originId)
{
    // The reply names its session once, so the same origin id text is handed to every record.
    const QString origin = ra::idText(originId);
    QList<MTMessageEntityPtr> out;
    for (const pb::MsgInfo& info : records) {
        // A record that yields no entity is left out, so the list can be shorter than the reply.
        if (MTMessageEntityPtr message = MTMessageEntity::initWithMesssageInfoWithSessionID(info, origin))
            out.append(message);
    }
    return out;
}

QVariantList toVariants(const QList<MTMessageEntityPtr>& messages)
{
    QVariantList out;
    out.reserve(messages.size());
    for (const MTMessageEntityPtr& m : messages)
        out.append(QVariant::fromValue(m));
    return out;
}

} // namespace

// ---- unread counts

std::optional<QByteArray> GKUnreadMessageAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    pb::IMUnreadMsgCntReq req;
    req.set_userid(ra::uint32Value(object));
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKUnreadMessageAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMUnreadMsgCntRsp>(body);
    if (!rsp)
        return {};
    QVariantMap counts;
    // Cleared only once the body has parsed, so a broken reply leaves the ids of the previous one
    // in place.
    m_latest.clear();
    for (const pb::UnreadInfo& info : rsp->unreadinfolist()) {
        // The session type takes part in the key: group 12 becomes "group_12" and cannot collide
        // with a user 12. Both maps must use this same key, since callers look up the latest id by
        // the key of the count.
        const QString sessionId = MTSessionEntity::getSessionIDForOriginID(ra::idText(info.sessionid()), info.sessiontype());
        counts.insert(sessionId, uint(info.unreadcnt()));
        m_latest.insert(sessionId, info.latestmsgid());
    }
    return counts;
}

// ---- history page

std::optional<QByteArray> GKHistoryMessageAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    // The type is checked before the request is filled, so a refused type costs nothing and leaves
    // no half-built packet.
    const auto type = sessionType(ra::at(object, 1));
    if (!type)
        return std::nullopt;
    pb::IMGetMsgListReq req;
    req.set_userid(ra::uint32Value(ra::at(object, 0)));
    req.set_sessiontype(*type);
    req.set_sessionid(ra::uint32Value(ra::at(object, 2)));
    req.set_msgidbegin(ra::uint32Value(ra::at(object, 3)));
    req.set_msgcnt(ra::uint32Value(ra::at(object, 4)));
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKHistoryMessageAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMGetMsgListRsp>(body);
    if (!rsp)
        return {};
    return toVariants(entities(rsp->msglist(), rsp->sessionid()));
}

// ---- latest id

std::optional<QByteArray> GKGetLastMessageIDAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const auto type = sessionType(ra::at(object, 0));
    if (!type)
        return std::nullopt;
    pb::IMGetLatestMsgIdReq req;
    // The user id comes from the client state and not from the argument, so the type sits at
    // position 0 here, where the history page has it at 1.
    req.set_userid(ra::uint32Value(GKClientState::shareInstance().userID()));
    req.set_sessiontype(*type);
    req.set_sessionid(ra::uint32Value(ra::at(object, 1)));
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKGetLastMessageIDAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMGetLatestMsgIdRsp>(body);
    // Unsigned: an id of 2^31 or more stays the id it is.
    return rsp ? QVariant(uint(rsp->latestmsgid())) : QVariant();
}

// ---- messages by id

std::optional<QByteArray> GKGetMsgByMsgIDsAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const auto type = sessionType(ra::at(object, 0));
    if (!type)
        return std::nullopt;
    pb::IMGetMsgByIdReq req;
    // The argument of this request has no user id; the field goes out as 0.
    req.set_userid(0);
    req.set_sessiontype(*type);
    req.set_sessionid(ra::uint32Value(ra::at(object, 1)));
    // Ids go out in the order given, and an id listed twice is sent twice.
    for (const QVariant& id : ra::list(ra::at(object, 2)))
        req.add_msgidlist(ra::uint32Value(id));
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKGetMsgByMsgIDsAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMGetMsgByIdRsp>(body);
    if (!rsp)
        return {};
    QList<MTMessageEntityPtr> messages = entities(rsp->msglist(), rsp->sessionid());
    // The list holds pointers, so the state set here is on the very entities that toVariants()
    // wraps afterwards.
    for (const MTMessageEntityPtr& m : messages)
        m->setSendState(1);
    return toVariants(messages);
}

// ---- bundle

std::optional<QByteArray> GetMessageMultipleAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    pb::IMGetMsgByBundelIdReq req;
    req.set_userid(ra::uint32Value(ra::at(object, 0)));
    req.set_boudlekey(ra::at(object, 1).toString().toStdString());
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GetMessageMultipleAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMGetMsgByBundelIdRsp>(body);
    if (!rsp)
        return {};
    QList<MTMessageEntityPtr> messages = entities(rsp->msglist(), rsp->sessionid());
    for (const MTMessageEntityPtr& m : messages) {
        const std::optional<QJsonValue> content = ra::parseJson(m->jsonMsgContent().toUtf8());
        // Content that is no JSON object, such as plain text or an array, is passed over; the
        // message itself still stays in the result.
        if (content && content->isObject()) {
            const QJsonObject dic = content->toObject();
            for (const char* key : {"src_id", "at_imid", "w_h"}) {
                // A key missing from the content adds nothing to the info, while one present with
                // a JSON null is still copied.
                if (dic.contains(QLatin1String(key)))
                    m->mutableInfo().insert(QLatin1String(key), dic.value(QLatin1String(key)));
            }
        }
        m->setSendState(1);
    }
    // Records that arrive as 9, 8, 7 are handed on as 7, 8, 9.
    std::reverse(messages.begin(), messages.end());
    return toVariants(messages);
}

} // namespace velune
