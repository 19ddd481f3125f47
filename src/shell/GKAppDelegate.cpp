#include "shell/GKAppDelegate.h"

#include "core/AppFolder.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "im/GKTimeManager.h"
#include "login/GKLoginManager.h"
#include "login/VLUserConfig.h"
#include "shell/LoginService.h"
#include "shell/ShellTexts.h"
#include "shell/UtilToolsSession.h"
#include "shell/VLLoginWindowC.h"
#include "shell/VLLogoutCleanup.h"
#include "ui/VLWindowControllersManager.h"
#include "web/PVMangerToken.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace velune {

namespace {

GKAppDelegate* g_delegate = nullptr;

} // namespace

GKAppDelegate::GKAppDelegate()
{
    const QString folder = applicationSupportDirectory();
    QDir().mkpath(folder); // a failure is ignored; logging then depends on the file
    Log::setup(folder);
    Log::setLevel(LogLevel::All);
    g_delegate = this;
    m_mainWindowFactory = [] { return makeMainWindowPlaceholder(); };
}

GKAppDelegate::~GKAppDelegate()
{
    if (g_delegate == this)
        g_delegate = nullptr;
    disconnect(&GKClientState::shareInstance(), nullptr, this, nullptr);
    PVMangerToken::setForcedLogoutHandler({});
    GKLoginManager::setLoginExpiredHandler({});
    // The windows go before the registry that may still point at them.
    auto& registry = VLWindowControllersManager::instance();
    if (m_loginWC)
        registry.removeWindowForKey(QStringLiteral("VLLoginWindowC"));
    if (m_mainWindow)
        registry.removeWindowForKey(m_mainWindow->windowKey());
    m_loginWC.reset();
    m_mainWindow.reset();
}

GKAppDelegate* GKAppDelegate::shared()
{
    return g_delegate;
}

QString GKAppDelegate::applicationSupportDirectory()
{
    return velune::applicationSupportDirectory();
}

void GKAppDelegate::setLoginService(std::shared_ptr<LoginService> service)
{
    m_loginService = std::move(service);
}

void GKAppDelegate::setLoginWC(std::unique_ptr<shell::VLLoginWindowC> controller)
{
    m_loginWC = std::move(controller);
}

MainWindowHost* GKAppDelegate::mainWindow()
{
    if (!m_mainWindow && m_mainWindowFactory)
        m_mainWindow = m_mainWindowFactory();
    return m_mainWindow.get();
}

void GKAppDelegate::applicationDidFinishLaunching()
{
    Log::info(ShellTexts::kLogLaunched);

    // A kick or a remote logout turns into the forced logout with its reason. Queued, since the
    // state changes inside the push that reports it and the clean-up sets the state again.
    connect(&GKClientState::shareInstance(), &GKClientState::userStateChanged, this, [this](quint64 state, quint64) {
        if (m_mainWindow && m_mainWindow->handlesForcedLogout())
            return;
        QString reason;
        if (state == GKClientState::UserKickedReason1)
            reason = ShellTexts::kKickedElsewhere;
        else if (state == GKClientState::UserKickedReason2)
            reason = ShellTexts::kLoggedOutRemotely;
        else
            return;
        MainQueue::async([reason] { UtilTools::forceLogoutByAlert(reason); });
    });
    PVMangerToken::setForcedLogoutHandler([](const QString& reason) { UtilTools::forceLogoutByAlert(reason); });
    // Queued: the refusal arrives inside the login's completion, and the clean-up ends the login.
    GKLoginManager::setLoginExpiredHandler(
        [](const QString& reason) { MainQueue::async([reason] { UtilTools::forceLogoutByAlert(reason); }); });

    showLoginWindowController();
    if (m_shortcuts)
        m_shortcuts();
}

void GKAppDelegate::registerWindow(QWidget* window, const QString& key)
{
    if (!window)
        return;
    // The delegate owns these windows; the registry only finds and closes them.
    VLWindowControllersManager::instance().addWindow(window, key);
}

void GKAppDelegate::bringForward(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

void GKAppDelegate::showLoginWindowController()
{
    const QString key = QStringLiteral("VLLoginWindowC");
    if (m_loginWC && m_showWindow == m_loginWC->window()) {
        bringForward(m_loginWC->window());
    } else {
        if (m_showWindow)
            m_showWindow->close();
        if (!m_loginWC) {
            m_loginWC = std::make_unique<shell::VLLoginWindowC>(this, VLUserConfig::sharedInstance(), m_loginService);
            // The login window has no menu; its Ctrl+Q quits as the main menu's does.
            auto* quit = new QAction(m_loginWC->window());
            quit->setObjectName(QStringLiteral("loginQuit"));
            quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
            quit->setShortcutContext(Qt::WindowShortcut);
            connect(quit, &QAction::triggered, this, [] { UtilTools::terminateAPP(); });
            m_loginWC->window()->addAction(quit);
        }
        QWidget* window = m_loginWC->window();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
        }
        bringForward(window);
        m_loginWC->updateLoginUI();
        m_showWindow = window;
    }
    registerWindow(m_loginWC->window(), key);
}

void GKAppDelegate::showMainWindowController()
{
    if (m_loginWC)
        m_loginWC->window()->close();
    MainWindowHost* main = mainWindow();
    if (!main)
        return;
    bringForward(main->window());
    m_showWindow = main->window();
    registerWindow(main->window(), main->windowKey());
}

bool GKAppDelegate::applicationShouldHandleReopen()
{
    if (!m_isBecomeActive)
        UtilTools::openUnreadSession();
    m_isBecomeActive = false;
    if (m_meetingWindow) {
        const auto [window, key] = m_meetingWindow();
        if (window) {
            bringForward(window);
            registerWindow(window, key);
        }
    }
    if (m_showWindow) {
        bringForward(m_showWindow);
        const bool isLogin = m_loginWC && m_showWindow == m_loginWC->window();
        registerWindow(m_showWindow, isLogin ? QStringLiteral("VLLoginWindowC")
                                             : (m_mainWindow ? m_mainWindow->windowKey() : QString()));
    }
    return true;
}

void GKAppDelegate::applicationWillTerminate()
{
    Log::info(ShellTexts::kLogTerminating);
    GKTimeManager::instance().closeTimer();
    VLLogoutCleanup::instance().logoutCleanAllDataAndRemoveMainView();
    // This runs after the event loop has ended, which would never delete what the clean-up left for
    // deletion: windows with web pages must go now, before the application takes the pages' engine.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The web pages must go before their profiles, which end with the application: windows that
    // stay for the life of the process (the main window with its panes) still hold some.
    QList<QPointer<QWidget>> views;
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->inherits("QWebEngineView"))
            views << widget;
    for (const QPointer<QWidget>& view : std::as_const(views))
        delete view.data(); // null when an outer view took it along
}

} // namespace velune
