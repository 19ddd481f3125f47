/*
 * Keeps the single assistance session and moves it between states on commands from the peer and
 * choices of the user. An invitation or request fills the model, an agreement sets accepted, and
 * the viewing side then sends the start request. The sharing side answers with its address and
 * password, on which the viewer opens. Every ending sets state 0 and then writes a notice, and
 * that notice also clears the peer. The session token, raised when a session begins or ends, voids
 * prompts left over from an earlier one.
 */
#include "remote/assist/VLVncXpcClientManage.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "im/requests/RequestArgs.h"
#include "model/MTUserEntity.h"
#include "remote/assist/AssistTexts.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velune::assist {

namespace T = texts;

namespace {
// Not owned; the destructor clears it.
VLVncXpcClientManage* g_instance = nullptr;
}

// The command callbacks keep a reference to the host, so the host must outlive this controller.
VLVncXpcClientManage::VLVncXpcClientManage(AssistanceHost& host)
    : m_host(host), m_commands([&host] { return host.ownId(); },
                               [&host](const QString& from, const QString& to, const QString& text) {
                                   host.sendCommand(from, to, text);
                               })
{
}

VLVncXpcClientManage::~VLVncXpcClientManage()
{
    // A controller registered after this one stays registered.
    if (g_instance == this)
        g_instance = nullptr;
}

VLVncXpcClientManage* VLVncXpcClientManage::instance() { return g_instance; }
void VLVncXpcClientManage::setInstance(VLVncXpcClientManage* controller) { g_instance = controller; }

void VLVncXpcClientManage::setSharing(std::unique_ptr<SharingSide> sharing) { m_sharing = std::move(sharing); }
void VLVncXpcClientManage::setViewer(std::unique_ptr<ViewerSide> viewer) { m_viewer = std::move(viewer); }

// Ending a session raises the token once; setting 0 again does not. The peer and role are left in
// place, because the closing notice still needs the peer; showChatSystemMessage clears them
// afterwards.
void VLVncXpcClientManage::setState(quint64 state)
{
    if (state == 0 && m_model.controlType != 0)
        ++m_token;
    m_model.controlType = state;
    if (state == 0)
        m_model.accepted = false;
}

