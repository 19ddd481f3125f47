#pragma once

#include "core/GKRootModule.h"
#include "sessions/SessionServices.h"

#include <QHash>
#include <QSet>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velune {

// The client's one store of the groups the signed-in user belongs to: every group in memory by
// id, mirrored in the user's database, brought up to date by comparing versions with the IM
// server whenever the user comes online, and kept current by the server's member-change and
// mute pushes (registered once, for the life of the process). It also answers the member
// nicknames of every group. It is the model's group directory and the message hub's groups.
// Main thread only.
class MTGroupModule : public GKRootModule, public GroupDirectory, public SessionGroups {
    Q_OBJECT
public:
    static MTGroupModule& shareInsatnce();

    // ---- look-ups ----
    QList<MTGroupEntityPtr> getAllOriginEntity() const;
    // A group id, or any text ending in "_" + id (a session id).
    MTGroupEntityPtr getOriginEntityWithOriginID(const QString& groupId) const override;
    // The user's name inside the group: the remark name, else the member nickname; empty when
    // none is known yet (the first call for a group starts reading the stored nicknames).
    QString groupMemberNicknameByGroupId(const QString& groupOrSessionId, const MTUserEntity& user) const override;
    // Member id → nickname of a group; none until read or fetched. Merged names replace older ones.
    std::optional<QVariantMap> membersNickname(const QString& groupOrSessionId) const;
    void mergeMembersNickname(const QString& groupOrSessionId, const QVariantMap& nicknames);
    // The name every view shows (an unnamed group after up to four members).
    QString groupDisplayName(const MTGroupEntityPtr& group) const override;
    // 1 for the kinds whose members and name change over the web back end (3, 4, 5).
    static int isTaxGroupType(const MTGroupEntity& group);

    // ---- changes ----
    // Adds or replaces; a manager list read from the web back end survives a refresh that has none.
    void addMaintainOriginEntities(const QList<MTGroupEntityPtr>& groups) override;
    void removeOriginForIDs(const QStringList& groupIds) override;
    void clearGroup();
    // Reads every stored group in, on the store's queue; then loaded on the main thread. A group
    // added or removed here meanwhile is newer than its row and keeps that.
    void getLocalOrginEntity(std::function<void()> loaded = {});

    // ---- from the server ----
    using GroupsCompletion = SessionGroups::GroupsCompletion;
    // The stored group at once, else fetched. A null id fails at once.
    void getGroupInfogroupID(const QString& groupId, GroupsCompletion completion);
    // Fetches the groups afresh (version 0) and stores what comes back; main queue.
    void getOriginEntityWithOriginIDsFromRemoteCompletion(const QStringList& groupIds,
                                                         GroupsCompletion completion) override;
    // Refreshes the groups of the recent sessions, then sets data state 0x08 (also on failure).
    void updateTempGroupInfoFromSessions(const QStringList& groupIds) override;
    void reloadManagers(const MTGroupEntityPtr& group) override;

    // The two loads run on every transition to online; public for the tests.
    void loadLocalGroups();
    void loadRemoteGroups();
    // Push handlers: {"groupID", "userIDs"} and the muted group's id.
    void receiveMemberChange(const QVariantMap& change);
    void receiveShield(const QString& groupId);

protected:
    void observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant& oldValue) override;

private:
    MTGroupModule();
    void p_registerAPI();
    static QString bareId(const QString& groupId);
    static QString sessionIdOf(const QString& groupId);
    // Sends the details request for {"groupId", "version"} pairs; the groups are not stored.
    void p_requestGroupInfo(const QVariantList& versions, GroupsCompletion completion);
    // Sends the details request and stores what comes back; done(true) on success.
    void p_updateGroupWithGroupVersionInfo(const QVariantList& versions, std::function<void(bool ok)> completion);
    void p_applyRemoteList(const QVariantMap& reply);
    void p_memberChangeWithMe(const MTGroupEntityPtr& group, const QStringList& members);
    void p_memberChangeWithoutMe(const MTGroupEntityPtr& group);
    void p_addedToGroup(const QString& groupId);

    QHash<QString, MTGroupEntityPtr> m_allGroup;
    // While a stored read is on its way: the groups changed here since it was asked.
    std::optional<QSet<QString>> m_changedWhileLoading;
    quint64 m_epoch = 0; // a read asked before clearGroup fills nothing
    // Session id → member id → nickname; filled from the store once per group.
    mutable QHash<QString, QVariantMap> m_groupMembersNickname;
    mutable QSet<QString> m_nicknameReads;
};

} // namespace velune
