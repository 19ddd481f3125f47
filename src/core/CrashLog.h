#pragma once

namespace velune::CrashLog {

// On a fatal signal or an abort, the log's lines still queued are written, then a FATAL line
// naming the signal and a short backtrace; then an earlier handler or the default action
// runs. Once per process; whatever log Log::setup opened last is the one written.
void install();

} // namespace velune::CrashLog
