#pragma once

namespace velune::assist {

// Plugs the remote assistance into the client: received commands of service 4, the chat
// pane's assistance button and bar, the sharing service and tunnel beside the client, the
// in-app viewer, and the logout and forced-logout questions about a running session.
void installAssistance();

} // namespace velune::assist
