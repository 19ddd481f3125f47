/*
 * Builds the main window's menu bar and carries out its commands. Each item calls a member
 * function that tests its own conditions again, because a shortcut or a direct call can arrive
 * without the menu having been opened. Work on the open session goes through ShellSessions, and
 * the outcome is passed on to other parts by notifications. Windows for group creation and message
 * management are opened by callbacks kept for the whole process, which can be set before any
 * controller exists.
 */
#include "shell/settings/GKInterfaceController.h"

#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "model/MTSessionEntity.h"
#include "shell/UtilToolsSession.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/ShellSessions.h"
#include "shell/settings/AppVCsWindowController.h"
#include "shell/settings/SettingsTexts.h"
#include "web/UserData.h"
#include "ui/ExternalOpen.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUrl>

namespace velune {

namespace T = SettingsTexts;

namespace {

// A function-local static is created on first use, so an opener can be registered at any point of
// start-up. An empty function means that nothing can be opened.
std::function<void()>& messageManagerOpener()
{
    static std::function<void()> opener;
    return opener;
}

std::function<void(QWidget*)>& newGroupOpener()
{
    static std::function<void(QWidget*)> opener;
    return opener;
}

bool signedIn()
{
    return !UserData::instance().cUserId.isEmpty();
}

// The nearest focused text widget up the chain, skipping web pages (they paste by themselves).
template <typename Fn>
bool onEditableFocus(Fn fn)
{
    // Focus often sits in an inner widget, so the search climbs through the parents. With nothing
    // focused the loop does not run and the result is false.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        // Tested by class name, so the web engine's headers are not needed here. The search still
        // goes on with the page's parent.
        if (w->inherits("QWebEngineView"))
            continue;
        // The comma runs fn, drops its result and returns true, so the search ends at the first
        // editor found.
        if (auto* edit = qobject_cast<QTextEdit*>(w))
            return fn(edit), true;
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            return fn(plain), true;
        if (auto* line = qobject_cast<QLineEdit*>(w))
            return fn(line), true;
    }
    return false;
}

} // namespace

GKInterfaceController::GKInterfaceController(GKMainWindowController& window) : QObject(&window), m_window(window)
{
    m_bar = new QMenuBar(&window);
    m_bar->setObjectName(QStringLiteral("mainMenu"));
    // Keeps the bar inside the window even on platforms that have a global menu bar.
    m_bar->setNativeMenuBar(false);
    if (window.layout())
        window.layout()->setMenuBar(m_bar);

    QMenu* app = m_bar->addMenu(T::kAppMenu);
    // Enabled from the start so its shortcut works before the menu is opened; the action
    // itself does nothing while nobody is signed in.
    addItem(app, T::kPreferences, QKeySequence(Qt::CTRL | Qt::Key_Comma), &GKInterfaceController::showPreferenceWindow);
    m_newGroup = addItem(app, T::kNewGroup, {}, &GKInterfaceController::newGK);
    m_newGroup->setVisible(bool(newGroupOpener()));
    app->addSeparator();
    addItem(app, T::kQuit, QKeySequence(Qt::CTRL | Qt::Key_Q), &GKInterfaceController::terminate);

    QMenu* edit = m_bar->addMenu(T::kEditMenu);
    // Ctrl+C and Ctrl+V stay with the focused widget (GKApplication routes them there).
    addItem(edit, T::kCopy, {}, &GKInterfaceController::veluneCopy);
    addItem(edit, T::kPaste, {}, &GKInterfaceController::paste);

    m_sessionMenu = m_bar->addMenu(T::kSessionMenu);
    m_sessionMenu->setObjectName(QStringLiteral("sessionMenu"));
    addItem(m_sessionMenu, T::kTopSession, {}, &GKInterfaceController::clickTopSession);
    addItem(m_sessionMenu, T::kIgnoreSession, {}, &GKInterfaceController::clickIgnore);
    addItem(m_sessionMenu, T::kRemoveSession, {}, &GKInterfaceController::removeSession);

    QMenu* windows = m_bar->addMenu(T::kWindowMenu);
    m_fileManager = addItem(windows, T::kFileManager, {}, &GKInterfaceController::showFileManagerWindow);
    // The item is kept and opens nothing; its menu says so instead of staying silent.
    m_fileManager->setToolTip(T::kFileManagerTip);
    windows->setToolTipsVisible(true);
    m_messageManager = addItem(windows, T::kMessageManager, {}, &GKInterfaceController::showMessageManagerWindow);
    m_messageManager->setVisible(bool(messageManagerOpener()));

    QMenu* help = m_bar->addMenu(T::kHelpMenu);
    addItem(help, T::kHelp, {}, &GKInterfaceController::showHelp);

    for (QMenu* menu : {app, edit, m_sessionMenu, windows, help})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuWillOpen(menu); });
    // A finished screenshot lands in the focused input.
    NotificationCenter::defaultCenter().addObserver(this, T::kScreenCaptureOk, [this](const Notification&) { paste(); });
}

// The observer's callback holds a bare pointer to this object, so it must be withdrawn before the
// object goes.
GKInterfaceController::~GKInterfaceController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

QAction* GKInterfaceController::addItem(QMenu* menu, const QString& title, const QKeySequence& keys,
                                        void (GKInterfaceController::*action)())
{
    QAction* item = menu->addAction(title);
    item->setObjectName(title);
    if (!keys.isEmpty()) {
        item->setShortcut(keys);
        // The shortcut works only while the window holding the menu is active, so other top-level
        // windows do not trigger it.
        item->setShortcutContext(Qt::WindowShortcut);
    }
    connect(item, &QAction::triggered, this, [this, action] { (this->*action)(); });
    return item;
}

