#include "ClientSetup.h"

#include "chat/ChatInstall.h"
#include "contacts/ContactsInstall.h"
#include "favourites/FavouritesInstall.h"
#include "files/FilesInstall.h"
#include "groupfiles/GroupFilesInstall.h"
#include "core/NotificationCenter.h"
#include "core/ProcessMemory.h"
#include "core/util/UtilHooks.h"
#include "groups/GKGroupHttp.h"
#include "ui/ToolTips.h"
#include "groups/notices/GroupNoticeInstall.h"
#include "groups/picker/MemberPicker.h"
#include "groups/wiring/GroupsInstall.h"
#include "meetings/MeetingsInstall.h"
#include "login/LoginTexts.h"
#include "msgview/MessageViewsInstall.h"
#include "msgview/SessionsChatWebHost.h"
#include "msgview/VLChatWKWebView.h"
#include "msgview/history/VLChatHistoryWindowC.h"
#include "platform/LogindSleepMonitor.h"
#include "platform/NetworkManagerWifi.h"
#include "remote/assist/AssistInstall.h"
#include "platform/QtReachabilityBackend.h"
#include "screenshot/ScreenshotInstall.h"
#include "search/SearchInstall.h"
#include "sessions/SessionModules.h"
#include "webapps/WebAppsInstall.h"
#include "shell/GKAppDelegate.h"
#include "shell/ShellLoginService.h"
#include "shell/VLLogoutCleanup.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/GKMainWindowHost.h"
#include "shell/settings/SettingsInstall.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"

#include <QIcon>
#include <QTimer>

namespace velune {

namespace {
// The main window stops a session's tasks (a group that left, a removed session): its transfers
// go with it. The window exists from the first login on.
void installSessionTransferStop()
{
    static QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, LoginTexts::kLoginSuccess, [](const Notification&) {
        GKMainWindowController::instance().hooks().stopTransfers = [](const QString& sessionId) {
            files::cancelTransfersOfSession(sessionId);
        };
    });
}

// The main window keeps a hidden history window ready, and a new one after each close.
void installHistoryPreload()
{
    static QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, LoginTexts::kLoginSuccess, [](const Notification&) {
        GKMainWindowController::instance().satellites().setHistoryPreloader(
            [] { return &VLChatHistoryWindowC::currentChatHistoryWindowC(); },
            {&VLChatWKWebView::startEngine, &VLChatWKWebView::makeSpare});
    });
}
// The login's roster, tree and index leave freed pages behind in the heap; they go back.
void installHeapReleaseAfterLogin()
{
    static QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, LoginTexts::kLoginSuccess, [](const Notification&) {
        for (const int seconds : processmemory::kReleaseAfterLoginSeconds)
            QTimer::singleShot(seconds * 1000, &owner, [] { processmemory::releaseFreeHeap(); });
    });
}
} // namespace

QIcon applicationIcon()
{
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/velune.png").arg(side), QSize(side, side));
    return icon;
}

void prepareClientProcess()
{
    // The chat pages' engine reads its settings when the application object is made.
    VLChatWKWebView::prepareProcess();
    files::prepareProcess();
}

void installClient(GKAppDelegate& delegate)
{
    installToolTipDelay();
    // The short messages of the core's checks and requests ("收藏成功", refused files) on their
    // view; those of services that know no view (refused group changes) on the main window.
    UtilTools::setHudPresenter([](const QString& text, QObject* view) {
        QWidget* target = qobject_cast<QWidget*>(view);
        if (!view && GKMainWindowController::hasInstance())
            target = &GKMainWindowController::instance();
        VLTextPopoverManager::instance().showHudWithText(text, target);
    });
    UtilTools::setAlertPresenter([](const QString& title, const QString& text, const QString& button) {
        Alerts::instance().showAlert(title, text, button);
    });
    auto login = std::make_shared<ShellLoginService>();
    // The company's service accounts into the robot cache after each IM login.
    login->setRobotLoader([] { GKGroupHttp::loadRobotDataByGroupId(); });
    delegate.setLoginService(login);
    installMainWindow(delegate);
    installPlatformReachability();
    // The Wi-Fi network's name from NetworkManager, for the main window's network watch.
    installPlatformWifi();
    // Sleep and wake from the login manager: the upkeep stops and rechecks the connection.
    installPlatformSleepMonitor();
    VLLogoutCleanup::instance().installDefaults();
    // The group store answers every group question; installed before the session modules so
    // that they use it.
    installGroups();
    // The login creates the session module, the groups and the message hub at each IM login.
    installSessionModules();
    // Chat panes open from the main window, send through the hub and draw with the web view.
    installChatServices();
    SessionsChatWebHost::install();
    // The page's pictures saved as custom emoticons, and its locations on a map page.
    installMessageViewActions();
    // File messages: the pane's file button and road, the page's file and video actions.
    files::installFiles();
    installSessionTransferStop();
    // Group notices: the chat's notice button, the page's notice action, attachments.
    notices::installGroupNotices();
    // Group files: the head bar's button, its window and the group-file transfers.
    groupfiles::installGroupFiles();
    installHistoryPreload();
    // The contacts tab, the cards and the friend requests; presence and remarks at login.
    installContacts(delegate);
    // The contact index and the search fields of the session list and the contacts tab.
    installSearch(delegate);
    // The member picker: new groups, more members, forwarding (after the contacts tab exists).
    installMemberPicker(delegate);
    // The favourites page, saving from the chat page, and chat records in their window.
    installFavourites(delegate);
    // Group meetings: the controller, the chat's meeting bar and button, the picker's meeting modes.
    installMeetings(delegate);
    // Preferences, hot keys and the preferences window's logout step.
    installSettings(delegate);
    // The screenshot tool: the chat pane's button and the screenshot hot key.
    installScreenshot();
    // Service-account pages signed on in the web applications pane, OA links, the mail pane.
    installWebApps();
    // Remote assistance: the chat's assistance button and bar, sharing and viewing a screen.
    assist::installAssistance();
    installHeapReleaseAfterLogin();
}

} // namespace velune
