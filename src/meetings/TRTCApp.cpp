/*
 * Runs the client's single current meeting, from creation or invitation through the room to
 * leaving. A created meeting comes from requestRoomIdBySession(), an invited one from the room
 * information and joinAudioMeeting(); both set m_meettingModel and meet in requestUserSig(), whose
 * reply opens the window and enters the room. onEnterRoom() then starts the periodic report, and
 * endAudioMeeting() is the common way out for failures and for leaving. A non-null m_meettingModel
 * means "in a meeting", while m_tempModel holds an invitation not yet answered. Web replies come
 * back later, so handlers that use this object hold a QPointer and look at the model again.
 */
#include "meetings/TRTCApp.h"

#include "chat/pane/ChatMeetingBar.h"
#include "core/Clock.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "meetings/MeetingTexts.h"
#include "meetings/MeetingWindowRegistry.h"
#include "meetings/VLConferenceMainController.h"
#include "meetings/VLConferenceMainWinCon.h"
#include "ui/Alerts.h"
#include "meetings/VLCreateConferenceWC.h"
#include "meetings/VLMeettingMsgWinCon.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "ui/VLWindowControllersManager.h"
#include "ui/WindowPlacing.h"

#include <QJsonArray>

namespace velune {

namespace mt = meetingtexts;
namespace mj = modeljson;
using namespace meetingwindows;

namespace {

// A static pointer rather than a static object, so resetInstance() can delete the instance and the
// next shareInstance() builds a new one. hasInstance() can ask without creating it.
TRTCApp*& instancePointer()
{
    static TRTCApp* app = nullptr;
    return app;
}

Clock*& clockPointer()
{
    static Clock* clock = nullptr;
    return clock;
}

bool succeeded(const QJsonObject& reply) { return mj::text(reply, QStringLiteral("result")) == QLatin1String("true"); }

QStringList textsOf(const QJsonArray& list)
{
    QStringList texts;
    for (const QJsonValue& value : list)
        texts << mj::text(value);
    return texts;
}

} // namespace

TRTCApp& TRTCApp::shareInstance()
{
    if (!instancePointer())
        instancePointer() = new TRTCApp;
    return *instancePointer();
}

bool TRTCApp::hasInstance() { return instancePointer() != nullptr; }

void TRTCApp::resetInstance()
{
    delete instancePointer();
    instancePointer() = nullptr;
}

Clock& TRTCApp::clock() { return clockPointer() ? *clockPointer() : Clock::instance(); }

// The pointer is stored without ownership, so the clock has to outlive its use here; null goes
// back to Clock::instance(). A timer that already exists stays with the clock that created it.
void TRTCApp::setClock(Clock* clock) { clockPointer() = clock; }

TRTCApp::TRTCApp()
{
    // Both observers capture this, which is why the destructor has to remove them.
    NotificationCenter::defaultCenter().addObserver(this, mt::kReceiveMessage, [this](const Notification& note) {
        n_receiveMessageNotification(note.userInfo.value(mt::kObjectKey).value<MTMessageEntityPtr>());
    });
    NotificationCenter::defaultCenter().addObserver(this, mt::kGroupChange, [this](const Notification& note) {
        const QString type = note.userInfo.value(mt::kTypeKey).toString();
        const auto session = note.userInfo.value(mt::kObjectKey).value<MTSessionEntityPtr>();
        if (session && (type == mt::kTypeOutGroup || type == mt::kTypeDismissGroup))
            groupLeft(session->sessionID());
    });
}

void TRTCApp::groupLeft(const QString& sessionId)
{
    // Session ids are compared, so leaving some other group does not touch the running meeting.
    if (m_meettingModel && m_meettingModel->session && m_meettingModel->session->sessionID() == sessionId)
        endAudioMeeting(QStringLiteral("0"));
}

TRTCApp::~TRTCApp()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // The engine calls back into this object as its delegate and can outlive it through other
    // holders of the shared pointer.
    if (m_meettingModel && m_meettingModel->trtcEngine)
        m_meettingModel->trtcEngine->setDelegate(nullptr);
    for (QWidget* window : {static_cast<QWidget*>(m_conferenceMainWin.data()), static_cast<QWidget*>(m_createConferenceWC.data()),
                            static_cast<QWidget*>(m_meettingMsgWin.data()), static_cast<QWidget*>(m_captureWinCon.data())})
        if (window) {
            // deleteLater() leaves the window alive until the event loop runs. Disconnecting first
            // keeps its signals from calling into this object during its destruction.
            window->disconnect(this);
            window->deleteLater();
        }
}

