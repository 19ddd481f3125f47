/*
 * Pairs each error code with its fixed text; only the time-out adds details, the sequence number
 * of the request that got no reply.
 */
#include "im/ImError.h"

#include "im/ImTexts.h"

namespace velune {

ImError ImError::requestTimeout(quint16 seqNo)
{
    return {ImTexts::kRequestTimeout, RequestTimeout, {{QStringLiteral("seqNo"), int(seqNo)}}};
}

ImError ImError::networkDown()
{
    return {ImTexts::kNetworkDown, NetworkDown, {}};
}

ImError ImError::requestRefused()
{
    return {ImTexts::kRequestRefused, RequestRefused, {}};
}

ImError ImError::requestNotBuilt()
{
    return {ImTexts::kRequestNotBuilt, RequestNotBuilt, {}};
}

} // namespace velune
