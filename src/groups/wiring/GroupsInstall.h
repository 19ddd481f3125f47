#pragma once

namespace velune {

// Makes the group store the client's groups: the login creates it, the message hub, the
// session module and the entities read it, and the chat pane, head bar, @-picker and chat
// page ask it through their hooks.
void installGroups();

class GKGroupVCModule;
// The arrangement of the contacts tree's groups, with the groups the back end says the user
// administers once the contacts item was clicked.
GKGroupVCModule& contactsGroupsModule();

} // namespace velune
