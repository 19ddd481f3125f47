#pragma once

// Opening the member picker, for every opener (recent list, contacts, chat head bar, chat
// page, group info panel, meetings):
//
//     PickerRequest request;
//     request.mode = PickerMode::AddMembers;      // see PickerMode (PickerRules.h)
//     request.group = group;                      // the group worked on (modes 1-5, 7)
//     request.groupUsers = members;               // people already in (modes 1, 2, 5, 7)
//     request.preselectedIds = {"20003"};         // picked when the sheet opens (optional)
//     request.onEnd = [](bool accepted, const QList<PickerItem>& picked, const QStringList& keys) { ... };
//     MemberPicker::open(ownerWindow, request);
//
// The sheet is window-modal over ownerWindow's window; an earlier picker is ended first.
// onEnd runs once when the sheet ends: accepted is true when OK passed the checks; picked
// holds the chosen people, chats and groups in pick order, keys their selection keys (a
// user's IM id, "group_" + group id, a chat's session id). For modes 0, 1, 6 and 7 the picker
// itself then creates the group, adds the members, forwards or saves the managers; for
// mode 2 and 3 the opener acts on the choice (the picker only announces it).

#include "groups/picker/PickerItem.h"
#include "groups/picker/PickerRules.h"

#include <QStringList>

#include <functional>

class QWidget;

namespace velune {

class GKAddChatGroupWindowController;
class GKAppDelegate;

struct PickerRequest {
    PickerMode mode = PickerMode::CreateGroup;
    MTGroupEntityPtr group;
    QList<MTUserEntityPtr> groupUsers;
    // Mode 0: the one-to-one partner, who joins the new group; mode 6: the user (greyed).
    MTUserEntityPtr singleUser;
    QList<MTMessageEntityPtr> forwardMsgs;
    QString conferenceName;
    QStringList preselectedIds;
    std::function<void(bool accepted, const QList<PickerItem>& picked, const QStringList& keys)> onEnd;
};

class MemberPicker {
public:
    static GKAddChatGroupWindowController* open(QWidget* owner, const PickerRequest& request);
    // The open picker, if any.
    static GKAddChatGroupWindowController* current();
};

// Puts the picker into the client: "发起群聊" of the recent list and the contacts tab, the chat
// head bar's add button (a one-to-one chat: a new group with the partner; a group: more
// members) and the chat page's "转发".
void installMemberPicker(GKAppDelegate& delegate);
// The managers list of the information panel draws its rows as the picker's chosen entries.
void installManagerRows();

} // namespace velune
