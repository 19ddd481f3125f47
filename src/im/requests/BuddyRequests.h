#pragma once

#include "im/GKSuperAPI.h"

#include "proto/base_define.pb.h"
#include "proto/buddy.pb.h"

#include <QList>

#include <memory>

namespace velune {

class MTDepartmentEntity;
class MTSessionEntity;

// Requests and pushes of the buddy service (2): recent sessions, presence, departments and
// the user's own avatar. Arguments are lists read by position (see requestargs).

// The recent sessions changed since a time, with the pinned ones. Argument: [sync time in
// seconds]. Result: {"topSessions": the reply's JSON, only when it carries some,
// "addSessions": sessions kept or changed, "delSessions": sessions removed on the server}, the
// two lists of MTSessionEntityPtr always there. Kept sessions are stored as they are read;
// removed ones are not.
class GKRecentConactsAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 20; }
    int requestServiceID() const override { return 2; }
    int responseServiceID() const override { return 2; }
    int requestCommendID() const override { return 513; }
    int responseCommendID() const override { return 514; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// Removes one session from the user's recent list on the server.
// Argument: [origin id, session type]. Result: {"sessionType", "sessionId", "resultCode"} as
// unsigned numbers; the result code is handed on unjudged.
class GKRemoveSessionAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 5; }
    int requestServiceID() const override { return 2; }
    int responseServiceID() const override { return 2; }
    int requestCommendID() const override { return 518; }
    int responseCommendID() const override { return 519; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// The presence of a list of users. Argument: the user ids. Result: QList<pb::UserStat> in the
// reply's order, or no result when the reply lists nobody.
class GKOnlineUserListAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 10; }
    int requestServiceID() const override { return 2; }
    int responseServiceID() const override { return 2; }
    int requestCommendID() const override { return 522; }
    int responseCommendID() const override { return 523; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// The presence of the fixed user 656; the argument is ignored. Result: the pb::IMUsersStatRsp.
class GKUserOnlineStateAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 10; }
    int requestServiceID() const override { return 2; }
    int responseServiceID() const override { return 2; }
    int requestCommendID() const override { return 522; }
    int responseCommendID() const override { return 523; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// The departments changed since a time. Argument: [time]; the request carries the client
// state's user id. Result: {"lastUpdateTime": number, "departments": list of
// std::shared_ptr<MTDepartmentEntity>}.
class GKDepartmentInfoAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 20; }
    int requestServiceID() const override { return 2; }
    int responseServiceID() const override { return 2; }
    int requestCommendID() const override { return 528; }
    int responseCommendID() const override { return 529; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// Changes the user's avatar. Argument: [IM id text, avatar URL text]. The body is a stream
// body, not a protocol message. Result: true when the server's result code is 0.
class GKModifyUserAvatarAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 10; }
    int requestServiceID() const override { return 2; }
    int responseServiceID() const override { return 2; }
    int requestCommendID() const override { return 20; }
    int responseCommendID() const override { return 21; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// The presence push of one user: the result is the pushed pb::UserStat.
class GKReceiveStateChangedAPI : public GKUnrequestSuperAPI {
public:
    int responseServiceID() const override { return 2; }
    int responseCommandID() const override { return 515; }
    QVariant unrequestAnalysis(const QByteArray& body) override;
};

} // namespace velune

