#pragma once

#include "im/GKSuperAPI.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace velune {

// Short commands one client sends another through the switch service (6/1537). The command
// text is a JSON object {"cmd_id": n, "content": "...", "service_id": n}. No reply is ever
// expected, so none of these requests is filed with the scheduler.

// Sends a command text. Argument: [sender IM id, receiver IM id, command text, ...].
class GKSendP2PCmdAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 0; }
    int requestServiceID() const override { return 6; }
    int responseServiceID() const override { return 0; }
    int requestCommendID() const override { return 1537; }
    int responseCommendID() const override { return 0; }
    bool hasAnalysisReturnData() const override { return false; }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;

    // The command text; the content is escaped as a JSON string (plain text stays as it is).
    static QString contentFor(qint32 serviceId, qint32 commandId, const QString& content);
};

// Sends a command with empty content from the signed-in user (the roster notices).
// Argument: [receiver IM id, command id, service id].
class VAVShakeAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 0; }
    int requestServiceID() const override { return 6; }
    int responseServiceID() const override { return 6; }
    int requestCommendID() const override { return 1537; }
    int responseCommendID() const override { return 1537; }
    // Nothing answers a command; a filed request would only swallow the next pushed one.
    bool hasAnalysisReturnData() const override { return false; }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

// A command from another client: {"msgdata": the command text, "fromid": sender's id,
// "toid": receiver's id} (ids as unsigned numbers).
class VAVShakeP2PNotifiyAPI : public GKUnrequestSuperAPI {
public:
    int responseServiceID() const override { return 6; }
    int responseCommandID() const override { return 1537; }
    QVariant unrequestAnalysis(const QByteArray& body) override;
};

// The same push in text form: {"fromUserID", "toUserId", "content"}.
class GKReceiveP2PMessageAPI : public GKUnrequestSuperAPI {
public:
    int responseServiceID() const override { return 6; }
    int responseCommandID() const override { return 1537; }
    QVariant unrequestAnalysis(const QByteArray& body) override;
};

// What a received command asks for, and the parsed command with "fromid" (the sender's id
// as text) added.
struct P2PCommand {
    enum Kind { Ignored, RosterReload, Shake, Assistance };
    Kind kind = Ignored;
    QVariantMap command;
};

// Acts on received commands: a roster notice (service 6, command 1 or 2) reloads the roster,
// a window shake (service 1, command 65537) posts kP2PShakeNotification with the command,
// and a remote-assistance command (service 4) goes to the assistance handler, but only when
// it is addressed to the signed-in user and comes from a sender the assistance check accepts.
// Anything else, and text that is not a JSON object, is ignored.
class P2PCommandDispatcher {
public:
    static inline const QString kP2PShakeNotification = QStringLiteral("Notification_receive_P2P_Shake_message");

    // Reads a VAVShakeP2PNotifiyAPI result; ownId is the signed-in user's IM id.
    P2PCommand classify(const QVariant& received, const QString& ownId) const;
    // Classifies and acts; runs on the main thread.
    P2PCommand handle(const QVariant& received);
    // Registers one VAVShakeP2PNotifiyAPI whose commands go to the dispatcher, which it then
    // keeps for good; false when 6/1537 is taken.
    static bool registerPush(const std::shared_ptr<P2PCommandDispatcher>& dispatcher);

    std::function<void()> reloadRoster;
    std::function<void(const QVariantMap& command)> assistance;
    // Whether a sender (IM id text) may drive remote assistance now; none accepts nobody.
    std::function<bool(const QString& fromId)> isAssistancePeer;
};

} // namespace velune
