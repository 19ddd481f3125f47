/*
 * Builds the heartbeat packet from an empty body, ignoring the argument.
 */
#include "im/api/GKHeartBeatAPI.h"

namespace velune {

std::optional<QByteArray> GKHeartBeatAPI::packageRequestObject(const QVariant&, quint16 seqNo)
{
    return buildPacket(seqNo, QByteArray());
}

} // namespace velune
