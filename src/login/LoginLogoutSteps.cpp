#include "core/GKClientState.h"
#include "core/LogoutSteps.h"
#include "db/MTDatabaseUtil.h"
#include "im/GKTcpClientManager.h"
#include "login/LoginServices.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "web/MTSysConfigModule.h"
#include "web/PVMangerToken.h"
#include "web/UserData.h"

namespace velune {

void installLoginLogoutSteps()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    using S = LogoutStep;
    auto& steps = LogoutSteps::shared();
    // The sign-out reads the user id from the record, so it goes before the record is emptied.
    steps.setStep(S::TokenSignOut, [] { PVMangerToken::quitLogin(); });
    steps.setStep(S::LoginRecord, [] {
        UserData::instance().outLogin();
        // The saved token would otherwise stand in for a later sign-in that brings none.
        VLUserConfig::sharedInstance().forgetLastLogin();
    });
    steps.setStep(S::Users, [] { VLUserModule::shareInstance().clearAllUser(); });
    steps.setStep(S::TempUsers, [] { VLTempUserModule::shareInstance().clearAllTempUser(); });
    steps.setStep(S::DataState, [] { GKClientState::shareInstance().setDataState(0); });
    steps.setStep(S::TcpLink, [] { GKTcpClientManager::instance().disconnect(); });
    steps.setStep(S::UserState, [] { GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut); });
    steps.setStep(S::SystemConfiguration, [] { MTSysConfigModule::removeSysConfig(); });
    steps.setStep(S::Database, [] {
        MTDatabaseUtil::instance().closeCurrentUserDB();
        // Last: the steps before may still read the IM id, and the store follows it.
        GKClientState::shareInstance().setUserID(QString());
    });
}

} // namespace velune
