/*
 * Connects the meeting controller TRTCApp to login, chat, the group picker, the list of running
 * activities and the app delegate. installMeetings() is the entry: it chooses the engine factory,
 * then registers callbacks, which look up the singletons when called rather than when installed.
 * Callbacks that ask about a meeting or end one check hasInstance() first and otherwise answer
 * "none" or do nothing; those that open or join one go straight to shareInstance(). Calls in the
 * other direction, from the controller to the client, run through the MeetingShell that
 * fillShell() fills.
 */
#include "meetings/MeetingsInstall.h"

#include "core/DeploymentSettings.h"

#include "chat/ChatServices.h"
#include "chat/pane/GKChattingViewController.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "groups/MTGroupModule.h"
#include "groups/picker/GKAddChatGroupOperations.h"
#include "im/GKTimeManager.h"
#include "login/GKLoginManager.h"
#include "login/LoginTexts.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "meetings/MeetingTexts.h"
#include "meetings/TRTCApp.h"
#include "meetings/VLConferenceMainWinCon.h"
#include "meetings/VLCreateConferenceWC.h"
#include "meetings/rtc/LoopbackRtcEngine.h"

#include <QUrl>
#ifdef VELUNE_HAS_MEDIA
#include "meetings/media/MediaRtcEngine.h"
#endif
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/ModelJson.h"
#include "sessions/GKMessageSendManager.h"
#include "sessions/GKSetting.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "shell/GKAppDelegate.h"
#include "shell/VLRunningActivities.h"
#include "shell/main/GKMainWindowController.h"
#include "ui/VLTextPopoverManager.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

namespace velune {

namespace mt = meetingtexts;

namespace {

// Null when there is no main window or when its current controller is missing or of another class,
// so callers test the result.
GKChattingViewController* frontPane()
{
    if (!GKMainWindowController::hasInstance())
        return nullptr;
    return qobject_cast<GKChattingViewController*>(GKMainWindowController::instance().currentChattingViewController());
}

// Gives the controller its access to the client as functions. They read the modules on each call,
// so the own user, muted sessions and account fields are the current ones, not those at the time
// of filling.
void fillShell(MeetingShell& shell)
{
    shell.post = [](const QString& path, const QJsonObject& request, WebSuccess success, WebFailure failure) {
        GKHttpModule::httpsPostWithUrl(GKHttpModule::baseUrl(WebHostKind::Business) + path, GKHttpModule::envelope(request),
                                       std::move(success), std::move(failure));
    };
    shell.hud = [](const QString& text, QWidget* view, bool orange) {
        if (!view)
            return;
        if (orange)
            VLTextPopoverManager::instance().showOrangeHudWithText(text, view);
        else
            VLTextPopoverManager::instance().showHudWithText(text, view);
    };
    // The return type is spelled out so that the pane, or null, converts to ChatMeetingBar.
    shell.currentPane = []() -> ChatMeetingBar* { return frontPane(); };
    // Narrows the send manager's callbacks: the controller learns that sending failed, but gets
    // neither the message nor the error.
    shell.sendText = [](const MTMessageEntityPtr& message, const MTSessionEntityPtr& session, auto success, auto failure) {
        GKMessageSendManager::instance().p_sendText(
            message, session, [success](const MTMessageEntityPtr& sent) { success(sent); },
            [failure](const MTMessageEntityPtr&, const MessageSendError&) { failure(); });
    };
    // Brings the last-message record, the database and the session into line with a message
    // already sent. Both pointers are used unchecked, and the message must carry its server id by
    // then, since that becomes the last message id.
    shell.recordSent = [](const MTMessageEntityPtr& sent, const MTSessionEntityPtr& session) {
        const QString sessionId = session->sessionID();
        MTMessageModule::shareInstance().setLasteMessageContent(sent->messageContent(), qint64(sent->messageServerID()),
                                                               sessionId);
        MTDatabaseUtil::instance().insertMessagesInBackground({sent}, {});
        session->setLastMsg(sent->messageContent());
        session->setLastMsgID(qint64(sent->messageServerID()));
        session->setLatestMsgFromUserId(modeljson::integer(QJsonValue(sent->senderID())));
        session->updateUpdateTime(quint64(GKTimeManager::instance().getcheckTimeWithServiceTime()));
    };
    shell.sessionById = [](const QString& sessionId) { return MTSessionModule::shareInstance().getSessionBySessionID(sessionId); };
    shell.mutedSessionIds = [] { return GKSetting::instance().getShieldSessionIDs(); };
    shell.userById = [](const QString& imId) {
        // The roster is asked first; temporary users serve only ids it does not find.
        if (auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(imId))
            return user;
        return VLTempUserModule::shareInstance().getTempUserByImId(imId);
    };
    shell.ownUser = [] { return VLUserModule::shareInstance().myUserEntity(); };
    shell.groupById = [](const QString& groupId) { return MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(groupId); };
    shell.serverSeconds = [] { return quint64(GKTimeManager::instance().getcheckTimeWithServiceTime()); };
    shell.userCenterId = [] { return UserData::instance().cUserId; };
    shell.realName = [] { return UserData::instance().cRealName; };
    shell.mobile = [] { return UserData::instance().cMobile; };
}

void installChatHooks()
{
    ChatHooks& hooks = ChatServices::hooks();
    hooks.closeConferenceWindow = [](const QString& groupId) {
        if (TRTCApp::hasInstance())
            TRTCApp::shareInstance().closeConferenceWindow(groupId);
    };
    hooks.runningMeetingSessionId = [] {
        // An empty answer means that no meeting runs, which is why a meeting without a session
        // needs some text of its own below.
        if (!TRTCApp::hasInstance() || !TRTCApp::shareInstance().meettingModel())
            return QString();
        const auto& session = TRTCApp::shareInstance().meettingModel()->session;
        // A meeting without a session still runs.
        return session ? session->sessionID() : QStringLiteral("-");
    };
    hooks.leaveRunningMeeting = [] {
        if (TRTCApp::hasInstance())
            TRTCApp::shareInstance().endAudioMeeting(QStringLiteral("0"));
    };
    hooks.joinAnnouncedMeeting = [](QWidget*, const MTSessionEntityPtr& session, const QJsonObject& roomInfo) {
        TRTCApp::shareInstance().joinAudioMeeting(RTCMeettingModel::joinModel(roomInfo, session));
    };
    hooks.openMeetingRoom = [](QWidget* pane, const MTGroupEntityPtr& group, const MTSessionEntityPtr& session, bool announced) {
        TRTCApp::shareInstance().openMeetingRoom(pane, group, session, announced);
    };
    // Copied before the hook is replaced: the new function asks the earlier one about other
    // buttons, and reading hooks.toolbarFeature inside it would make it call itself without end.
    // The earlier one may be empty, hence the test.
    auto previous = hooks.toolbarFeature;
    hooks.toolbarFeature = [previous](const QString& button) {
        return button == QLatin1String("conferenceRoomButton") || (previous && previous(button));
    };
}

// The main window asks about a group's meeting when it opens a group chat that may have one.
void installGroupChatCheck()
{
    // Static, so the observer outlives this function.
    static QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, LoginTexts::kLoginSuccess, [](const Notification&) {
        GKMainWindowController::instance().hooks().addGroupChatOpenedStep(QStringLiteral("meetings"), [](const QString& sessionId) {
            GKChattingViewController* pane = frontPane();
            // The front pane may show another chat than the one reported, and its bar must not
            // change on that chat's account.
            if (!pane || pane->paneSessionID() != sessionId)
                return;
            const auto group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(sessionId);
            // An unknown group counts as kind 0 and so hides the bar, like every kind but 2 and 6.
            const quint64 kind = group ? group->vlGroupType() : 0;
            if (kind == 2 || kind == 6)
                pane->checkConferenceStatus();
            else
                pane->hideConferenceBar();
        });
    });
}

} // namespace

