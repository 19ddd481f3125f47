#pragma once

#include "model/ModelServices.h"
#include "web/GKHttpModule.h"

#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velune {

// The group calls of the business back end (group id as "group_" + id inside c_data) and the
// ownership transfer over IM. Every callback runs on the main queue; an empty one is skipped.
class GKGroupHttp {
public:
    using Reply = std::function<void(const QJsonObject& reply)>;
    using OptionalReply = std::function<void(const std::optional<QJsonObject>& reply)>;

    // The robots of a group (or every robot without an id) replace the cached robot list.
    static void loadRobotDataByGroupId(const QString& groupId = QString());
    // The managers become the entity's and the store's manager ids; the creator rule runs in
    // every case. success gets the reply ({} on failure, before failure).
    static void loadGroupManagerByGroup(const MTGroupEntityPtr& group, Reply success, WebFailure failure = {});
    // Only members can become managers: admins is filtered in place. success gets every
    // reply, the caller tests "result"; a refusal is also shown.
    static void updateGroupAdminByGroup(const MTGroupEntityPtr& group, QStringList& admins, Reply success,
                                        WebFailure failure = {});
    // Always answers {"isPrivate", "atAll"}; failures answer the safe defaults 1 and 0.
    static void loadGroupPreByGroupId(const QString& groupId, std::function<void(const QVariantMap&)> success);
    static void requestTaxGroupInfo(const QString& groupId, const QString& updateTime, Reply success,
                                    WebFailure failure = {});
    // state "0" adds, "2" removes; the reply, or none when the call failed.
    static void addOrDelTaxGroupUser(const QStringList& imIds, const MTGroupEntityPtr& group, const QString& state,
                                     OptionalReply success);
    static void outTaxGroupUser(const QStringList& imIds, const MTGroupEntityPtr& group, const QString& state,
                                OptionalReply success);
    static void dismissTaxGroup(const MTGroupEntityPtr& group, std::function<void(bool ok)> success);
    static void groupNicknameQuit(const MTGroupEntityPtr& group);
    // The session ids of the groups the user administers; nothing on a refusal or failure.
    static void getMyManageGroupsSuccess(std::function<void(const QStringList& groupIds)> success);
    // type 1 hands over to another manager, 2 and 3 take the group over. success gets the
    // members after the change; a refused or impossible transfer goes to failer.
    static void transferManagerOfGroup(const MTGroupEntityPtr& group, int type, std::function<void(const QStringList&)> success,
                                       std::function<void(const QString& error)> failer);
    // An ordinary group with a known owner has at least the owner as manager.
    static void handleGroupCreatorByGroup(const MTGroupEntityPtr& group);

    // The business URL of a path under "velune/allow/".
    static QString url(const QString& path);
    // c_data of the parameters as indented JSON.
    static QVariantMap indentedEnvelope(const QJsonObject& params);
    static bool accepted(const QJsonObject& reply);
};

} // namespace velune