bool GKInterfaceController::canUseSessionCommands() const
{
    return signedIn() && m_window.leftBarViewController()->currentSelectedIndex() == 0
           && !ShellSessions::instance().currentChatingSessionID().isEmpty();
}

// The session menu is switched as a whole. In the other menus only the items named below are
// touched; quit, copy, paste and help keep their state.
void GKInterfaceController::menuWillOpen(QMenu* menu)
{
    if (menu == m_sessionMenu) {
        const bool usable = canUseSessionCommands();
        for (QAction* item : menu->actions())
            item->setEnabled(usable);
        return;
    }
    for (QAction* item : menu->actions()) {
        // This item depends on the client state's user id, while the others use the login record
        // that signedIn() reads.
        if (item == m_fileManager)
            item->setEnabled(!GKClientState::shareInstance().userID().isEmpty());
        else if (item == m_messageManager)
            item->setEnabled(signedIn());
        else if (item == m_newGroup) {
            // Visibility is worked out again at each opening, so an opener set after the menu was
            // built brings the item up.
            item->setVisible(bool(newGroupOpener()));
            item->setEnabled(signedIn());
        }
        else if (item->text() == T::kPreferences)
            item->setEnabled(signedIn());
    }
}

// Set it before the controller is built: the item's visibility is decided in the constructor, and
// menuWillOpen() refreshes only whether it is enabled.
void GKInterfaceController::setMessageManagerOpener(std::function<void()> opener)
{
    messageManagerOpener() = std::move(opener);
}

void GKInterfaceController::showMessageManagerWindow()
{
    if (signedIn() && messageManagerOpener())
        messageManagerOpener()();
}

void GKInterfaceController::setNewGroupOpener(std::function<void(QWidget*)> opener)
{
    newGroupOpener() = std::move(opener);
}

void GKInterfaceController::newGK()
{
    // The main window is passed along so the opener can place its picker over it.
    if (signedIn() && newGroupOpener())
        newGroupOpener()(&m_window);
}

void GKInterfaceController::showPreferenceWindow()
{
    if (signedIn())
        AppVCsWindowController::showPreferences();
}

void GKInterfaceController::terminate()
{
    UtilTools::terminateAPP();
}

void GKInterfaceController::veluneCopy()
{
    onEditableFocus([](auto* edit) { edit->copy(); });
}

void GKInterfaceController::paste()
{
    onEditableFocus([](auto* edit) {
        // The editor may have been reached from a focused child, so it takes the focus itself
        // before the text goes in.
        edit->setFocus();
        edit->paste();
    });
}

// The request follows the present state: if the open session is already among the pinned ones,
// "cancelTop" is posted, otherwise "top".
void GKInterfaceController::clickTopSession()
{
    if (!canUseSessionCommands())
        return;
    const QString id = ShellSessions::instance().currentChatingSessionID();
    const bool pinned = ShellSessions::instance().getTopSessionIDs().contains(id);
    // The sessions list pins or unpins; the menu changes nothing itself.
    NotificationCenter::defaultCenter().post(T::kTopOrShieldSession, nullptr,
                                             {{QStringLiteral("object"), id},
                                              {QStringLiteral("type"), pinned ? QStringLiteral("cancelTop") : QStringLiteral("top")}});
}

void GKInterfaceController::clickIgnore()
{
    if (!canUseSessionCommands())
        return;
    ShellSessions& sessions = ShellSessions::instance();
    const QString id = sessions.currentChatingSessionID();
    const bool muted = sessions.getShieldSessionIDs().contains(id);
    // Asks for the opposite of the present state, so a muted session is sent false. The callback
    // holds the id by value and not this object: by the time it runs, another session may be open
    // or the controller gone.
    sessions.shieldSessionID(id, !muted, [id](bool success) {
        if (!success)
            return;
        // The unread count is renewed before listeners hear of the change. They get "shield" for
        // muting and unmuting alike, so they have to look up which one it was.
        ShellSessions::instance().updateUnreadMessageCount();
        NotificationCenter::defaultCenter().post(T::kTopOrShieldSession, nullptr,
                                                 {{QStringLiteral("object"), id}, {QStringLiteral("type"), QStringLiteral("shield")}});
    });
}

// Closes the group details at once, then asks for the deletion; everything local is left alone
// unless that succeeds. A session id with no entity behind it ends the command before anything is
// posted.
void GKInterfaceController::removeSession()
{
    if (!canUseSessionCommands())
        return;
    ShellSessions& sessions = ShellSessions::instance();
    const QString id = sessions.currentChatingSessionID();
    const MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
    if (!session)
        return;
    NotificationCenter::defaultCenter().post(T::kCloseGroupInfo, nullptr, {{QStringLiteral("sessionID"), id}});
    // The answer can come after the main window has been destroyed. This pointer turns null then,
    // which a captured reference could not show.
    QPointer<GKMainWindowController> window(&m_window);
    // The deletion goes by the entity's origin id and type, while the local clean-up below uses
    // the session id.
    sessions.deleteSessionID(session->originID(), qint32(session->sessionType()), [window, id](bool success) {
        if (!success)
            return;
        ShellSessions& s = ShellSessions::instance();
        if (s.getTopSessionIDs().contains(id))
            s.cancelTopSession(id, {});
        ShellChatPanes::instance().removeChattingWindowForSessionID(id);
        if (window) {
            window->removeSessionFromSessionId(id, true);
            window->stopChattingTaskBySessionId(id);
        }
        // Comes last, once the chat pane is removed and, if the window still exists, its chat task
        // has been stopped.
        s.removeSessionResources(id);
    });
}

void GKInterfaceController::showHelp()
{
    const QUrl url(DeploymentSettings::instance().string(QStringLiteral("app.helpUrl")));
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        ExternalOpen::open(url);
}

} // namespace velune
