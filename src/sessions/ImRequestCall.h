#pragma once

#include "im/GKSuperAPI.h"

#include <functional>
#include <memory>
#include <optional>

namespace velune {

// Sends an IM request for the send manager. Its completion always comes on the main queue
// after this returns, the "no network" one too, so callers never see a result before the
// sending call is over.
//
// With `readable`, a reply it refuses (one that did not parse, or names nothing) counts as
// no reply: the completion gets the time-out the request would have had had the reply been
// lost (1001, with its "seqNo"), never a success without a result.
void callIm(const std::shared_ptr<GKSuperAPI>& api, const QVariant& object, GKSuperAPI::Completion completion,
            std::optional<quint16> seqNo = std::nullopt, std::function<bool(const QVariant&)> readable = {});

} // namespace velune
