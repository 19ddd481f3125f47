#pragma once

namespace velune {

// Hands the session module, the group book (while no group module is installed) and the
// message hub to the login, which creates them in this order at every IM login, reloads the
// server's sessions after each login and re-login, and empties them at logout (sessions, last
// messages, unread counts, input history, groups). Call once at start-up, before the first
// login; calling again changes nothing.
void installSessionModules();

} // namespace velune
