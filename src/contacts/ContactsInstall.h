#pragma once

#include "contacts/OrganisationTree.h"
#include "model/ModelServices.h"

#include <QList>

#include <functional>
#include <memory>

class QWidget;

namespace velune {

class GKAppDelegate;
class OrganisationTree;
class OutlineviewData;
class OutLineViewController;
class UserDetailsViewController;
class VLPersonalInfoWindowC;
class VLSendFriendVerifyWinC;

// Puts the contacts into the client: the presence table, the remark and emoticon syncs at
// login, the contacts tab of the main window with its details card, the person-card window,
// the friend-request window and the chat page's people actions.
void installContacts(GKAppDelegate& delegate);

// The group categories of "我的群聊" (the group subsystem fills them; empty until then).
void setContactsGroupNodes(std::function<QList<std::shared_ptr<OutlineviewData>>()> nodes);

// The group page of the contacts pane's right side (the group subsystem makes it): a new page
// for every group chosen in the tree, a child of parent; none until then.
void setContactsGroupPage(std::function<QWidget*(QWidget* parent, const MTGroupEntityPtr& group)> maker);
QWidget* contactsGroupPage();
// Whether the group subsystem filled the group rows and the group page.
bool contactsGroupsInstalled();

// What the contacts tab's tree reads, as the client wires it (tests build a tree on it).
OrganisationSources contactsTreeSources();

// The tab and its tree once installed (tests and the remote control read them).
OutLineViewController* contactsTab();
OrganisationTree* organisationTree();
UserDetailsViewController* contactsCard();
VLPersonalInfoWindowC* personCardWindow();
VLSendFriendVerifyWinC* friendVerifyWindow();

} // namespace velune
