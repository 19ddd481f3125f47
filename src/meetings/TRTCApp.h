#pragma once

#include "meetings/RTCMeettingModel.h"
#include "meetings/VLCapturePreviewWindowCon.h"
#include "meetings/VLConferenceMainWinCon.h"
#include "meetings/VLCreateConferenceWC.h"
#include "meetings/VLMeettingMsgWinCon.h"
#include "meetings/rtc/RtcEngine.h"
#include "web/GKHttpModule.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace velune {

class Clock;
class Timer;
class ChatMeetingBar;
class VLConferenceMainController;

// What the meeting controller uses around it; the client's wiring fills it with the web
// back end, the main window's chat pane, the send manager and the stores, tests with fakes.
struct MeetingShell {
    // A form post of {"c_data": envelope of request} to the business host and path.
    std::function<void(const QString& path, const QJsonObject& request, WebSuccess success, WebFailure failure)> post;
    // A short text over a view (orange or plain).
    std::function<void(const QString& text, QWidget* view, bool orange)> hud;
    // The chat pane in front, or none.
    std::function<ChatMeetingBar*()> currentPane;
    // Sends a prepared group text message; exactly one callback runs.
    std::function<void(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session,
                       std::function<void(const MTMessageEntityPtr& sent)> success, std::function<void()> failure)>
        sendText;
    // What a sent invitation leaves behind: the stored message and the session's last message.
    std::function<void(const MTMessageEntityPtr& sent, const MTSessionEntityPtr& session)> recordSent;
    std::function<MTSessionEntityPtr(const QString& sessionId)> sessionById;
    std::function<QStringList()> mutedSessionIds;
    // A user of the roster, else of the cache of users outside it.
    std::function<MTUserEntityPtr(const QString& imId)> userById;
    // The signed-in user's own record.
    std::function<MTUserEntityPtr()> ownUser;
    std::function<MTGroupEntityPtr(const QString& groupId)> groupById;
    // Server-corrected seconds since 1970.
    std::function<quint64()> serverSeconds;
    // The signed-in user's user-centre id, real name and mobile number.
    std::function<QString()> userCenterId;
    std::function<QString()> realName;
    std::function<QString()> mobile;
};

// The one meeting controller: creates meetings of a group and invites into them, joins
// announced ones, fetches the signature and enters the engine's room, reports the room state
// on a timer, leaves or ends the meeting, and opens and closes every meeting window. It turns
// the engine's reports into changes of the member lists and keeps the group chats' meeting
// messages in step. Main thread only.
class TRTCApp : public QObject, public rtc::RtcEngineDelegate {
    Q_OBJECT
public:
    static TRTCApp& shareInstance();
    static bool hasInstance();
    // Drops the controller (tests); the next shareInstance() makes a new one.
    static void resetInstance();

    MeetingShell& shell() { return m_shell; }
    // Timers of the room state and the invitation; the process's clock unless set (not owned).
    static Clock& clock();
    static void setClock(Clock* clock);

    // ---- the meeting
    const RTCMeettingModelPtr& meettingModel() const { return m_meettingModel; }
    const RTCMeettingModelPtr& tempModel() const { return m_tempModel; }
    void setTempModel(RTCMeettingModelPtr model) { m_tempModel = std::move(model); }

    void joinAudioMeeting(const RTCMeettingModelPtr& model);
    // A null group id closes every meeting window; a group id only what belongs to that group.
    void closeConferenceWindow(const QString& groupId = QString());
    // "0" leaves, "1" ends the meeting for everybody.
    void endAudioMeeting(const QString& isDelRoom);
    QStringList getAllMeetingImid() const;
    void startWaitTimer();
    void stopWaittimer();
    void updateTimerAction();
    bool roomTimerRunning() const;
    int roomTimerIntervalMs() const { return m_timerIntervalMs; }
    // Creates a meeting of the group (start) or invites users into the running one.
    void requestRoomIdBySession(const MTSessionEntityPtr& session, const QList<MTUserEntityPtr>& users,
                                const QString& name, bool start);
    void requestUserSig();
    void refreshRoomInfo(const QString& sessionId, const QString& sender = QString());
    void updateRoomCount();
    void deleteUserFromRoom(const QString& imId);
    void requestQuitRoom(const QString& isDelRoom);
    void updateUserView();
    void updateTableView();

