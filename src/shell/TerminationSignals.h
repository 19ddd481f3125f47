#pragma once

// SIGTERM and SIGINT end the client as the quit does, without asking, on the main thread.
// Call once, after the application object exists.
namespace velune {

void installTerminationSignals();

} // namespace velune
