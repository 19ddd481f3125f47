#pragma once

namespace velune {

class GKAppDelegate;

// Plugs the running client together once the application object exists: the login window
// and its service, the main window, reachability, the logout clean-up, the session modules the
// login creates, the chat panes and their message pages.
void installClient(GKAppDelegate& delegate);

} // namespace velune
