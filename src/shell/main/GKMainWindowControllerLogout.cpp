// The main window's reset at logout: its panes, pages and badges back to the signed-out state.

#include "shell/main/GKMainWindowController.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "im/ImLoginSequence.h"
#include "login/GKLoginManager.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "shell/main/ShellDesktop.h"
#include "shell/main/ShellSessions.h"
#include "shell/settings/GKInterfaceController.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "core/legacy/LegacySupport.h"
#include "ui/SmallViews.h"
#include "ui/VLTextPopoverManager.h"
#include "web/ServerSettings.h"
#include "web/UserData.h"

namespace velune {

void GKMainWindowController::logoutRemoveDataAndReloadView()
{
    stopPlayAudio();
    hide();
    if (m_currentChat)
        m_currentChat->hide();
    m_currentChat = nullptr;
    closeCurrentView();
    ShellSessions::instance().setCurrentChatingSessionID(QString());
    ShellChatPanes::instance().removeAllChattingController();
    if (m_webPane)
        m_webPane->deleteLater();
    m_webPane = nullptr;
    if (m_userDetails)
        m_userDetails->deleteLater();
    m_userDetails = nullptr;
    if (m_groupDetails)
        m_groupDetails->deleteLater();
    m_groupDetails = nullptr;
    renderTotalUnreadedCount(0);
    // The left bar's badges are a clean-up step of their own (installMainWindow).
    // The next user starts from the defaults and fetches their own settings.
    ServerSettings::reset();
    m_recent->updateData();
}

} // namespace velune