QString TRTCApp::ownImId() const { return RTCMeettingModel::ownImId(); }

QString TRTCApp::ownKitUserId() const { return RTCMeettingModel::ownKitUserId(); }

void TRTCApp::post(const QString& path, const QJsonObject& request, WebSuccess success, WebFailure failure)
{
    if (!m_shell.post) {
        // Queued instead of called directly, so the failure handler does not run inside the
        // caller's own post().
        if (failure)
            MainQueue::async([failure] { failure(WebError{WebError::Network, 0, QString()}); });
        return;
    }
    // A caller may leave out the failure handler; the empty lambda then ensures the shell is
    // handed something it can call.
    m_shell.post(path, request, std::move(success), failure ? std::move(failure) : [](const WebError&) {});
}

void TRTCApp::hud(const QString& text, QWidget* view, bool orange)
{
    if (m_shell.hud)
        m_shell.hud(text, view, orange);
}

QWidget* TRTCApp::paneView() const
{
    // Null both when the shell has set no callback and when it has no current pane; hud() then
    // gets a null view.
    ChatMeetingBar* pane = m_shell.currentPane ? m_shell.currentPane() : nullptr;
    return pane ? pane->paneWidget() : nullptr;
}

void TRTCApp::stopPaneIndicator()
{
    if (auto* pane = m_shell.currentPane ? m_shell.currentPane() : nullptr)
        pane->stopIndicator();
}

// ---- creating and inviting

void TRTCApp::requestRoomIdBySession(const MTSessionEntityPtr& session, const QList<MTUserEntityPtr>& users,
                                     const QString& name, bool start)
{
    if (!session) {
        createOrInviteFailed(mt::kNoSession, start);
        return;
    }
    QJsonObject request{{QStringLiteral("userid"), m_shell.userCenterId ? m_shell.userCenterId() : QString()},
                        {QStringLiteral("uimid"), ownImId()},
                        {QStringLiteral("sessionid"), session->sessionID()},
                        {QStringLiteral("device"), QStringLiteral("mac")}};
    // Null and empty differ here: a null name means none was given and takes the running meeting's
    // name, while an empty but non-null name is sent as it is.
    if (!name.isNull())
        request.insert(QStringLiteral("meetingName"), name);
    else if (m_meettingModel)
        request.insert(QStringLiteral("meetingName"), m_meettingModel->meetingName);
    // The meeting's id goes along only while a meeting is running, so a creation from the idle
    // state carries none and an invitation names the meeting it belongs to.
    if (m_meettingModel)
        request.insert(QStringLiteral("meetingId"), m_meettingModel->meetingId);
    QStringList ids;
    for (const auto& user : users)
        if (user && !user->ID().isEmpty())
            ids << user->ID();
    // One comma-separated text, not an array: users 12 and 15 give "12,15", and no usable user
    // gives an empty text.
    request.insert(QStringLiteral("otherids"), ids.join(u','));
    QPointer<TRTCApp> self(this);
    post(
        mt::kCreatePath, request,
        [self, session, users, name, start](const QJsonObject& reply) {
            if (self)
                self->createOrInviteReplied(reply, session, users, name, start);
        },
        [self, start](const WebError&) {
            if (self)
                self->createOrInviteFailed(mt::kRequestFailed, start);
        });
}

void TRTCApp::createOrInviteFailed(const QString& text, bool start)
{
    // start tells the two uses apart: creating shows its error on the creation window and stops
    // the spinner there, inviting shows it on the meeting window.
    QWidget* view = start ? static_cast<QWidget*>(m_createConferenceWC.data())
                          : static_cast<QWidget*>(m_conferenceMainWin.data());
    hud(text, view, true);
    if (start && m_createConferenceWC)
        m_createConferenceWC->indicatorStopAnimate();
}

