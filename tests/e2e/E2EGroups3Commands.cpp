// Remote-control commands of the information-panel scenarios: opening the panel of the shown
// chat, reading what it shows, and using its name field, tiles and switches as a user would.

#include "E2ERemote.h"

#include "chat/pane/GKChattingViewController.h"
#include "contacts/ContactsInstall.h"
#include "contacts/OrganisationTree.h"
#include "contacts/OutLineViewController.h"
#include "contacts/OutlineviewData.h"
#include "db/MTDatabaseUtil.h"
#include "groups/panel/GKChattingContactListViewController.h"
#include "groups/panel/GroupDetailsViewController.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GroupInfoPanelHost.h"
#include "groups/panel/VLEditReviewModeVC.h"
#include "groups/panel/VLGroupInfoCellBottom.h"
#include "groups/panel/VLGroupInfosViewC.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "support/ShownText.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QListWidget>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

namespace velune::e2e {
namespace {

GroupInfoPanelHost* host() { return pane() ? GroupInfoPanelHost::existing(pane()) : nullptr; }
// Gives the panel only while its host counts as shown. A panel object that outlives its closing is
// thus null to the commands that go through here, and they answer as if there were none.
VLGroupInfosViewC* panel()
{
    auto* h = host();
    return h && h->isShow() ? h->panel() : nullptr;
}

// Searches by type below the pane's slot, so it is null both without a pane and while the slot
// holds no list. Callers may use pane() unchecked once this has returned a list.
GKChattingContactListViewController* memberList()
{
    return pane() ? pane()->memberListSlot()->findChild<GKChattingContactListViewController*>() : nullptr;
}

// Parts the panel may lack leave their keys out altogether: without a name field there is no
// "name", and without a settings section no "rows" or "switches". A scenario must tell a missing
// key from an empty value.
QJsonObject describe(VLGroupInfosViewC& p)
{
    QJsonObject reply{{"shown", true}};
    QJsonArray heights;
    for (int i = 0; i < p.tableView()->model()->rowCount(); ++i)
        heights.append(p.tableView()->rowHeight(i));
    reply.insert("heights", heights);
    QJsonArray tiles;
    for (int i = 0; i < p.tileCount(); ++i)
        tiles.append(p.tileText(i));
    reply.insert("tiles", tiles);
    // The managers row opens its picker only with the members in hand.
    reply.insert("membersLoaded", !p.allMembersTemp().isEmpty());
    reply.insert("selfIsManager", p.groupEntity() && p.groupEntity()->selfIsManager());
    // An empty text stands for a hidden quit area. Visibility is taken relative to the panel, so
    // it does not depend on the window being on screen.
    reply.insert("quit", p.quitView()->isVisibleTo(&p) ? p.quitButton()->text() : QString());
    reply.insert("quitEnabled", p.quitButton()->isEnabled());
    if (p.nameField()) {
        reply.insert("name", p.nameField()->text());
        reply.insert("nameEditable", !p.nameField()->isReadOnly());
        reply.insert("members", p.memberCountLabel()->text());
    }
    if (auto* s = p.settingsSection()) {
        reply.insert("rows", QJsonArray::fromStringList(s->visibleRows()));
        QJsonObject switches;
        // These names are also the values panelSwitch takes. switchButton must return a button for
        // each of them, since the result is used unchecked, even when the switch's row is hidden.
        for (const char* name : {"top", "shield", "privacy", "invite"})
            switches.insert(QLatin1String(name), s->switchButton(QLatin1String(name))->isChecked());
        reply.insert("switches", switches);
        reply.insert("managers", s->managersCountLabel()->text());
        reply.insert("managerNames", s->managersNamesLabel()->text());
        reply.insert("review", s->reviewLabel()->text());
    }
    // A sub view can exist without being shown, so both are tested. Its object name tells the
    // scenario which page is open.
    reply.insert("subView", p.subView() && p.isShowSubView() ? p.subView()->objectName() : QString());
    return reply;
}

// Evaluated once during static initialisation to register the handlers. They look up pane, panel
// and lists themselves when called, as none exist yet at this point.
const bool registered = [] {
    // The head bar's information button of the shown pane.
    addCommand(QStringLiteral("panelOpen"), [](const QJsonObject& r) {
        if (!pane())
            return fail(r, QStringLiteral("no pane"));
        pane()->chattingHeadViewController()->addParticipantButton()->click();
        // Asks the host directly and not panel(), so "ok" does not depend on isShow and says
        // nothing about the animation. The panel command is the one to poll until the panel has
        // settled.
        answer(r, {{"ok", bool(host() && host()->panel())}});
    });
    addCommand(QStringLiteral("panel"), [](const QJsonObject& r) {
        auto* p = panel();
        // A panel still sliding is reported as not shown, so heights and texts are never read
        // halfway through the animation. host() needs no check here: a non-null p came from it.
        if (!p || (host()->animation() && host()->animation()->state() == QAbstractAnimation::Running))
            return answer(r, {{"shown", false}});
        answer(r, describe(*p));
    });
    // Types a new name into the name field and presses Return.
    addCommand(QStringLiteral("panelRename"), [](const QJsonObject& r) {
        auto* p = panel();
        if (!p || !p->nameField() || p->nameField()->isReadOnly())
            return fail(r, QStringLiteral("no editable name"));
        // Editing is started first, as a click into the field would do, so the panel is in its
        // editing state when the text changes.
        p->clickEditGroupName();
        p->nameField()->setText(r.value("name").toString());
        // setText does not emit textEdited, which Qt keeps for typing, so it is sent by hand for
        // slots that follow the user's input.
        emit p->nameField()->textEdited(p->nameField()->text());
        // Calling the signal stands for the end of editing. No key event is sent, so the panel has
        // to save the name on editingFinished.
        p->nameField()->editingFinished();
        // "shown" is read after the slots ran, so a name the panel shortened or put back comes out
        // as it now stands.
        answer(r, {{"ok", true}, {"shown", p->nameField()->text()}});
    });
    // The quit (or dismiss) button; every question is answered with its first button, and the
    // questions asked come back in order.
    addCommand(QStringLiteral("panelQuit"), [](const QJsonObject& r) {
        auto* p = panel();
        if (!p || !p->quitView()->isVisibleTo(p))
            return fail(r, QStringLiteral("no quit button"));
        QStringList asked;
        // Must be in place before the click, because the questions are asked while the click is
        // being handled. Answering each with the first button lets a chain of questions run to its
        // end without a user.
        Alerts::instance().setAnswerer([&asked](const AlertRequest& request) {
            asked << request.text;
            return Alerts::kFirstButton;
        });
        p->quitButton()->click();
        // The answerer holds a reference to the local list, so it has to be removed before this
        // handler returns. Later questions then no longer go through it.
        Alerts::instance().setAnswerer({});
        answer(r, {{"ok", true}, {"asked", QJsonArray::fromStringList(asked)}});
    });
    addCommand(QStringLiteral("panelSwitch"), [](const QJsonObject& r) {
        auto* p = panel();
        if (!p || !p->settingsSection())
            return fail(r, QStringLiteral("no panel"));
        // An unknown switch name and a switch whose row is hidden end in the same failure.
        QPushButton* button = p->settingsSection()->switchButton(r.value("switch").toString());
        if (!button || !button->isVisibleTo(p))
            return fail(r, QStringLiteral("no such switch"));
        button->click();
        // Read after the click, so a switch that its handler set back at once shows its old value.
        answer(r, {{"ok", true}, {"checked", button->isChecked()}});
    });
    // The review-mode row, then the editor: a mode (0, 1, 2), the question, confirm.
    addCommand(QStringLiteral("panelReview"), [](const QJsonObject& r) {
        auto* p = panel();
        if (!p || !p->settingsSection())
            return fail(r, QStringLiteral("no panel"));
        p->settingsSection()->clickShowReviewMode();
        // Tells that some sub view exists, not which one. reviewSet checks the kind and needs this
        // command to have run before it.
        answer(r, {{"ok", bool(p->subView())}});
    });
    addCommand(QStringLiteral("reviewSet"), [](const QJsonObject& r) {
        auto* p = panel();
        // The cast gives null for another sub view, such as a picker, so the command fails rather
        // than act on the wrong page.
        auto* editor = p ? qobject_cast<VLEditReviewModeVC*>(p->subView()) : nullptr;
        if (!editor)
            return fail(r, QStringLiteral("no review editor"));
        const int mode = r.value("mode").toInt();
        // A missing "mode" converts to 0 and so picks noCheckBtn.
        QPushButton* button = mode == 0 ? editor->noCheckBtn() : mode == 1 ? editor->checkBtn() : editor->questionBtn();
        // A checked button is left alone, as a second click could switch it off again.
        if (!button->isChecked())
            button->click();
        // The question is written after the mode is chosen and before confirming, so clickSureBtn
        // finds both in place.
        if (mode == 2)
            editor->textView()->setPlainText(r.value("question").toString());
        editor->clickSureBtn();
        answer(r, {{"ok", true}});
    });
    // A tile of the member grid by the name under it ("添加", "删除" or a member's name).
    addCommand(QStringLiteral("panelTile"), [](const QJsonObject& r) {
        auto* p = panel();
        if (!p)
            return fail(r, QStringLiteral("no panel"));
        const QString title = r.value("title").toString();
        // The first tile with this text wins, so of two members with the same name the later one
        // cannot be reached. The command returns right after the click, as the click may rebuild
        // the tiles the loop is reading.
        for (int i = 0; i < p->tileCount(); ++i)
            if (p->tileText(i) == title) {
                p->clickTile(i);
                return answer(r, {{"ok", true}});
            }
        fail(r, QStringLiteral("no such tile: ") + title);
    });
    // The managers row's arrow.
    addCommand(QStringLiteral("panelManagers"), [](const QJsonObject& r) {
        auto* p = panel();
        auto* button = p && p->settingsSection() ? p->settingsSection()->findChild<QPushButton*>(QStringLiteral("managersButton")) : nullptr;
        // The button may exist while the managers row is hidden, for example for a member without
        // that right; a user could not click it then, so the command fails.
        if (!button || !button->isVisibleTo(p))
            return fail(r, QStringLiteral("no managers row"));
        button->click();
        answer(r, {{"ok", true}});
    });
    // The group's row under "我的群聊" of the contacts tab (its section opened first).
    addCommand(QStringLiteral("groupCard.open"), [](const QJsonObject& r) {
        auto* tab = contactsTab();
        if (!tab || !organisationTree() || !organisationTree()->root())
            return fail(r, QStringLiteral("no contacts tree"));
        const QString id = r.value("group").toString();
        // The tree is walked three levels deep: the top node with kMyGroupsId, its sections, then
        // their rows. Rows without a group are passed over.
        for (const auto& top : organisationTree()->root()->array) {
            if (top->iD != OrganisationTree::kMyGroupsId)
                continue;
            for (const auto& section : top->array)
                for (const auto& row : section->array)
                    if (row->group && row->group->ID() == id) {
                        // Nodes are opened from the outside in, top before section before row.
                        // Each is clicked only when collapsed, since a click on an open node could
                        // fold it and hide the row.
                        if (!tab->isExpanded(top))
                            tab->clickNode(top);
                        if (!tab->isExpanded(section))
                            tab->clickNode(section);
                        tab->clickNode(row);
                        return answer(r, {{"ok", true}, {"section", section->name}});
                    }
        }
        // Reached both when the "my groups" node is absent and when none of its rows has the id.
        fail(r, QStringLiteral("no such group row"));
    });
    addCommand(QStringLiteral("groupCard"), [](const QJsonObject& r) {
        // The cast gives null when there is no page or the page is of another kind. That is a
        // plain "shown" false here, so the command can be polled, while groupCard.send treats it
        // as a failure.
        auto* card = qobject_cast<GroupDetailsViewController*>(contactsGroupPage());
        if (!card || !card->isVisible())
            return answer(r, {{"shown", false}});
        QJsonArray tiles;
        for (const GroupCardTile& tile : card->tiles())
            tiles.append(tile.title);
        answer(r, {{"shown", true},
                   {"name", card->groupNameLabel()->text()},
                   {"tiles", tiles},
                   {"height", card->collectionView()->height()}});
    });
    addCommand(QStringLiteral("groupCard.send"), [](const QJsonObject& r) {
        auto* card = qobject_cast<GroupDetailsViewController*>(contactsGroupPage());
        if (!card)
            return fail(r, QStringLiteral("no group card"));
        card->sendMessageBtn()->click();
        answer(r, {{"ok", true}});
    });
    addCommand(QStringLiteral("panelClose"), [](const QJsonObject& r) {
        // Without a host there is nothing to close and the answer is still "ok", so a scenario can
        // call this at its end whatever state it is in.
        if (auto* h = host())
            h->closeGroupInfoView();
        answer(r, {{"ok", true}});
    });
    addCommand(QStringLiteral("hud"), [](const QJsonObject& r) {
        auto& hud = VLTextPopoverManager::instance();
        // The label may keep its last text after the popover has gone, so the text is given only
        // while the popover is visible.
        answer(r, {{"text", hud.popView()->isVisible() ? hud.popText()->text() : QString()}});
    });
    addCommand(QStringLiteral("groupRole"), [](const QJsonObject& r) {
        const auto g = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(r.value("group").toString());
        if (!g)
            return answer(r, {{"known", false}});
        // "review" is -1 when the group carries no extension data. The casts turn the values into
        // a type that a JSON value can be built from without ambiguity.
        answer(r, {{"known", true}, {"manager", g->selfIsManager()}, {"kind", qint64(g->vlGroupType())},
                   {"review", g->groupExtend() ? qint64(g->groupExtend()->gaudit()) : -1}});
    });
    // The name a member has in a group, as every view shows it.
    addCommand(QStringLiteral("memberName"), [](const QJsonObject& r) {
        const auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(r.value("user").toString());
        if (!user)
            return fail(r, QStringLiteral("no such user"));
        // The name depends on the session, whose id is built here from the group's: group 12
        // becomes "group_12".
        answer(r, {{"name", user->showNickNameBySessionId(QStringLiteral("group_") + r.value("group").toString())}});
    });
    // The member list beside the shown pane's page: the members in their order with the name
    // under each tile, the rows' heights, and the context menu's items for a member. With
    // "geometry", the list is scrolled through and every tile's rectangle (avatar and name) in
    // the rows' own coordinates is given, with the width they may take.
    addCommand(QStringLiteral("memberList"), [](const QJsonObject& r) {
        auto* list = memberList();
        if (!list || !pane()->memberListSlot()->isVisible())
            return answer(r, {{"shown", false}});
        QTableView* table = list->contactListTableView();
        QJsonArray ids, names, heights, tiles;
        const auto& members = list->module().getGroupUserList();
        const bool geometry = r.value("geometry").toBool();
        // ids and names are filled in the same step, so entry i of one belongs to entry i of the
        // other. The scrolling below is slow and moves the list, so it is done only on request.
        for (int i = 0; i < members.size(); ++i) {
            ids.append(members.at(i)->ID());
            names.append(list->shownTileText(i));
            if (!geometry)
                continue;
            list->scrollToMember(i);
            // Lets the scroll and any pending layout take effect before the rectangles are read.
            QCoreApplication::processEvents();
            QRect tile = list->tileRect(i).united(list->nameRect(i));
            // Adds the scroll offset to turn viewport coordinates into content ones: a tile at y
            // 40 with the list scrolled by 300 is given as 340. This holds while the scroll bar
            // counts pixels and not rows.
            tile.translate(0, table->verticalScrollBar()->value());
            tiles.append(QJsonArray{tile.x(), tile.y(), tile.width(), tile.height()});
        }
        for (int row = 0; row < table->model()->rowCount(); ++row)
            heights.append(table->rowHeight(row));
        // "scrolls" is true when the bar has any range, which means the rows do not all fit into
        // the viewport.
        QJsonObject reply{{"shown", true}, {"ids", ids}, {"names", names}, {"heights", heights},
                          {"scrolls", table->verticalScrollBar()->maximum() > 0}};
        if (geometry) {
            // Undoes the scrolling of the loop above. The width is the viewport's, so a scroll bar
            // beside it is not counted as room for tiles.
            table->scrollToTop();
            reply.insert("tiles", tiles);
            reply.insert("width", table->viewport()->width());
        }
        if (r.contains("menuFor")) {
            // An id that is not in the list gives -1, and the reply then has an empty menu instead
            // of failing.
            const int member = int(ids.toVariantList().indexOf(r.value("menuFor").toString()));
            QJsonArray items;
            if (member >= 0)
                for (QAction* action : list->menuForMember(member)->actions())
                    if (action->isVisible() && !action->isSeparator())
                        items.append(action->text());
            // The texts are collected before the pick, so "menu" shows the items as they were
            // before the chosen one acted. A pick works only together with "menuFor", and a text
            // that matches no visible item does nothing.
            reply.insert("menu", items);
            // Picks a menu item, as a click on it would.
            if (member >= 0 && r.contains("pick"))
                for (QAction* action : list->menuForMember(member)->actions())
                    if (action->isVisible() && action->text() == r.value("pick").toString())
                        action->trigger();
        }
        answer(r, reply);
    });
    // A group's members as the local store holds them.
    addCommand(QStringLiteral("storedGroupMembers"), [](const QJsonObject& r) {
        // Reads the database and not MTGroupModule, so a scenario can check that a change was
        // really stored. An unknown group and one without members both give an empty list.
        QJsonArray members;
        for (const auto& group : MTDatabaseUtil::instance().queryGroups())
            if (group && group->ID() == r.value("group").toString())
                for (const QString& id : group->groupUserIds())
                    members.append(id);
        answer(r, {{"members", members}});
    });
    // A double click on a member's tile.
    addCommand(QStringLiteral("memberList.open"), [](const QJsonObject& r) {
        auto* list = memberList();
        if (!list)
            return fail(r, QStringLiteral("no member list"));
        const auto& members = list->module().getGroupUserList();
        for (int i = 0; i < members.size(); ++i)
            if (members.at(i)->ID() == r.value("member").toString()) {
                // The tile has to be inside the viewport before the mouse events are sent, and the
                // events are processed so that tileRect gives its place after the scroll.
                list->scrollToMember(i);
                QCoreApplication::processEvents();
                // As the user's mouse does it: a press and a release, then the second press.
                QWidget* viewport = list->contactListTableView()->viewport();
                // The point is in viewport coordinates, as the events go to the viewport, so no
                // scroll offset is added here, unlike in the memberList geometry.
                QTest::mouseClick(viewport, Qt::LeftButton, {}, list->tileRect(i).center());
                QTest::mouseDClick(viewport, Qt::LeftButton, {}, list->tileRect(i).center());
                return answer(r, {{"ok", true}});
            }
        fail(r, QStringLiteral("no such member"));
    });
    return true;
}();

} // namespace
} // namespace velune::e2e
