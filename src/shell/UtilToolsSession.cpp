/*
 * Ends a session in one of two ways: by quitting the process or by falling back to the login
 * window. Both work through VLRunningActivities, which knows what is running and how to cancel it.
 * terminateAPP asks about the first running activity and, once confirmed, goes on to
 * terminateWithoutAsking, which cancels and then calls the replaceable terminator.
 * forceLogoutByAlert asks nothing and keeps the process alive.
 */
#include "shell/UtilToolsSession.h"

#include "core/Logging.h"
#include "shell/GKAppDelegate.h"
#include "shell/ShellTexts.h"
#include "shell/VLLogoutCleanup.h"
#include "shell/VLRunningActivities.h"
#include "ui/Alerts.h"
#include "ui/VLWindowControllersManager.h"

#include <QApplication>
#include <QWidget>

namespace velune::UtilTools {

namespace {

using Kind = VLRunningActivities::Kind;

// exit(), not quit(): quit() first asks every window to close, and the main window refuses (it
// hides to the tray), which would cancel the quit.
void exitEventLoop()
{
    QCoreApplication::exit(0);
}

std::function<void()>& terminator()
{
    // A function-local static is built on first use, so the terminator can be replaced at any
    // point of the start.
    static std::function<void()> terminate = exitEventLoop;
    return terminate;
}

QString questionFor(Kind kind)
{
    switch (kind) {
    case Kind::FileDownloads: return ShellTexts::kQuitDownloading;
    case Kind::FileUploads: return ShellTexts::kQuitUploading;
    case Kind::Meeting: return ShellTexts::kQuitMeeting;
    case Kind::GroupFiles: return ShellTexts::kQuitGroupFiles;
    // A null question makes terminateAPP quit without asking, so a new asked kind needs its own
    // case here.
    default: return {};
    }
}

void terminateNow()
{
    // Video downloads have no question of their own, so they are cancelled here, on the way out of
    // every quit.
    removeVideoTask();
    if (terminator())
        terminator()();
}

} // namespace

void setApplicationTerminator(std::function<void()> terminate)
{
    // An empty function restores exitEventLoop, so passing nullptr undoes an earlier replacement.
    terminator() = terminate ? std::move(terminate) : std::function<void()>(exitEventLoop);
}

void removeVideoTask()
{
    Log::info(ShellTexts::kLogVideoTasks);
    auto& activities = VLRunningActivities::instance();
    if (activities.isRunning(Kind::VideoDownloads))
        activities.cancel(Kind::VideoDownloads);
}

QString quitQuestion()
{
    Kind kind;
    // kind is read only when firstRunning returned true; otherwise it has no value yet.
    return VLRunningActivities::instance().firstRunning(&kind) ? questionFor(kind) : QString();
}

void terminateWithoutAsking()
{
    // Everything still running ends with the process, so each gets its own cancel and leaves
    // no stale record behind.
    auto& activities = VLRunningActivities::instance();
    for (Kind kind : VLRunningActivities::kAskedKinds) {
        if (activities.isRunning(kind))
            activities.cancel(kind);
    }
    // Image uploads have no question either: a quit with nothing else running cancels them without
    // a word.
    if (activities.isRunning(Kind::ImageUploads))
        activities.cancel(Kind::ImageUploads);
    terminateNow();
}

void terminateAPP()
{
    const QString question = quitQuestion();
    if (question.isNull()) {
        terminateNow();
        return;
    }
    // With no active window, as when the client sits in the tray, the delegate supplies the one to
    // carry the sheet.
    QWidget* window = QApplication::activeWindow();
    if (!window && GKAppDelegate::shared())
        window = GKAppDelegate::shared()->showWindow();
    Alerts::instance().showSheet(ShellTexts::kAlertTitle, question, {ShellTexts::kOk, ShellTexts::kCancel}, window,
                                 [](int response) {
                                     // Any other response leaves the client and its transfers
                                     // running, as nothing has been cancelled yet.
                                     if (response != Alerts::kFirstButton)
                                         return;
                                     terminateWithoutAsking();
                                 });
}

void forceLogoutByAlert(const QString& reason)
{
    auto& activities = VLRunningActivities::instance();
    // Work is cancelled before the windows and the user's data go, so that no task goes on for a
    // user who is logged out. Unlike the quit, these calls do not first check that the kind is
    // running.
    activities.cancel(Kind::FileDownloads);
    activities.cancel(Kind::FileUploads);
    activities.cancel(Kind::ImageUploads);
    removeVideoTask();
    activities.cancel(Kind::GroupFiles);
    activities.cancel(Kind::Meeting);
    // Every remote session or ask of the user ends, either side, and the peer is told while
    // the link may still carry it.
    activities.cancel(Kind::Assistance);
    VLWindowControllersManager::instance().removeAllWindows();
    VLLogoutCleanup::instance().logoutCleanAllDataAndRemoveMainView();

    GKAppDelegate* delegate = GKAppDelegate::shared();
    if (!delegate)
        return;
    // The login window comes up before the rest are closed, so that showWindow() can name the
    // window to spare and, below, the one to carry the reason.
    delegate->showLoginWindowController();
    VLWindowControllersManager::instance().closeEveryWindowBut(delegate->showWindow());
    if (!reason.isEmpty())
        Alerts::instance().showSheet(ShellTexts::kAlertTitle, reason, ShellTexts::kOk, delegate->showWindow());
}

bool appIsActiveAndMainWindowIsKey()
{
    GKAppDelegate* delegate = GKAppDelegate::shared();
    if (!delegate || !delegate->hasMainWindow() || QApplication::applicationState() != Qt::ApplicationActive)
        return false;
    QWidget* main = delegate->mainWindow()->window();
    return main && main->isActiveWindow();
}

void openUnreadSession()
{
    if (!appIsActiveAndMainWindowIsKey())
        return;
    // No null checks are needed: the test above returned true only with a delegate and a main
    // window present.
    MainWindowHost* main = GKAppDelegate::shared()->mainWindow();
    if (main->hasUnreadMessages())
        main->showUnreadSessions();
}

} // namespace velune::UtilTools
