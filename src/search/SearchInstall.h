#pragma once

namespace velune {

class GKAppDelegate;
class SearchPopover;

// Puts the search into the client: the contact index, rebuilt off the main thread whenever the
// roster or the groups change and emptied at logout, and the search field with its popover in
// the session list and above the contacts tab.
void installSearch(GKAppDelegate& delegate);

// The search fields once the main window exists (tests and the remote control drive them).
SearchPopover* recentSearch();
SearchPopover* contactsSearch();

} // namespace velune
