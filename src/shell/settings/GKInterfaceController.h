#pragma once

#include <QMenu>
#include <QMenuBar>
#include <QObject>

#include <functional>

namespace velune {

class GKMainWindowController;

// The main menu of the main window: preferences and quit, copy and paste, the "会话" commands
// on the open session (pin, mute, remove), the file and message managers, and help. Items are
// enabled when their menu opens, from the login record, the left bar's tab and the open chat;
// the actions check the same again. Main thread only.
class GKInterfaceController : public QObject {
    Q_OBJECT
public:
    explicit GKInterfaceController(GKMainWindowController& window);
    ~GKInterfaceController() override;

    QMenuBar* menuBar() const { return m_bar; }
    QMenu* sessionMenu() const { return m_sessionMenu; }

    // The three conditions of the session commands: signed in, messages tab, an open session.
    bool canUseSessionCommands() const;
    void menuWillOpen(QMenu* menu);

    void showPreferenceWindow();
    void terminate();
    void veluneCopy();
    void paste();
    void clickTopSession();
    void clickIgnore();
    void removeSession();
    void showHelp();
    void showFileManagerWindow() {}
    void showMessageManagerWindow();
    // "发起群聊": the member picker for a new group, over the main window; signed in only.
    void newGK();
    // What "发起群聊" opens; without one the item is not shown.
    static void setNewGroupOpener(std::function<void(QWidget*)> opener);
    QAction* newGroupItem() const { return m_newGroup; }
    // What "消息管理器" opens; without one the item is not shown.
    static void setMessageManagerOpener(std::function<void()> opener);
    QAction* messageManagerItem() const { return m_messageManager; }

private:
    QAction* addItem(QMenu* menu, const QString& title, const QKeySequence& keys, void (GKInterfaceController::*action)());

    GKMainWindowController& m_window;
    QMenuBar* m_bar;
    QMenu* m_sessionMenu;
    QAction* m_fileManager = nullptr;
    QAction* m_messageManager = nullptr;
    QAction* m_newGroup = nullptr;
};

} // namespace velune
