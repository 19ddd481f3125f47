/*
 * Builds the packets that carry one client's short JSON commands to another and turns pushed
 * commands into local actions. Outgoing, the two senders share one text format and one message
 * builder, and differ in where the sender id and the text come from. Incoming, a push body becomes
 * a map, classify parses the JSON text inside it and picks a kind, and handle acts on that kind.
 * The dispatcher's callbacks are plain members, so a command that arrives while the callback it
 * needs is unset has no effect.
 */
#include "im/requests/P2PRequests.h"

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "im/requests/RequestArgs.h"
#include "proto/PbMessage.h"
#include "proto/switch_service.pb.h"

#include <QJsonObject>

namespace velune {

namespace ra = requestargs;

namespace {

QString commandText(qint64 serviceId, qint64 commandId, const QString& content)
{
    // The content is escaped before it goes between the quotes, so a quote in it cannot end the
    // JSON string early. Service 6, command 2 and no content give
    // {"cmd_id":2,"content":"","service_id":6}.
    return QStringLiteral("{\"cmd_id\":%1,\"content\":\"%2\",\"service_id\":%3}")
        .arg(commandId)
        .arg(ra::jsonEscaped(content))
        .arg(serviceId);
}

std::optional<QByteArray> commandPacket(const GKSuperAPI& api, quint16 seqNo, quint32 from, quint32 to, const QString& text)
{
    pb::IMP2PCmdMsg msg;
    msg.set_fromuserid(from);
    msg.set_touserid(to);
    msg.set_cmdmsgdata(text.toStdString());
    return ra::protoPacket(api, seqNo, msg);
}

} // namespace

QString GKSendP2PCmdAPI::contentFor(qint32 serviceId, qint32 commandId, const QString& content)
{
    return commandText(serviceId, commandId, content);
}

std::optional<QByteArray> GKSendP2PCmdAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    return commandPacket(*this, seqNo, ra::uint32Value(ra::at(object, 0)), ra::uint32Value(ra::at(object, 1)),
                         ra::at(object, 2).toString());
}

std::optional<QByteArray> VAVShakeAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    // The argument holds the command id before the service id, the reverse of commandText's
    // parameters, hence index 2 first: [42, 2, 6] means command 2 of service 6, sent to user 42.
    const QString text = commandText(ra::integerValue(ra::at(object, 2)), ra::integerValue(ra::at(object, 1)), QString());
    return commandPacket(*this, seqNo, ra::uint32Value(GKClientState::shareInstance().userID()),
                         ra::uint32Value(ra::at(object, 0)), text);
}

QVariant VAVShakeP2PNotifiyAPI::unrequestAnalysis(const QByteArray& body)
{
    const auto msg = pb::parse<pb::IMP2PCmdMsg>(body);
    // classify reads this invalid result as an empty map, finds no JSON in it and ends with
    // Ignored.
    if (!msg)
        return {};
    return QVariantMap{
        {QStringLiteral("msgdata"), QString::fromStdString(msg->cmdmsgdata())},
        {QStringLiteral("fromid"), uint(msg->fromuserid())},
        {QStringLiteral("toid"), uint(msg->touserid())},
    };
}

QVariant GKReceiveP2PMessageAPI::unrequestAnalysis(const QByteArray& body)
{
    const auto msg = pb::parse<pb::IMP2PCmdMsg>(body);
    if (!msg)
        return {};
    // classify looks for "msgdata" and "fromid", so it cannot work from this form of the push.
    return QVariantMap{
        {QStringLiteral("fromUserID"), ra::idText(msg->fromuserid())},
        {QStringLiteral("toUserId"), ra::idText(msg->touserid())},
        {QStringLiteral("content"), QString::fromStdString(msg->cmdmsgdata())},
    };
}

P2PCommand P2PCommandDispatcher::classify(const QVariant& received, const QString& ownId) const
{
    const QVariantMap push = received.toMap();
    const auto json = ra::parseJson(push.value(QStringLiteral("msgdata")).toString().toUtf8());
    if (!json || !json->isObject())
        return {};
    QVariantMap command = json->toObject().toVariantMap();
    const QString fromId = QString::number(push.value(QStringLiteral("fromid")).toULongLong());
    // Written after the text's own entries, so the envelope's sender replaces any "fromid" the
    // text carries.
    command.insert(QStringLiteral("fromid"), fromId);
    const qint64 commandId = ra::integerValue(command.value(QStringLiteral("cmd_id")));
    const qint64 serviceId = ra::integerValue(command.value(QStringLiteral("service_id")));
    if ((commandId == 1 || commandId == 2) && serviceId == 6)
        return {P2PCommand::RosterReload, command};
    if (commandId == 65537 && serviceId == 1)
        return {P2PCommand::Shake, command};
    if (serviceId == 4) {
        // Remote control must come from the peer the assistance expects, and be meant for us.
        const bool toUs = !ownId.isEmpty() && QString::number(push.value(QStringLiteral("toid")).toULongLong()) == ownId;
        // A refused command falls through to the empty result below, so the caller sees Ignored
        // and no command map.
        if (toUs && isAssistancePeer && isAssistancePeer(fromId))
            return {P2PCommand::Assistance, command};
    }
    return {};
}

P2PCommand P2PCommandDispatcher::handle(const QVariant& received)
{
    // The user id is read anew for each command, so the addressee test follows a change of login.
    const P2PCommand c = classify(received, GKClientState::shareInstance().userID());
    switch (c.kind) {
    case P2PCommand::RosterReload:
        if (reloadRoster)
            reloadRoster();
        break;
    case P2PCommand::Shake:
        NotificationHelp::postNotification(kP2PShakeNotification, c.command);
        break;
    case P2PCommand::Assistance:
        if (assistance)
            assistance(c.command);
        break;
    case P2PCommand::Ignored:
        break;
    }
    return c;
}

bool P2PCommandDispatcher::registerPush(const std::shared_ptr<P2PCommandDispatcher>& dispatcher)
{
    auto push = std::make_shared<VAVShakeP2PNotifiyAPI>();
    return push->registerAPIInAPIScheduleReceiveData([dispatcher](const QVariant& result, const std::optional<ImError>&) {
        dispatcher->handle(result);
    });
}

} // namespace velune