void TRTCApp::createOrInviteReplied(const QJsonObject& reply, const MTSessionEntityPtr& session,
                                    const QList<MTUserEntityPtr>& users, const QString& name, bool start)
{
    if (!succeeded(reply)) {
        createOrInviteFailed(mj::text(reply, QStringLiteral("message")), start);
        return;
    }
    const QJsonValue dataValue = reply.value(QStringLiteral("data"));
    if (!dataValue.isObject()) {
        // Without the meeting's record nothing can start; the window must not keep spinning.
        if (start)
            createOrInviteFailed(mt::kCreateNoData, start);
        return;
    }
    const QJsonObject data = dataValue.toObject();
    if (start) {
        auto model = std::make_shared<RTCMeettingModel>();
        model->scene = 2;
        model->session = session;
        model->initiatorID = ownImId();
        model->meetingId = mj::text(data, QStringLiteral("meetingId"));
        model->heartbeat = mj::integer(data, QStringLiteral("heartbeat"));
        // The session is non-null here because requestRoomIdBySession() turns a null one away
        // before posting. The room number is the session's origin id read as an unsigned 32-bit
        // number, as in joinModel(), so creator and invitees enter the same room.
        model->currentUserParam.roomId = session->originID().toUInt();
        model->meetingName = name;
        model->onLineUserArray.append(std::make_shared<GKMTUserModel>(ownKitUserId(), 2));
        // Set before the steps below, since adding the invitees and requesting the signature both
        // work on the member.
        m_meettingModel = model;
    }
    // For an invitation the meeting may have ended while the request was under way; there is then
    // no list to add to.
    if (!m_meettingModel)
        return;
    m_meettingModel->addInvitees(users);
    // A new meeting goes on to its signature and room. An invitation into a running one only needs
    // the table redrawn and the message sent to the newly chosen users.
    if (start) {
        emit meetingChanged();
        requestUserSig();
    } else {
        updateTableView();
        sendAudioMessageToUsers(users);
    }
}

// ---- signature and room

void TRTCApp::requestUserSig()
{
    const QString userId = m_shell.userCenterId ? m_shell.userCenterId() : QString();
    const RTCMeettingModelPtr model = m_meettingModel;
    const QString sessionId = model && model->session ? model->session->sessionID() : QString();
    // Signing needs the user centre's id, the session and the meeting id. No signature is held yet
    // at this point, so ending with "0" clears the local state without sending a quit call.
    if (userId.isEmpty() || sessionId.isEmpty() || !model || model->meetingId.isEmpty()) {
        stopPaneIndicator();
        // A meeting that can never start must not hold the client "in a meeting".
        if (model)
            endAudioMeeting(QStringLiteral("0"));
        return;
    }
    const QJsonObject request{{QStringLiteral("userid"), userId},
                              {QStringLiteral("uimid"), ownKitUserId()},
                              {QStringLiteral("sessionid"), sessionId},
                              {QStringLiteral("meetingId"), model->meetingId}};
    QPointer<TRTCApp> self(this);
    post(
        mt::kSignaturePath, request,
        [self](const QJsonObject& reply) {
            if (self)
                self->signatureReplied(reply);
        },
        [self](const WebError&) {
            if (self)
                self->signatureFailed(mt::kRequestFailed);
        });
}

void TRTCApp::signatureFailed(const QString& text)
{
    stopPaneIndicator();
    hud(text, paneView(), false);
    // Ends the meeting locally; without a signature no quit call goes out. The creation window is
    // kept open, only its spinner stops, so the user can try again from there.
    endAudioMeeting(QStringLiteral("0"));
    if (m_createConferenceWC)
        m_createConferenceWC->indicatorStopAnimate();
}

