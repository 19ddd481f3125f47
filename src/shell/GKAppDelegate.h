#pragma once

#include "shell/MainWindowHost.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

namespace velune {

namespace shell {
class VLLoginWindowC;
}
class LoginService;

// The first object of the client's own: it sets up the application folder and the log, shows
// the login window when launching has finished, switches between the login window and the
// main window, brings the right windows forward when the client is launched again, and runs
// the clean-up when the process ends. Main thread only.
class GKAppDelegate : public QObject {
    Q_OBJECT
public:
    // Creates the application folder (a failure is ignored) and opens the log in it.
    GKAppDelegate();
    ~GKAppDelegate() override;

    // The process-wide delegate; null before one is made.
    static GKAppDelegate* shared();

    static QString applicationSupportDirectory();

    // Where the login window signs in; the real login sequence unless replaced (tests).
    void setLoginService(std::shared_ptr<LoginService> service);
    std::shared_ptr<LoginService> loginService() const { return m_loginService; }
    // The main window's maker; the placeholder unless replaced.
    void setMainWindowFactory(MainWindowFactory factory) { m_mainWindowFactory = std::move(factory); }
    const MainWindowFactory& mainWindowFactory() const { return m_mainWindowFactory; }
    // The meeting's window and its registry key when one is open (reopen brings it forward).
    void setMeetingWindowSource(std::function<std::pair<QWidget*, QString>()> source)
    {
        m_meetingWindow = std::move(source);
    }
    // Binds the global shortcuts once launching has finished (the preferences install it).
    void setShortcutRegistration(std::function<void()> registration) { m_shortcuts = std::move(registration); }

    void applicationDidFinishLaunching();
    void applicationDidBecomeActive() { m_isBecomeActive = true; }
    // A second launch, as a click on the application's icon: answers true.
    bool applicationShouldHandleReopen();
    void applicationWillTerminate();

    void showLoginWindowController();
    void showMainWindowController();

    shell::VLLoginWindowC* loginWC() const { return m_loginWC.get(); }
    void setLoginWC(std::unique_ptr<shell::VLLoginWindowC> controller);
    QWidget* showWindow() const { return m_showWindow; }
    void setShowWindow(QWidget* window) { m_showWindow = window; }
    // The main window, made on first use.
    MainWindowHost* mainWindow();
    bool hasMainWindow() const { return m_mainWindow != nullptr; }

private:
    static void registerWindow(QWidget* window, const QString& key);
    static void bringForward(QWidget* window);

    bool m_isBecomeActive = false;
    std::unique_ptr<shell::VLLoginWindowC> m_loginWC;
    QPointer<QWidget> m_showWindow;
    std::unique_ptr<MainWindowHost> m_mainWindow;
    MainWindowFactory m_mainWindowFactory;
    std::shared_ptr<LoginService> m_loginService;
    std::function<std::pair<QWidget*, QString>()> m_meetingWindow;
    std::function<void()> m_shortcuts;
};

} // namespace velune