void VLVncXpcClientManage::later(int delayMs, std::function<void()> fn)
{
    // The timer may outlive the controller. The weak pointer expires with m_alive, so fn, which
    // may capture this, is then not called.
    Clock::instance().singleShot(delayMs, [alive = std::weak_ptr<bool>(m_alive), fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
}

// Handles one command from the peer. Senders the host does not know are dropped, and apart from a
// new invitation or request, a command acts only when it comes from the session's peer.
void VLVncXpcClientManage::remoteControlInteraction(const QVariantMap& command)
{
    const QString sender = command.value(QStringLiteral("fromid")).toString();
    const MTUserEntityPtr user = m_host.userByImId(sender);
    if (sender.isEmpty() || !user)
        return;
    const qint64 id = requestargs::integerValue(command.value(QStringLiteral("cmd_id")));
    const bool peerSet = !m_model.fromid.isEmpty();
    const bool fromPeer = peerSet && m_model.fromid == sender;
    const QString name = getUserNameWithImid(sender);
    // State and role are copied because the closing notice resets the role in the model before the
    // viewer or the service is stopped.
    const quint64 state = m_model.controlType;
    const qint32 role = m_model.inviteType;

    switch (id) {
    case kInviteControl:
    case kRequestControl: {
        const bool invite = id == kInviteControl;
        if (peerSet && !fromPeer) {
            // Busy with someone else: refused without a word on this side.
            if (invite)
                m_commands.sendP2PMessageWithRejectUserInvite(sender);
            else
                m_commands.sendP2PMessageWithRejectUserRequest(sender);
            return;
        }
        // A running session is not turned back into a question while sharing or viewing goes on.
        if (state == 5) {
            Log::info(QStringLiteral("Remote control: invitation during a running session ignored"));
            return;
        }
        // A repeated question from the same peer, or one that crosses our own, replaces what was
        // pending. Our request in state 2 met by their invitation becomes state 3 with accepted
        // false, so the user must agree anew, and the older prompt is void.
        ++m_token;
        m_model.fromid = sender;
        m_model.controlType = invite ? 3 : 4;
        m_model.inviteType = invite ? 1 : 2;
        m_model.accepted = false;
        m_host.activateChat(sender, user);
        prompt(sender, (invite ? T::kPromptInvite : T::kPromptRequest).arg(name));
        return;
    }
    case kAcceptInvite:
        // The sharer moves only on the start request.
        return;
    case kAcceptRequest:
        // An acceptance counts only while our own request is open, so a stray or repeated one
        // starts nothing.
        if (!fromPeer || state != 2)
            return;
        m_model.accepted = true;
        showChatSystemMessage(T::kPeerAcceptedRequest.arg(name));
        sendRemoteControlStartReq();
        return;
    case kRejectInvite:
    case kRejectRequest:
    case kCancelInvite:
    case kCancelRequest: {
        if (!fromPeer)
            return;
        const QString text = id == kRejectInvite    ? T::kPeerRefusedInvite
                             : id == kRejectRequest ? T::kPeerRefusedRequest
                             : id == kCancelInvite  ? T::kPeerCancelledInvite
                                                    : T::kPeerCancelledRequest;
        // State 0 must come before the notice, since the notice clears the peer only in that
        // state.
        setState(0);
        showChatSystemMessage(text.arg(name));
        // Arriving while the session already runs, it ends it as the end command does.
        if (state == 5 && role == 2 && m_sharing)
            m_sharing->userCancelVncService();
        if (state == 5 && role == 1 && m_viewer)
            m_viewer->closeRemoteView();
        return;
    }
    case kStartRequest:
        if (!fromPeer)
            return;
        // Only a screen this user offered, or agreed to share, is shared.
        if (role != 2 || !(state == 1 || (state == 4 && m_model.accepted))) {
            Log::info(QStringLiteral("Remote control: start request without consent ignored"));
            return;
        }
        setState(5);
        showChatSystemMessage(T::kStartingService.arg(name));
        if (m_sharing)
            m_sharing->startVncXPCService();
        return;
    case kStartResponse: {
        if (!fromPeer)
            return;
        // In state 2 accepted comes from the peer's acceptance, in state 3 from this user's. A
        // second response arrives in state 5 and cannot redirect a running viewer.
        if (role != 1 || !(state == 2 || state == 3) || !m_model.accepted) {
            Log::info(QStringLiteral("Remote control: start response without consent ignored"));
            return;
        }
        // The content is itself JSON carried as a string, so it is parsed separately. The results
        // go into the model before startRemoteView, which opens on them.
        const QJsonObject content =
            QJsonDocument::fromJson(command.value(QStringLiteral("content")).toString().toUtf8()).object();
        m_model.fromid = sender;
        m_model.serviceHost = content.value(QStringLiteral("host")).toString();
        m_model.servicePort = qint32(requestargs::integerValue(content.value(QStringLiteral("port")).toVariant()));
        m_model.passWord = content.value(QStringLiteral("pwd")).toString();
        setState(5);
        showChatSystemMessage(T::kControlling.arg(name));
        if (m_viewer)
            m_viewer->startRemoteView();
        return;
    }
    case kShutdown:
        // Also ends a session that is still only a question; the viewer or the service is told
        // according to the role copied above.
        if (!fromPeer || role == 0)
            return;
        setState(0);
        showChatSystemMessage(T::kEnded.arg(name));
        if (role == 1 && m_viewer)
            m_viewer->closeRemoteView();
        if (role == 2 && m_sharing)
            m_sharing->userCancelVncService();
        return;
    default:
        return;
    }
}

// Asks the user after a short delay, provided the same session still stands. With the peer's chat
// in front, its bar is redrawn instead of opening a modal question.
void VLVncXpcClientManage::prompt(const QString& peer, const QString& text)
{
    const quint64 token = m_token;
    later(kPromptDelayMs, [this, peer, text, token] {
        if (token != m_token || m_model.fromid != peer)
            return;
        if (m_host.currentChatId() == peer) {
            m_host.redrawBar(peer);
            return;
        }
        m_host.prompt(T::kPromptTitle, text, {T::kAccept, T::kRefuse},
                      [this, token, alive = std::weak_ptr<bool>(m_alive)](int response) {
                          // An answer given after the question's session ended is for nothing.
                          if (alive.expired() || token != m_token)
                              return;
                          // Any other response leaves the question open.
                          if (response == 1000)
                              acceptInvitOrAssistance();
                          else if (response == 1001)
                              cancleInviteOrRequest();
                      });
    });
}

// Claims the session for this user's own ask and returns true only if it did, which tells the
// caller to send the command. A set peer means busy, even when it is the same peer.
bool VLVncXpcClientManage::beginOwnAsk(const QString& peer, quint64 controlType, qint32 inviteType, bool accepted,
                                       const QString& line)
{
    if (peer.isEmpty())
        return false;
    if (!m_model.fromid.isEmpty()) {
        if (m_host.hasPane(peer))
            m_host.addNotice(peer, T::kBusy.arg(getUserNameWithImid(m_model.fromid)));
        return false;
    }
    // Voids any step still scheduled for an earlier session.
    ++m_token;
    m_model.fromid = peer;
    m_model.controlType = controlType;
    m_model.inviteType = inviteType;
    m_model.accepted = accepted;
    showChatSystemMessage(line.arg(getUserNameWithImid(peer)));
    return true;
}

void VLVncXpcClientManage::inviteToControlWithImid(const QString& peer)
{
    // Inviting is this user's agreement to share.
    if (beginOwnAsk(peer, 1, 2, true, T::kInviting))
        m_commands.sendP2PMessageWithInviteUserConntrol(peer);
}

void VLVncXpcClientManage::requestToControlWithImid(const QString& peer)
{
    // Not agreed until the peer accepts.
    if (beginOwnAsk(peer, 2, 1, false, T::kRequesting))
        m_commands.sendP2PMessageWithRequestUserConntrol(peer);
}

// Agrees to the pending question. In state 3 this side will view, so the start request follows the
// acceptance at once; a sharer ignores the acceptance alone. In state 4 this side will share and
// waits for the peer's start request, which is honoured only because accepted is set here. Other
// states do nothing.
void VLVncXpcClientManage::acceptInvitOrAssistance()
{
    const QString peer = m_model.fromid;
    if (m_model.controlType == 3) {
        m_commands.sendP2PMessageWithAcceptUserInvite(peer);
        m_model.accepted = true;
        showChatSystemMessage(T::kYouAcceptedInvite.arg(getUserNameWithImid(peer)));
        sendRemoteControlStartReq();
    } else if (m_model.controlType == 4) {
        m_commands.sendP2PMessageWithAcceptUserRequest(peer);
        m_model.accepted = true;
        showChatSystemMessage(T::kYouAcceptedRequest.arg(getUserNameWithImid(peer)));
    }
}

// Withdraws, refuses or ends, depending on the state: 1 and 2 cancel our own ask, 3 and 4 refuse
// the peer's, 5 ends the running session. In state 0 nothing is sent or shown.
void VLVncXpcClientManage::cancleInviteOrRequest()
{
    // Read up front, because the closing notice clears the peer.
    const QString peer = m_model.fromid;
    const QString name = getUserNameWithImid(peer);
    QString text;
    switch (m_model.controlType) {
    case 1:
        m_commands.sendP2PMessageWithCancelInviteUserConntrol(peer);
        text = T::kYouCancelledInvite.arg(name);
        break;
    case 2:
        m_commands.sendP2PMessageWithCancelRequestUserConntrol(peer);
        text = T::kYouCancelledRequest.arg(name);
        break;
    case 3:
        m_commands.sendP2PMessageWithRejectUserInvite(peer);
        text = T::kYouRefusedInvite.arg(name);
        break;
    case 4:
        m_commands.sendP2PMessageWithRejectUserRequest(peer);
        text = T::kYouRefusedRequest.arg(name);
        break;
    case 5:
        m_commands.sendP2PMessageWithRemoteControlShutdownResp(peer);
        text = T::kYouEnded.arg(name);
        if (m_model.inviteType == 1 && m_viewer)
            m_viewer->closeRemoteView();
        if (m_model.inviteType == 2 && m_sharing)
            m_sharing->userCancelVncService();
        break;
    default:
        return;
    }
    setState(0);
    showChatSystemMessage(text);
}

void VLVncXpcClientManage::userCloseRemoteView()
{
    // Done in any state, so that no later close reaches a window the user has already closed.
    if (m_viewer)
        m_viewer->forgetRemoteView();
    // A window that closes after its session ended tells nobody.
    if (m_model.controlType != 5 || m_model.inviteType != 1)
        return;
    const QString peer = m_model.fromid;
    m_commands.sendP2PMessageWithRemoteControlShutdownResp(peer);
    const QString text = T::kYouEnded.arg(getUserNameWithImid(peer));
    setState(0);
    showChatSystemMessage(text);
}

// Ends a running session after a failure, for either role. The peer is told with the ordinary end
// command, while this user's notice names a network error.
void VLVncXpcClientManage::startProxyTaskFailSysCancle()
{
    if (m_model.controlType != 5)
        return;
    const QString peer = m_model.fromid;
    m_commands.sendP2PMessageWithRemoteControlShutdownResp(peer);
    const QString text = T::kNetworkError.arg(getUserNameWithImid(peer));
    // Nothing of the failed session keeps running: the service goes with the tunnel.
    if (m_model.inviteType == 2 && m_sharing)
        m_sharing->userCancelVncService();
    if (m_model.inviteType == 1 && m_viewer)
        m_viewer->closeRemoteView();
    // The role is still needed for the two checks above, so the reset comes after them.
    setState(0);
    showChatSystemMessage(text);
}

void VLVncXpcClientManage::sendRemoteControlStartReq()
{
    m_commands.sendP2PMessageWithRemoteControlStartReq(m_model.fromid);
}

// Tells the viewing peer where to connect. Host, port and password are read from the model, so
// they must be stored there before this call.
void VLVncXpcClientManage::sendRemoteControlStartInfo()
{
    // A tunnel that comes up after its session ended announces nothing.
    if (m_model.controlType != 5 || m_model.inviteType != 2)
        return;
    const QString content =
        VLRemoteControlCommand::startResponseContent(m_model.serviceHost, m_model.servicePort, m_model.passWord);
    Log::info(QStringLiteral("Send Remote Info"));
    m_commands.sendP2PMessageWithRemoteControlStartResp(m_model.fromid, content);
}

// Writes a notice into the peer's chat and, in state 0, finishes the session by clearing the peer.
// Callers that end a session must therefore set the state first. Without an open pane the notice
// is dropped, but the clearing still happens.
void VLVncXpcClientManage::showChatSystemMessage(const QString& text)
{
    const QString peer = m_model.fromid;
    if (!peer.isEmpty() && m_host.hasPane(peer)) {
        m_host.redrawBar(peer);
        m_host.addNotice(peer, text);
    }
    if (m_model.controlType == 0)
        clearRemoteData();
}

void VLVncXpcClientManage::clearRemoteData()
{
    // An empty peer is what marks the controller as free for the next invitation or request.
    m_model.fromid = QString();
    m_model.inviteType = 0;
}

QString VLVncXpcClientManage::getUserNameWithImid(const QString& imId) const
{
    const MTUserEntityPtr user = m_host.userByImId(imId);
    if (!user)
        return QString();
    // The remark name wins over the real name; an unknown id gives an empty string.
    return user->remarkName().isEmpty() ? user->realName() : user->remarkName();
}

} // namespace velune::assist
