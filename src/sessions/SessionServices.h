#pragma once

#include "im/ImError.h"
#include "model/ModelServices.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velune {

class RichText;

// What the message hub and the session module use of the modules beside them: the users, the
// groups, the send manager with its extend commands, and the remote assistance. Each later
// module installs its implementation; until then the defaults below serve (the users through
// the roster, no groups, the shared send manager for
// messages and commands, no assistance). Main thread only; the installer keeps the object
// alive while it is installed, and nullptr restores the default.

// Users: the roster, temporary users and robots, and fetches of unknown users.
class SessionUsers {
public:
    virtual ~SessionUsers() = default;
    // The roster only (friends, then colleagues).
    virtual MTUserEntityPtr getOriginEntityWithOriginID(const QString& imId) const;
    // The roster, then temporary users, then (quaryRobot) a robot.
    virtual MTUserEntityPtr getOriginEntityWithOriginIDQuaryRobot(const QString& imId, bool quaryRobot) const;
    virtual MTUserEntityPtr getLocalAllUserByOriginID(const QString& imId) const;
    virtual MTUserEntityPtr getTempUserByImId(const QString& imId) const;
    // Fetches unknown users as temporary users; the completion always runs, once, on the main
    // queue, with the users found (none while offline).
    virtual void getOriginEntityWithOriginIDsFromRemoteCompletion(
        const QStringList& imIds, std::function<void(QList<MTUserEntityPtr>)> completion);
    // Reloads the changes of the friends (a roster notice from a peer).
    virtual void getUsersWithLoginPage();
    // The signed-in user's full name, as others write it after "@".
    virtual QString ownRealName() const;
};

// Groups: the live group entities, fetched from the server when missing.
class SessionGroups {
public:
    using GroupsCompletion = std::function<void(QList<MTGroupEntityPtr> groups, std::optional<ImError> error)>;
    virtual ~SessionGroups() = default;
    // Only what follows the last "_" of the id counts.
    virtual MTGroupEntityPtr getOriginEntityWithOriginID(const QString& groupId) const = 0;
    // Asks the server for the groups (version 0); the returned groups are kept and stored. An
    // empty list without an error: the server has no such group for the user. Main queue.
    virtual void getOriginEntityWithOriginIDsFromRemoteCompletion(const QStringList& groupIds,
                                                                 GroupsCompletion completion) = 0;
    virtual void addMaintainOriginEntities(const QList<MTGroupEntityPtr>& groups) = 0;
    virtual void removeOriginForIDs(const QStringList& groupIds) = 0;
    // Fetches the groups of these ids that are not known yet.
    virtual void updateTempGroupInfoFromSessions(const QStringList& groupIds) = 0;
    // Asks the web back end for the group's managers again; the group takes them when they come.
    virtual void reloadManagers(const MTGroupEntityPtr& group) = 0;
};

// The message send manager and the extend commands it sends.
class MessageSendService {
public:
    using Success = std::function<void(const MTMessageEntityPtr& message)>;
    using Failure = std::function<void(const MTMessageEntityPtr& message, const ImError& error)>;
    virtual ~MessageSendService() = default;

    // Each returns the new message at once (in flight, send state 0), then calls exactly one
    // of the callbacks: success once the server acknowledged it (its server id set), or
    // failure. The default sends nothing and fails at once.
    virtual MTMessageEntityPtr sendMessage(const RichText& content, const MTSessionEntityPtr& session,
                                           const QVariantMap& atUserDic, const QVariantMap& replyDic,
                                           Success success, Failure failure);
    virtual MTMessageEntityPtr sendOneImageMessageByPath(const QString& path, const MTSessionEntityPtr& session,
                                                         Success success, Failure failure);
    virtual MTMessageEntityPtr sendByMsgEntity(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session,
                                               Success success, Failure failure);

    // Pins (isTop) or unpins a session on the server. Only while online; offline nothing is
    // sent and no callback runs. success gets the pin record sent ({"sid", "top_time"}).
    virtual void p_sendNoticeExtendMessageWithSessionID(const QString& sessionId, bool isTop,
                                                        std::function<void(const QVariantMap& record)> success,
                                                        std::function<void()> failure);
    // Mutes or unmutes a group on the server; the completion says whether the server agreed
    // (a non-zero result code is a refusal).
    virtual void p_sendGroupShieldWithSessionID(const QString& sessionId, bool isShield,
                                                std::function<void(bool ok)> completion);
};

// The remote-assistance client, which takes the peer-to-peer commands of service 4.
class RemoteAssistance {
public:
    virtual ~RemoteAssistance() = default;
    // The command ("cmd_id", "content", "service_id") with "fromid" as text.
    virtual void remoteControlInteraction(const QVariantMap& command);
    // Whether the sender (IM id text) may drive an assistance now; the default accepts nobody.
    virtual bool isAssistancePeer(const QString& fromId) const;
};

class SessionServices {
public:
    static SessionUsers& users();
    static SessionGroups& groups();
    static MessageSendService& sender();
    static RemoteAssistance& assistance();

    static void setUsers(SessionUsers* users);
    static void setGroups(SessionGroups* groups);
    static void setSender(MessageSendService* sender);
    static void setAssistance(RemoteAssistance* assistance);
    static bool hasInstalledAssistance();

    // Whether a group module was installed (the session module then leaves the model's group
    // directory alone).
    static bool hasInstalledGroups();
};

} // namespace velune
