#include "ClientSetup.h"

#include "chat/ChatInstall.h"
#include "msgview/SessionsChatWebHost.h"
#include "platform/QtReachabilityBackend.h"
#include "sessions/SessionModules.h"
#include "shell/GKAppDelegate.h"
#include "shell/ShellLoginService.h"
#include "shell/VLLogoutCleanup.h"
#include "shell/main/GKMainWindowHost.h"

namespace velune {

void installClient(GKAppDelegate& delegate)
{
    delegate.setLoginService(std::make_shared<ShellLoginService>());
    installMainWindow(delegate);
    installPlatformReachability();
    VLLogoutCleanup::instance().installDefaults();
    // The login creates the session module, the groups and the message hub at each IM login.
    installSessionModules();
    // Chat panes open from the main window, send through the hub and draw with the web view.
    installChatServices();
    SessionsChatWebHost::install();
}

} // namespace velune
