#pragma once

#include "contacts/OutlineviewData.h"

#include <QJsonArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantList>

#include <functional>
#include <optional>

namespace velune {

class VLDepartmentManager;

// The two colleague look-ups below for one company, answered from indexes built once, so that
// filling a large tree reads the roster and the store once instead of once per department.
struct DepartmentColleagues {
    std::function<QList<MTUserEntityPtr>(const QString& deptId)> colleagues;
    // The IM ids that the member count of one department id adds up.
    std::function<QStringList(const QString& deptId)> countedIds;
};

// What the tree reads; the contacts' wiring fills it from the roster, the login record and
// the store, tests from fixtures.
struct OrganisationSources {
    std::function<QList<MTUserEntityPtr>()> friends;
    std::function<QList<OutlineviewDataPtr>()> groupNodes; // the group categories of "我的群聊"
    std::function<QVariantList()> companies;                // the login record's company list
    std::function<QString()> defaultCompanyId;
    std::function<QString()> cUserId;
    // Colleagues of a company whose department list holds the id (whole ids), from the roster.
    std::function<QList<MTUserEntityPtr>(const QString& companyId, const QString& deptId)> colleagues;
    // The same from the store, for the member counts.
    std::function<QList<MTUserEntityPtr>(const QString& companyId, const QString& deptId)> storedColleagues;
    // When set, filling a company's departments asks it once instead of the two above.
    std::function<DepartmentColleagues(const QString& companyId)> departmentColleagues;
    // The IM ids the store holds for each department of a company, read without waiting: done
    // gets the look-up on the main queue. Asked once a company is filled; until it answers,
    // and for a department it has none of, the counts are departmentColleagues' own.
    using StoredMembers = std::function<QStringList(const QString& deptId)>;
    std::function<void(const QString& companyId, std::function<void(StoredMembers)> done)> storedMembers;
    std::function<MTUserEntityPtr(const QString& imId)> localUser;
};

// The data of the contacts tab: new friends, my friends, my groups and one row per company
// with its departments and members. Main thread only; web answers fill the current root.
class OrganisationTree : public QObject {
    Q_OBJECT
public:
    static inline const QString kNewFriendsId = QStringLiteral("1");
    static inline const QString kMyFriendsId = QStringLiteral("2");
    static inline const QString kMyGroupsId = QStringLiteral("3");
    static inline const QString kCompanyId = QStringLiteral("-1");

    OrganisationTree(OrganisationSources sources, VLDepartmentManager& departments, QObject* parent = nullptr);

    OutlineviewDataPtr root() const { return m_root; }
    void refreshData();
    // What a change of the roster, the groups or the friends asks for: while the tree is not on
    // screen it only remembers that it is out of date (the departments are still fetched) and
    // rebuilds when it is shown; on screen, the asks of one turn of the event loop make one
    // rebuild. A rebuild of 20,000 colleagues takes a noticeable part of a second.
    void refreshWhenShown();
    // The view tells whether the tree is on screen; shown out of date, it rebuilds at once.
    void setShown(bool shown);
    bool isStale() const { return m_stale; }
    void removeDataAndReloadView();
    void getDepartmentLists();
    void getDepartmentListWithCompanyId(const QString& companyId);
    void initData(const QJsonArray& departments, const QString& companyId);
    void addUser(const QList<OutlineviewDataPtr>& list, const QString& companyId);
    quint64 queryUserNumberWithDepartId(const QString& deptId, const QString& companyId) const;
    static std::optional<QJsonObject> getDeptidWithChild(const QJsonArray& children, const QString& deptId);
    static QStringList getChileDepid(const QJsonArray& children);
    // Fetches a company's departments on demand; expandRequested follows a non-empty answer.
    void openCompanyContacts(const OutlineviewDataPtr& company);
    void loadNewFriend();
    // Deletes the request of the node; done(true) after the service accepted it.
    void deletNewFriend(const OutlineviewDataPtr& node, std::function<void(bool)> done = {});

    static bool isExpandable(const OutlineviewData& node);
    OutlineviewDataPtr topRow(const QString& iD) const;
    // Every node of a user with the IM id (for tests and look-ups).
    OutlineviewDataPtr findUserNode(const QString& imId, const QString& companyId = QString()) const;

    QList<OutlineviewDataPtr> friendNodes() const;
    QList<OutlineviewDataPtr> colleagueNodes(const QString& deptId, const QString& companyId) const;

signals:
    void reloaded();
    void expandRequested(const OutlineviewDataPtr& node);

private:
    class MemberCounts;
    void addUser(const QList<OutlineviewDataPtr>& list, const QString& companyId, MemberCounts& counts);
    static QList<OutlineviewDataPtr> colleagueNodes(const QList<MTUserEntityPtr>& users, const QString& companyId);
    void readStoredMembers(const QString& companyId);
    // Titles the company's department rows with their counts again.
    void recountMembers(const QString& companyId);

    OrganisationSources m_sources;
    VLDepartmentManager& m_departments;
    OutlineviewDataPtr m_root;
    bool m_shown = false;
    bool m_stale = false;
    bool m_refreshQueued = false;
    QHash<QString, OrganisationSources::StoredMembers> m_storedMembers;
    QSet<QString> m_readingMembers;
    quint64 m_membersEpoch = 0; // a read asked before a sign-out fills nothing after it
};

} // namespace velune
