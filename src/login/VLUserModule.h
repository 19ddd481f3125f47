#pragma once

#include "core/GKRootModule.h"
#include "model/ModelServices.h"

#include <QJsonObject>

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velune {

struct MTUserList;
class ReplyList;
class VLTempUserModule;
class VLUserConfig;

// What the roster reads of the signed-in account's record.
struct RosterAccount {
    QString cUserId;
    QString cUserType;       // "2": a company account
    QString companyId;       // a company account's own company
    QString cCompanyName;
    QVariantList companyList; // maps with "companyId", "companyName", "ctaxnum", "employeeId"
    QString cPhoto;
    QString cRealName;
    QString cMobile;
    QString cEmpSex;

    bool isCompanyAccount() const { return cUserType == QLatin1String("2"); }
};

struct UserCompanyInfo {
    QString companyName;
    MTUserEntityPtr user;
};

// The robot entry found where no person is.
struct RosterLookup {
    MTUserEntityPtr user;
    std::optional<QVariantMap> robot;
};

// A roster reply. A large staff list may come as the records of the parsed reply instead of
// the object's "userList", read from there off the main thread.
struct RosterReply {
    RosterReply(QJsonObject reply) : object(std::move(reply)) {}
    RosterReply(QJsonObject reply, std::shared_ptr<const ReplyList> users)
        : object(std::move(reply)), userList(std::move(users))
    {
    }
    QJsonObject object;
    std::shared_ptr<const ReplyList> userList;
};

// The web calls the roster makes: form parameters in, the reply out (nullopt when it was not
// delivered). The web layer installs them.
struct RosterRequests {
    using Reply = std::function<void(std::optional<RosterReply>)>;
    std::function<void(const QVariantMap& params, Reply)> friends;    // buddy/queryBuddyList.do
    std::function<void(const QVariantMap& params, Reply)> colleagues; // checkoutNew.do
    // Runs work on another thread, then done on the main thread; unset, both run here at once.
    // The colleagues' records become entities there; several companies' works may run at once.
    std::function<void(std::function<void()> work, std::function<void()> done)> background;
};

// The per-user sync markers ("friend", and each company id).
struct RosterMarkers {
    std::function<QString(const QString& name)> get;
    std::function<void(const QString& name, const QString& value)> set;
};

// The roster's lists as they were when taken: taking them costs the same for any roster (the
// lists are shared until the roster changes), and the lists below are made from them on any
// thread. The users themselves are not read, only held.
struct RosterSnapshot {
    QHash<QString, MTUserEntityPtr> friends;
    QList<QHash<QString, MTUserEntityPtr>> companies; // in the account's order
    // Friends, then each colleague once, of the first company or the last that lists him.
    QList<MTUserEntityPtr> users(bool firstCompanyWins) const;
    // Every id once, friends first.
    QStringList ids() const;
};

// The signed-in user's roster: friends under "friends" and each company's colleagues under
// the company id, one entity per map. Main thread only.
class VLUserModule : public GKRootModule {
public:
    static inline const QString kLoginUsersLoaded = QStringLiteral("Notification_user_login_UpdateUsers_success");

    static inline const QString kFriendsKey = QStringLiteral("friends");

    static VLUserModule& shareInstance();
    VLUserModule(VLTempUserModule& tempUsers, VLUserConfig* robots);

    // Returns the provider it replaces, for a caller that puts it back.
    std::function<RosterAccount()> setAccountProvider(std::function<RosterAccount()> account);
    void setUserState(std::function<quint64()> userState);
    void setOwnImId(std::function<QString()> imId);
    void setRequests(RosterRequests requests);
    void setMarkers(RosterMarkers markers);
    // The remark sync, run first by every online sync (the contacts install it).
    void setRemarkSync(std::function<void()> sync) { m_remarkSync = std::move(sync); }

    // Friends and every company, then the all-loaded notification once all have answered.
    void getUsersWithLoginPage();
    // The sync when the client goes online: raises data-state bit 0x02 on the first success.
    void allUserReq();
    void getFriends(const QVariantMap& params, std::function<void()> success, std::function<void()> failure);
    void getWorkUsers(const QVariantMap& params, std::function<void()> success, std::function<void()> failure);
    void isAllComplete(int finished);

    static QList<MTUserEntityPtr> getFriendEntityArray(const QJsonArray& records);
    static QList<MTUserEntityPtr> getUserEntityArray(const QJsonArray& records);
    // An empty company id merges into the friends map.
    void addMaintainOriginEntities(const QList<MTUserEntityPtr>& users, const QString& companyId = QString());
    // Merges stored lists: no "cid" means friends.
    void mergeStoredLists(const QList<MTUserList>& lists);
    // Loads the stored roster (remarks applied) and raises data-state bit 0x01.
    void p_loadLocalUserData();
    // The same after a remark sync, without touching the data state.
    void updateCache();
    // The stored roster read on the store's queue, merged here; then loaded.
    void loadStoredRoster(std::function<void()> loaded);
    // Empties the cache; replies still under way are dropped.
    void clearAllUser();

    MTUserEntityPtr getUserByImId(const QString& imId, const QString& companyId = QString()) const;
    MTUserEntityPtr getOriginEntityWithOriginID(const QString& imId) const;
    MTUserEntityPtr isColleagueByOriginID(const QString& imId) const;
    MTUserEntityPtr getLocalAllUserByOriginID(const QString& imId) const;
    RosterLookup getOriginEntityWithOriginID(const QString& imId, bool quaryRobot) const;
    // Every user found, in id order; no users while not online or for an empty list.
    void getOriginEntityWithOriginIDsFromRemoteCompletion(
        const QStringList& imIds, std::function<void(QList<MTUserEntityPtr>, bool failed)> completion);
    MTUserEntityPtr myUserEntity() const;
    // Null list when the map does not exist.
    std::optional<QList<MTUserEntityPtr>> getAllMaintanceUserWithCompany(const QString& companyId) const;
    QList<MTUserEntityPtr> getAllFriends() const;
    QList<MTUserEntityPtr> getAllOriginEntity() const;
    QList<MTUserEntityPtr> getAllMaintanceUsers() const;
    QStringList getAllUserId() const;
    // For work over the whole roster off the main thread.
    RosterSnapshot rosterSnapshot() const;
    QList<UserCompanyInfo> getUserCompanyInfoWithUserId(const QString& imId) const;
    QVariantList getUserCompanyListWithUserId(const QString& imId) const;
    // Colleagues whose department list holds the department id; nullopt for an empty company.
    std::optional<QList<MTUserEntityPtr>> getWorkUsersWithDeptId(const QString& deptId, const QString& companyId) const;
    // The same for every department of the company at once, in one pass over its colleagues.
    QHash<QString, QList<MTUserEntityPtr>> getWorkUsersByDeptId(const QString& companyId) const;

    MTUserEntityPtr robotEntity(const QString& imId) const;

protected:
    void observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant& oldValue) override;

private:
    QString markerText(const QString& name) const;
    QVariantMap friendsParams(const RosterAccount& account) const;
    QVariantMap companyParams(const QVariantMap& company) const;
    QStringList companyIds(const RosterAccount& account) const;

    QHash<QString, QHash<QString, MTUserEntityPtr>> m_allUsers;
    VLTempUserModule& m_tempUsers;
    VLUserConfig* m_robots;
    std::function<RosterAccount()> m_account;
    std::function<quint64()> m_userState;
    std::function<QString()> m_ownImId;
    RosterRequests m_requests;
    RosterMarkers m_markers;
    std::function<void()> m_remarkSync;
    int m_expected = 0;
    // Raised by clearAllUser: replies to requests of an ended session are dropped.
    quint64 m_epoch = 0;
    struct CompanyOrder {
        quint64 issued = 0;
        quint64 next = 0;
        std::map<quint64, std::function<void()>> ready;
    };
    QHash<QString, CompanyOrder> m_companyOrder;
};

} // namespace velune
