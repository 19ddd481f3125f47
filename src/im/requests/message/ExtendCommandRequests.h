#pragma once

#include "im/GKSuperAPI.h"
#include "model/ModelServices.h"

#include "proto/message.pb.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace velune {

// Extend commands of the message service (3 / 783 recalls, 3 / 784 everything else): the
// requests that send them, the bodies the callers put in them, the pushes that read them and
// the checks a receiver makes before a pushed command changes anything.

// Recalls one message. Argument: [sender id, origin id, recall record JSON text, session type,
// message server id, content type]. No reply; the outcome comes back as a recall push. A
// message without a server id, or a record the cipher refuses, is not sent (1003).
class SendCancelMessageAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 0; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 0; }
    int requestCommendID() const override { return 783; }
    int responseCommendID() const override { return 0; }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// Asks for the recalls missed while away. Argument: [sender id, origin id, session type,
// server id of the session's latest stored message]. No reply.
class SendOfflineMessageAPI : public GKSuperAPI {
public:
    // The managers' recall window in seconds (60 until the back end's setting arrives and
    // after logout); the query asks for at least 120 s.
    static qint64 recallWindowSeconds();
    static void setRecallWindowSeconds(qint64 seconds);

    int requestTimeOutTimeInterval() const override { return 0; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 0; }
    int requestCommendID() const override { return 783; }
    int responseCommendID() const override { return 0; }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// Pins or unpins a session (the only packet whose header carries the reserved word 100).
// Argument: [sender id, command type, body text]. Result: [the reply's toSessionId].
class GKSendSessionTopNoticeExtendAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 3; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 3; }
    int requestCommendID() const override { return 784; }
    int responseCommendID() const override { return 784; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// Tells a group its managers changed. Argument: [sender id, group id, body text, session type].
class PVManagerUpdateExtendMessage : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 0; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 0; }
    int requestCommendID() const override { return 784; }
    int responseCommendID() const override { return 0; }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// A group notice change. Argument: [sender id, group id, session type, command type, body].
class GKSendNoticeExtendMsgAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 0; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 0; }
    int requestCommendID() const override { return 784; }
    int responseCommendID() const override { return 0; }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// Recall events (3 / 783). Result: {"sessionid"} plus, by the body's form, "result", "msg_id",
// "content", "delete", "msg_list" and "fromUserId" (the recaller, unsigned).
class GKReceiveCancelMessageAPI : public GKUnrequestSuperAPI {
public:
    int responseServiceID() const override { return 3; }
    int responseCommandID() const override { return 783; }
    QVariant unrequestAnalysis(const QByteArray& body) override;
};

// Every other extend command (3 / 784). Result: the body's entries, "cmdType", "sessionid",
// "senderId" (fromUserId, unsigned) and "cmdBody", or for command 5 "rtctype", "time" and
// "fromUserId". A pin sync (19) counts only from the user's own logins: from anyone else it
// yields no result.
class PVMonitorNoticeExtendMsgAPI : public GKUnrequestSuperAPI {
public:
    int responseServiceID() const override { return 3; }
    int responseCommandID() const override { return 784; }
    QVariant unrequestAnalysis(const QByteArray& body) override;
};

// The same ids read as the bare command (pb::IMMsgExtendCommand).
class GKReceiveNoticeAPI : public GKUnrequestSuperAPI {
public:
    int responseServiceID() const override { return 3; }
    int responseCommandID() const override { return 784; }
    QVariant unrequestAnalysis(const QByteArray& body) override;
};

// The JSON bodies the callers build.
namespace extendbody {

enum CommandType : quint32 {
    Recall = 1,
    OfflineRecall = 3,
    Monitor = 5,
    GroupNotice = 6,
    ManagerChange = 7,
    Pin = 18,
    PinSync = 19,
};

// The first candidate that is neither empty nor the text "null"; the empty text when none is.
QString firstName(const QStringList& candidates);

// The record that replaces a recalled message. managerId is the recalling user's id when they
// recall someone else's message. The recalled text itself never leaves the client: its
// "real_content" is always empty on the wire, and the sender keeps the text locally.
QString recallRecord(const QString& name, const std::optional<QString>& managerId);

// The attach text of a forwarded chat record; none for content that is no such record.
std::optional<QString> forwardAttach(const QString& contentJson);

enum class NoticeChange { Deleted, Pinned, Unpinned };
// noticeRecord: the notice's "id" and "groupId" ("group_" + id); pinTime: the back end's pin
// time when pinning.
QString noticeBody(NoticeChange change, const QJsonObject& noticeRecord, const QString& creatorId,
                   const QString& name, const QJsonValue& pinTime = {});

QString managerBody(const QString& name, const QStringList& managerIds);

// topTime: whole seconds when pinning, 0 to unpin.
QString pinBody(const QString& sessionId, qint64 topTime);

} // namespace extendbody

// What a receiver checks before a pushed command changes anything. A failed check changes
// nothing; for a manager change the receiver fetches the managers from the back end instead.
namespace extendtrust {

// A manager change (784 / 7, the push dictionary) from the group's creator or a manager.
bool managerChangeTrusted(const QVariantMap& push, const MTGroupEntity* group);

// A recall (783, the push dictionary with "fromUserId", the envelope's sender) by the recalled
// message's sender, or in a group by its creator or a manager. The answer about the user's own
// recall ("outcome") passes from the server (0) or the user's own id only. A push without a
// recaller is refused.
bool recallTrusted(const QVariantMap& push, const MTMessageEntity& recalled, const MTGroupEntity* group);

} // namespace extendtrust

} // namespace velune

Q_DECLARE_METATYPE(velune::pb::IMMsgExtendCommand)
