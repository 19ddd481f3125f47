/*
 * Connects the preferences to the running client. installSettings hands a hot-key backend to
 * GlobalHotKeys, gives the show-window key its action, and leaves callbacks with the app delegate,
 * the logout steps and the running activities. Those callbacks hold no state of their own: the hot
 * key's action looks up the delegate, the signed-in user and the window afresh at each press, so
 * it stays right across logins and logouts.
 */
#include "shell/settings/SettingsInstall.h"

#include "core/LogoutSteps.h"
#include "core/MainQueue.h"
#include "login/GKUserPreferences.h"
#include "platform/GlobalHotKeys.h"
#include "sessions/GKMessageSendManager.h"
#include "shell/VLRunningActivities.h"
#include "upload/GKImageUploader.h"
#include "shell/GKAppDelegate.h"
#include "shell/settings/AppVCsWindowController.h"
#include "ui/VLWindowControllersManager.h"
#include "web/UserData.h"

#include <QApplication>
#include <QWidget>

namespace velune {

namespace {

// A null window counts as not key, so callers may pass a window that does not exist yet.
bool isKey(QWidget* window)
{
    return window && window->isVisible() && window->isActiveWindow();
}

void bringForward(QWidget* window)
{
    // Shown first, because raising and activating have no useful effect on a hidden window.
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

void showMainWindowHotKeyPressed()
{
    // The work is queued, so the caller returns before any window has changed.
    MainQueue::async([] {
        GKAppDelegate* delegate = GKAppDelegate::shared();
        if (!delegate)
            return;
        if (!UserData::instance().cUserId.isEmpty()) {
            MainWindowHost* main = delegate->mainWindow();
            if (!main)
                return;
            if (isKey(main->window())) {
                // Closing every registered window hides the main window too.
                VLWindowControllersManager::instance().removeAllWindows();
                return;
            }
            bringForward(main->window());
            VLWindowControllersManager::instance().addWindow(main->window(), main->windowKey());
            return;
        }
        if (isKey(delegate->showWindow()))
            delegate->showWindow()->close();
        else
            delegate->showLoginWindowController();
    });
}

void installSettings(GKAppDelegate& delegate)
{
    // A second call does nothing, even with another delegate.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Without a backend no action is set below, as there would be nothing to trigger it.
    if (auto backend = makeX11HotKeyBackend())
        GlobalHotKeys::instance().setBackend(std::move(backend));
    // The screenshot tool adds the screenshot hot key's action (installScreenshot).
    if (GlobalHotKeys::instance().hasBackend())
        GKUserPreferences::setShortcutActions({}, [] { showMainWindowHotKeyPressed(); });
    delegate.setShortcutRegistration([] { GKUserPreferences::resetShortcutRegistration(); });
    LogoutSteps::shared().setStep(LogoutStep::PreferencesWindow, [] { AppVCsWindowController::attempDealloc(); });
    // The chat's picture uploads end with the user who started them.
    VLRunningActivities::instance().registerActivity(
        VLRunningActivities::Kind::ImageUploads,
        {[] { return GKMessageSendManager::instance().imageUpload().isUploading(); },
         [] { GKMessageSendManager::instance().imageUpload().cancelAll(); },
         {}});
}

} // namespace velune
