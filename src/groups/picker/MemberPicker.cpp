/*
 * Turns a request into a running sheet and remembers which one is open. Opening first cancels the
 * earlier picker, then fills a model with the user's own id and the preselected people, hands both
 * model and request fields to a new controller, and starts the sheet last. A weak pointer held in
 * one place lets callers ask for the current picker.
 */
#include "groups/picker/MemberPicker.h"

#include "core/GKClientState.h"
#include "groups/picker/GKAddChatGroupWindowController.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"

#include <QPointer>

namespace velune {

namespace {
QPointer<GKAddChatGroupWindowController>& currentPicker()
{
    // QPointer turns null by itself when the dialog is deleted, so current() then returns null and
    // not a dangling address.
    static QPointer<GKAddChatGroupWindowController> picker;
    return picker;
}
} // namespace

GKAddChatGroupWindowController* MemberPicker::current() { return currentPicker().data(); }

GKAddChatGroupWindowController* MemberPicker::open(QWidget* owner, const PickerRequest& request)
{
    if (auto* earlier = currentPicker().data())
        earlier->pressCancelBtnOnAddChatGroup();
    auto model = std::make_shared<GKAddChatGroupModel>();
    model->dataType = pickerrules::dataTypeFor(request.mode);
    model->groupEntity = request.group;
    model->initialGroupUsersIDs = {GKClientState::shareInstance().userID()};
    for (const QString& id : request.preselectedIds) {
        // An id known to neither module is skipped without notice, so fewer people than requested
        // may start out picked.
        auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(id);
        if (!user)
            user = VLTempUserModule::shareInstance().getTempUserByImId(id);
        if (user)
            model->addUserToSelectUsersList(PickerItem::of(user));
    }
    auto* picker = new GKAddChatGroupWindowController(owner ? owner->window() : nullptr);
    picker->groupType = request.mode;
    picker->groupUsers = request.groupUsers;
    picker->singleUser = request.singleUser;
    picker->forwardMsgs = request.forwardMsgs;
    picker->conferenceName = request.conferenceName;
    picker->setModel(model);
    if (request.onEnd) {
        // The lambda shares ownership of the model and reads its lists only when the sheet ends,
        // so onEnd receives the final picks, not the preselection.
        QObject::connect(picker, &GKAddChatGroupWindowController::sheetEnded, picker, [model, onEnd = request.onEnd](bool accepted) {
            onEnd(accepted, model->selectUsers, model->selectUserIds);
        });
    }
    currentPicker() = picker;
    picker->beginSheet();
    return picker;
}

} // namespace velune
