#pragma once

namespace velune::devserver {

class AccountBook;
class ImServer;
class WebBackend;

// The business host's group calls: robots, the groups a user administers, members, renaming,
// dismissal, nicknames and the web-managed groups' details. Changes go through the IM
// server, which tells the online members.
void addGroupRoutes(WebBackend& web, ImServer& im, AccountBook& accounts);

} // namespace velune::devserver
