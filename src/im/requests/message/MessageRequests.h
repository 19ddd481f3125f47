#pragma once

#include "im/GKSuperAPI.h"
#include "model/ModelServices.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace velune {

// Requests and pushes that carry chat messages and their read state (service 3). Arguments
// are lists read by position (see requestargs); ids are unsigned throughout.

namespace messagebody {
// The Base64 cipher text of the text's UTF-8 bytes; none, with the cipher's code logged as an
// error, when the cipher refuses it (an empty text included). A request whose body cannot be
// enciphered is not sent: it completes with "request not built" instead of going out empty.
std::optional<QString> encrypt(const QString& text);
} // namespace messagebody

// Sends one chat message. Argument: [sender id, peer or group id, session type, content JSON
// text, attach text (optional)]. Result: the server's id of the message (unsigned number).
class GKSendMessageAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 10; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 3; }
    int requestCommendID() const override { return 769; }
    int responseCommendID() const override { return 770; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// A chat message pushed by the server; the result is its MTMessageEntityPtr.
class GKReceiveMessageAPI : public GKUnrequestSuperAPI {
public:
    int responseServiceID() const override { return 3; }
    int responseCommandID() const override { return 769; }
    QVariant unrequestAnalysis(const QByteArray& body) override;
};

// Marks a session read up to a message. Argument: [origin id, message id, session type].
// No reply exists.
class GKMsgReadACKAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 0; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 3; }
    int requestCommendID() const override { return 771; }
    int responseCommendID() const override { return 0; }
    bool hasAnalysisReturnData() const override { return false; }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// A session was read on another login of the user. Result: {"userId", "sessionId"} as
// unsigned decimal texts, {"msgId", "sessionType"} as unsigned numbers.
class GKReceiveMsgDataReadNotifyAPI : public GKUnrequestSuperAPI {
public:
    int responseServiceID() const override { return 3; }
    int responseCommandID() const override { return 772; }
    QVariant unrequestAnalysis(const QByteArray& body) override;
};

// The older stream-body acknowledgement of a received message. Argument: [user id text,
// integer]. No reply exists.
class GKUserMsgReceivedACKAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 0; }
    int requestServiceID() const override { return 2; }
    int responseServiceID() const override { return 0; }
    int requestCommendID() const override { return 770; }
    int responseCommendID() const override { return 0; }
    bool hasAnalysisReturnData() const override { return false; }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// The older stream-body read acknowledgement of a group. Argument: the group id text.
class GKGroupMsgReadACKAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 0; }
    int requestServiceID() const override { return 82; }
    int responseServiceID() const override { return 0; }
    int requestCommendID() const override { return 11; }
    int responseCommendID() const override { return 0; }
    bool hasAnalysisReturnData() const override { return false; }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

} // namespace velune

Q_DECLARE_METATYPE(velune::MTMessageEntityPtr)
