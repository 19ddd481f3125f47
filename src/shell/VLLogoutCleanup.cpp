#include "shell/VLLogoutCleanup.h"

#include "core/image/MTImageCache.h"
#include "login/GKLoginManager.h"
#include "web/ServerSettings.h"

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
    GKLoginManager::setSeam(LoginSeam::LogoutCleanup, [] { VLLogoutCleanup::instance().runSteps(); });
    m_core = [] { GKLoginManager::instance().logout(); };
}

void VLLogoutCleanup::runSteps()
{
    // A copy: a step may install or replace steps.
    const auto steps = m_steps;
    for (const auto& [step, fn] : steps)
        fn();
}

void VLLogoutCleanup::logoutCleanAllDataAndRemoveMainView()
{
    ++m_runs;
    if (m_core)
        m_core();
    else
        runSteps();
    // Server settings belong to one user: the next one fetches their own.
    ServerSettings::reset();
    MTImageCache::shareInstance().clearMemory();
}

} // namespace velune
