#pragma once

// SIGTERM and SIGINT end the client as the quit does, without asking, on the main thread.
// The first one asks for that quit and puts the default action back, so a second one ends the
// process at once; so does the grace time running out while the quit has not ended it (a
// stuck main thread). Call once, after the application object exists.
namespace velune {

inline constexpr unsigned kTerminationGraceSeconds = 10;

void installTerminationSignals(unsigned graceSeconds = kTerminationGraceSeconds);

} // namespace velune
