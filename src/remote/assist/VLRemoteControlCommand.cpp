/*
 * Builds the text of the assistance commands and passes it, with both ids, to the send function
 * given at construction.
 */
#include "remote/assist/VLRemoteControlCommand.h"

#include "im/requests/P2PRequests.h"
#include "im/requests/RequestArgs.h"

namespace velune::assist {

void VLRemoteControlCommand::sendRemoteClotrolMessageWithToimid(const QString& peer, qint32 serviceId,
                                                                qint32 commandId, const QString& content)
{
    // Without a send function the command is dropped silently; without an id function the sender
    // is empty.
    if (m_send)
        m_send(m_ownId ? m_ownId() : QString(), peer, GKSendP2PCmdAPI::contentFor(serviceId, commandId, content));
}

QString VLRemoteControlCommand::commandText(qint32 commandId, const QString& content)
{
    return GKSendP2PCmdAPI::contentFor(kAssistServiceId, commandId, content);
}

QString VLRemoteControlCommand::startResponseContent(const QString& host, int port, const QString& password)
{
    // Host "h", port 5901 and password "p" give {"host":"h","port":5901,"pwd":"p"}; escaping keeps
    // a quote in the password from ending its string.
    return QStringLiteral("{\"host\":\"%1\",\"port\":%2,\"pwd\":\"%3\"}")
        .arg(requestargs::jsonEscaped(host))
        .arg(port)
        .arg(requestargs::jsonEscaped(password));
}

} // namespace velune::assist
