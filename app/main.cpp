#include "ClientSetup.h"
#include "core/AppFolder.h"
#include "core/CrashLog.h"
#include "core/DeploymentSettings.h"
#include "core/Logging.h"
#include "core/crypto/DeviceTools.h"
#include "core/ProcessMemory.h"
#include "remote/viewer/VncViewerController.h"
#include "remote/viewer/VncViewerLauncher.h"
#include "shell/GKAppDelegate.h"
#include "shell/GKApplication.h"
#include "shell/SingleInstance.h"
#include "shell/TerminationSignals.h"
#include "core/util/UtilHooks.h"
#include "ui/Alerts.h"

#include <QIcon>
#include <QMessageBox>

#include <csignal>
#include <cstdio>

namespace {

int runVncViewer(const QString& address)
{
    QString host;
    int port = 0;
    if (!velune::vnc::parseVncAddress(address, &host, &port)) {
        std::fprintf(stderr, "usage: velune --vnc HOST:PORT (the password in VELUNE_VNC_PASSWORD)\n");
        return 2;
    }
    velune::GKApplication::setQuitOnLastWindowClosed(false);
    // The viewer's own messages (a damaged preferences file) reach the user here too.
    velune::UtilTools::setAlertPresenter([](const QString& title, const QString& text, const QString& button) {
        velune::Alerts::instance().showAlert(title, text, button);
    });
    auto* viewer = velune::vnc::openVncViewer(host, port, qEnvironmentVariable("VELUNE_VNC_PASSWORD"));
    QObject::connect(viewer, &velune::vnc::VncViewerController::closed, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    return qApp->exec();
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display the client still runs, drawing off screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    velune::processmemory::limitArenas();
    // The environment the client reads, while this is still the only thread.
    velune::prepareClientProcess();
    // Read before the application object loads its Chinese catalogues, so that a damaged file's
    // message, the parser's words included, is in one language.
    velune::DeploymentSettings::instance();
    velune::GKApplication app(argc, argv);
    velune::GKApplication::setApplicationName(QStringLiteral("Velune"));
    // Once, before anything asks: the version checks, signatures and panes all read it.
    velune::GKApplication::setApplicationVersion(velune::UtilTools::getVersion());
    velune::GKApplication::setQuitOnLastWindowClosed(false);
    // The name of the desktop entry, so that the window manager and the task bar tie the windows
    // to it, and its icon, so that the windows, the task bar and the tray show the same one.
    velune::GKApplication::setDesktopFileName(QStringLiteral("velune"));
    velune::GKApplication::setWindowIcon(velune::applicationIcon());

    // `velune --vnc HOST:PORT` opens only the remote desktop viewer, for anyone to try it on a
    // server; the password comes from VELUNE_VNC_PASSWORD, not the command line.
    if (const int vnc = int(QCoreApplication::arguments().indexOf(QStringLiteral("--vnc"))); vnc > 0)
        return runVncViewer(QCoreApplication::arguments().value(vnc + 1));

    // A settings file that cannot be read or parsed stops the start: the client never runs on
    // half of a company's configuration, nor on the built-in one in its place.
    if (const QString error = velune::DeploymentSettings::instance().loadError(); !error.isEmpty()) {
        std::fprintf(stderr, "velune: %s\n", qPrintable(error));
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Velune"),
                            QStringLiteral("无法启动 Velune：部署设置有误，请联系管理员。\n\n%1").arg(error));
            // The path and the parser's words are not markup.
            box.setTextFormat(Qt::PlainText);
            box.exec();
        }
        return 1;
    }

    // A second start brings the running client forward and ends; one that cannot reach it says
    // so and ends too, for two clients must never share one folder.
    velune::SingleInstance instance(velune::applicationSupportDirectory());
    switch (instance.claim()) {
    case velune::SingleInstance::Claim::First:
        break;
    case velune::SingleInstance::Claim::ToldRunning:
        return 0;
    case velune::SingleInstance::Claim::Unreachable:
        std::fprintf(stderr, "velune: %s\n", qPrintable(velune::SingleInstance::unreachableText()));
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::warning(nullptr, QStringLiteral("温馨提示"), velune::SingleInstance::unreachableText());
        return 1;
    }

    velune::GKAppDelegate delegate;
    velune::Log::info(QStringLiteral("deployment settings: %1").arg(velune::DeploymentSettings::instance().sourcePath()));
    // A crash leaves its last lines and where it happened in the log.
    velune::CrashLog::install();
    // A write to a closed socket must return an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    velune::installTerminationSignals();
    velune::installClient(delegate);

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
