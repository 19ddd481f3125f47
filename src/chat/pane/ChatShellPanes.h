#pragma once

#include "shell/main/ShellSessions.h"

namespace velune {

// The chat panes as the main window asks for them: made for a session and filed in the pane
// cache, found again there, and their drafts.
class ChatShellPanes : public ShellChatPanes {
public:
    QWidget* openChattingWindowForSessionID(const QString& id) override;
    QWidget* createPaneForSession(const MTSessionEntityPtr& session) override;
    RichText draftForSessionID(const QString& id) const override;
    void removeChattingWindowForSessionID(const QString& id) override;
    void removeAllChattingController() override;
    void addSystemNotice(const QString& id, const QString& text) override;
    void setStateText(const QString& id, const QString& text) override;
    void closeMentionPicker(QWidget* pane) override;
    void closePageMenu(QWidget* pane) override;

    // Installs the panes for the shell and points the chat hooks at the main window.
    static void install();
};

} // namespace velune
