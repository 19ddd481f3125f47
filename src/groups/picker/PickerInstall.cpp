/*
 * Connects the picker to the places that open it. Plain new-group buttons, the information panel
 * and the page's forward action each build a PickerRequest and pass it to MemberPicker::open.
 * Hooks that exist at startup are set directly, while buttons living in the main window are bound
 * through a wrapped window factory.
 */
#include "groups/picker/MemberPicker.h"

#include "chat/ChatServices.h"
#include "contacts/ContactsInstall.h"
#include "contacts/OutLineViewController.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GroupInfoPanelHost.h"
#include "groups/panel/VLGroupManagersListVC.h"
#include "groups/picker/PickerRows.h"
#include "groups/picker/PickerTexts.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "msgview/ChatWebHost.h"
#include "msgview/VLChatWebController.h"
#include "shell/GKAppDelegate.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/settings/GKInterfaceController.h"
#include "shell/main/VLRecentContactsViewController.h"
#include "ui/Alerts.h"
#include "web/ServerSettings.h"

namespace velune {

namespace {

void newGroup(QWidget* window)
{
    PickerRequest request;
    request.mode = PickerMode::CreateGroup;
    MemberPicker::open(window, request);
}

// The information panel's tiles and managers row: its kinds are the picker's modes.
void openFromPanel(const GroupPickerRequest& from)
{
    PickerRequest request;
    // Kinds are translated one by one, so a kind outside 0, 1, 2 and 7 opens nothing, where a
    // plain cast would let it through as a mode.
    switch (from.kind) {
    case 0: request.mode = PickerMode::CreateGroup; break;
    case 1: request.mode = PickerMode::AddMembers; break;
    case 2: request.mode = PickerMode::RemoveMembers; break;
    case 7: request.mode = PickerMode::Managers; break;
    default: return;
    }
    request.group = from.group;
    request.groupUsers = from.groupUsers;
    request.singleUser = from.singleUser;
    MemberPicker::open(from.pane, request);
}

} // namespace

void installManagerRows()
{
    VLGroupManagersListVC::setRowMaker([](const MTUserEntityPtr& user, const QString& groupId) -> QWidget* {
        auto* cell = new GKAddGroupSelectedCell;
        // The group id must be set before configeWithUser, which reads it while choosing the name
        // to show.
        cell->groupId = groupId;
        // The empty callback hides the row's remove button, so the managers list shows entries
        // that can't be removed from here.
        cell->configeWithUser(PickerItem::of(user), {});
        return cell;
    });
}

void installMemberPicker(GKAppDelegate& delegate)
{
    static bool installed = false;
    // A second call must stop here: it would take the already wrapped factory and wrap it again,
    // binding the buttons twice for each window made.
    if (installed)
        return;
    installed = true;
    GroupInfoPanelHost::setPickerOpener(openFromPanel);
    installManagerRows();
    GKInterfaceController::setNewGroupOpener(newGroup);
    // The buttons join the windows when the main window is made.
    auto makeWindow = delegate.mainWindowFactory();
    delegate.setMainWindowFactory([makeWindow] {
        // The original factory runs first because the code below reaches for the window's recent
        // list, and the contacts tab may still be null even then.
        auto host = makeWindow();
        GKMainWindowController::instance().recentContacts()->setNewGroupAction(newGroup);
        if (auto* tab = contactsTab())
            tab->setNewGroupAction(newGroup);
        return host;
    });
    MsgViewServices::setPageActionHandler(QStringLiteral("forwardMessages"), [](VLChatWebController& view, const QVariant& data) {
        view.x_forwardMessages(data, [](QWidget* over, const MTMessageEntityPtr& message) {
            PickerRequest request;
            request.mode = PickerMode::Forward;
            // Forwarding passes the user's own entity as the single user, and the message travels
            // as a list of one.
            request.singleUser = VLUserModule::shareInstance().myUserEntity();
            request.forwardMsgs = {message};
            MemberPicker::open(over, request);
        });
    });
}

} // namespace velune
