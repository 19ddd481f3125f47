#pragma once

#include "model/ModelServices.h"

namespace velune {

class VLTempUserModule;
class VLUserConfig;
class VLUserModule;

// The entities' view of the roster, the temporary users and the robots. Install it with
// ModelServices::setUsers while the three live.
class RosterUserDirectory : public UserDirectory {
public:
    RosterUserDirectory(VLUserModule& roster, VLTempUserModule& tempUsers, VLUserConfig& robots);

    MTUserEntityPtr getOriginEntityWithOriginID(const QString& imId) const override;
    MTUserEntityPtr getLocalAllUserByOriginID(const QString& imId) const override;
    MTUserEntityPtr getTempUserByImId(const QString& imId) const override;
    QString getTempUserNameByObjId(const QString& imId) const override;
    void getTempUserNameForImid(const QString& imId) override;
    void getTempUserNameForImid(const QString& imId, std::function<void()> answered) override;
    QString getRobotNameByImid(const QString& imId) const override;
    QString getRobotIconByImid(const QString& imId) const override;

private:
    VLUserModule& m_roster;
    VLTempUserModule& m_tempUsers;
    VLUserConfig& m_robots;
};

} // namespace velune
