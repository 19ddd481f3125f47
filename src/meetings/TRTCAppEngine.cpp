// What the engine reports to the meeting: members coming and going, voices, errors, shared screens.

#include "meetings/TRTCApp.h"

#include "core/Clock.h"
#include "core/MainQueue.h"
#include "meetings/MeetingTexts.h"
#include "meetings/MeetingWindowRegistry.h"
#include "meetings/VLConferenceMainController.h"
#include "meetings/VLConferenceMainWinCon.h"
#include "meetings/TXRenderView.h"
#include "ui/Alerts.h"
#include "model/MTUserEntity.h"
#include "ui/VLWindowControllersManager.h"
#include "ui/WindowPlacing.h"
#include "ui/PeerText.h"

#include <QLabel>

namespace velune {

namespace mt = meetingtexts;
using namespace meetingwindows;

// The model takes the change first, then updateUserView() refreshes the meeting window and emits
// meetingChanged(), so whoever reads the lists afterwards finds the new member. Without a running
// meeting there is no list to change and the report is dropped.
void TRTCApp::onRemoteUserEnterRoom(const QString& userId)
{
    if (!m_meettingModel)
        return;
    m_meettingModel->remoteUserEntered(userId);
    updateUserView();
}

void TRTCApp::onRemoteUserLeaveRoom(const QString& userId, int)
{
    if (!m_meettingModel)
        return;
    m_meettingModel->remoteUserLeft(userId);
    updateUserView();
}

// Handles only the moment a voice goes away: the level drops to 0 at once instead of resting on
// the last value from onUserVoiceVolume(). When audio becomes available nothing happens here, as
// the next volume report brings the level.
void TRTCApp::onUserAudioAvailable(const QString& userId, bool available)
{
    if (available)
        return;
    if (m_conferenceMainWin)
        m_conferenceMainWin->setRemoteVoiceProgress(userId, 0);
    emit voiceVolume(userId, 0);
}

void TRTCApp::onUserVoiceVolume(const QList<rtc::TRTCVolumeInfo>& volumes, int)
{
    if (!m_meettingModel)
        return;
    // volumesFor() turns the engine's list into pairs of user id and volume, and each pair goes to
    // the window and to the signal. The signal is emitted even while no meeting window exists.
    for (const auto& [uid, volume] : m_meettingModel->volumesFor(volumes)) {
        if (m_conferenceMainWin)
            m_conferenceMainWin->setRemoteVoiceProgress(uid, volume);
        emit voiceVolume(uid, volume);
    }
}

// ---- screen sharing

VLConferenceMainController* TRTCApp::conferenceController() const
{
    return m_conferenceMainWin ? m_conferenceMainWin->controller() : nullptr;
}

void TRTCApp::startCaptureSource()
{
    if (!m_meettingModel || !m_meettingModel->trtcEngine)
        return;
    const auto& engine = m_meettingModel->trtcEngine;
    // The pictures are requested at 1 by 1 because nothing here draws them; the choice below looks
    // at the type alone.
    const QList<rtc::TRTCScreenCaptureSourceInfo> sources = engine->getScreenCaptureSources(QSize(1, 1), QSize(1, 1));
    // Cleared before the search so that an earlier pick cannot survive when no whole screen is
    // listed. The first source of type 1 wins: with types 0, 1, 1 the second entry is taken.
    m_meettingModel->source.reset();
    for (const auto& candidate : sources)
        if (candidate.type == 1) {
            m_meettingModel->source = candidate;
            break;
        }
    engine->selectScreenCaptureTarget(m_meettingModel->source.value_or(rtc::TRTCScreenCaptureSourceInfo{}), QRect(), true, false);
    engine->startScreenCapture(nullptr);
}

// Stopping needs the engine, but the remembered source is forgotten even when the engine is
// already gone.
void TRTCApp::endCaptureSource()
{
    if (!m_meettingModel)
        return;
    if (m_meettingModel->trtcEngine)
        m_meettingModel->trtcEngine->stopScreenCapture();
    m_meettingModel->source.reset();
}

void TRTCApp::onError(qint32 code, const QString&, const QVariantMap&)
{
    if (code != mt::kScreenShareRefused)
        return;
    // Queued rather than shown directly, so the sharing state below is reset before the alert
    // comes up.
    MainQueue::async([] { Alerts::instance().showAlert(mt::kShareRefusedTitle, mt::kShareRefusedText, QStringLiteral("确定")); });
    // With a meeting window its controller resets the share button; without one there is no button
    // to reset and the capture is ended directly.
    if (VLConferenceMainController* content = conferenceController())
        content->resetScreenBtn();
    else
        endCaptureSource();
}

void TRTCApp::onUserSubStreamAvailable(const QString& userId, bool available)
{
    // The window's controller hears of the change before the model check, so it is told even when
    // no meeting model is set.
    if (VLConferenceMainController* content = conferenceController())
        content->onUserSubStreamAvailable(userId, available);
    if (!m_meettingModel)
        return;
    if (available) {
        // One sharer is remembered at a time; a later share replaces the id. The preview's closing
        // paths use this id to know which stream to stop.
        m_meettingModel->presentingScreenCaptureUid = userId;
        return;
    }
    // The rendering of the ended share stops as the preview closes.
    const QString ended = m_meettingModel->presentingScreenCaptureUid;
    // Must be cleared before close() below: the window's willClose signal leads to
    // handleWindowWillCloseNotification(), which skips its stop call when the id is empty. With
    // the id still set, the same stream would be stopped twice.
    m_meettingModel->presentingScreenCaptureUid.clear();
    if (m_captureWinCon) {
        // Only a visible preview still draws the share. One the user has closed before had its
        // stream stopped by the willClose handler.
        if (m_captureWinCon->isVisible() && m_meettingModel->trtcEngine && !ended.isEmpty())
            m_meettingModel->trtcEngine->stopRemoteSubStreamView(ended);
        m_captureWinCon->close();
    }
    hud(mt::kShareEnded, conferenceController(), true);
}

QString TRTCApp::previewTitleFor(const QString& kitUserId) const
{
    const MTUserEntityPtr user = m_shell.userById ? m_shell.userById(GKMTUserModel::imIdOf(kitUserId)) : nullptr;
    if (!user)
        return QString();
    QString name = user->showName();
    // Up to 8 UTF-16 units the name stays whole; with 9 or more the first 8 are kept and "..." is
    // added, so a name of 10 shows as 8 plus the dots.
    if (name.size() > 8)
        name = QStringLiteral("%1...").arg(name.left(8));
    return mt::kPreviewTitleFormat.arg(name);
}

void TRTCApp::playScreenCaptureForUser(const QString& kitUserId)
{
    if (!m_meettingModel)
        return;
    // The window is made once and reused for later shares, so willClose is connected a single time
    // per window.
    if (!m_captureWinCon) {
        auto* window = new VLCapturePreviewWindowCon;
        m_captureWinCon = window;
        connect(window, &VLCapturePreviewWindowCon::willClose, this, [this, window] { handleWindowWillCloseNotification(window); });
    }
    VLCapturePreviewWindowCon* window = m_captureWinCon;
    placeOnScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
    registerWindow(window, mt::kPreviewWindowKey);
    if (const auto& engine = m_meettingModel->trtcEngine) {
        // The engine draws into the preview's content view, which is why the window has to exist
        // before the stream starts. Fit is set right after for the same user.
        engine->startRemoteSubStreamView(kitUserId, window->capturePreview()->contentView());
        engine->setRemoteSubStreamViewFillMode(kitUserId, rtc::TRTCVideoFillMode::Fit);
    }
    // For an unknown sharer the title is empty and the label keeps the text it had.
    if (const QString title = previewTitleFor(kitUserId); !title.isEmpty())
        peertext::setLabel(window->titleLabel(), title);
}

void TRTCApp::handleWindowWillCloseNotification(QWidget* window)
{
    // Compares with the current preview, so a signal from a window that has already been let go
    // changes nothing.
    if (!window || window != m_captureWinCon.data() || !m_meettingModel)
        return;
    if (m_meettingModel->trtcEngine && !m_meettingModel->presentingScreenCaptureUid.isEmpty())
        m_meettingModel->trtcEngine->stopRemoteSubStreamView(m_meettingModel->presentingScreenCaptureUid);
}

// The stream is stopped here by hand because dropPreviewWindow() cuts the window's signals before
// closing it, so the willClose handler will not do it.
void TRTCApp::closePreviewWindow()
{
    // A share still shown stops drawing into the window before it goes.
    if (m_captureWinCon && m_captureWinCon->isVisible() && m_meettingModel && m_meettingModel->trtcEngine &&
        !m_meettingModel->presentingScreenCaptureUid.isEmpty())
        m_meettingModel->trtcEngine->stopRemoteSubStreamView(m_meettingModel->presentingScreenCaptureUid);
    dropPreviewWindow();
}

void TRTCApp::dropPreviewWindow()
{
    if (auto* window = m_captureWinCon.data()) {
        // The pointer is cleared and the signals are cut before the window closes, so nothing that
        // happens during closing comes back to this controller.
        m_captureWinCon = nullptr;
        window->disconnect(this);
        closeRegistered(window, mt::kPreviewWindowKey);
    }
}

} // namespace velune
