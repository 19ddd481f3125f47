#pragma once

#include "im/GKSuperAPI.h"

#include "proto/group.pb.h"


#include <functional>
#include <memory>
#include <optional>

namespace velune {

class MTGroupEntity;

// Requests and pushes of the group service (4): the group list with versions, group details,
// creation, member changes (which also carry the group-edit commands), the shield (mute) of a
// group and the server's member and shield notices. Ids in results are unsigned decimal texts.

// The user's groups and their versions. Argument: {"reqUserId": IM id}. Result: the members of
// the reply's JSON object, then "groupVersionList": [{"groupId", "version"}] as texts.
class GKFixedGroupAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 10; }
    int requestServiceID() const override { return 4; }
    int responseServiceID() const override { return 4; }
    int requestCommendID() const override { return 1025; }
    int responseCommendID() const override { return 1026; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// Group details. Argument: {"reqUserId", "groupVersionList": [{"groupId", "version"}]} (a
// missing version is 0). Result: {"reqUserId": number, "groupList": list of MTGroupEntityPtr}.
class GKGroupInfoAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 10; }
    int requestServiceID() const override { return 4; }
    int responseServiceID() const override { return 4; }
    int requestCommendID() const override { return 1027; }
    int responseCommendID() const override { return 1028; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;

    // The version exchange: of a group list result's "groupVersionList", the groups to ask
    // details for (not stored, stored with version 0, or with another version), each with
    // the version stored (0 when none), ready for the "groupVersionList" argument.
    using StoredVersion = std::function<std::optional<qint64>(const QString& groupId)>;
    static QVariantList versionsToFetch(const QVariantList& listed, const StoredVersion& storedVersion);
};

// Creates a group. Argument: [name, avatar, member ids]. Result: the new MTGroupEntityPtr, or
// no result when the server refused or named no group.
class GKCreateGroupAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 5; }
    int requestServiceID() const override { return 4; }
    int responseServiceID() const override { return 4; }
    int requestCommendID() const override { return 1029; }
    int responseCommendID() const override { return 1030; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// The requests that change a group's members share the ids and the reply.
class GroupChangeMemberRequest : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 10; }
    int requestServiceID() const override { return 4; }
    int responseServiceID() const override { return 4; }
    int requestCommendID() const override { return 1031; }
    int responseCommendID() const override { return 1032; }
};

// Adds members, and carries the group-edit commands. Argument: [group id, member ids, optional
// JSON command text]. The change type is 2 for a "delete" command or one naming "ownerId",
// else 1. Result: the members after the change as a QStringList, empty when refused.
class GKAddMemberToGroupAPI : public GroupChangeMemberRequest {
public:
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;

    // 1 add, or 2 as the command text asks.
    static int changeTypeForCommand(const QString& jsonText);
};

// Removes members, or the user himself. Argument: [group id, one id text or a list of ids,
// optional JSON text]. Result: the group module's entity with the members after the change,
// or no result when refused or the group is unknown.
class GKDeleteMemberFromGroupAPI : public GroupChangeMemberRequest {
public:
    QVariant analysisReturnData(const QByteArray& body) override;
    QVariant resultOnMainQueue(const QVariant& parsed) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// Adds or removes members with an explicit change type. Argument: [group id, member ids,
// change type, own IM id]. Result: {"groupID", "userIDs"}, empty when refused.
class MTGroupChangeMemberAPI : public GroupChangeMemberRequest {
public:
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// Sets the user's shield of a group. Argument: [group id (bare or "group_" + id), 1 shield /
// 0 lift]. Result: the server's result code as a number, 0 for success; no result (a reply
// that did not parse) is a failure too.
class GKShieldGroupMessageAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 3; }
    int requestServiceID() const override { return 4; }
    int responseServiceID() const override { return 4; }
    int requestCommendID() const override { return 1033; }
    int responseCommendID() const override { return 1034; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// The shield changed elsewhere (4/1034 not answering a waiting request): the group id text.
class GKReceiveGroupShieldNotifiyAPI : public GKUnrequestSuperAPI {
public:
    int responseServiceID() const override { return 4; }
    int responseCommandID() const override { return 1034; }
    QVariant unrequestAnalysis(const QByteArray& body) override;
};

// A group's members changed: {"groupID", "userIDs"}.
class GKReceiveGroupMemberChangedAPI : public GKUnrequestSuperAPI {
public:
    int responseServiceID() const override { return 4; }
    int responseCommandID() const override { return 1035; }
    QVariant unrequestAnalysis(const QByteArray& body) override;
};

// The same notice in a fuller form: {"changeType": "add"/"del", "groupid", "userid",
// "userCntList", "userChgList"} with single-chat session keys in the lists.
class ReceiveGroupChangeAPI : public GKUnrequestSuperAPI {
public:
    int responseServiceID() const override { return 4; }
    int responseCommandID() const override { return 1035; }
    QVariant unrequestAnalysis(const QByteArray& body) override;
};

} // namespace velune

