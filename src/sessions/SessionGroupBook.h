#pragma once

#include "core/GKRootModule.h"
#include "sessions/SessionServices.h"

#include <QHash>

namespace velune {

// A small group book that serves until the group module exists: the groups of the store
// (loaded when the user goes online, then data state 0x04), and groups fetched over the IM
// group requests when the hub or the session module meets an unknown one. It is the model's
// group directory while no group module is installed. Main thread.
class SessionGroupBook : public GKRootModule, public GroupDirectory, public SessionGroups {
    Q_OBJECT
public:
    static SessionGroupBook& instance();

    MTGroupEntityPtr getOriginEntityWithOriginID(const QString& groupId) const override;
    QString groupMemberNicknameByGroupId(const QString& groupOrSessionId, const MTUserEntity& user) const override;
    void getOriginEntityWithOriginIDsFromRemoteCompletion(const QStringList& groupIds,
                                                         GroupsCompletion completion) override;
    void addMaintainOriginEntities(const QList<MTGroupEntityPtr>& groups) override;
    void removeOriginForIDs(const QStringList& groupIds) override;
    void updateTempGroupInfoFromSessions(const QStringList& groupIds) override;

    // The stored groups, then data state 0x04.
    void loadLocalGroups();
    void clear() { m_groups.clear(); }

protected:
    void observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant& oldValue) override;

private:
    SessionGroupBook();
    static QString bareId(const QString& groupId);

    QHash<QString, MTGroupEntityPtr> m_groups;
};

} // namespace velune
