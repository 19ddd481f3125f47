#pragma once

#include "remote/assist/VncSharing.h"

#include <memory>

namespace velune::assist {

// The helper programs shipped beside the client: next to its executable, in ../libexec/velune,
// or (a build tree) where the build put them. Empty when not found.
QString helperProgram(const QString& name);

inline const QString kSharingServiceProgram = QStringLiteral("velune-vnc-service");
inline const QString kTunnelProgram = QStringLiteral("pvproxy");

// The sharing service as a child process spoken to over its standard input and output, a pipe
// only the two ends can read: "start NAME" in; "waiting PORT,PASSWORD", "disconnected" and
// "failed REASON" out; "end" (or the pipe closing) stops it.
std::unique_ptr<ServiceConnection> startSharingServiceProcess(const QString& program);

// The tunnel program with its arguments; its output is not kept. None when it cannot start.
std::unique_ptr<TunnelTask> launchTunnelProcess(const QString& program, const QStringList& arguments);

} // namespace velune::assist
