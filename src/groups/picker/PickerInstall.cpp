#include "groups/picker/MemberPicker.h"

#include "chat/ChatServices.h"
#include "contacts/ContactsInstall.h"
#include "contacts/OutLineViewController.h"
#include "groups/MTGroupModule.h"
#include "groups/picker/PickerTexts.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "msgview/ChatWebHost.h"
#include "msgview/VLChatWebController.h"
#include "shell/GKAppDelegate.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/VLRecentContactsViewController.h"
#include "ui/Alerts.h"
#include "web/ServerSettings.h"

namespace velune {

namespace {

MTUserEntityPtr userById(const QString& id)
{
    if (auto u = VLUserModule::shareInstance().getOriginEntityWithOriginID(id))
        return u;
    return VLTempUserModule::shareInstance().getTempUserByImId(id);
}

void newGroup(QWidget* window)
{
    PickerRequest request;
    request.mode = PickerMode::CreateGroup;
    MemberPicker::open(window, request);
}

} // namespace

void installMemberPicker(GKAppDelegate& delegate)
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The buttons join the windows when the main window is made.
    auto makeWindow = delegate.mainWindowFactory();
    delegate.setMainWindowFactory([makeWindow] {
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
            request.singleUser = VLUserModule::shareInstance().myUserEntity();
            request.forwardMsgs = {message};
            MemberPicker::open(over, request);
        });
    });
}

} // namespace velune