void TRTCApp::signatureReplied(const QJsonObject& reply)
{
    stopPaneIndicator();
    if (!succeeded(reply)) {
        hud(mj::text(reply, QStringLiteral("message")), paneView(), false);
        endAudioMeeting(QStringLiteral("0"));
        if (m_createConferenceWC)
            m_createConferenceWC->indicatorStopAnimate();
        return;
    }
    const QJsonValue dataValue = reply.value(QStringLiteral("data"));
    // The model is gone if the meeting was ended while the signature was on its way;
    // endAudioMeeting() then returns at once.
    if (!dataValue.isObject() || !m_meettingModel) {
        endAudioMeeting(QStringLiteral("0"));
        return;
    }
    const QJsonObject data = dataValue.toObject();
    const RTCMeettingModelPtr model = m_meettingModel;
    // From here on the signature marks the meeting as one to sign off: endAudioMeeting() sends the
    // quit call when it is not empty.
    model->currentUserParam.userSig = mj::text(data, QStringLiteral("userSig"));
    model->currentUserParam.sdkAppId = quint32(mj::integer(data, QStringLiteral("appid")));
    // Set before enterRoom(), because the outcome comes back through the delegate as
    // onEnterRoom(), which starts the timer and the reports.
    if (model->trtcEngine)
        model->trtcEngine->setDelegate(this);
    closeCreateWindow();
    // An earlier meeting window has to be closed before the next line, since openMeetingWindow()
    // overwrites the only pointer to it.
    closeMeetingWindow();
    openMeetingWindow();
    model->enterRoom();
    // Called without a sender, so it can only bring the invited list up to date and does not open
    // an invitation.
    refreshRoomInfo(model->session->sessionID());
    closeInvitationWindow();
}

void TRTCApp::openMeetingWindow()
{
    auto* window = new VLConferenceMainWinCon;
    m_conferenceMainWin = window;
    placeOnScreen(window);
    window->show();
    window->raise();
    registerWindow(window, mt::kMeetingWindowKey);
    window->refreshData();
}

void TRTCApp::joinAudioMeeting(const RTCMeettingModelPtr& model)
{
    if (!model) {
        stopPaneIndicator();
        return;
    }
    if (m_meettingModel) {
        // Joining the meeting already running just brings its window to the front. A different one
        // is refused with a hint, and the current meeting carries on untouched.
        if (m_meettingModel->meetingId == model->meetingId) {
            if (m_conferenceMainWin) {
                m_conferenceMainWin->show();
                m_conferenceMainWin->raise();
                m_conferenceMainWin->activateWindow();
                registerWindow(m_conferenceMainWin, mt::kMeetingWindowKey);
            }
        } else {
            hud(mt::kAlreadyInMeeting, paneView(), false);
        }
        stopPaneIndicator();
        return;
    }
    // The copy has its own engine pointer, room parameters and member entries, so running the
    // meeting does not alter the caller's model.
    m_meettingModel = model->mutableCopy();
    emit meetingChanged();
    requestUserSig();
    // model may be a reference to m_tempModel itself, as when an invitation is answered; resetting
    // it before the copy was taken would have emptied the argument.
    m_tempModel.reset();
}

void TRTCApp::onEnterRoom(qint64 result)
{
    // The callback can arrive after the meeting was ended; starting a timer then would leave it
    // running without a meeting.
    if (!m_meettingModel)
        return;
    // The engine reports a negative error code on failure and otherwise the time that entering
    // took, so 0 counts as success.
    if (result < 0) {
        hud(mt::kEnterRoomFailed, paneView(), false);
        endAudioMeeting(QStringLiteral("0"));
        return;
    }
    const auto& model = m_meettingModel;
    if (model->trtcEngine) {
        model->trtcEngine->enableAudioVolumeEvaluation(mt::kVolumeIntervalMs);
        model->trtcEngine->startSpeedTest(model->currentUserParam.sdkAppId, model->currentUserParam.userId,
                                          model->currentUserParam.userSig, [] {});
    }
    // The timer covers the later reports, and the direct call sends the first one now instead of a
    // whole interval later.
    startWaitTimer();
    updateRoomCount();
}

void TRTCApp::startWaitTimer()
{
    // Stops a timer still running from before, so a second call does not leave two reporting side
    // by side.
    stopWaittimer();
    if (!m_meettingModel)
        return;
    // A missing or non-positive interval from the back end would spin; report once a minute.
    const qint64 seconds = m_meettingModel->heartbeat > 0 ? m_meettingModel->heartbeat : mt::kDefaultHeartbeatSeconds;
    // The cap of one day is applied in 64 bits before the conversion: 60 seconds give 60000 ms,
    // and the largest result, 86400000 ms, fits an int. An uncapped 30 days would be 2592000000 ms
    // and overflow it.
    m_timerIntervalMs = int(std::min<qint64>(seconds, 24 * 3600) * 1000);
    m_updateTimer = clock().createTimer([this] { updateTimerAction(); });
    m_updateTimer->start(m_timerIntervalMs, true);
}

