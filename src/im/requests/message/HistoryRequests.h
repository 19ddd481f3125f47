#pragma once

#include "im/GKSuperAPI.h"

#include <QHash>

namespace velune {

// Requests for what the server keeps of the messages (service 3): unread counts, history
// pages, latest ids, messages by id and bundles. Message lists come back as QVariantLists of
// MTMessageEntityPtr; ids are unsigned throughout.

// The unread counts of all sessions. Argument: the user's id. Result: QVariantMap from
// session id ("1001", "group_12") to the count (unsigned number); a later record of the same
// session wins. latestMessageIds() gives, for the same keys, the newest message id each count
// covers.
class GKUnreadMessageAPI : public GKSuperAPI {
public:
    const QHash<QString, quint64>& latestMessageIds() const { return m_latest; }

    int requestTimeOutTimeInterval() const override { return 10; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 3; }
    int requestCommendID() const override { return 775; }
    int responseCommendID() const override { return 776; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;

private:
    QHash<QString, quint64> m_latest;
};

// One page of a session's history. Argument: [user id, session type, origin id, first message
// id, count]. Result: the messages in reply order.
class GKHistoryMessageAPI : public GKSuperAPI {
public:
    // The page size the message hub asks for.
    static constexpr int kPageSize = 15;

    int requestTimeOutTimeInterval() const override { return 10; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 3; }
    int requestCommendID() const override { return 777; }
    int responseCommendID() const override { return 778; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// The id of a session's latest message; the request carries the client state's user id.
// Argument: [session type, origin id]. Result: the id as an unsigned number.
class GKGetLastMessageIDAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 10; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 3; }
    int requestCommendID() const override { return 779; }
    int responseCommendID() const override { return 780; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// Particular messages of a session. Argument: [session type, origin id, list of message ids].
// Result: the messages in reply order, each marked sent (sendState 1).
class GKGetMsgByMsgIDsAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 5; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 3; }
    int requestCommendID() const override { return 781; }
    int responseCommendID() const override { return 782; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// The messages stored under a bundle key (a forwarded chat record). Argument: [user id, key
// text]. Result: the messages in reverse reply order, each marked sent, with "src_id",
// "at_imid" and "w_h" of their content copied into their info.
class GetMessageMultipleAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 10; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 3; }
    int requestCommendID() const override { return 785; }
    int responseCommendID() const override { return 786; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

} // namespace velune
