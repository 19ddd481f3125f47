#pragma once

#include "groups/picker/PickerItem.h"

#include <QHash>
#include <QJsonArray>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace velune {

// Where the picker's candidates come from: the roster, the outside users, the organisation
// directory, the login record's companies, the recent sessions and the group search. The
// default (client()) reads the running client's modules; tests hand in their own.
struct PickerSources {
    std::function<MTUserEntityPtr()> myUser;
    std::function<QList<MTUserEntityPtr>()> friends;
    // The friends, then every company's colleagues, each person once.
    std::function<QList<MTUserEntityPtr>()> allUsers;
    std::function<MTUserEntityPtr(const QString& imId)> rosterUser;
    std::function<MTUserEntityPtr(const QString& imId)> tempUser;
    // The colleagues of a company filed under a department.
    std::function<QList<MTUserEntityPtr>(const QString& departmentId, const QString& companyId)> workUsers;
    // Company id → that company's department records, the root department first.
    std::function<QHash<QString, QJsonArray>()> departments;
    // The login record's companies ({"companyId", "companyName"}).
    std::function<QVariantList()> companyList;
    std::function<QList<MTSessionEntityPtr>()> allSessions;
    std::function<QList<MTSessionEntityPtr>(qint32 sessionType)> sessionsOfType;
    // Groups whose name, or one of whose members' real names, contains the text; done runs
    // later on the main queue.
    std::function<void(const QString& text, std::function<void(QList<MTGroupEntityPtr>)> done)> searchGroups;

    static PickerSources client();
};

// The data side of the member picker: the candidate tree of named sections (or the matches of
// a search), whether an entry counts as chosen and whether it may be toggled at all, and the
// chosen entries in the order chosen. Nothing is fetched: candidates come from the in-memory
// stores. One model per opening of the picker. Main thread only.
class GKAddChatGroupModel {
public:
    enum DataBits : quint64 {
        RecentAllSessions = 0x01, // recent: every visible chat as a chat; search finds groups
        RecentPartners = 0x02,    // recent: partners of one-to-one chats, at most 20
        NoFileHelper = 0x04,      // the roster's file-transfer entry is left out
        NoServiceAccounts = 0x08, // one-to-one chats with ids below 1000 are left out
        GroupMembersFirst = 0x10, // a section of the group's members comes first
    };
    static constexpr quint64 kCreateOrAdd = 14;
    static constexpr quint64 kForward = 9;
    static constexpr quint64 kMeeting = 30;
    static constexpr int kRecentPartnerLimit = 20;

    explicit GKAddChatGroupModel(PickerSources sources = PickerSources::client());
    ~GKAddChatGroupModel();

    MTGroupEntityPtr groupEntity;
    quint64 dataType = 0;
    QList<PickerItem> selectUsers;
    QStringList selectUserIds;
    QList<PickerItem> canNotOpearteMembers;
    QStringList initialGroupUsersIDs;

    const QList<PickerItem>& groups() const { return m_groups; }
    const QList<PickerItem>& showGroups() const { return m_showGroups; }
    QString groupId() const;

    // Builds the full tree (group members, recent chats, friends, companies), shows it and
    // calls success at once. Nothing can fail: missing data means fewer candidates.
    void loadAllWorkListSuccess(const std::function<void()>& success, const std::function<void()>& failure = {});
    // The given people as a flat list (removing members, choosing managers).
    void loadAllUsersWithTheDeleteGroupMembers(const QList<MTUserEntityPtr>& users);
    // Shows the matches of the text (the tree again for an empty text). With users, only they
    // are searched; else every known person, and in forwarding also the groups, whose answer
    // arrives later: block then runs again on the main queue. An answer for an earlier text is
    // dropped.
    void searchUser(const QString& text, const std::optional<QList<MTUserEntityPtr>>& users, std::function<void()> block);

    // Toggles an entry; the signed-in user (and any initial id) never changes.
    void selectItem(const PickerItem& item);
    bool exitInSelectedUsers(const PickerItem& item) const;
    bool couldSelected(const PickerItem& item) const;
    // Greyed entries: the same person, group or chat as one of canNotOpearteMembers.
    bool isFixed(const PickerItem& item) const;

    // The people of the list that match the text (lower-cased here), in list order, each once.
    static QList<PickerItem> matchByUsers(const QList<PickerItem>& list, const QString& text);
    // One person against a lower-cased text: names and phone, the pinyin initials, or a
    // syllable start of the full pinyin. Stored pinyin fields and the pinyin of the names
    // (through ICU) are both used.
    static bool userMatches(const MTUserEntity& user, const QString& loweredText);

    void addUserToSelectUsersList(const PickerItem& item);
    void removeExistItemById(const QString& key);

private:
    GKAddChatGroupPtr geMembersGroup() const;
    GKAddChatGroupPtr getRecentSession() const;
    void addUser(const QList<PickerItem>& nodes, const QString& companyId) const;
    bool isFileHelper(const MTUserEntityPtr& user) const;

    PickerSources m_sources;
    QList<PickerItem> m_groups;
    QList<PickerItem> m_showGroups;
    // Each search moves it on; an answer of an older search is dropped.
    std::shared_ptr<quint64> m_searchGeneration = std::make_shared<quint64>(0);
};

} // namespace velune
