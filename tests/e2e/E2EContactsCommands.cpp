// Remote-control commands of the contacts family: the contacts tab and its tree, the details
// card, the person card, the friend-request window, presence and grabs of those windows.

#include "E2ERemote.h"
#include "core/NotificationCenter.h"

#include "chat/head/GKChattingHeadViewController.h"
#include "chat/pane/GKChattingViewController.h"
#include "contacts/ContactsInstall.h"
#include "contacts/GKGroupCell.h"
#include "contacts/OrganisationTree.h"
#include "contacts/GKUserInfoManager.h"
#include "contacts/OutLineViewController.h"
#include "contacts/StateMaintenanceManager.h"
#include "contacts/VLSendFriendVerifyWinC.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "shell/main/GKLeftBarViewController.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/GKRecentContactsCell.h"
#include "shell/main/VLRecentContactsViewController.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

namespace velune::e2e {

namespace {

// Builds the reply for one row and, by calling itself, for the whole subtree under it. Children
// come out in the order of node->array. The node must not be null: contacts.tree checks the root
// before the first call. The tab is passed along because expansion and presence text are asked of
// it and not read from the node.
QJsonObject nodeJson(const OutlineviewDataPtr& node, const OutLineViewController* tab)
{
    QJsonArray children;
    for (const auto& child : node->array)
        children.append(nodeJson(child, tab));
    QJsonObject o{{"name", node->name},
                  {"type", qint64(node->type)},
                  {"id", node->iD},
                  {"company", node->companyid},
                  {"expanded", tab->isExpanded(node)},
                  {"children", children}};
    if (node->user) {
        o.insert("imid", node->user->ID());
        o.insert("presence", tab->presenceText(*node));
    }
    // Rows with a model add the request's state and greeting. If a row had both a user and a
    // model, the "imid" written here would replace the one above, as QJsonObject::insert
    // overwrites an existing key.
    if (node->model) {
        o.insert("imid", node->model->c_imid);
        o.insert("state", qint64(node->model->state));
        o.insert("greeting", node->model->c_apply_remark);
    }
    return o;
}

// The node a request names: a top row by id, a company by its id, a department by id, or a
// person by IM id (with an optional company).
OutlineviewDataPtr findNode(const OutlineviewDataPtr& root, const QJsonObject& r)
{
    // A field missing from the request becomes an empty string, and an empty string switches its
    // test off below. A request with none of the four fields therefore walks the whole tree and
    // finds nothing.
    const QString top = r.value("top").toString();
    const QString company = r.value("company").toString();
    const QString dept = r.value("dept").toString();
    const QString imid = r.value("imid").toString();
    // Walks depth first and tests a row before its children, so the first match in tree order
    // wins. The root itself is not tested, just what hangs below it. It is a std::function because
    // the lambda has to call itself by name.
    std::function<OutlineviewDataPtr(const OutlineviewDataPtr&)> walk = [&](const OutlineviewDataPtr& n) -> OutlineviewDataPtr {
        for (const auto& c : n->array) {
            if (!top.isEmpty() && c->type == OutlineviewData::TopRow && c->iD == top)
                return c;
            // A company stands for its own top row only when it comes alone. With company "7" and
            // imid "42" this test is off, so the walk passes that row by and goes on to person 42
            // with companyid "7".
            if (!company.isEmpty() && dept.isEmpty() && imid.isEmpty() && c->type == OutlineviewData::TopRow && c->companyid == company)
                return c;
            // A department is matched by its id alone; a company given with it plays no part here.
            if (!dept.isEmpty() && c->type == OutlineviewData::Department && c->iD == dept)
                return c;
            // Any row that is neither a top row nor a department counts as a person. Its id comes
            // from the user, or else from the model; a row with neither gets an empty id, which
            // cannot equal the non-empty imid.
            if (!imid.isEmpty() && (c->type != OutlineviewData::TopRow && c->type != OutlineviewData::Department)) {
                const QString id = c->user ? c->user->ID() : c->model ? c->model->c_imid : QString();
                if (id == imid && (company.isEmpty() || c->companyid == company))
                    return c;
            }
            // A non-null result is handed straight up through the levels, which ends the search.
            if (auto f = walk(c))
                return f;
        }
        return nullptr;
    };
    return root ? walk(root) : nullptr;
}

// Accepts null and reports it as "exists": false, so contacts.card can be asked before a card is
// there. Buttons are read with isVisibleTo(card), which tells whether they would show together
// with the card, even while the card itself is hidden.
QJsonObject cardJson(UserDetailsViewController* card)
{
    if (!card)
        return {{"exists", false}};
    QJsonArray rows;
    const CardState& state = card->state();
    // Rows are listed only while the table belongs to the shown layout and both arrays are set.
    // Titles set the count and value(r) covers a shorter second array: with three titles and two
    // strings, the third row pairs its title with an empty text.
    if (card->companyTabelView()->isVisibleTo(card) && state.titleArray && state.stringArray)
        for (qsizetype r = 0; r < state.titleArray->size(); ++r)
            rows.append(QJsonArray{state.titleArray->at(r), state.stringArray->value(r)});
    // The field can be null. The reply then carries an empty "remark", the same as for a field
    // that is there but blank.
    QLineEdit* remark = card->remarkField();
    return {{"exists", true},
            {"visible", card->isVisible()},
            {"name", card->nameTextField()->text()},
            {"send", card->sendButton()->isVisibleTo(card)},
            {"verify", card->verifyButton()->isVisibleTo(card)},
            {"verifyText", card->verifyButton()->text()},
            {"add", card->addFriendButton()->isVisibleTo(card)},
            {"delete", card->deleteFriendButton()->isVisibleTo(card)},
            {"remark", remark ? remark->text() : QString()},
            {"rows", rows}};
}

// "person" gives the card of the person window, and null while that window is hidden. Every other
// name, a missing one included, falls through to the contacts card.
UserDetailsViewController* cardNamed(const QString& which)
{
    if (which == QLatin1String("person")) {
        auto* w = personCardWindow();
        return w && w->isVisible() ? w->userContentViewController() : nullptr;
    }
    return contactsCard();
}

// The constant exists for its initialiser: running the lambda at start-up registers the commands
// without a call from elsewhere. The handlers look up their windows when a request arrives, so
// none of them has to exist yet at this point.
const bool registered = [] {
    addCommand("contacts.tab", [](const QJsonObject& r) {
        auto* main = mainWindow();
        if (!main)
            return fail(r, "no main window");
        main->leftBarViewController()->items().at(1)->p_selectedTheItem();
        answer(r, {{"shown", main->contactSplit()->isVisible()}, {"tab", contactsTab() != nullptr}});
    });
    addCommand("contacts.tree", [](const QJsonObject& r) {
        auto* tab = contactsTab();
        if (!tab || !organisationTree() || !organisationTree()->root())
            return fail(r, "no tree");
        answer(r, nodeJson(organisationTree()->root(), tab));
    });
    addCommand("contacts.click", [](const QJsonObject& r) {
        auto* tab = contactsTab();
        // A missing tab and a row that is not found both end as null, and so as the same failure.
        const auto node = tab ? findNode(organisationTree()->root(), r) : nullptr;
        if (!node)
            return fail(r, "no such row");
        tab->clickNode(node);
        answer(r, {});
    });
    addCommand("contacts.card", [](const QJsonObject& r) { answer(r, cardJson(cardNamed(r.value("which").toString()))); });
    addCommand("contacts.cardAction", [](const QJsonObject& r) {
        auto* card = cardNamed(r.value("which").toString());
        if (!card)
            return fail(r, "no card");
        // Confirmations are answered with their first button.
        Alerts::instance().setAnswerer([](const AlertRequest&) { return Alerts::kFirstButton; });
        // The answerer is in place before any click, because click() runs directly connected slots
        // before it returns and a confirmation may be asked in there. This command does not remove
        // it, so it keeps answering until another one is set.
        const QString action = r.value("action").toString();
        // click() does nothing on a disabled button, yet the command still answers. The reply
        // tells that the action was issued, not that it had an effect.
        if (action == "add")
            card->addFriendButton()->click();
        else if (action == "verify")
            card->verifyButton()->click();
        else if (action == "send")
            card->sendButton()->click();
        else if (action == "delete")
            card->deleteFriendButton()->click();
        else if (action == "remark") {
            QLineEdit* field = card->remarkField();
            if (!field)
                return fail(r, "no remark field");
            // setText() does not emit editingFinished, so the end of editing is reported by the
            // direct call that follows. The text has to be in the field before that call.
            field->setText(r.value("text").toString());
            card->remarkEditingEnded();
        } else
            return fail(r, "unknown action");
        answer(r, {});
    });
    addCommand("contacts.verifyWindow", [](const QJsonObject& r) {
        auto* w = friendVerifyWindow();
        if (!w || !w->isVisible())
            return answer(r, {{"open", false}});
        Alerts::instance().setAnswerer([](const AlertRequest&) { return Alerts::kFirstButton; });
        // Tests for the key and not for its text: an empty greeting clears the field, while a
        // request without one leaves the text that is already there.
        if (r.contains("greeting"))
            w->contentTextView()->setPlainText(r.value("greeting").toString());
        // Read before the click on send, so the reply holds the greeting as it stood when it was
        // sent, whatever the window does with its field afterwards.
        const QString greeting = w->contentTextView()->toPlainText();
        if (r.value("send").toBool())
            w->sendButton()->click();
        answer(r, {{"open", true}, {"name", w->userNameTF()->text()}, {"greeting", greeting}});
    });
    addCommand("contacts.presence", [](const QJsonObject& r) {
        answer(r, {{"state", qint64(StateMaintenanceManager::instance().getUserStateForUserID(r.value("imid").toString()))}});
    });
    addCommand("contacts.names", [](const QJsonObject& r) {
        // The name a session shows in the recent list and in its open chat's head bar.
        const QString session = r.value("session").toString();
        QString row, head;
        if (auto* main = mainWindow()) {
            auto* recent = main->recentContacts();
            // The first null cell ends the loop, so no row count is needed. It runs on after a
            // match; if two rows had the same session id, the later name would be reported.
            for (int i = 0; auto* cell = recent->cellAtRow(i); ++i)
                if (recent->sessionIdAtRow(i) == session)
                    row = cell->nameText();
        }
        // The head bar is read only if the open chat is the session asked for; otherwise its name
        // would belong to another conversation. A name not found stays empty and the command still
        // succeeds.
        if (auto* p = pane(); p && p->session() && p->session()->sessionID() == session)
            head = p->chattingHeadViewController()->nametextField()->text();
        answer(r, {{"row", row}, {"head", head}});
    });
    // Opens "我的群聊" and every section under it; once drawn, the group rows as their cells
    // show them, and with "path" a picture of the window.
    // What the image download posts when a picture has landed in the cache.
    addCommand("contacts.imageLanded", [](const QJsonObject& r) {
        NotificationCenter::defaultCenter().post(kImageLandedNotice);
        answer(r, {});
    });
    addCommand("contacts.groupRows", [](const QJsonObject& r) {
        auto* tab = contactsTab();
        const auto top = tab ? findNode(organisationTree()->root(), QJsonObject{{"top", OrganisationTree::kMyGroupsId}}) : nullptr;
        if (!top)
            return fail(r, "no groups row");
        // Only a closed row is clicked, so repeating the command does not click a row that is
        // already open.
        if (!tab->isExpanded(top))
            tab->clickNode(top);
        for (const auto& section : top->array)
            if (!tab->isExpanded(section))
                tab->expand(section);
        // "keep": the rows as they stand, not built again first.
        if (!r.value("keep").toBool())
            tab->justReloadData();
        QJsonArray rows;
        for (const auto& section : top->array)
            for (const auto& node : section->array) {
                // A group without a tree item, or whose item holds no GKGroupCell, is left out.
                // "rows" can thus be shorter than the list of groups, while "sections" counts all
                // sections, even those that gave no row.
                QTreeWidgetItem* item = tab->itemOf(node);
                auto* cell = item ? qobject_cast<GKGroupCell*>(tab->myOutineView()->itemWidget(item, 0)) : nullptr;
                if (!cell)
                    continue;
                // "cell" is the widget's address as a decimal number. If it differs between two
                // calls, the row has got another cell widget, which is what a call with "keep" can
                // be compared on.
                rows.append(QJsonObject{{"section", section->name},
                                        {"name", cell->nameTextField()->text()},
                                        {"count", cell->countLabel()->text()},
                                        {"kind", cell->groupTypeImage()},
                                        {"avatar", !cell->avatorImageView()->shownName().isEmpty()},
                                        {"visible", cell->isVisible()},
                                        {"cell", QString::number(quintptr(cell))}});
            }
        // Without a path the first test fails and no picture is taken. If saving fails, the
        // request fails as a whole and the collected rows are not sent.
        if (const QString path = r.value("path").toString(); !path.isEmpty() && !tab->window()->grab().save(path, "PNG"))
            return fail(r, "grab failed");
        answer(r, {{"rows", rows}, {"sections", int(top->array.size())}});
    });
    addCommand("contacts.grab", [](const QJsonObject& r) {
        const QString which = r.value("window").toString();
        // An unknown window name leaves this null and ends in the same failure as a hidden window.
        QWidget* w = nullptr;
        if (which == "person")
            w = personCardWindow();
        else if (which == "verify")
            w = friendVerifyWindow();
        if (!w || !w->isVisible())
            return fail(r, "window not shown");
        // grab() renders the widget itself, so windows lying over it do not appear in the picture.
        const QPixmap shot = w->grab();
        if (shot.isNull() || !shot.save(r.value("path").toString(), "PNG"))
            return fail(r, "grab failed");
        answer(r, {});
    });
    return true;
}();

} // namespace

} // namespace velune::e2e
