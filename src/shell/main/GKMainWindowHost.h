#pragma once

namespace velune {

class GKAppDelegate;

// Makes the application delegate show the main window after sign-in, in place of the login window.
void installMainWindow(GKAppDelegate& delegate);

} // namespace velune
