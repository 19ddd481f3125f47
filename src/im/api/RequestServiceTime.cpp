/*
 * Asks for the server clock with an otherwise empty message and returns the answer as an unsigned
 * number of seconds.
 */
#include "im/api/RequestServiceTime.h"

#include "proto/PbMessage.h"
#include "proto/message.pb.h"

namespace velune {

std::optional<QByteArray> RequestServiceTime::packageRequestObject(const QVariant&, quint16 seqNo)
{
    const auto body = pb::encode(pb::IMClientTimeReq());
    if (!body)
        return std::nullopt;
    return buildPacket(seqNo, *body);
}

QVariant RequestServiceTime::analysisReturnData(const QByteArray& body)
{
    const auto reply = pb::parse<pb::IMClientTimeRsp>(body);
    // An invalid QVariant keeps an unreadable reply apart from a time of 0.
    if (!reply)
        return {};
    return QVariant::fromValue<quint32>(reply->servertime());
}

} // namespace velune
