// Remote-control commands of the group scenarios: the group changes a user makes, and what
// the store, the recent rows and the head bar show of a group.

#include "E2ERemote.h"

#include "chat/head/GKChattingHeadViewController.h"
#include "chat/pane/GKChattingViewController.h"
#include "groups/GroupChangeActions.h"
#include "groups/MTGroupModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "sessions/MTSessionModule.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/GKRecentContactsCell.h"
#include "shell/main/VLRecentContactsViewController.h"

#include <QJsonArray>

namespace velune::e2e {
namespace {

// Registers four remote-control commands during static initialisation. The three that change a
// group share one path: change() finds the group in the store, a GroupChangeActions call does the
// work, and the reply goes out from that call's completion callback. The fourth changes nothing
// and puts side by side what the store, the session, the recent row and the open chat's head say
// of one group.
QStringList idsOf(const QJsonObject& r)
{
    QStringList ids;
    for (const QJsonValue& v : r.value(QStringLiteral("ids")).toArray())
        ids << v.toString();
    return ids;
}

// Runs one change on the store's group and answers with its outcome.
void change(const QJsonObject& r, const std::function<void(const MTGroupEntityPtr&, GroupChangeDone)>& run)
{
    const auto group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(r.value(QStringLiteral("group")).toString());
    // A missing group is answered at once, so run is called with a non-null entity.
    if (!group)
        return fail(r, QStringLiteral("no such group"));
    // The request is captured by value so that the reply can still be built if the outcome arrives
    // after change() has returned.
    run(group, [r](bool ok, const QString& failure) { answer(r, {{"ok", ok}, {"failure", failure}}); });
}

const bool registered = [] {
    addCommand(QStringLiteral("groupRename"), [](const QJsonObject& r) {
        change(r, [r](const MTGroupEntityPtr& g, GroupChangeDone done) {
            GroupChangeActions::renameGroup(g, r.value(QStringLiteral("name")).toString(), done);
        });
    });
    addCommand(QStringLiteral("groupRemove"), [](const QJsonObject& r) {
        change(r, [r](const MTGroupEntityPtr& g, GroupChangeDone done) { GroupChangeActions::removeMembers(g, idsOf(r), done); });
    });
    addCommand(QStringLiteral("groupAdd"), [](const QJsonObject& r) {
        change(r, [r](const MTGroupEntityPtr& g, GroupChangeDone done) { GroupChangeActions::addMembers(g, idsOf(r), done); });
    });
    // What this client knows and shows of a group.
    addCommand(QStringLiteral("group"), [](const QJsonObject& r) {
        const QString id = r.value(QStringLiteral("group")).toString();
        // Id 42 gives "group_42", the key by which the session, the recent row and the head are
        // matched below.
        const QString sessionId = QStringLiteral("group_") + id;
        QJsonObject reply;
        if (const auto g = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(id)) {
            reply.insert("known", true);
            reply.insert("name", g->name());
            reply.insert("members", QJsonArray::fromStringList(g->groupUserIds()));
        } else {
            reply.insert("known", false);
        }
        // The key is left out when there is no session, which a test can tell from an empty name.
        if (const auto s = MTSessionModule::shareInstance().getSessionBySessionID(sessionId))
            reply.insert("sessionName", s->storedName());
        if (auto* window = mainWindow()) {
            auto* recent = window->recentContacts();
            // indexOf gives -1 for a session the list lacks, and the reply then has no "row".
            const int row = int(recent->model()->ids().indexOf(sessionId));
            if (row >= 0)
                if (auto* cell = recent->cellAtRow(row))
                    reply.insert("row", cell->nameText());
        }
        // Without the session check the name of another open chat would be reported as this
        // group's.
        if (auto* p = pane(); p && p->session() && p->session()->sessionID() == sessionId)
            reply.insert("head", p->chattingHeadViewController()->sessionName());
        answer(r, reply);
    });
    return true;
}();

} // namespace
} // namespace velune::e2e
