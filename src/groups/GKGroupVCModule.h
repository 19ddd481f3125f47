#pragma once

#include "model/ModelServices.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velune {

// One section of the contacts outline's groups: its title with the count, and its groups.
struct GroupOutlineSection {
    QString name;
    QList<MTGroupEntityPtr> groups;
};

// What a group is called on screen, the same everywhere, and how the user's groups are
// arranged in the contacts outline. A group created without a name is named after up to four
// of its members. Names use in-memory look-ups only; unknown members are fetched in the
// background and show up in later names.
class GKGroupVCModule {
public:
    // ---- names ----
    static QString groupNameByGroup(const MTGroupEntityPtr& group);
    static QString groupNameByGroupId(const QString& groupId);
    // Null for a null session.
    static QString groupNameBySession(const MTSessionEntityPtr& session);
    static QString groupNameBySessionId(const QString& sessionId);
    static QString usersNameByUserIds(const QStringList& userIds, const QString& groupId, bool notShowDefault = false);
    static QString creatGroupName(const QList<MTUserEntityPtr>& users, const QString& groupId, bool notShowDefault = false);
    // The group's members as users: the known at once, the others once fetched.
    static void resetGroupNameByGroup(const MTGroupEntityPtr& group, std::function<void(QList<MTUserEntityPtr>)> complete);

    // ---- outline ----
    void loadGroups();
    QList<GroupOutlineSection> getAllOutLineGroups() const;
    qint64 indexAtGroups(const MTGroupEntityPtr& group) const;

    QList<MTGroupEntityPtr> groups() const { return m_groups; }
    // Session ids ("group_" + id) of the groups the web back end says the user administers;
    // none until the left bar asked.
    std::optional<QStringList> myServerGroups;

private:
    QList<MTGroupEntityPtr> m_groups;
};

} // namespace velune
