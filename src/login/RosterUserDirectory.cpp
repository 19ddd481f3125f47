/*
 * Answers the entities' user lookups by passing each call on to one of three stores: the roster,
 * the temporary users or the robots' configuration. It caches nothing and owns none of them, so a
 * result is as current as the store behind it.
 */
#include "login/RosterUserDirectory.h"

#include "login/VLTempUserModule.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"

namespace velune {

RosterUserDirectory::RosterUserDirectory(VLUserModule& roster, VLTempUserModule& tempUsers, VLUserConfig& robots)
    : m_roster(roster), m_tempUsers(tempUsers), m_robots(robots)
{
}

MTUserEntityPtr RosterUserDirectory::getOriginEntityWithOriginID(const QString& imId) const
{
    return m_roster.getOriginEntityWithOriginID(imId);
}

MTUserEntityPtr RosterUserDirectory::getLocalAllUserByOriginID(const QString& imId) const
{
    return m_roster.getLocalAllUserByOriginID(imId);
}

MTUserEntityPtr RosterUserDirectory::getTempUserByImId(const QString& imId) const
{
    return m_tempUsers.getTempUserByImId(imId);
}

QString RosterUserDirectory::getTempUserNameByObjId(const QString& imId) const
{
    return m_tempUsers.getTempUserNameByObjId(imId);
}

void RosterUserDirectory::getTempUserNameForImid(const QString& imId)
{
    // The one id goes out as a list of one, and nobody is told when the name arrives.
    m_tempUsers.getTempUserNameForImids(QStringList{imId});
}

void RosterUserDirectory::getTempUserNameForImid(const QString& imId, std::function<void()> answered)
{
    // The names and the flag are dropped: answered says only that the request has ended, so its
    // receiver looks the name up again.
    m_tempUsers.getTempUserNameForImid(imId, [answered](const QHash<QString, QString>&, bool) {
        if (answered)
            answered();
    });
}

QString RosterUserDirectory::getRobotNameByImid(const QString& imId) const
{
    return m_robots.getRobotNameByImid(imId);
}

QString RosterUserDirectory::getRobotIconByImid(const QString& imId) const
{
    return m_robots.getRobotIconByImid(imId);
}

} // namespace velune
