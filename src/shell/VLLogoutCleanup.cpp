/*
 * Runs a logout through a replaceable core, falling back to the registered steps when there is
 * none; for the shared instance, installDefaults has to come first to make the login manager's
 * logout that core.
 */
#include "shell/VLLogoutCleanup.h"

#include "core/image/MTImageCache.h"
#include "login/GKLoginManager.h"

namespace velune {

VLLogoutCleanup& VLLogoutCleanup::instance()
{
    static VLLogoutCleanup cleanup(&LogoutSteps::shared());
    return cleanup;
}

VLLogoutCleanup::VLLogoutCleanup() : m_own(std::make_unique<LogoutSteps>()), m_steps(m_own.get()) {}

// m_own stays null, so the shared steps are used without being owned.
VLLogoutCleanup::VLLogoutCleanup(LogoutSteps* shared) : m_steps(shared) {}

void VLLogoutCleanup::installDefaults()
{
    // The login sequence registers its own steps when it is made.
    GKLoginManager::instance();
    m_core = [] { GKLoginManager::instance().logout(); };
    setStep(Step::ImageMemoryCache, [] { MTImageCache::shareInstance().clearMemory(); });
}

void VLLogoutCleanup::logoutCleanAllDataAndRemoveMainView()
{
    ++m_runs;
    if (m_core)
        m_core();
    else
        runSteps();
}

} // namespace velune
