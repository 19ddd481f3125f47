/*
 * Keeps one set of functions per kind of work and answers questions by calling them, so the state
 * is the owner's at that moment and nothing is cached here.
 */
#include "shell/VLRunningActivities.h"

namespace velune {

VLRunningActivities& VLRunningActivities::instance()
{
    static VLRunningActivities activities;
    return activities;
}

void VLRunningActivities::registerActivity(Kind kind, Activity activity)
{
    // An activity with just one of the three functions is kept; the lookups below test a function
    // before calling it.
    if (!activity.isRunning && !activity.cancel && !activity.peerName) {
        m_activities.erase(kind);
        return;
    }
    m_activities[kind] = std::move(activity);
}

bool VLRunningActivities::isRunning(Kind kind) const
{
    const auto it = m_activities.find(kind);
    return it != m_activities.end() && it->second.isRunning && it->second.isRunning();
}

void VLRunningActivities::cancel(Kind kind)
{
    const auto it = m_activities.find(kind);
    if (it == m_activities.end() || !it->second.cancel)
        return;
    // A copy: the cancel may register or unregister activities itself.
    const auto cancel = it->second.cancel;
    cancel();
}

QString VLRunningActivities::peerName(Kind kind) const
{
    const auto it = m_activities.find(kind);
    return it != m_activities.end() && it->second.peerName ? it->second.peerName() : QString();
}

bool VLRunningActivities::firstRunning(Kind* kind) const
{
    // The array's order decides: with uploads and a meeting both running, kind becomes
    // FileUploads. When nothing runs, kind is left untouched.
    for (Kind candidate : kAskedKinds) {
        if (isRunning(candidate)) {
            if (kind)
                *kind = candidate;
            return true;
        }
    }
    return false;
}

} // namespace velune
