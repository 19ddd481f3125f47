/*
 * Builds message entities from the two protocol forms a chat message arrives in. Each factory
 * works out sender, target and session from its own fields and passes them as a Routing to build,
 * which fills in everything else. In build the body is decoded first, because the JSON content and
 * the content type are both derived from it.
 */
#include "core/GKClientState.h"
#include "model/BodyCipher.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/ModelJson.h"

#include "proto/base_define.pb.h"
#include "proto/message.pb.h"

namespace velune {

namespace {
bool isGroupType(qint32 type) { return type == 17 || type == 18; }
bool isAudioType(qint32 type) { return type == 2 || type == 18; }

struct Routing {
    QString sender;
    QString sessionID;
    QString target;
    QString voiceId;
};

// Both protocol forms share everything after the routing.
MTMessageEntityPtr build(quint32 msgId, quint32 createTime, qint32 type, const std::string& body, const Routing& r)
{
    auto m = std::make_shared<MTMessageEntity>();
    const QByteArray data = QByteArray::fromStdString(body);
    // Type 18 is both audio and group. Types other than 1, 2, 17 and 18 get an empty content, not
    // a null one.
    if (isAudioType(type))
        m->setMessageContent(MTMessageEntity::p_getMessageContentFromMsgData(data, msgId, r.voiceId));
    else if (type == 1 || type == 17)
        m->setMessageContent(bodycipher::decrypt(data));
    else
        m->setMessageContent(QStringLiteral(""));
    m->setMessageServerID(msgId);
    m->setMsgType(type);
    m->setMessageTime(createTime);
    m->setSessionID(r.sessionID);
    m->setSenderID(r.sender);
    m->setTargetID(r.target);
    m->setSendState(1);
    m->setSessionType(isGroupType(type) ? 2 : 1);
    m->setJsonMsgContent(m->messageContent());
    // This has to follow setJsonMsgContent, whose text is parsed here.
    if (type == 1 || type == 17)
        m->setMsgContentType(
            MTMessageEntity::msgContentTypeByDic(modeljson::parse(m->jsonMsgContent()), isGroupType(type)));
    return m;
}
} // namespace

MTMessageEntityPtr MTMessageEntity::initWithMessageData(const pb::IMMsgData& data)
{
    const qint32 type = static_cast<qint32>(data.msgtype());
    const QString me = GKClientState::shareInstance().userID();
    Routing r;
    r.sender = QString::number(data.fromuserid());
    const QString to = QString::number(data.tosessionid());
    QString peer;
    if (isGroupType(type)) {
        peer = to;
        r.target = to;
    } else {
        peer = (!me.isEmpty() && r.sender == me) ? to : r.sender;
        r.target = to;
    }
    r.sessionID = MTSessionEntity::getSessionIDForOriginID(peer, isGroupType(type) ? 2 : 1);
    r.voiceId = r.sessionID;
    return build(data.msgid(), data.createtime(), type, data.msgdata(), r);
}

MTMessageEntityPtr MTMessageEntity::initWithMesssageInfoWithSessionID(const pb::MsgInfo& info, const QString& sessionId)
{
    const qint32 type = static_cast<qint32>(info.msgtype());
    Routing r;
    r.sender = QString::number(info.fromsessionid());
    // In a single chat sessionId is the peer, so a message sent by the peer is aimed at me and any
    // other at the peer.
    if (isGroupType(type))
        r.target = sessionId;
    else
        r.target = sessionId == r.sender ? GKClientState::shareInstance().userID() : sessionId;
    r.sessionID = MTSessionEntity::getSessionIDForOriginID(sessionId, isGroupType(type) ? 2 : 1);
    r.voiceId = sessionId;
    return build(info.msgid(), info.createtime(), type, info.msgdata(), r);
}

} // namespace velune
