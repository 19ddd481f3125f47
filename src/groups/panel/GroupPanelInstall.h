#pragma once

#include "model/ModelServices.h"

#include <QString>

#include <functional>

class QWidget;

namespace velune {

class GKChattingContactListViewController;

// Fills the chat pane's information hook with the panel. privacy answers a group session's
// "isPrivate" as last read (unknown counts as private).
void installGroupPanel(std::function<qint64(const QString& sessionId)> privacy);

// The member list in a chat pane's slot (made on first use): a group session's members, shown;
// for any other session, or a group the store does not know, no members and the slot hidden.
GKChattingContactListViewController* showGroupMemberList(QWidget* slot, const MTSessionEntityPtr& session);

// What opening a group chat brings up to date: the member nicknames, and the managers with
// the page's manager flag.
void groupChatOpened(const QString& sessionId);

} // namespace velune
