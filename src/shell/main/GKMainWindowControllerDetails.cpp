// The main window's detail side: reminders, closing detail views, the contact and group pages, the card.

#include "shell/main/GKMainWindowController.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "im/ImLoginSequence.h"
#include "login/GKLoginManager.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "shell/main/ShellDesktop.h"
#include "shell/main/ShellSessions.h"
#include "shell/settings/GKInterfaceController.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "core/legacy/LegacySupport.h"
#include "ui/SmallViews.h"
#include "ui/VLTextPopoverManager.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

namespace velune {

void GKMainWindowController::showRemindToLookPCOrAPP(const QString& text)
{
    m_showAppLookAlert->setText(text);
    m_showAppLookAlert->show();
    m_showAppLookAlert->raise();
}

void GKMainWindowController::closeCurrentChatDetailView()
{
    m_showAppLookAlert->hide();
    showAPPOrPCTFAndCloseCurrentChatDetailView();
}

void GKMainWindowController::showAPPOrPCTFAndCloseCurrentChatDetailView()
{
    if (m_currentChat)
        m_currentChat->hide();
    if (m_webPane)
        m_webPane->hide();
}

void GKMainWindowController::closeCurrentContactDetailView()
{
    m_showAppLookAlert->hide();
    if (m_userDetails)
        m_userDetails->hide();
    if (m_groupDetails)
        m_groupDetails->hide();
    if (m_hooks.closeContactDetails)
        m_hooks.closeContactDetails();
}

void GKMainWindowController::leftBarContactsClicked()
{
    // The chat's mention list would float over the contacts.
    ShellChatPanes::instance().closeMentionPicker(m_currentChat);
    if (m_hooks.loadManagedGroups)
        m_hooks.loadManagedGroups();
    if (m_hooks.contactsTabClicked)
        m_hooks.contactsTabClicked();
}

void GKMainWindowController::closeCurrentView()
{
    closeCurrentChatDetailView();
    closeCurrentContactDetailView();
}

void GKMainWindowController::stopChattingTaskBySessionId(const QString& id)
{
    if (m_hooks.stopTransfers)
        m_hooks.stopTransfers(id);
}

void GKMainWindowController::showUserInfoWindowInObj(QObject*, const MTUserEntityPtr& user)
{
    if (user && m_hooks.showUserInfo)
        m_hooks.showUserInfo(user);
}

// ---- detail pages -----------------------------------------------------------------------------

void GKMainWindowController::setUserContentViewController(QWidget* page)
{
    m_userDetails = page;
    if (page && page->parentWidget() != m_contactSplitRight)
        page->setParent(m_contactSplitRight);
}

void GKMainWindowController::showGroupInfosSelectUserEntity(const MTGroupEntityPtr& group)
{
    if (!group)
        return;
    if (m_groupDetails)
        m_groupDetails->deleteLater();
    m_groupDetails = nullptr;
    if (!m_hooks.makeGroupDetails)
        return;
    QWidget* page = m_hooks.makeGroupDetails(group, this);
    if (!page)
        return;
    page->setParent(m_contactSplitRight);
    page->setGeometry(m_contactSplitRight->rect());
    page->hide();
    m_groupDetails = page;
    changeMainWindowByChattingWindowType(GroupDetails);
}

void GKMainWindowController::showMyInfo()
{
    showUserInfoWindowInObj(nullptr, VLUserModule::shareInstance().myUserEntity());
}

void GKMainWindowController::leftChangeUseravatar(const QImage& image)
{
    if (image.isNull())
        return;
    QLabel* avatar = m_leftBar->avatarImageView();
    avatar->setPixmap(QPixmap::fromImage(image.scaled(avatar->size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
}

} // namespace velune
