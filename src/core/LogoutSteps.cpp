/*
 * Keeps one function per logout step in an array indexed by the step's enum value, so registration
 * order does not matter: run() walks the array from front to back and passes over slots that are
 * still empty.
 */
#include "core/LogoutSteps.h"

namespace velune {

LogoutSteps& LogoutSteps::shared()
{
    static LogoutSteps steps;
    return steps;
}

void LogoutSteps::setStep(LogoutStep step, std::function<void()> fn)
{
    m_steps[size_t(step)] = std::move(fn);
}

void LogoutSteps::run() const
{
    // A copy: a step may register or replace steps while the clean-up runs.
    const auto steps = m_steps;
    for (const auto& fn : steps)
        if (fn)
            fn();
}

QString LogoutSteps::name(LogoutStep step)
{
    static const char* const names[kLogoutStepCount] = {
        "token sign-out", "login record", "sessions", "last messages", "users", "temporary users", "groups", "search index",
        "data state", "TCP link", "user state", "system configuration", "departments", "main window",
        "left bar badges", "emotion picker", "preferences window", "custom emotions", "image memory cache",
        "database"};
    // The enum value picks the name, so a step inserted in the enum needs its name at the same
    // position.
    return QString::fromLatin1(names[size_t(step)]);
}

} // namespace velune
