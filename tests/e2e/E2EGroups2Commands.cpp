// Remote-control commands of the member-picker scenarios: opening the picker from the recent
// list, the head bar or for more members, searching, picking, OK, and what the sheet shows.

#include "E2ERemote.h"

#include "chat/head/GKChattingHeadViewController.h"
#include "chat/pane/GKChattingViewController.h"
#include "groups/MTGroupModule.h"
#include "groups/picker/GKAddChatGroupWindowController.h"
#include "groups/picker/MemberPicker.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/VLRecentContactsViewController.h"
#include "shell/settings/SettingsTexts.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace velune::e2e {
namespace {

// Asked for again at each use, because a command such as picker.ok can close the picker between
// two calls.
GKAddChatGroupWindowController* picker() { return MemberPicker::current(); }

// Nearly every command here replies with this, so a scenario sees the effect of its step at once.
// A missing picker and a hidden one both give just "open" false.
QJsonObject state()
{
    auto* p = picker();
    if (!p || !p->isVisible())
        return {{"open", false}};
    QJsonArray picked;
    for (const QString& key : p->model()->selectUserIds)
        picked.append(key);
    QJsonArray shown;
    // The iterator walks the tree depth first and also visits children of collapsed branches.
    // Items that are not entities, or have no PickerItem, are skipped, so the keys are the ones to
    // try with picker.pick.
    for (QTreeWidgetItemIterator it(p->mainOutlineView()); *it; ++it)
        if (const PickerItem* item = p->itemOf(*it); item && item->isEntity())
            shown.append(item->selectionKey());
    // "count" is the label's text, not a number worked out from "picked", so a scenario can
    // compare the two.
    return {{"open", true},
            {"title", p->titleTF()->text()},
            {"count", p->selectedNumTF()->text()},
            {"picked", picked},
            {"shown", shown},
            {"okEnabled", p->sureBtn()->isEnabled()},
            {"hud", p->lastHud()}};
}

// Runs during static initialisation, so nothing here may touch the main window or picker outside
// the handlers.
const bool registered = [] {
    addCommand(QStringLiteral("picker.newGroup"), [](const QJsonObject& r) {
        auto* window = mainWindow();
        if (!window)
            return fail(r, QStringLiteral("no main window"));
        // Any other value of "from", or none, takes the button of the recent list.
        if (r.value("from").toString() == "menu") {
            QAction* item = window->findChild<QAction*>(SettingsTexts::kNewGroup);
            if (!item || !item->isVisible())
                return fail(r, QStringLiteral("the main menu has no new-group item"));
            item->trigger();
            // Read straight after the trigger: a picker that opened later would still be reported
            // as not open here, and picker.state would show it.
            return answer(r, state());
        }
        QPushButton* button = window->recentContacts()->addChatRoomBtn();
        // isVisible also requires every parent to be shown, so the command fails while the recent
        // list itself is out of sight.
        if (!button->isVisible())
            return fail(r, QStringLiteral("the new-group button is hidden"));
        button->click();
        answer(r, state());
    });
    addCommand(QStringLiteral("picker.headAdd"), [](const QJsonObject& r) {
        auto* p = pane();
        if (!p || !p->chattingHeadViewController()->addParticipantButton()->isVisible())
            return fail(r, QStringLiteral("no add button"));
        // The panelOpen command clicks this same button to get the information panel, so "open"
        // can come back false when the click led there.
        p->chattingHeadViewController()->addParticipantButton()->click();
        answer(r, state());
    });
    // More members for a group, as the group's information panel opens it.
    addCommand(QStringLiteral("picker.addMembers"), [](const QJsonObject& r) {
        const auto group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(r.value("group").toString());
        if (!group || !mainWindow())
            return fail(r, QStringLiteral("no such group"));
        PickerRequest request;
        request.mode = PickerMode::AddMembers;
        request.group = group;
        // Members the user module does not know locally are left out. For a group of 5 ids with 1
        // unknown, groupUsers gets 4 entries, while request.group still carries all 5.
        for (const QString& id : group->groupUserIds())
            if (const auto u = VLUserModule::shareInstance().getLocalAllUserByOriginID(id))
                request.groupUsers << u;
        MemberPicker::open(mainWindow(), request);
        answer(r, state());
    });
    addCommand(QStringLiteral("picker.state"), [](const QJsonObject& r) { answer(r, state()); });
    addCommand(QStringLiteral("picker.search"), [](const QJsonObject& r) {
        if (!picker())
            return fail(r, QStringLiteral("no picker"));
        // setText emits textChanged but not textEdited, so the search has to listen to the former
        // for this to take effect.
        picker()->searchField()->setText(r.value("text").toString());
        answer(r, state());
    });
    addCommand(QStringLiteral("picker.pick"), [](const QJsonObject& r) {
        if (!picker())
            return fail(r, QStringLiteral("no picker"));
        // A false result means that no row has this key at the moment, for instance because a
        // search filtered it out.
        if (!picker()->clickRowWithKey(r.value("key").toString()))
            return fail(r, QStringLiteral("not shown: ") + r.value("key").toString());
        answer(r, state());
    });
    addCommand(QStringLiteral("picker.ok"), [](const QJsonObject& r) {
        if (!picker())
            return fail(r, QStringLiteral("no picker"));
        // click() does nothing on a disabled button. The reply then still has "open" true with
        // "okEnabled" false, whereas an accepted choice that closes the picker gives "open" false.
        picker()->sureBtn()->click();
        answer(r, state());
    });
    addCommand(QStringLiteral("picker.grab"), [](const QJsonObject& r) {
        auto* p = picker();
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!p || !screen)
            return fail(r, QStringLiteral("nothing to grab"));
        // grabWindow copies pixels from the screen, so a window lying over the picker would end up
        // in the picture; raising comes first for that reason.
        p->raise();
        const QPixmap shot = screen->grabWindow(p->winId());
        // A failed grab gives a null pixmap. It is caught together with a path that cannot be
        // written, and both give the same failure.
        if (shot.isNull() || !shot.save(r.value("path").toString(), "PNG"))
            return fail(r, QStringLiteral("grab failed"));
        answer(r, {});
    });
    return true;
}();

} // namespace
} // namespace velune::e2e
