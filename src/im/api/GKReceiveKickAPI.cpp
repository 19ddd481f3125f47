/*
 * Turns the server's kick push into a user state. unrequestAnalysis reduces the notice to a
 * number, and the handler set up by registerForClientState logs it and maps reasons 1 and 2 to
 * their kicked states.
 */
#include "im/api/GKReceiveKickAPI.h"

#include "core/GKClientState.h"
#include "core/Logging.h"
#include "im/GKClientStateMaintenanceManager.h"
#include "im/ImTexts.h"
#include "proto/PbMessage.h"
#include "proto/login.pb.h"

namespace velune {

QVariant GKReceiveKickAPI::unrequestAnalysis(const QByteArray& body)
{
    const auto notice = pb::parse<pb::IMKickUser>(body);
    if (!notice)
        return {};
    // The client state keeps its user id as text, so the numeric id is compared in decimal form.
    if (QString::number(notice->userid()) != GKClientState::shareInstance().userID())
        return kOtherUser;
    return int(notice->kickreason());
}

void GKReceiveKickAPI::registerForClientState()
{
    // A static local is initialised once, so repeated calls do not register a second handler.
    static const bool registered = [] {
        auto push = std::make_shared<GKReceiveKickAPI>();
        return push->registerAPIInAPIScheduleReceiveData([](const QVariant& result, const std::optional<ImError>& error) {
            if (error || !result.isValid())
                return;
            const int reason = result.toInt();
            Log::info(ImTexts::kKickLog.arg(reason).arg(GKClientStateMaintenanceManager::isSleeping() ? 1 : 0));
            // Other values, such as 100 for another user, are logged but leave the state alone.
            if (reason == 1)
                GKClientState::shareInstance().setUserState(GKClientState::UserKickedReason1);
            else if (reason == 2)
                GKClientState::shareInstance().setUserState(GKClientState::UserKickedReason2);
        });
    }();
    Q_UNUSED(registered);
}

} // namespace velune
