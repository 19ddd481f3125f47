#pragma once

#include <QString>

#include <functional>

namespace velune::assist {

// The assistance commands, carried as peer-to-peer IM commands of service 4.
enum AssistCommand : qint32 {
    kInviteControl = 0x40001,  // invitation: take control of my screen
    kRequestControl = 0x40002, // request: let me control your screen
    kAcceptInvite = 0x40003,
    kAcceptRequest = 0x40004,
    kRejectInvite = 0x40005,
    kRejectRequest = 0x40006,
    kCancelInvite = 0x40007,
    kCancelRequest = 0x40008,
    kStartRequest = 0x40009,
    kStartResponse = 0x4000a,
    kShutdown = 0x4000c,
};
inline constexpr qint32 kAssistServiceId = 4;

// Builds and sends the commands. Sending is fire-and-forget: no reply, no report of a failure.
class VLRemoteControlCommand {
public:
    // from, to, command text
    using Send = std::function<void(const QString& fromId, const QString& toId, const QString& text)>;
    VLRemoteControlCommand(std::function<QString()> ownId, Send send)
        : m_ownId(std::move(ownId)), m_send(std::move(send))
    {
    }

    void sendP2PMessageWithInviteUserConntrol(const QString& peer) { sendEmpty(peer, kInviteControl); }
    void sendP2PMessageWithRequestUserConntrol(const QString& peer) { sendEmpty(peer, kRequestControl); }
    void sendP2PMessageWithAcceptUserInvite(const QString& peer) { sendEmpty(peer, kAcceptInvite); }
    void sendP2PMessageWithAcceptUserRequest(const QString& peer) { sendEmpty(peer, kAcceptRequest); }
    void sendP2PMessageWithRejectUserInvite(const QString& peer) { sendEmpty(peer, kRejectInvite); }
    void sendP2PMessageWithRejectUserRequest(const QString& peer) { sendEmpty(peer, kRejectRequest); }
    void sendP2PMessageWithCancelInviteUserConntrol(const QString& peer) { sendEmpty(peer, kCancelInvite); }
    void sendP2PMessageWithCancelRequestUserConntrol(const QString& peer) { sendEmpty(peer, kCancelRequest); }
    void sendP2PMessageWithRemoteControlStartReq(const QString& peer) { sendEmpty(peer, kStartRequest); }
    void sendP2PMessageWithRemoteControlStartResp(const QString& peer, const QString& content)
    {
        sendRemoteClotrolMessageWithToimid(peer, kAssistServiceId, kStartResponse, content);
    }
    void sendP2PMessageWithRemoteControlShutdownResp(const QString& peer) { sendEmpty(peer, kShutdown); }
    void sendRemoteClotrolMessageWithToimid(const QString& peer, qint32 serviceId, qint32 commandId,
                                            const QString& content);

    // The command text: {"cmd_id":n,"content":"…","service_id":4}, the content as a JSON string.
    static QString commandText(qint32 commandId, const QString& content);
    // The start response's content {"host":…,"port":…,"pwd":…}, host and password as JSON strings.
    static QString startResponseContent(const QString& host, int port, const QString& password);

private:
    void sendEmpty(const QString& peer, qint32 commandId)
    {
        sendRemoteClotrolMessageWithToimid(peer, kAssistServiceId, commandId, QString());
    }
    std::function<QString()> m_ownId;
    Send m_send;
};

} // namespace velune::assist
