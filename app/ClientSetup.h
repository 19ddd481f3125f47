#pragma once

class QIcon;

namespace velune {

class GKAppDelegate;

// Sets what the client's parts read from the environment, before the application object and
// any thread exist: setenv may move the environment under another thread's getenv.
void prepareClientProcess();

// Plugs the running client together once the application object exists: the login window
// and its service, the main window, reachability, the logout clean-up, the session modules the
// login creates, the chat panes and their message pages.
void installClient(GKAppDelegate& delegate);

// The icon the desktop entry names, compiled in at each size the theme installs.
QIcon applicationIcon();

} // namespace velune
