#pragma once

namespace velune {

// Wires the chat subsystem into the running client: the message hub of the sessions
// subsystem behind the chat panes, and the panes behind the main window.
void installChatServices();

} // namespace velune
