/*
 * Keeps a single process-wide hook in a function-local static: setting another replaces it, and a
 * group leaving while none is set does nothing.
 */
#include "groups/GroupsWiring.h"

namespace velune {

namespace {
std::function<void(const QString&)>& sessionLeftHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}
} // namespace

void GroupsWiring::setSessionLeft(std::function<void(const QString&)> hook) { sessionLeftHook() = std::move(hook); }

void GroupsWiring::sessionLeft(const QString& sessionId)
{
    if (sessionLeftHook())
        sessionLeftHook()(sessionId);
}

} // namespace velune