// Decides once, when called, which engine the returned factory will create. The media engine needs
// a build with media, a valid server address and its GStreamer parts; if one is lacking, the
// loopback engine takes its place.
static rtc::RtcEngineFactory mediaEngineFactory()
{
#ifdef VELUNE_HAS_MEDIA
    const DeploymentSettings& deployment = DeploymentSettings::instance();
    const QUrl server(deployment.string(QStringLiteral("meetings.mediaServer")));
    QString missing;
    // available() comes last: with no server configured it is not asked, so missing stays empty
    // and no warning is logged.
    if (server.isValid() && !server.isEmpty() && media::MediaRtcEngine::available(&missing)) {
        media::MediaRtcEngine::Options options;
        options.server = server;
        // A tone stands in for the microphone where asked (or where there is none).
        options.testTone = deployment.boolean(QStringLiteral("meetings.testTone")) || qEnvironmentVariableIntValue("VELUNE_TEST_TONE") == 1;
        // The options are captured by value, so the factory can outlive this function and each
        // engine starts with the same settings.
        return [options] { return std::make_unique<media::MediaRtcEngine>(options); };
    }
    if (!missing.isEmpty())
        qWarning("meetings: no media (GStreamer lacks %s)", qPrintable(missing));
#endif
    // Without a media server rooms are entered and left without sound.
    return [] { return std::make_unique<rtc::LoopbackRtcEngine>(); };
}

void installMeetings(GKAppDelegate& delegate)
{
    // A factory set earlier is kept.
    if (!rtc::RtcEngines::hasFactory())
        rtc::RtcEngines::setFactory(mediaEngineFactory());
    GKLoginManager::setSeam(LoginSeam::MeetingController, [] {
        TRTCApp& app = TRTCApp::shareInstance();
        // post marks a filled shell: when the seam runs again, or when post was set beforehand,
        // the whole shell is left as it is.
        if (!app.shell().post)
            fillShell(app.shell());
    });
    installChatHooks();
    installGroupChatCheck();

    PickerShell& picker = PickerShell::instance();
    picker.meeting = [](const MTSessionEntityPtr& session, const QList<MTUserEntityPtr>& users, const QString& name, bool start) {
        TRTCApp::shareInstance().requestRoomIdBySession(session, users, name, start);
    };
    picker.meetingIds = [] { return TRTCApp::hasInstance() ? TRTCApp::shareInstance().getAllMeetingImid() : QStringList(); };

    VLRunningActivities::instance().registerActivity(
        VLRunningActivities::Kind::Meeting,
        {[] { return TRTCApp::hasInstance() && TRTCApp::shareInstance().meettingModel() != nullptr; },
         [] {
             if (TRTCApp::hasInstance())
                 TRTCApp::shareInstance().endAudioMeeting(QStringLiteral("0"));
         }});

    delegate.setMeetingWindowSource([]() -> std::pair<QWidget*, QString> {
        if (!TRTCApp::hasInstance())
            return {nullptr, QString()};
        TRTCApp& app = TRTCApp::shareInstance();
        // The conference window goes before the create window; with neither, the answer is a null
        // widget and an empty key.
        if (app.conferenceMainWin())
            return {app.conferenceMainWin(), mt::kMeetingWindowKey};
        if (app.createConferenceWC())
            return {app.createConferenceWC(), mt::kCreateWindowKey};
        return {nullptr, QString()};
    });
}

} // namespace velune
