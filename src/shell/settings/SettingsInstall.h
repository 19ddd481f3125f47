#pragma once

namespace velune {

class GKAppDelegate;

// The preferences in the running client: the X11 hot-key grab, the show-window hot key's
// action, binding the hot keys once launching has finished, and the preferences window's
// place in the logout clean-up. Call once, after the application object exists.
void installSettings(GKAppDelegate& delegate);

// What the show-window hot key does: signed in, it hides the client when the main window
// is the key window and brings the main window forward otherwise; signed out, the same with
// the login window. Runs on the main queue.
void showMainWindowHotKeyPressed();

} // namespace velune
