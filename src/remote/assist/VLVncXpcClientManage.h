#pragma once

#include "model/ModelServices.h"
#include "remote/assist/VLRemoteControlCommand.h"
#include "remote/assist/VLRemoteControlModel.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace velune::assist {

// What the assistance needs of the client around it: the IM bus, the users, the chat panes,
// the main window and alerts. The wiring fills it; tests give a double.
class AssistanceHost {
public:
    virtual ~AssistanceHost() = default;
    virtual QString ownId() const = 0;
    // A peer-to-peer command (no reply): sender, receiver, command text.
    virtual void sendCommand(const QString& fromId, const QString& toId, const QString& text) = 0;
    // The user from the roster, else a temporary user; none when neither knows the id.
    virtual MTUserEntityPtr userByImId(const QString& imId) const = 0;
    // Opens the one-to-one chat with the user (made when missing) and brings the client forward.
    virtual void activateChat(const QString& peerId, const MTUserEntityPtr& user) = 0;
    // The chat in front of the chat pane.
    virtual QString currentChatId() const = 0;
    // Whether a chat pane of the peer's session is open; its bar and page notices.
    virtual bool hasPane(const QString& peerId) const = 0;
    virtual void redrawBar(const QString& peerId) = 0;
    virtual void addNotice(const QString& peerId, const QString& text) = 0;
    // A modal question; done gets 1000 for the first button, 1001 for the second.
    virtual void prompt(const QString& title, const QString& text, const QStringList& buttons,
                        std::function<void(int response)> done) = 0;
};

// The sharing side of a session: the local sharing service and the tunnel.
class SharingSide {
public:
    virtual ~SharingSide() = default;
    virtual void startVncXPCService() = 0;
    virtual void userCancelVncService() = 0;
    virtual void stopProxyTask() = 0;
};

// The viewing side: the viewer window on the address and password of the start response.
class ViewerSide {
public:
    virtual ~ViewerSide() = default;
    virtual void startRemoteView() = 0;
    virtual void closeRemoteView() = 0;
    // The viewer was closed on this side: forget it without closing it again.
    virtual void forgetRemoteView() = 0;
};

// The assistance controller: the session state machine over the IM commands, the user's
// choices from the chat pane, the notices written into the chat with the peer, and the prompts.
// One session at a time. Main thread only.
class VLVncXpcClientManage {
public:
    static constexpr int kPromptDelayMs = 100;

    explicit VLVncXpcClientManage(AssistanceHost& host);
    ~VLVncXpcClientManage();

    // The process's controller once the wiring made it; null before.
    static VLVncXpcClientManage* instance();
    static void setInstance(VLVncXpcClientManage* controller);

    void setSharing(std::unique_ptr<SharingSide> sharing);
    void setViewer(std::unique_ptr<ViewerSide> viewer);
    SharingSide* sharing() const { return m_sharing.get(); }
    ViewerSide* viewer() const { return m_viewer.get(); }

    VLRemoteControlModel& controlModel() { return m_model; }
    const VLRemoteControlModel& controlModel() const { return m_model; }
    VLRemoteControlCommand& commands() { return m_commands; }

    // A received command with "fromid" (text), "cmd_id", "content" and "service_id".
    void remoteControlInteraction(const QVariantMap& command);
    void inviteToControlWithImid(const QString& peer);
    void requestToControlWithImid(const QString& peer);
    void acceptInvitOrAssistance();
    void cancleInviteOrRequest();
    void userCloseRemoteView();
    void startProxyTaskFailSysCancle();
    void sendRemoteControlStartReq();
    void sendRemoteControlStartInfo();
    void showChatSystemMessage(const QString& text);
    void clearRemoteData();
    QString getUserNameWithImid(const QString& imId) const;
    // Whether the sender may send assistance commands at all (known to the user modules).
    bool isKnownSender(const QString& imId) const { return bool(m_host.userByImId(imId)); }

    // Counts sessions: a step scheduled for one session is void in any later state.
    quint64 sessionToken() const { return m_token; }

private:
    // The user's own invitation or request to the peer: refused while a session runs (the
    // peer's chat says with whom); otherwise the session starts with the chat's line.
    bool beginOwnAsk(const QString& peer, quint64 controlType, qint32 inviteType, bool accepted, const QString& line);
    void setState(quint64 state);
    void later(int delayMs, std::function<void()> fn);
    void prompt(const QString& peer, const QString& text);
    void endByPeer(const QString& text);

    AssistanceHost& m_host;
    VLRemoteControlModel m_model;
    VLRemoteControlCommand m_commands;
    std::unique_ptr<SharingSide> m_sharing;
    std::unique_ptr<ViewerSide> m_viewer;
    quint64 m_token = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune::assist
