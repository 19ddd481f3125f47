#pragma once

#include <QString>

#include <functional>

class QWidget;

// The utilities' session operations: the forced logout, the guarded quit and the jump to
// unread chats. Main thread only.
namespace velune::UtilTools {

// Cancels transfers, video downloads and group-file tasks, ends a meeting, closes every
// registered window, runs the logout clean-up, stops a screen this user shares, shows the
// login window and, with a reason, a sheet on it.
void forceLogoutByAlert(const QString& reason);

// Quits, first asking on the key window while a transfer, a meeting or group-file tasks run.
// After "确定" every running activity is cancelled, not only the one named.
void terminateAPP();
// Quits without a question, cancelling whatever runs: for a termination signal, where nobody
// is there to answer.
void terminateWithoutAsking();
// The question the quit would ask now; null when nothing runs.
QString quitQuestion();
void removeVideoTask();

// Ends the event loop; the application delegate's termination clean-up then runs (tests
// record instead).
void setApplicationTerminator(std::function<void()> terminate);

bool appIsActiveAndMainWindowIsKey();
void openUnreadSession();

} // namespace velune::UtilTools
