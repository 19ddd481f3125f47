#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace velune {

class MTUserEntity;
class MTGroupEntity;
class MTSessionEntity;
class MTMessageEntity;
class VLFileEntity;

using MTUserEntityPtr = std::shared_ptr<MTUserEntity>;
using MTGroupEntityPtr = std::shared_ptr<MTGroupEntity>;
using MTSessionEntityPtr = std::shared_ptr<MTSessionEntity>;
using MTMessageEntityPtr = std::shared_ptr<MTMessageEntity>;
using VLFileEntityPtr = std::shared_ptr<VLFileEntity>;

// What the entities read of the modules that sit above the model: the roster, the groups,
// the sessions, the store and the chat window. Each module installs its part when it starts;
// until then every lookup finds nothing and every write is dropped, which is how an empty
// client behaves.

// Contacts: the roster, temporary users and the robots of the user configuration.
class UserDirectory {
public:
    virtual ~UserDirectory() = default;
    // Friends first, then the staff of each company.
    virtual MTUserEntityPtr getOriginEntityWithOriginID(const QString& imId) const;
    // The roster, then temporary users, then robots.
    virtual MTUserEntityPtr getLocalAllUserByOriginID(const QString& imId) const;
    virtual MTUserEntityPtr getTempUserByImId(const QString& imId) const;
    virtual QString getTempUserNameByObjId(const QString& imId) const;
    // Starts fetching a temporary user's name; the answer lands in the temporary-user cache.
    virtual void getTempUserNameForImid(const QString& imId);
    // The same; answered runs once the look-up has ended, found or not.
    virtual void getTempUserNameForImid(const QString& imId, std::function<void()> answered);
    virtual QString getRobotNameByImid(const QString& imId) const;
    virtual QString getRobotIconByImid(const QString& imId) const;
};

// Groups: the live group entities and the member nicknames.
class GroupDirectory {
public:
    virtual ~GroupDirectory() = default;
    // The id may carry a prefix ending in "_"; only what follows the last "_" counts.
    virtual MTGroupEntityPtr getOriginEntityWithOriginID(const QString& groupId) const;
    virtual QString groupMemberNicknameByGroupId(const QString& groupOrSessionId,
                                                 const MTUserEntity& user) const;
    // What the group is called on screen; by default its stored name.
    virtual QString groupDisplayName(const MTGroupEntityPtr& group) const;
};

// Sessions: the recent-session map and the muted sessions.
class SessionDirectory {
public:
    virtual ~SessionDirectory() = default;
    virtual MTSessionEntityPtr getSessionBySessionID(const QString& sessionId) const;
    // A new single session of a service account (ids up to 999).
    virtual MTSessionEntityPtr addSessionFromOriginEntity(const QString& originId, bool saveToDB);
    virtual QStringList getShieldSessionIDs() const;
};

// The local store.
class ModelStore {
public:
    virtual ~ModelStore() = default;
    virtual void updateSessions(const QList<MTSessionEntityPtr>& sessions);
    virtual void insertMessages(const QList<MTMessageEntityPtr>& messages);
    virtual VLFileEntityPtr getFileInfoWithFileid(const QString& fileId) const;
};

// The chat window's resources and what the page needs of the signed-in account.
class ChatResources {
public:
    virtual ~ChatResources() = default;
    // The image file of an emotion name in square brackets; empty when no such emotion.
    virtual QString getSandboxPathByText(const QString& emotionName) const;
    // The recorded local path of a downloaded video; empty when none.
    virtual QString videoPathWithKey(const QString& key, const QString& sessionId) const;
    // Starts downloading an image into the image cache (cache type 0 general, 1 avatars).
    virtual void loadImageWithURL(const QString& url, const QString& sessionId, int type);
    // The signed-in account's type; "2" marks a company account.
    virtual QString cUserType() const;
    // The folder of the unpacked page set.
    virtual QString htmlPrePath() const;
};

class ModelServices {
public:
    static UserDirectory& users();
    static GroupDirectory& groups();
    static SessionDirectory& sessions();
    static ModelStore& store();
    static ChatResources& chat();

    // Installing nullptr restores the empty default. The caller keeps ownership and keeps the
    // object alive while it is installed.
    static void setUsers(UserDirectory* users);
    static void setGroups(GroupDirectory* groups);
    static void setSessions(SessionDirectory* sessions);
    static void setStore(ModelStore* store);
    static void setChat(ChatResources* chat);
};

} // namespace velune
