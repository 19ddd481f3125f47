/*
 * Packs outgoing chat messages and acknowledgements, and decodes the replies and pushes that
 * belong to them. A chat text passes through messagebody::encrypt() first, and a failure there
 * stops the whole packet. The message and the read state travel as protobuf, while the two older
 * acknowledgements write length, header and fields by hand through DataOutputStream. A body that
 * does not parse gives an invalid QVariant.
 */
#include "im/requests/message/MessageRequests.h"

#include "core/Logging.h"
#include "core/crypto/MsgCipher.h"
#include "im/DataOutputStream.h"
#include "im/requests/RequestArgs.h"
#include "model/MTMessageEntity.h"
#include "proto/PbMessage.h"
#include "proto/message.pb.h"

namespace velune {

namespace ra = requestargs;

// The cipher hands back a buffer that has to be returned through msgCipherFree on the failing path
// as well as the good one, so the text is copied into a QString before the buffer is freed.
std::optional<QString> messagebody::encrypt(const QString& text)
{
    const QByteArray plain = text.toUtf8();
    char* out = nullptr;
    std::uint32_t length = 0;
    const std::int32_t code = msgCipherEncrypt(reinterpret_cast<const std::uint8_t*>(plain.constData()),
                                               static_cast<std::uint32_t>(plain.size()), &out, &length);
    if (code != kMsgCipherOk) {
        // The pointer starts as null, so a failed call that set no buffer leaves nothing to free.
        if (out)
            msgCipherFree(out);
        Log::error(QStringLiteral("message body not enciphered, nothing sent: code=%1").arg(code));
        return std::nullopt;
    }
    // The reported length decides how much is read, not a terminator. Latin-1 is enough because
    // Base64 text is plain ASCII.
    const QString cipher = QString::fromLatin1(out, static_cast<qsizetype>(length));
    msgCipherFree(out);
    return cipher;
}

// ---- sending

std::optional<QByteArray> GKSendMessageAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const QVariantList a = ra::list(object);
    const std::optional<QString> body = messagebody::encrypt(ra::at(object, 3).toString());
    if (!body)
        return std::nullopt;
    pb::IMMsgData data;
    data.set_fromuserid(ra::uint32Value(ra::at(object, 0)));
    data.set_tosessionid(ra::uint32Value(ra::at(object, 1)));
    // Id and creation time are sent as 0; the id the server gives the message comes back in the
    // acknowledgement that analysisReturnData() reads.
    data.set_msgid(0);
    data.set_createtime(0);
    // Session type 1 makes a single-chat text and every other value a group text. Unlike the read
    // acknowledgement below, no value is refused here.
    data.set_msgtype(ra::integerValue(ra::at(object, 2)) == 1 ? pb::MsgTypeSingleText : pb::MsgTypeGroupText);
    data.set_msgdata(body->toStdString());
    // A list of four elements or a null fifth one leaves the attach field unset. The size is
    // passed along with the bytes, so an embedded NUL does not cut the text short.
    if (a.size() >= 5 && a.at(4).canConvert<QString>() && !a.at(4).isNull()) {
        const QByteArray attach = a.at(4).toString().toUtf8();
        data.set_attachdata(attach.constData(), size_t(attach.size()));
    }
    return ra::protoPacket(*this, seqNo, data);
}

QVariant GKSendMessageAPI::analysisReturnData(const QByteArray& body)
{
    const auto ack = pb::parse<pb::IMMsgDataAck>(body);
    return ack ? QVariant(uint(ack->msgid())) : QVariant();
}

QVariant GKReceiveMessageAPI::unrequestAnalysis(const QByteArray& body)
{
    const auto data = pb::parse<pb::IMMsgData>(body);
    if (!data)
        return {};
    const MTMessageEntityPtr message = MTMessageEntity::initWithMessageData(*data);
    // A push that parses but yields no entity is reported just like one that does not parse.
    return message ? QVariant::fromValue(message) : QVariant();
}

// ---- read state

std::optional<QByteArray> GKMsgReadACKAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const qint64 type = ra::integerValue(ra::at(object, 2));
    if (!pb::SessionType_IsValid(int(type)))
        return std::nullopt; // the message cannot carry it
    pb::IMMsgDataReadAck ack;
    ack.set_userid(0);
    ack.set_sessionid(ra::uint32Value(ra::at(object, 0)));
    ack.set_msgid(ra::uint32Value(ra::at(object, 1)));
    ack.set_sessiontype(pb::SessionType(type));
    return ra::protoPacket(*this, seqNo, ack);
}

QVariant GKReceiveMsgDataReadNotifyAPI::unrequestAnalysis(const QByteArray& body)
{
    const auto notify = pb::parse<pb::IMMsgDataReadNotify>(body);
    if (!notify)
        return {};
    return QVariantMap{
        {QStringLiteral("userId"), ra::idText(notify->userid())},
        {QStringLiteral("sessionId"), ra::idText(notify->sessionid())},
        {QStringLiteral("msgId"), uint(notify->msgid())},
        {QStringLiteral("sessionType"), uint(notify->sessiontype())},
    };
}

// ---- the older stream-body acknowledgements

std::optional<QByteArray> GKUserMsgReceivedACKAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const QString user = ra::at(object, 0).toString();
    DataOutputStream out;
    // The length counts UTF-8 bytes, not characters: user "1001" gives 4 + 24 = 28. The fixed part
    // is 4 more than in the group acknowledgement below, for the integer written ahead of the
    // text. Any field added here must be added to this sum too.
    out.writeInt(qint32(user.toUtf8().size() + 24));
    out.writeTcpProtocolHeader(qint16(requestServiceID()), qint16(requestCommendID()), seqNo);
    out.writeInt(qint32(ra::integerValue(ra::at(object, 1))));
    out.writeUTF(user);
    if (Log::isEnabled(LogLevel::Info))
        Log::info(QStringLiteral("serviceID:%1 cmdID:%2 --> send msgData ACK from userID:%3")
                      .arg(requestServiceID()).arg(requestCommendID()).arg(user));
    return out.toByteArray();
}

std::optional<QByteArray> GKGroupMsgReadACKAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const QString group = object.toString();
    DataOutputStream out;
    // Same layout without the integer, so group "12" gives 2 + 20 = 22.
    out.writeInt(qint32(group.toUtf8().size() + 20));
    out.writeTcpProtocolHeader(qint16(requestServiceID()), qint16(requestCommendID()), seqNo);
    out.writeUTF(group);
    if (Log::isEnabled(LogLevel::Info))
        Log::info(QStringLiteral("serviceID:%1 cmdID:%2 --> group msg read ACK group ID:%3")
                      .arg(requestServiceID()).arg(requestCommendID()).arg(group));
    return out.toByteArray();
}

} // namespace velune