void TRTCApp::stopWaittimer()
{
    if (m_updateTimer)
        m_updateTimer->stop();
    m_updateTimer.reset();
    m_timerIntervalMs = 0;
}

bool TRTCApp::roomTimerRunning() const { return m_updateTimer && m_updateTimer->isActive(); }

void TRTCApp::updateTimerAction()
{
    if (m_meettingModel)
        updateRoomCount();
}

void TRTCApp::updateRoomCount()
{
    if (!m_meettingModel)
        return;
    // onlineNum is the whole on-line list here, own entry included, unlike the number in the quit
    // call. No failure handler is given, so a failed report is dropped and the next tick sends a
    // current count.
    post(mt::kStatePath,
         {{QStringLiteral("userid"), m_shell.userCenterId ? m_shell.userCenterId() : QString()},
          {QStringLiteral("uimid"), ownKitUserId()},
          {QStringLiteral("meetingId"), m_meettingModel->meetingId},
          {QStringLiteral("onlineNum"), int(m_meettingModel->onLineUserArray.size())}},
         [](const QJsonObject&) {});
}

// ---- leaving

void TRTCApp::endAudioMeeting(const QString& isDelRoom)
{
    if (!m_meettingModel)
        return;
    stopWaittimer();
    // Has to run while m_meettingModel is still set, because the quit request reads the meeting id
    // and count from it. It is skipped for a meeting that never got a signature, unless isDelRoom
    // is "1".
    if (!m_meettingModel->currentUserParam.userSig.isEmpty() || isDelRoom.toInt() == 1)
        requestQuitRoom(isDelRoom);
    QPointer<TRTCApp> self(this);
    // Queued, so the window is closed after this call has returned and the model is already gone.
    MainQueue::async([self] {
        if (self)
            self->closeConferenceWindow();
    });
    m_tempModel.reset();
    // The member is cleared before the engine is shut down, while the local pointer keeps the
    // model alive for exitRoom(). Code reached from there sees no meeting, and a nested
    // endAudioMeeting() returns at its first check.
    const RTCMeettingModelPtr model = std::move(m_meettingModel);
    m_meettingModel.reset();
    dropPreviewWindow();
    model->exitRoom();
    // Sent last, so listeners that ask about the meeting find none.
    emit meetingChanged();
}

void TRTCApp::requestQuitRoom(const QString& isDelRoom)
{
    if (!m_meettingModel)
        return;
    // onlineNum is the number of entries that stay behind: with the own entry and two others on
    // line, 2 is sent.
    post(mt::kQuitPath,
         {{QStringLiteral("userid"), m_shell.userCenterId ? m_shell.userCenterId() : QString()},
          {QStringLiteral("uimid"), ownKitUserId()},
          {QStringLiteral("meetingId"), m_meettingModel->meetingId},
          {QStringLiteral("isDelRoom"), isDelRoom},
          {QStringLiteral("onlineNum"), m_meettingModel->quitOnlineNum()}},
         [](const QJsonObject&) {});
}

QStringList TRTCApp::getAllMeetingImid() const
{
    return m_meettingModel ? m_meettingModel->allMeetingImids() : QStringList();
}

void TRTCApp::deleteUserFromRoom(const QString& imId)
{
    if (!m_meettingModel)
        return;
    QPointer<TRTCApp> self(this);
    post(
        mt::kRemovePath,
        {{QStringLiteral("userid"), m_shell.userCenterId ? m_shell.userCenterId() : QString()},
         {QStringLiteral("uimid"), ownImId()},
         {QStringLiteral("meetingId"), m_meettingModel->meetingId},
         {QStringLiteral("qstate"), QStringLiteral("0")},
         {QStringLiteral("oimid"), imId}},
        [self, imId](const QJsonObject& reply) {
            if (!self)
                return;
            if (!succeeded(reply)) {
                self->hud(mj::text(reply, QStringLiteral("message")), self->m_conferenceMainWin, true);
                self->updateTableView();
                return;
            }
            // The meeting may have ended before the reply came, and its lists went with it.
            if (!self->m_meettingModel)
                return;
            // The row goes only once the back end has agreed. Just the invited list is searched,
            // where uid is the bare IM id and so can be compared with imId directly.
            auto& invited = self->m_meettingModel->offLineUserArray;
            for (qsizetype i = 0; i < invited.size(); ++i)
                if (invited.at(i)->uid == imId) {
                    invited.removeAt(i);
                    self->updateTableView();
                    return;
                }
        },
        [self](const WebError&) {
            if (!self)
                return;
            self->hud(mt::kRequestFailed, self->m_conferenceMainWin, true);
            self->updateTableView();
        });
}

