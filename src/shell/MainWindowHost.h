#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace velune {

// What the application delegate, the login window and the utilities need of the main window.
// The placeholder serves until the real main window installs its factory with
// GKAppDelegate::setMainWindowFactory.
class MainWindowHost {
public:
    virtual ~MainWindowHost() = default;
    virtual QWidget* window() = 0;
    // The key the window registry keeps it under: its controller's class name.
    virtual QString windowKey() const = 0;

    // After a login from the login window: the chat pane, the chat item of the left bar and
    // the chat column.
    virtual void showChatAfterLogin() {}
    virtual void loadVersionCheck() {}
    // Switches to the chat list when unread messages wait (the caller checks activity).
    virtual bool hasUnreadMessages() const { return false; }
    // True when the window itself turns a kick or a remote logout into the forced logout;
    // the delegate then leaves it to the window.
    virtual bool handlesForcedLogout() const { return false; }
    virtual void showUnreadSessions() {}
};

using MainWindowFactory = std::function<std::unique_ptr<MainWindowHost>()>;

// A plain window that says who is signed in, until the main window arrives.
std::unique_ptr<MainWindowHost> makeMainWindowPlaceholder();

} // namespace velune