    // ---- meeting messages
    void sendAudioMessageToUsers(const QList<MTUserEntityPtr>& users);
    void sendMessageContent(const QString& json);
    void n_receiveMessageNotification(const MTMessageEntityPtr& message);
    // The user is no longer in the group of that session (removed, or the group dissolved):
    // its meeting, when it is the running one, is left.
    void groupLeft(const QString& sessionId);
    void inviteMeettingMsg(const QJsonObject& roomInfo, const QString& sessionId);
    // The body of an invitation.
    static QJsonObject invitationBody(const QString& meetingId, const QList<MTUserEntityPtr>& users,
                                      const QString& senderName);

    // ---- the chat pane's meeting-room button, after its own checks
    void openMeetingRoom(QWidget* pane, const MTGroupEntityPtr& group,
                         const MTSessionEntityPtr& session, bool announced);

    // ---- windows
    VLConferenceMainWinCon* conferenceMainWin() const { return m_conferenceMainWin.data(); }
    VLCreateConferenceWC* createConferenceWC() const { return m_createConferenceWC.data(); }
    void setCreateConferenceWC(VLCreateConferenceWC* window);
    VLMeettingMsgWinCon* meettingMsgWin() const { return m_meettingMsgWin.data(); }
    VLConferenceMainController* conferenceController() const;
    VLCapturePreviewWindowCon* captureWinCon() const { return m_captureWinCon.data(); }

    // ---- screen sharing
    // Shares the first whole screen.
    void startCaptureSource();
    void endCaptureSource();
    // Shows that member's shared screen in the preview window.
    void playScreenCaptureForUser(const QString& kitUserId);
    // The preview window is closing: its stream is no longer drawn.
    void handleWindowWillCloseNotification(QWidget* window);
    // The title of the preview for a sharer; empty when nobody knows the sharer.
    QString previewTitleFor(const QString& kitUserId) const;

    // ---- RtcEngineDelegate
    void onEnterRoom(qint64 result) override;
    void onError(qint32 code, const QString& message, const QVariantMap& extra) override;
    void onRemoteUserEnterRoom(const QString& userId) override;
    void onRemoteUserLeaveRoom(const QString& userId, int reason) override;
    void onUserAudioAvailable(const QString& userId, bool available) override;
    void onUserVoiceVolume(const QList<rtc::TRTCVolumeInfo>& volumes, int totalVolume) override;
    void onUserSubStreamAvailable(const QString& userId, bool available) override;

signals:
    // The running meeting started or ended, or its member lists changed.
    void meetingChanged();
    // The meeting window would show a member's volume.
    void voiceVolume(const QString& kitUserId, int volume);

private:
    TRTCApp();
    ~TRTCApp() override;

    void post(const QString& path, const QJsonObject& request, WebSuccess success, WebFailure failure = {});
    void hud(const QString& text, QWidget* view, bool orange);
    QWidget* paneView() const;
    void stopPaneIndicator();
    void createOrInviteReplied(const QJsonObject& reply, const MTSessionEntityPtr& session,
                               const QList<MTUserEntityPtr>& users, const QString& name, bool start);
    void createOrInviteFailed(const QString& text, bool start);
    void signatureReplied(const QJsonObject& reply);
    void signatureFailed(const QString& text);
    void openMeetingWindow();
    void openInvitation(const QJsonObject& roomInfo, const QString& sessionId, const QString& sender);
    void closeInvitationWindow();
    void closeCreateWindow();
    void closeMeetingWindow();
    void dropPreviewWindow();
    void closePreviewWindow();
    QString ownImId() const;
    QString ownKitUserId() const;

    MeetingShell m_shell;
    RTCMeettingModelPtr m_meettingModel;
    RTCMeettingModelPtr m_tempModel;
    QPointer<VLConferenceMainWinCon> m_conferenceMainWin;
    QPointer<VLCreateConferenceWC> m_createConferenceWC;
    QPointer<VLMeettingMsgWinCon> m_meettingMsgWin;
    QPointer<VLCapturePreviewWindowCon> m_captureWinCon;
    std::unique_ptr<Timer> m_updateTimer;
    int m_timerIntervalMs = 0;
};

} // namespace velune
