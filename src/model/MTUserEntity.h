#pragma once

#include "model/GKOriginEntity.h"
#include "model/ModelServices.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>

namespace velune::pb {
class UserInfo;
class DepartInfo;
} // namespace velune::pb

namespace velune::search {
struct SearchableUser;
} // namespace velune::search

// A field of the search copy: setting it marks the copy out of date, and it is made again when
// next asked for on the user's thread.
#define VELUNE_SEARCH_FIELD(Type, name, Setter)                                                   \
public:                                                                                           \
    const Type& name() const { return m_##name; }                                                 \
    void Setter(const Type& value)                                                                \
    {                                                                                             \
        m_##name = value;                                                                         \
        m_searchCopy.stale.store(true, std::memory_order_relaxed);                                \
    }                                                                                             \
                                                                                                  \
private:                                                                                          \
    Type m_##name{};

namespace velune {

class JsonFields;

// A user's search copy, which other threads may take, and whether a field of it was set since it
// was made. A copied user shares the copy.
struct SearchCopySlot {
    SearchCopySlot() = default;
    SearchCopySlot(const SearchCopySlot& other)
        : stale(other.stale.load(std::memory_order_relaxed)), copy(other.copy.load(std::memory_order_acquire))
    {
    }
    SearchCopySlot& operator=(const SearchCopySlot& other)
    {
        copy.store(other.copy.load(std::memory_order_acquire), std::memory_order_release);
        stale.store(other.stale.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    std::atomic<bool> stale{true};
    std::atomic<std::shared_ptr<search::SearchableUser>> copy;
};

// One person as the client knows them: friend, colleague, temporary contact, robot, the
// signed-in user, or a row read back from the store.
class MTUserEntity : public GKOriginEntity {
public:
    static MTUserEntityPtr create() { return std::make_shared<MTUserEntity>(); }

    // Every field given; the rest empty.
    static MTUserEntityPtr initWithID(const QString& ID, const QString& empname, const QString& avatar,
                                      qint64 gender, const QString& department, const QString& departmentId,
                                      const QString& email, const QString& realName, const QString& pyrealName,
                                      const QString& tel, qint64 status, const QString& pinyin,
                                      const QString& signature, const QString& position, const QString& userid,
                                      const QString& eid, const QString& fid);

    // The signed-in user of an IM login: id and status only.
    static MTUserEntityPtr initWithUserInfo(const pb::UserInfo& info);

    // Entries of the user centre's friend list, a company's staff list and the temporary-user reply.
    static MTUserEntityPtr dicWithUserCenterToFriendEntity(const QJsonObject& dic);
    static MTUserEntityPtr dicWithUserCenterToUserEntity(const QJsonObject& dic);
    // The same without the recent sessions, so any thread may call it: hasAvatar tells that the
    // record carried a picture, which the caller hands to the colleague's session (see above).
    static MTUserEntityPtr userCenterRecordToEntity(const QJsonObject& dic, bool* hasAvatar);
    // The same from a record however it was parsed.
    static MTUserEntityPtr userCenterRecordToEntity(const JsonFields& dic, bool* hasAvatar);
    // Gives the colleague's recent session the colleague's picture. Main thread.
    static void showAvatarInSession(const MTUserEntity& user);
    static MTUserEntityPtr dicWithTempUserToUserEntity(const QJsonObject& dic);

    // Names to show: the remark wins everywhere, then the group nickname where one applies,
    // then the real name.
    QString showName() const;
    QString showNickNameBySessionId(const QString& sessionId) const;
    QString showNickNameBySession(const MTSessionEntity* session) const;
    QString showNickNameByMessage(const MTMessageEntity* message) const;
    QString showNickNameByGroup(const MTGroupEntity* group) const;
    QString smallAvatar() const { return avatar(); }

    // The real name, or its pinyin brief forms, contain the text.
    bool adjustToSearchText(const QString& text) const;

    // Builds the search key of pinyin initials from pyRealName, pyname and pyRemark, then the
    // search copy: the last step of making a user, wherever it is made.
    void buildSimpPy();

    // The fields the contact search reads, as one shared copy made when the user was made and
    // made again here after one of them was set. On the thread that owns the user.
    std::shared_ptr<search::SearchableUser> searchCopy() const;
    // Makes the copy again when a field of it was set since, as searchCopy() does, without
    // taking a share of it: the one check a snapshot of the whole roster makes per user.
    void refreshSearchCopy() const
    {
        if (m_searchCopy.stale.load(std::memory_order_relaxed))
            searchCopy();
    }
    // The copy as last made: any thread may take it while the owner sets fields, which only
    // mark it out of date. Null before it is first made.
    std::shared_ptr<search::SearchableUser> publishedSearchCopy() const
    {
        return m_searchCopy.copy.load(std::memory_order_acquire);
    }
    // Asks for the memory refreshSearchCopy() reads, for a loop over many users to overlap
    // their cache misses.
    void prefetchSearchCopy() const { __builtin_prefetch(&m_searchCopy.stale); }

    // The user object of the chat web view (JSON text) and the sender object of a message in
    // the chat-page JSON.
    QString toJsonByIsRobotSession(bool isRobot, const MTSessionEntity* session) const;
    QJsonObject toJsonByIsRobotMessage(bool isRobot, const MTMessageEntity* message) const;

    // Same ID and realName.
    bool isEqual(const MTUserEntity* other) const;
    size_t hash() const;

    VELUNE_FIELD(qint64, gender, setGender)
    VELUNE_FIELD(QString, email, setEmail)
    VELUNE_SEARCH_FIELD(QString, realName, setRealName)
    VELUNE_SEARCH_FIELD(QString, pyRealName, setPyRealName)
    VELUNE_SEARCH_FIELD(QString, tel, setTel)
    VELUNE_FIELD(qint64, status, setStatus)
    VELUNE_FIELD(QString, departmentName, setDepartmentName)
    VELUNE_FIELD(QString, departmentId, setDepartmentId)
    VELUNE_SEARCH_FIELD(QString, empname, setEmpname)
    VELUNE_SEARCH_FIELD(QString, pyname, setPyname)
    VELUNE_FIELD(QString, signature, setSignature)
    VELUNE_SEARCH_FIELD(QString, position, setPosition)
    VELUNE_FIELD(QString, userId, setUserId)
    VELUNE_FIELD(QString, eId, setEId)
    VELUNE_FIELD(QString, fId, setFId)
    VELUNE_FIELD(qint64, cType, setCType)
    VELUNE_SEARCH_FIELD(QString, remarkName, setRemarkName)
    VELUNE_SEARCH_FIELD(QString, pyRemark, setPyRemark)
    VELUNE_FIELD(QString, pySort, setPySort)
    VELUNE_SEARCH_FIELD(QString, simpPy, setSimpPy)
    VELUNE_FIELD(bool, isRobot, setIsRobot)

protected:
    void idChanged() override { m_searchCopy.stale.store(true, std::memory_order_relaxed); }

private:
    mutable SearchCopySlot m_searchCopy;
};

// A department as the IM protocol describes it.
class MTDepartmentEntity {
public:
    static std::shared_ptr<MTDepartmentEntity> initWithID(qint64 ID, const QString& name, qint64 parentID);
    static std::shared_ptr<MTDepartmentEntity> initWithDepartmentInfo(const pb::DepartInfo& info);

    VELUNE_FIELD(qint64, ID, setID)
    VELUNE_FIELD(QString, name, setName)
    VELUNE_FIELD(qint64, parentID, setParentID)
};

// One company of the signed-in user, from the login record's company list.
class GKIntranetEntity {
public:
    static std::shared_ptr<GKIntranetEntity> initWithInfo(const QJsonObject& info);

    VELUNE_FIELD(QString, companyId, setCompanyId)
    VELUNE_FIELD(QString, companyName, setCompanyName)
    VELUNE_FIELD(QString, ctaxnum, setCtaxnum)
    VELUNE_FIELD(QString, employeeId, setEmployeeId)
};

// An online-state pair; 2 means not online.
class GKUserStateEntity {
public:
    static std::shared_ptr<GKUserStateEntity> initWithUserId(const QString& userId, quint64 state);

    VELUNE_FIELD(QString, userId, setUserId)
    VELUNE_FIELD(quint64, uState, setUState)
};

} // namespace velune
