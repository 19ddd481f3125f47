/*
 * Builds the set of callbacks through which the picker reaches the main window, the alerts and the
 * file tasks. One shared set is made at first use and handed out by reference, so single callbacks
 * can be exchanged, and reset puts the defaults back. The callbacks that need the main window do
 * nothing while there is none.
 */
#include "groups/picker/GKAddChatGroupOperations.h"

#include "files/FileServicesSeams.h"
#include "shell/main/GKLeftBarViewController.h"
#include "shell/main/GKMainWindowController.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"

namespace velune {

namespace {

PickerShell defaultShell()
{
    PickerShell s;
    s.hudOverMain = [](const QString& text) {
        if (GKMainWindowController::hasInstance())
            VLTextPopoverManager::instance().showHudWithText(text, &GKMainWindowController::instance());
    };
    s.openUserChat = [](const QString& userId) {
        if (GKMainWindowController::hasInstance())
            GKMainWindowController::instance().openUserChatWithUser(userId);
    };
    s.showSessionChat = [](const QString& sessionId) {
        if (!GKMainWindowController::hasInstance())
            return;
        // The left bar and the page are both switched to index 0 before the chat is opened, and
        // its row in the recent list is selected last.
        auto& window = GKMainWindowController::instance();
        window.leftBarViewController()->changeLeftBarItemUIByTag(0);
        window.changeChatAndContactsUIByIndex(0);
        window.openSessionChatWithSessionID(sessionId);
        window.recentContactsSelectCellBySessionID(sessionId);
    };
    s.selectRecentSession = [](const QString& sessionId) {
        if (GKMainWindowController::hasInstance())
            GKMainWindowController::instance().recentContactsSelectCellBySessionID(sessionId);
    };
    s.ask = [](const QString& title, const QString& text, const QStringList& buttons, std::function<void(int)> done) {
        Alerts::instance().showAlert(title, text, buttons, done);
    };
    s.addTaskingMsg = [](const MTMessageEntityPtr& message) {
        // The seam is read at each call, so one set after the shell was built is still used; an
        // empty one drops the message.
        if (const auto& add = FileServicesSeams::instance().addTaskingMsg)
            add(message);
    };
    s.removeTaskingMsg = [](const MTMessageEntityPtr& message) {
        if (const auto& remove = FileServicesSeams::instance().removeTaskingMsg)
            remove(message);
    };
    return s;
}

} // namespace

PickerShell& PickerShell::instance()
{
    static PickerShell shell = defaultShell();
    return shell;
}

// Assigns into the existing object, so references taken from instance() earlier stay valid and see
// the defaults.
void PickerShell::reset() { instance() = defaultShell(); }

} // namespace velune
