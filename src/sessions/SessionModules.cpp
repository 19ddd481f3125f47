#include "sessions/SessionModules.h"

#include "core/LogoutSteps.h"
#include "login/GKLoginManager.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "sessions/SessionServices.h"

namespace velune {

void installSessionModules()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    GKLoginManager::setSeam(LoginSeam::SessionModule, [] { MTSessionModule::shareInstance(); });
    GKLoginManager::setSeam(LoginSeam::MessageModule, [] { MTMessageModule::shareInstance(); });
    GKLoginManager::setSeam(LoginSeam::ReloadRemoteSessions,
                            [] { MTSessionModule::shareInstance().reloadRemoteSessionData(); });
    auto& steps = LogoutSteps::shared();
    steps.setStep(LogoutStep::Sessions, [] { MTSessionModule::shareInstance().clearAllSessions(); });
    steps.setStep(LogoutStep::LastMessages, [] { MTMessageModule::shareInstance().clearLastMessageData(); });
}

void clearSessionDataAtLogout()
{
    MTSessionModule::shareInstance().clearAllSessions();
    MTMessageModule::shareInstance().clearLastMessageData();
}

} // namespace velune
