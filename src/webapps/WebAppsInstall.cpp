/*
 * Connects the web panes to the rest of the client through hooks and observers. installWebApps
 * sets the sign-on callbacks at once, while the main window's pane factory and mail menu item wait
 * for the login notification. The mail pane is a single separate window, reached through a guarded
 * pointer that turns null when the window is deleted. Log-out closes it.
 */
#include "webapps/WebAppsInstall.h"

#include "ui/WindowPlacing.h"

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "login/LoginTexts.h"
#include "msgview/SessionsChatWebHost.h"
#include "shell/main/GKMainWindowController.h"
#include "ui/Alerts.h"
#include "web/GKHttpModule.h"
#include "web/GKHttpModuleSignOn.h"
#include "webapps/GKIntranetContentViewController.h"
#include "webapps/GKMailContentViewController.h"
#include "webapps/WebAppsTexts.h"

#include <QLabel>

#include <algorithm>
#include <QMenuBar>
#include <QPointer>

namespace velune {

namespace {

namespace T = WebAppsTexts;

// The progress over the main window's chat area while sign-ons run.
void showSignOnProgress(bool shown)
{
    // The label is a child of the chat area and dies with it; the guarded pointer then lets the
    // next call make a new one.
    static QPointer<QLabel> cover;
    static int running = 0;
    // Counts overlapping sign-ons, so with two running the first to end leaves the cover visible.
    // The count changes before the window check, so that it stays right with no main window.
    running = std::max(0, running + (shown ? 1 : -1));
    if (!GKMainWindowController::hasInstance())
        return;
    QWidget* area = GKMainWindowController::instance().chattingBackgroudView();
    if (!cover) {
        cover = new QLabel(T::kSigningOn, area);
        cover->setObjectName(QStringLiteral("signOnProgress"));
        cover->setAlignment(Qt::AlignCenter);
        cover->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 160); color: white; border-radius: 8px; font-size: 14px;"));
        cover->resize(140, 56);
    }
    cover->move((area->width() - cover->width()) / 2, (area->height() - cover->height()) / 2);
    cover->setVisible(running > 0);
    cover->raise();
}

QPointer<GKMailContentViewController>& mailWindow()
{
    static QPointer<GKMailContentViewController> window;
    return window;
}

// Closing deletes the window, so the next opening builds a new pane and starts its sign-on from
// the beginning; while it is open, the same window comes to the front.
void openMailPane()
{
    if (!mailWindow()) {
        mailWindow() = new GKMailContentViewController;
        mailWindow()->setAttribute(Qt::WA_DeleteOnClose);
        mailWindow()->setWindowTitle(T::kMailPaneTitle);
        mailWindow()->resize(1000, 700);
        // On the screen, not wherever the window manager would put it.
        placeOnScreen(mailWindow());
    }
    mailWindow()->show();
    mailWindow()->raise();
    mailWindow()->activateWindow();
}

// Runs at each login, so it must bear repeating: the hook is simply set again, and the search for
// "mailPane" prevents a second menu item.
void attachToMainWindow()
{
    GKMainWindowController& main = GKMainWindowController::instance();
    main.hooks().makeWebPane = [](const WebPageRequest& page) -> QWidget* {
        GKIntranetContentViewController::Options options;
        options.sessionID = page.sessionID;
        options.appUrl = page.url;
        options.title = page.title;
        options.isOAWeb = page.isOA;
        options.isSsoLogin = page.isSso;
        options.isDiffGroup = page.isDiff != 0;
        return new GKIntranetContentViewController(options);
    };
    QMenuBar* bar = main.findChild<QMenuBar*>(QStringLiteral("mainMenu"));
    if (!bar || bar->findChild<QAction*>(QStringLiteral("mailPane")))
        return;
    for (QAction* menu : bar->actions())
        if (menu->menu() && menu->text() == QStringLiteral("窗口")) {
            QAction* item = menu->menu()->addAction(T::kMailMenuItem);
            item->setObjectName(QStringLiteral("mailPane"));
            // Moves the item from the menu to the bar, where the check above looks for it; it
            // still shows in the menu.
            item->setParent(bar);
            QObject::connect(item, &QAction::triggered, [] { openMailPane(); });
        }
}

} // namespace

// Call it once, before the first login: a second call would connect the log-out handler again, and
// a login that came earlier would not attach the main window.
void installWebApps()
{
    GKHttpModuleSignOn::setSignOnUi({
        showSignOnProgress,
        [](const QString& message) { Alerts::instance().showAlert(T::kAlertTitle, message, T::kOk); },
    });
    SessionsChatWebHost::instance().signOn = [](const QString& url, ChatWebHost::SignOnCompletion done) {
        GKHttpModuleSignOn::authLoginToJumpUrl(
            url,
            [done](const QJsonObject& reply) {
                const QJsonValue token = reply.value(u"data").toObject().value(u"token");
                // A numeric token goes through qint64 because QString::number on a double keeps
                // six digits by default: 1234567890 would become "1.23457e+09".
                done(true, token.isDouble() ? QString::number(qint64(token.toDouble())) : token.toString());
            },
            [done](const SignOnError& error) { done(false, error.description); });
    };
    // The main window exists once somebody signed in; its web pane and menu are ours from then on.
    static QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, LoginTexts::kLoginSuccess,
                                                    [](const Notification&) { attachToMainWindow(); });
    // The mail pane belongs to the user who opened it.
    QObject::connect(&GKClientState::shareInstance(), &GKClientState::userStateChanged, &owner, [](quint64 now, quint64) {
        if (now == GKClientState::UserLoggedOut && mailWindow())
            mailWindow()->close();
    });
}

} // namespace velune
