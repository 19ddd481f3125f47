#include "chat/ChatInstall.h"
#include "core/AppFolder.h"
#include "core/Logging.h"
#include "msgview/SessionsChatWebHost.h"
#include "msgview/VLChatWKWebView.h"
#include "platform/QtReachabilityBackend.h"
#include "sessions/SessionModules.h"
#include "shell/GKAppDelegate.h"
#include "shell/main/GKMainWindowHost.h"
#include "shell/GKApplication.h"
#include "shell/ShellLoginService.h"
#include "shell/SingleInstance.h"
#include "shell/VLLogoutCleanup.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop through a self-pipe, so clean-up runs on the main thread.
void installTerminationHandlers(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display the client still runs, drawing off screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // The chat pages' engine must be prepared before the application object exists.
    velune::VLChatWKWebView::prepareProcess();
    velune::GKApplication app(argc, argv);
    velune::GKApplication::setApplicationName(QStringLiteral("Velune"));
    velune::GKApplication::setQuitOnLastWindowClosed(false);

    // A second start brings the running client forward and ends.
    velune::SingleInstance instance(velune::applicationSupportDirectory());
    if (!instance.claim())
        return 0;

    velune::GKAppDelegate delegate;
    delegate.setLoginService(std::make_shared<velune::ShellLoginService>());
    velune::installMainWindow(delegate);
    // A write to a closed socket must return an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    installTerminationHandlers(app);
    velune::installPlatformReachability();
    velune::VLLogoutCleanup::instance().installDefaults();
    // The login creates the session module, the groups and the message hub at each IM login.
    velune::installSessionModules();
    // Chat panes open from the main window, send through the hub and draw with the web view.
    velune::installChatServices();
    velune::SessionsChatWebHost::install();

    QObject::connect(&instance, &velune::SingleInstance::reopenRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(); });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            delegate.applicationDidBecomeActive();
    });

    delegate.applicationDidFinishLaunching();
    const int rc = app.exec();
    delegate.applicationWillTerminate();
    velune::Log::shutdown();
    return rc;
}
