/*
 * Wraps one IM request so that its completion never runs inside the sending call. The wrapper sees
 * from a shared flag whether callIm is still running: if so it queues the result on the main
 * queue, otherwise it passes it straight on.
 */
#include "sessions/ImRequestCall.h"

#include "core/Logging.h"
#include "core/MainQueue.h"

namespace velune {

void callIm(const std::shared_ptr<GKSuperAPI>& api, const QVariant& object, GKSuperAPI::Completion completion,
            std::optional<quint16> seqNo, std::function<bool(const QVariant&)> readable)
{
    // Shared, because the completion may run long after this function's locals are gone.
    auto inCall = std::make_shared<bool>(true);
    // The number is drawn inside the call; the completion runs only after it returns.
    auto sentUnder = std::make_shared<quint16>(seqNo.value_or(0));
    // Copied out now so that the closure needs no reference to the request object.
    const int service = api->responseServiceID();
    const int command = api->responseCommendID();
    GKSuperAPI::Completion wrapped;
    if (completion) {
        wrapped = [inCall, sentUnder, readable, completion, service, command](const QVariant& result,
                                                                               const std::optional<ImError>& error) {
            auto finish = [sentUnder, readable, completion, service, command, result, error] {
                // Only replies without an error are checked; a real error passes through
                // unchanged.
                if (!error && readable && !readable(result)) {
                    Log::warn(QStringLiteral("reply %1/%2 to request %3 could not be read; taken as lost")
                                  .arg(service)
                                  .arg(command)
                                  .arg(*sentUnder));
                    completion(QVariant(), ImError::requestTimeout(*sentUnder));
                    return;
                }
                completion(result, error);
            };
            if (*inCall)
                MainQueue::async(finish);
            else
                finish();
        };
    }
    // A request that fails at once, as without a network, completes in here while the flag is
    // still true. Its queued result then reads the number set just below.
    if (seqNo)
        api->requestWithObjectSendWithSeqNo(object, *seqNo, std::move(wrapped));
    else
        api->requestWithObject(object, std::move(wrapped));
    *sentUnder = api->seqNo();
    *inCall = false;
}

} // namespace velune
