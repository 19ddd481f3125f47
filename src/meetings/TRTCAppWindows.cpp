// The meeting's windows: the creation, invitation, meeting and conference windows and their closing.

#include "meetings/TRTCApp.h"

#include "chat/pane/ChatMeetingBar.h"
#include "core/Clock.h"
#include "meetings/MeetingTexts.h"
#include "meetings/MeetingWindowRegistry.h"
#include "meetings/VLConferenceMainController.h"
#include "meetings/VLConferenceMainWinCon.h"
#include "ui/Alerts.h"
#include "meetings/VLCreateConferenceWC.h"
#include "meetings/VLMeettingMsgWinCon.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/ModelJson.h"
#include "ui/VLWindowControllersManager.h"
#include "ui/WindowPlacing.h"

namespace velune {

namespace mt = meetingtexts;
using namespace meetingwindows;

void TRTCApp::setCreateConferenceWC(VLCreateConferenceWC* window)
{
    // Setting the same window again would connect its closed signal a second time.
    if (m_createConferenceWC == window)
        return;
    m_createConferenceWC = window;
    if (window)
        connect(window, &VLCreateConferenceWC::closed, this, [this, window] {
            // A window that was replaced or is being closed by closeCreateWindow() no longer
            // matches, so its late signal cannot clear the pointer or the registered key of its
            // successor.
            if (m_createConferenceWC == window) {
                m_createConferenceWC = nullptr;
                VLWindowControllersManager::instance().removeWindowForKey(mt::kCreateWindowKey);
                // Deleted later because this runs inside the window's own signal.
                window->deleteLater();
            }
        });
}

void TRTCApp::closeInvitationWindow()
{
    if (auto* window = m_meettingMsgWin.data()) {
        // Cleared first, so a call that comes back here while closeAction() runs finds no window
        // and does nothing.
        m_meettingMsgWin = nullptr;
        window->closeAction();
        closeRegistered(window, mt::kInvitationWindowKey);
    }
}

void TRTCApp::closeCreateWindow()
{
    if (auto* window = m_createConferenceWC.data()) {
        m_createConferenceWC = nullptr;
        closeRegistered(window, mt::kCreateWindowKey);
    }
}

void TRTCApp::closeMeetingWindow()
{
    if (auto* window = m_conferenceMainWin.data()) {
        m_conferenceMainWin = nullptr;
        // Cuts the window's signals to this controller before closeWindow(), so closing from here
        // is not reported back as if the user had done it.
        window->disconnect(this);
        window->closeWindow();
        closeRegistered(window, mt::kMeetingWindowKey);
    }
}

void TRTCApp::closeConferenceWindow(const QString& groupId)
{
    // Tests for null, not for empty: QString() closes everything, while "" counts as a group id
    // and takes the path below. That path leaves the meeting window and the preview alone.
    if (groupId.isNull()) {
        closeMeetingWindow();
        closeInvitationWindow();
        closePreviewWindow();
        closeCreateWindow();
        return;
    }
    if (auto* pane = m_shell.currentPane ? m_shell.currentPane() : nullptr)
        if (const auto session = pane->session(); session && session->originID() == groupId)
            pane->hideConferenceBar();
    if (m_createConferenceWC && m_createConferenceWC->groupEntity() && m_createConferenceWC->groupEntity()->ID() == groupId)
        closeCreateWindow();
    // Sessions carry a prefixed id, so group "15" is matched as "group_15". The pane and the
    // creation window above are compared with the bare id.
    if (m_tempModel && m_tempModel->session && m_tempModel->session->sessionID() == QStringLiteral("group_%1").arg(groupId))
        if (auto* window = m_meettingMsgWin.data()) {
            // The offer itself stays; only its window goes.
            m_meettingMsgWin = nullptr;
            window->disconnect(this);
            closeRegistered(window, mt::kInvitationWindowKey);
        }
}

// A running meeting comes first: its window is brought back, whichever group the button belongs
// to. Next, an already announced meeting only gives a hint. Only when neither applies does a new
// creation window open.
void TRTCApp::openMeetingRoom(QWidget* pane, const MTGroupEntityPtr& group,
                              const MTSessionEntityPtr& session, bool announced)
{
    if (m_meettingModel) {
        if (m_conferenceMainWin) {
            m_conferenceMainWin->show();
            m_conferenceMainWin->raise();
            registerWindow(m_conferenceMainWin, mt::kMeetingWindowKey);
        }
        hud(mt::kAlreadyInMeeting, m_conferenceMainWin, false);
        return;
    }
    if (announced) {
        hud(mt::kGroupHasMeeting, pane, false);
        return;
    }
    // Closes an earlier creation window first, as one pointer and one registry key serve them all.
    closeCreateWindow();
    auto* window = new VLCreateConferenceWC;
    setCreateConferenceWC(window);
    registerWindow(window, mt::kCreateWindowKey);
    // Group and session are filled in before the window is shown, so it never appears without
    // them.
    window->setGroupEntity(group);
    window->setSession(session);
    placeOnScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
}

// Reloads the window's data, where updateTableView() only refreshes its table. Both emit
// meetingChanged() even with no window open, for listeners elsewhere.
void TRTCApp::updateUserView()
{
    if (m_conferenceMainWin)
        m_conferenceMainWin->refreshData();
    emit meetingChanged();
}

void TRTCApp::updateTableView()
{
    if (m_conferenceMainWin)
        m_conferenceMainWin->refreshTableView();
    emit meetingChanged();
}

} // namespace velune
