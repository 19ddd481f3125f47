#include "shell/main/GKMainWindowHost.h"

#include "core/LogoutSteps.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/legacy/LegacySupport.h"
#include "shell/GKAppDelegate.h"
#include "shell/MainWindowHost.h"
#include "shell/UtilToolsSession.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/SessionModuleAdapter.h"
#include "shell/main/ShellSessions.h"
#include "shell/main/ShellTexts.h"
#include "ui/GKSound.h"
#include "web/ServerSettings.h"

namespace velune {

namespace {

// The process's one main window, as the application delegate sees it. The window itself is
// never destroyed; logging out empties it.
class GKMainWindowHost : public MainWindowHost {
public:
    QWidget* window() override { return &GKMainWindowController::instance(); }
    QString windowKey() const override { return QStringLiteral("GKMainWindowController"); }

    void showChatAfterLogin() override
    {
        GKMainWindowController& main = GKMainWindowController::instance();
        main.leftBarViewController()->changeLeftBarItemUIByTag(0);
        main.changeChatAndContactsUIByIndex(0);
        main.changeMainWindowByChattingWindowType(GKMainWindowController::ChatPane);
        // Each user fetches their own server settings.
        main.reqVeluneSettingWithMsgRevoke();
        main.recentContacts()->updateData();
    }
    void loadVersionCheck() override { GKMainWindowController::instance().loadVersionCheck(); }
    // The window turns kicks, remote logouts and a mandatory update into the forced logout.
    bool handlesForcedLogout() const override { return true; }
    // A reopen jumps to the chat list for muted sessions' messages as well.
    bool hasUnreadMessages() const override
    {
        return ShellSessions::instance().getUnreadMessgeCountContainShield() > 0;
    }
    void showUnreadSessions() override
    {
        GKMainWindowController& main = GKMainWindowController::instance();
        main.leftBarViewController()->changeLeftBarItemUIByTag(0);
        main.changeChatAndContactsUIByIndex(0);
        NotificationCenter::defaultCenter().post(shelltexts::kClickChatIcon);
    }
};

} // namespace

void installMainWindow(GKAppDelegate& delegate)
{
    SessionModuleAdapter::install();
    // The new-message sound and the other sounds of the client.
    GKCommonApi::setSoundPlayer([](const QString& name) { GKSound::instance().playSoundByPath(name); });
    delegate.setMainWindowFactory([] {
        MainWindowHooks& hooks = GKMainWindowController::instance().hooks();
        // Queued: a kick changes the state inside the push that reports it, and the clean-up
        // sets the state again.
        hooks.forceLogout = [](const QString& reason) {
            MainQueue::async([reason] { UtilTools::forceLogoutByAlert(reason); });
        };
        hooks.showLoginWindow = [] {
            if (GKAppDelegate* shared = GKAppDelegate::shared())
                shared->showLoginWindowController();
        };
        return std::make_unique<GKMainWindowHost>();
    });
    auto& steps = LogoutSteps::shared();
    steps.setStep(LogoutStep::MainWindow, [] {
        if (GKMainWindowController::hasInstance())
            GKMainWindowController::instance().logoutRemoveDataAndReloadView();
        else
            ServerSettings::reset(); // the next user fetches their own
    });
    steps.setStep(LogoutStep::LeftBarBadges, [] {
        if (!GKMainWindowController::hasInstance())
            return;
        GKLeftBarViewController* bar = GKMainWindowController::instance().leftBarViewController();
        bar->setMessageCount(0, 0);
        bar->setMessageCount(0, 1);
    });
}

} // namespace velune
