/*
 * Builds the remote assistance and connects it to the client. Received commands reach the
 * controller through HubAssistance and the chat pane's buttons through PaneAssistance, while the
 * controller acts on the client through ClientAssistanceHost. installAssistance() creates one of
 * each as function statics, gives the controller its sharing and viewer, and only then registers
 * the adapters. It also adds the toolbar button, the running activity and the cleanup at quit.
 */
#include "remote/assist/AssistInstall.h"

#include "chat/ChatServices.h"
#include "chat/cache/GKChattingWindowManager.h"
#include "core/AppFolder.h"
#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "model/MTSessionEntity.h"
#include "remote/assist/RemoteViewLauncher.h"
#include "remote/assist/SharingProcesses.h"
#include "remote/assist/VncSharing.h"
#include "sessions/MTSessionModule.h"
#include "sessions/SessionServices.h"
#include "shell/VLRunningActivities.h"
#include "shell/main/GKMainWindowController.h"
#include "ui/Alerts.h"

#include "im/requests/P2PRequests.h"

#include <QApplication>

namespace velune::assist {

namespace {

// What the controller may do in the client: send commands, look up users, open chats, write
// notices and ask questions. It keeps no state; each call goes to the shared client objects.
class ClientAssistanceHost : public AssistanceHost {
public:
    QString ownId() const override { return GKClientState::shareInstance().userID(); }
    void sendCommand(const QString& fromId, const QString& toId, const QString& text) override
    {
        // The argument order is sender, receiver, text. Every command gets a request object of its
        // own.
        std::make_shared<GKSendP2PCmdAPI>()->requestWithObject(QVariantList{fromId, toId, text}, {});
    }
    MTUserEntityPtr userByImId(const QString& imId) const override
    {
        if (imId.isEmpty())
            return nullptr;
        SessionUsers& users = SessionServices::users();
        // The regular users come first; temporary users are asked only when no regular one has the
        // id, and that result may be null too.
        if (MTUserEntityPtr user = users.getOriginEntityWithOriginID(imId))
            return user;
        return users.getTempUserByImId(imId);
    }
    void activateChat(const QString& peerId, const MTUserEntityPtr&) override
    {
        // Checked before any session is touched, so without a main window no session is added
        // either.
        if (!GKMainWindowController::hasInstance())
            return;
        MTSessionModule& sessions = MTSessionModule::shareInstance();
        const QString id = MTSessionEntity::getSessionIDForOriginID(peerId, 1);
        MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
        // Remembered because session is filled in below: openChatWithSession is told whether this
        // call had to make the session.
        const bool created = !session;
        if (created) {
            session = MTSessionEntity::initWithOriginID(peerId, 1);
            sessions.addSessions({session}, true);
        }
        // The clock counts milliseconds and the session whole seconds: 12345 ms becomes 12.
        session->updateUpdateTime(quint64(Clock::instance().nowMs() / 1000));
        GKMainWindowController& main = GKMainWindowController::instance();
        main.openChatWithSession(session, created);
        QWidget* window = main.window();
        // A hidden window must be shown before raising it and asking for focus can bring it to the
        // user.
        window->show();
        window->raise();
        window->activateWindow();
    }
    QString currentChatId() const override { return MTSessionModule::shareInstance().currentChatingSessionID(); }
    bool hasPane(const QString& peerId) const override
    {
        return bool(GKChattingWindowManager::instance().chattingWindowForSessionID(peerId));
    }
    void redrawBar(const QString& peerId) override
    {
        // With no pane open for the peer there is no bar to redraw, and the call does nothing.
        if (ChattingPanePtr pane = GKChattingWindowManager::instance().chattingWindowForSessionID(peerId))
            pane->updateRemoteControlView();
    }
    void addNotice(const QString& peerId, const QString& text) override
    {
        // Needs both the pane and its message view; without either the notice is dropped, not kept
        // for later.
        if (ChattingPanePtr pane = GKChattingWindowManager::instance().chattingWindowForSessionID(peerId))
            if (ChatMessageView* view = pane->paneMessageView())
                view->p_addSystemNotificationOnWebView(text);
    }
    void prompt(const QString& title, const QString& text, const QStringList& buttons,
                std::function<void(int)> done) override
    {
        Alerts::instance().showAlert(title, text, buttons, done);
    }
};

// Received commands reach the controller through the message hub.
class HubAssistance : public RemoteAssistance {
public:
    explicit HubAssistance(VLVncXpcClientManage& controller) : m_controller(controller) {}
    void remoteControlInteraction(const QVariantMap& command) override { m_controller.remoteControlInteraction(command); }
    bool isAssistancePeer(const QString& fromId) const override { return m_controller.isKnownSender(fromId); }

private:
    // A reference, so the controller must outlive the adapter; both are statics of
    // installAssistance(), the controller being made first and destroyed last.
    VLVncXpcClientManage& m_controller;
};

// The chat pane's view of the session and its buttons.
class PaneAssistance : public ChatAssistance {
public:
    explicit PaneAssistance(VLVncXpcClientManage& controller) : m_controller(controller) {}
    // This and controlType() read the model on every call, so the pane sees the current state and
    // not a copy from an earlier session.
    QString peerId() const override { return m_controller.controlModel().fromid; }
    quint64 controlType() const override { return m_controller.controlModel().controlType; }
    void inviteToControlWithImid(const QString& peer) override { m_controller.inviteToControlWithImid(peer); }
    void requestToControlWithImid(const QString& peer) override { m_controller.requestToControlWithImid(peer); }
    void acceptInvitOrAssistance() override { m_controller.acceptInvitOrAssistance(); }
    void cancleInviteOrRequest() override { m_controller.cancleInviteOrRequest(); }

private:
    VLVncXpcClientManage& m_controller;
};

// Reads one relay from the deployment settings. The port lookup is given a default, the host
// lookup none.
RelayAddress relay(const char* host, const char* port, int defaultPort)
{
    const DeploymentSettings& settings = DeploymentSettings::instance();
    return {settings.string(QString::fromLatin1(host)),
            int(settings.integer(QString::fromLatin1(port), defaultPort))};
}

} // namespace

void installAssistance()
{
    // A second run would wrap toolbarFeature around itself, register the activity twice and
    // connect another quit handler.
    static bool installed = false;
    if (installed)
        return;
    installed = true;

    // Static storage lets the capture-free lambdas below use controller. The host is made first
    // because the controller holds on to it, and so is destroyed after it.
    static ClientAssistanceHost host;
    static VLVncXpcClientManage controller(host);
    VLVncXpcClientManage::setInstance(&controller);

    VncSharing::Setup setup;
    setup.folder = applicationSupportDirectory();
    setup.tunnelProgram = helperProgram(kTunnelProgram);
    setup.primary = relay("remote.primaryRelayHost", "remote.primaryRelayPort", 8080);
    setup.backup = relay("remote.backupRelayHost", "remote.backupRelayPort", 80);
    // This and launchTunnel are only stored here: the helper processes start when these functions
    // are called, not at installation.
    setup.makeConnection = [] { return startSharingServiceProcess(helperProgram(kSharingServiceProgram)); };
    setup.launchTunnel = [](const QString& program, const QStringList& arguments) {
        return launchTunnelProcess(program, arguments);
    };
    // The controller takes ownership of the sharing and the viewer, and both are given a reference
    // back to it.
    controller.setSharing(std::make_unique<VncSharing>(controller, std::move(setup)));
    controller.setViewer(std::make_unique<RemoteViewLauncher>(controller));

    // The controller has its sharing and viewer by now, so a command arriving through the hub
    // finds it complete.
    static HubAssistance hub(controller);
    SessionServices::setAssistance(&hub);
    static PaneAssistance pane(controller);
    ChatServices::setAssistance(&pane);

    ChatHooks& hooks = ChatServices::hooks();
    // The earlier hook is kept and still answers for the other buttons; it may be empty, so it is
    // tested before the call.
    auto previous = hooks.toolbarFeature;
    hooks.toolbarFeature = [previous](const QString& button) {
        return button == QLatin1String("remoteControlButton") || (previous && previous(button));
    };

    using Kind = VLRunningActivities::Kind;
    auto& activities = VLRunningActivities::instance();
    // The three functions tell whether a session is running, end it, and name the peer. Only
    // controlType 5 counts as running.
    activities.registerActivity(Kind::Assistance,
                                {[] { return controller.controlModel().controlType == 5; },
                                 [] { controller.cancleInviteOrRequest(); },
                                 [] { return controller.getUserNameWithImid(controller.controlModel().fromid); }});
    // The helpers end with the client; a session running at quit is ended there too.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
        // The same test as for the running activity: with any other controlType nothing is
        // cancelled at quit.
        if (controller.controlModel().controlType == 5)
            controller.cancleInviteOrRequest();
    });
}

} // namespace velune::assist
