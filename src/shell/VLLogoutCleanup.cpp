#include "shell/VLLogoutCleanup.h"

#include "core/GKClientState.h"
#include "core/image/MTImageCache.h"
#include "db/MTDatabaseUtil.h"
#include "im/GKTcpClientManager.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "web/MTSysConfigModule.h"
#include "web/PVMangerToken.h"
#include "web/ServerSettings.h"
#include "web/UserData.h"

namespace velune {

VLLogoutCleanup& VLLogoutCleanup::instance()
{
    static VLLogoutCleanup cleanup;
    return cleanup;
}

void VLLogoutCleanup::setStep(Step step, std::function<void()> fn)
{
    if (fn)
        m_steps[step] = std::move(fn);
    else
        m_steps.erase(step);
}

void VLLogoutCleanup::installDefaults()
{
    // The sign-out reads the user id from the record, so it runs before the record empties.
    setStep(Step::TokenSignOut, [] { PVMangerToken::quitLogin(); });
    setStep(Step::LoginRecord, [] { UserData::instance().outLogin(); });
    // Server settings belong to one user: the next one fetches their own.
    setStep(Step::ServerSettings, [] { ServerSettings::reset(); });
    setStep(Step::Users, [] { VLUserModule::shareInstance().clearAllUser(); });
    setStep(Step::TemporaryUsers, [] { VLTempUserModule::shareInstance().clearAllTempUser(); });
    setStep(Step::DataState, [] { GKClientState::shareInstance().setDataState(0); });
    setStep(Step::TcpLink, [] { GKTcpClientManager::instance().disconnect(); });
    setStep(Step::UserState, [] { GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut); });
    setStep(Step::SysConfig, [] { MTSysConfigModule::removeSysConfig(); });
    setStep(Step::ImageMemoryCache, [] { MTImageCache::shareInstance().clearMemory(); });
    setStep(Step::Database, [] { MTDatabaseUtil::instance().closeCurrentUserDB(); });
}

void VLLogoutCleanup::logoutCleanAllDataAndRemoveMainView()
{
    ++m_runs;
    // A copy: a step may install or replace steps.
    const auto steps = m_steps;
    for (const auto& [step, fn] : steps)
        fn();
}

} // namespace velune
