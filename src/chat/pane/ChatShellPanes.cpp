/*
 * Serves the main window's requests for chat panes by looking them up by session id in
 * GKChattingWindowManager and acting on the concrete pane. A new pane is bound to its session,
 * filed in the manager, given its head and then loaded; a reopened one is reloaded only when its
 * page is out of date. install also fills the hooks through which panes reach the shell, among
 * them the one a pane calls before it reloads its page.
 */
#include "chat/pane/ChatShellPanes.h"

#include "chat/ChatServices.h"
#include "chat/cache/GKChattingWindowManager.h"
#include "chat/head/GKChattingHeadViewController.h"
#include "chat/input/RichTextBridge.h"
#include "chat/pane/GKChattingViewController.h"
#include "model/MTSessionEntity.h"
#include "shell/main/GKMainWindowController.h"

#include <QGuiApplication>
#include <QLabel>

namespace velune {

namespace {

GKChattingViewController* paneOf(const ChattingPanePtr& pane)
{
    // A null pane and a pane of another class both give null, so callers need a single test.
    return dynamic_cast<GKChattingViewController*>(pane.get());
}

} // namespace

QWidget* ChatShellPanes::openChattingWindowForSessionID(const QString& id)
{
    GKChattingViewController* pane = paneOf(GKChattingWindowManager::instance().openChattingWindowForSessionID(id));
    if (!pane)
        return nullptr;
    pane->wkWebView()->evaluateJavaScript(QStringLiteral("removeRightMenu()"));
    // A cached pane comes back to its newest page when its page is empty or behind the stored
    // session; then, and only then, its session takes the stored newest id.
    const auto module = pane->module();
    if (!module)
        return pane;
    const auto stored = ShellSessions::instance().getSessionBySessionID(id);
    // The largest 64-bit value stands for a module that has no first message.
    const bool empty = module->firstMessageID() == quint64(-1);
    // With a stored id of 120 and 118 as the highest id on the page, the page is behind. Without a
    // stored session this is false, and only an empty page leads to a reload.
    const bool behind = stored && quint64(stored->lastMsgID()) > pane->wkWebView()->maxMsgServerIdOfChat();
    if (!empty && !behind)
        return pane;
    // Has to come before the update, since loading the page takes its starting id from the session
    // held by the module.
    if (stored && module->session())
        module->session()->setLastMsgID(stored->lastMsgID());
    pane->p_updateWebView();
    return pane;
}

QWidget* ChatShellPanes::createPaneForSession(const MTSessionEntityPtr& session)
{
    if (!session)
        return nullptr;
    auto pane = GKChattingViewController::create();
    // The module comes first because the head and both page calls below find their session through
    // it.
    pane->setModule(GKChattingViewModule::initWithSession(session));
    GKChattingWindowManager::instance().addChattingWindow(pane, session->sessionID());
    pane->setDataToHeader();
    // A new pane has no page yet: load it, then push the newest messages into it.
    pane->p_updateWebViewByIsRelogin(false);
    pane->p_reUpdateDataToWebView();
    // The local shared pointer ends here, so the returned plain pointer is good only while the
    // manager or another owner keeps the pane.
    return pane.get();
}

RichText ChatShellPanes::draftForSessionID(const QString& id) const
{
    GKChattingViewController* pane = paneOf(GKChattingWindowManager::instance().chattingWindowForSessionID(id));
    // No cached pane means an empty draft; none is created just to answer this.
    if (!pane)
        return {};
    return InputText::toRichText(pane->getCurrentAttribute());
}

void ChatShellPanes::removeChattingWindowForSessionID(const QString& id)
{
    GKChattingWindowManager::instance().removeChattingWindowForSessionID(id);
}

void ChatShellPanes::removeAllChattingController()
{
    GKChattingWindowManager::instance().removeAllChattingController();
}

void ChatShellPanes::addSystemNotice(const QString& id, const QString& text)
{
    // The notice goes to the page of a cached pane only; without one it is dropped.
    if (GKChattingViewController* pane = paneOf(GKChattingWindowManager::instance().chattingWindowForSessionID(id)))
        pane->wkWebView()->p_addSystemNotificationOnWebView(text);
}

void ChatShellPanes::setStateText(const QString& id, const QString& text)
{
    GKChattingViewController* pane = paneOf(GKChattingWindowManager::instance().chattingWindowForSessionID(id));
    if (!pane)
        return;
    QLabel* field = pane->chattingHeadViewController()->sessionStateField();
    field->setText(text);
    // An empty text hides the label, so clearing the state leaves no blank field in the head.
    field->setVisible(!text.isEmpty());
}

void ChatShellPanes::closePageMenu(QWidget* pane)
{
    // A null pointer or a widget of another class fails the cast and is ignored.
    if (auto* chat = dynamic_cast<GKChattingViewController*>(pane))
        chat->wkWebView()->evaluateJavaScript(QStringLiteral("removeRightMenu()"));
}

void ChatShellPanes::closeMentionPicker(QWidget* pane)
{
    if (auto* chat = qobject_cast<GKChattingViewController*>(pane))
        chat->closeMentionPicker();
}

void ChatShellPanes::install()
{
    // Static, because setInstance is given a plain pointer that must stay valid after install
    // returns.
    static ChatShellPanes panes;
    ShellChatPanes::setInstance(&panes);
    auto& hooks = ChatServices::hooks();
    hooks.currentChatingSessionID = [] { return ShellSessions::instance().currentChatingSessionID(); };
    hooks.stopChattingTaskBySessionId = [](const QString& id) {
        // The hook may fire before the main window exists, so its presence is tested before
        // instance is called.
        if (GKMainWindowController::hasInstance())
            GKMainWindowController::instance().stopChattingTaskBySessionId(id);
    };
    hooks.appIsActiveAndMainWindowIsKey = [] {
        // The order matters: hasInstance guards the call to instance behind it. The answer is true
        // only if the application is active and the main window is its active window.
        return QGuiApplication::applicationState() == Qt::ApplicationActive && GKMainWindowController::hasInstance()
               && GKMainWindowController::instance().isActiveWindow();
    };
}

} // namespace velune
