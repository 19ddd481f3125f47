/*
 * Forwards the encryption switch and the recall window to core helpers, and keeps only the group
 * member limit here.
 */
#include "web/ServerSettings.h"

#include "core/RecallWindow.h"
#include "core/cloud/CloudTools.h"

#include <atomic>

namespace velune {

namespace {

constexpr qint64 kMemberLimit = 500;
// Atomic, so a read that overlaps a write sees the old limit or the new one, not a mix.
std::atomic<qint64> g_memberLimit{kMemberLimit};

} // namespace

QString ServerSettings::serverFileEncryptSwitch()
{
    return UtilTools::qiNiuEncryptSwitch();
}

void ServerSettings::setServerFileEncryptSwitch(const QString& value)
{
    UtilTools::setQiNiuEncryptSwitch(value);
}

qint64 ServerSettings::managerRecallTimeLimit()
{
    return recallwindow::seconds();
}

void ServerSettings::setManagerRecallTimeLimit(qint64 seconds)
{
    recallwindow::setSeconds(seconds);
}

qint64 ServerSettings::groupMemberLimit()
{
    return g_memberLimit;
}

void ServerSettings::setGroupMemberLimit(qint64 members)
{
    g_memberLimit = members;
}

void ServerSettings::reset()
{
    // The text goes straight to the cloud helpers' switch, so no second copy is left here to
    // clear.
    UtilTools::setQiNiuEncryptSwitch(QStringLiteral("-1"));
    recallwindow::reset();
    g_memberLimit = kMemberLimit;
}

} // namespace velune
