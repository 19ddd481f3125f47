#pragma once

namespace velune {

// Hands the session module, the group book (while no group module is installed) and the
// message hub to the login, which creates them in this order at every IM login and reloads the
// server's sessions after each login and re-login. Call once at start-up, before the first
// login; calling again changes nothing.
void installSessionModules();

// What logout empties here: the sessions, the last messages, the unread counts, the input
// history and the group book. The modules also do it themselves when the user state becomes
// logged out (4); the shell's logout clean-up may run it as its sessions step.
void clearSessionDataAtLogout();

} // namespace velune
