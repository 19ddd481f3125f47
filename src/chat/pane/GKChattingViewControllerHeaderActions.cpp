// The chat header's actions: the information panel, notices, group files, the peer's icon,
// and clearing the local history.

#include "chat/pane/GKChattingViewController.h"

#include "chat/ChatServices.h"
#include "chat/GroupWindows.h"
#include "chat/ChatTexts.h"
#include "core/Clock.h"
#include "core/GKClientState.h"
#include "chat/pane/VLGroupAtWindow.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/P2PRequests.h"
#include "login/VLTempUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "screenshot/MTScreenCaptureModule.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "ui/SmallViews.h"
#include "ui/VLTextPopoverManager.h"
#include "upload/MTVideoCache.h"
#include "shell/VLRunningActivities.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

namespace velune {

// Clearing the local history

void GKChattingViewController::actionButtonWithChatInfo()
{
    // The mention list closes first, even when the offline tip is all that follows.
    closeGroupAtWindow();
    if (GKClientState::shareInstance().isOffline()) {
        VLTextPopoverManager::instance().showHudWithText(ChatTexts::offlineTip, this);
        return;
    }
    const auto s = session();
    if (!s)
        return;
    // Session type 2 is a group and is looked up among the groups. For other types the users are
    // asked first and the temporary users second, so a peer known just as a temporary user still
    // gets the panel.
    const bool known = s->sessionType() == 2 ? bool(ModelServices::groups().getOriginEntityWithOriginID(s->originID()))
                                             : bool(ModelServices::users().getOriginEntityWithOriginID(s->originID()) ||
                                                    VLTempUserModule::shareInstance().getTempUserByImId(s->originID()));
    // The hook can be unset, so it is tested before the call. An unknown peer or group opens
    // nothing.
    if (known && ChatServices::hooks().showChatInfoPanel)
        ChatServices::hooks().showChatInfoPanel(this, s);
}

void GKChattingViewController::actionButtonWithNotice()
{
    if (checkGroupIsBlock())
        return;
    // Notices exist for groups alone; in other chats the click does nothing. The group files below
    // keep the same rule.
    if (const auto s = session(); s && s->sessionType() == 2)
        groupwindows::open(groupwindows::Kind::Notices, this, s);
}

void GKChattingViewController::actionButtonWithGroupFileBtn()
{
    if (checkGroupIsBlock())
        return;
    if (const auto s = session(); s && s->sessionType() == 2)
        groupwindows::open(groupwindows::Kind::Files, this, s);
}

void GKChattingViewController::clickTheUserIcon()
{
    if (const auto s = session(); s && ChatServices::hooks().clickTheUserIcon)
        ChatServices::hooks().clickTheUserIcon(this, s);
}

void GKChattingViewController::closeGroupInfoView()
{
    if (ChatServices::hooks().closeChatInfoPanel)
        ChatServices::hooks().closeChatInfoPanel(this);
}

// Brings the pane up to date after a new login: it finds its own session in the fresh list, and if
// that one has newer messages, it takes over the last message ID and reloads the page.
void GKChattingViewController::n_receiveReLoginReloadRecentContacts(const QVariantList& sessions)
{
    const auto own = session();
    if (!own)
        return;
    for (const QVariant& item : sessions) {
        const auto fresh = item.value<MTSessionEntityPtr>();
        // An item that does not hold a session comes out of the variant as null and is skipped, as
        // are the other chats.
        if (!fresh || fresh->sessionID() != own->sessionID())
            continue;
        // Strictly newer: with 120 on both sides nothing is reloaded, while a fresh 125 against
        // 120 is taken over.
        if (fresh->lastMsgID() > own->lastMsgID()) {
            if (m_module)
                m_module->setLoadingHistoryMessage(false);
            own->setLastMsgID(fresh->lastMsgID());
            // The page is renewed if the window manager has a window for this chat; the cancelled
            // messages are asked for either way.
            if (GKChattingWindowManager::instance().chattingWindowForSessionID(own->sessionID()))
                p_updateWebViewByIsRelogin(true);
            ChatServices::hub().getOfflineCancelMessage(own->sessionID());
        }
        // The first match ends the search, whether it was newer or not.
        return;
    }
}

// Asks before clearing. Running transfers lead to a warning of their own, whose first button
// clears directly; otherwise sureCleanMessageWithName puts the question with the chat's name.
void GKChattingViewController::clickClearMessage()
{
    const auto s = session();
    if (!s)
        return;
    QString name;
    if (s->sessionType() == 2)
        name = s->storedName().isEmpty() || s->storedName() == ChatTexts::defaultGroupName ? ChatTexts::thisGroupChat
                                                                                           : s->storedName();
    else if (s->sessionType() == 1)
        name = s->storedName().isEmpty() ? ChatTexts::thisSingleChat : s->storedName();
    // A name of 15 characters stays whole; one of 16 is cut to 15 plus three dots, which keeps the
    // question short.
    if (name.size() >= 16)
        name = name.left(15) + QStringLiteral("...");
    auto alive = std::weak_ptr<bool>(m_alive);
    auto& activities = VLRunningActivities::instance();
    // Either kind of transfer is enough, and it need not belong to this chat: the question asked
    // of VLRunningActivities names no session.
    if (activities.isRunning(VLRunningActivities::Kind::FileDownloads) ||
        activities.isRunning(VLRunningActivities::Kind::FileUploads)) {
        Alerts::instance().showAlert(ChatTexts::tipTitle, ChatTexts::filesMovingClear, {ChatTexts::clearButton, ChatTexts::cancel},
                                     [this, alive](int response) {
                                         if (!alive.expired() && response == Alerts::kFirstButton)
                                             cleanMessageData();
                                     });
        return;
    }
    sureCleanMessageWithName(name);
}

void GKChattingViewController::sureCleanMessageWithName(const QString& name)
{
    auto alive = std::weak_ptr<bool>(m_alive);
    Alerts::instance().showAlert(ChatTexts::tipTitle, ChatTexts::sureClearFormat.arg(name), {ChatTexts::ok, ChatTexts::cancel},
                                 [this, alive](int response) {
                                     // Another answer than the first button, or a pane that is
                                     // gone, leaves the history as it is.
                                     if (!alive.expired() && response == Alerts::kFirstButton)
                                         cleanMessageData();
                                 });
}

// Clears in order: the lists in memory, the stored data, the module's place in the history, the
// running tasks and at last the page. It asks nothing, so callers must have the user's consent.
void GKChattingViewController::cleanMessageData()
{
    m_taskingMsgs.clear();
    // With the failed messages forgotten, vlClickToResendMsg finds none of them any more and does
    // nothing.
    m_sendFailMsgs.clear();
    m_webView->clearShowMessages();
    const QString sessionId = paneSessionID();
    // The local history goes for good: the stored messages, their file rows and cached videos.
    if (!sessionId.isEmpty()) {
        MTDatabaseUtil::instance().deleteMessagesForSessionInBackground(sessionId);
        MTDatabaseUtil::instance().removeFileInfoWithSessionIdInBackground(sessionId);
        MTVideoCache::shareInstance().clearVideoPathWithSessId(sessionId);
    }
    if (m_module) {
        // The module's first message ID is set to the session's last one, as the ID it held
        // belongs to the cleared history. The loading mark is taken off too, so the module does
        // not go on counting as busy.
        m_module->setFirstMessageID(ChatServices::hub().getLastMessageIDForSessionID(sessionId));
        m_module->setLoadingHistoryMessage(false);
    }
    ChatServices::hooks().stopChattingTaskBySessionId(sessionId);
    closeGroupInfoView();
    // A voice message of the cleared history must not play on.
    m_webView->stopPlayingAudio();
    // Runs the page's own clearing function, so that what the user sees agrees with the lists
    // emptied above.
    m_webView->evaluateJavaScript(QStringLiteral("clearMessage()"));
}

} // namespace velune