// ---- room information

void TRTCApp::refreshRoomInfo(const QString& sessionId, const QString& sender)
{
    QPointer<TRTCApp> self(this);
    post(mt::kRoomInfoPath, {{QStringLiteral("sessionid"), sessionId}, {QStringLiteral("roomType"), QStringLiteral("1")}},
         [self, sessionId, sender](const QJsonObject& reply) {
             if (!self || !succeeded(reply) || !reply.value(QStringLiteral("data")).isObject())
                 return;
             const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
             if (mj::text(data, QStringLiteral("roomType")) != QLatin1String("1"))
                 return;
             const QStringList otherIds = textsOf(data.value(QStringLiteral("otherids")).toArray());
             const QString meetingId = mj::text(data, QStringLiteral("meetingId"));
             // While a meeting is running the reply can only update that meeting's invited list,
             // and only if the ids match. The return below keeps an invitation window from opening
             // during a meeting.
             if (const auto& model = self->m_meettingModel) {
                 if (model->meetingId == meetingId && !otherIds.isEmpty()) {
                     model->reconcileOffline(otherIds);
                     self->updateTableView();
                 }
                 return;
             }
             // An invitation needs both the own id among the listed ones and a sender; a null
             // sender marks a plain refresh.
             if (otherIds.contains(self->ownImId()) && !sender.isNull())
                 self->openInvitation(data, sessionId, sender);
         });
}

void TRTCApp::openInvitation(const QJsonObject& roomInfo, const QString& sessionId, const QString& sender)
{
    // One window serves successive invitations, so its signals are connected only when it is
    // created; connecting on each call would answer several times.
    if (!m_meettingMsgWin) {
        auto* window = new VLMeettingMsgWinCon;
        m_meettingMsgWin = window;
        // Reads m_tempModel when the answer comes, not when connecting, so a reused window joins
        // the meeting held at that moment.
        connect(window, &VLMeettingMsgWinCon::answered, this, [this] { joinAudioMeeting(m_tempModel); });
        connect(window, &VLMeettingMsgWinCon::withdrawn, this, [this] { m_tempModel.reset(); });
        connect(window, &VLMeettingMsgWinCon::closed, this, [this, window] {
            // The pointer check makes a repeated closed signal harmless: the first one clears the
            // member, and later ones skip the deregistration and deletion. deleteLater() is used
            // because the window is still sending its signal.
            if (m_meettingMsgWin == window) {
                m_meettingMsgWin = nullptr;
                VLWindowControllersManager::instance().removeWindowForKey(mt::kInvitationWindowKey);
                window->deleteLater();
            }
        });
    }
    // The model is prepared before the window appears, so that an answer finds it in m_tempModel.
    inviteMeettingMsg(roomInfo, sessionId);
    VLMeettingMsgWinCon* window = m_meettingMsgWin;
    placeOnScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
    registerWindow(window, mt::kInvitationWindowKey);
    window->setUser(sender, mj::text(roomInfo, QStringLiteral("meetingName")));
}

void TRTCApp::inviteMeettingMsg(const QJsonObject& roomInfo, const QString& sessionId)
{
    const MTSessionEntityPtr session = m_shell.sessionById ? m_shell.sessionById(sessionId) : nullptr;
    if (!session)
        return;
    // Nothing is entered yet: the model only waits here until the invitation is answered, when
    // joinAudioMeeting() copies it, or withdrawn, when it is dropped.
    m_tempModel = RTCMeettingModel::joinModel(roomInfo, session);
}

} // namespace velune
