#pragma once

#include "remote/assist/VncSharing.h"

#include <memory>

class QProcess;

namespace velune::assist {

// The helper programs shipped beside the client: next to its executable, in ../libexec/velune,
// or (a build tree) where the build put them. Empty when not found.
QString helperProgram(const QString& name);

// How long the sharing service has to stop by itself once its pipe is closed, and how long a
// helper has between SIGTERM and SIGKILL.
inline constexpr int kServiceGraceMs = 3000;
inline constexpr int kKillAfterMs = 3000;

// Ends a helper without waiting for it: SIGTERM after graceMs (at once for 0), SIGKILL after
// killAfterMs more if it is still there, timed by the process clock; the process object is
// deleted once it has finished. Its signals are disconnected first.
void endProcessLater(QProcess* process, int graceMs, int killAfterMs);

inline const QString kSharingServiceProgram = QStringLiteral("velune-vnc-service");
inline const QString kTunnelProgram = QStringLiteral("pvproxy");

// The sharing service as a child process spoken to over its standard input and output, a pipe
// only the two ends can read: "start NAME" in; "waiting PORT,PASSWORD", "disconnected" and
// "failed REASON" out; "end" (or the pipe closing) stops it.
std::unique_ptr<ServiceConnection> startSharingServiceProcess(const QString& program);

// The tunnel program with its arguments; its output is not kept. None when it cannot start.
std::unique_ptr<TunnelTask> launchTunnelProcess(const QString& program, const QStringList& arguments);

} // namespace velune::assist
