// Remote-control commands of the remote-assistance family: the session's state, the chat
// toolbar's menu and the bar's buttons as the user clicks them, and a raw assistance command
// sent past the client's own rules.

#include "E2ERemote.h"

#include "chat/pane/GKChattingViewController.h"
#include "core/GKClientState.h"
#include "im/requests/P2PRequests.h"
#include "remote/assist/VLVncXpcClientManage.h"
#include "remote/viewer/VncViewerLauncher.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

using namespace velune;
using namespace velune::e2e;

namespace {

// Registers the assistance commands while the program's static objects are initialised, so no
// other code has to call in here. The menu and button commands go through the open chat pane's own
// widgets, so the client's ordinary handlers run, while the raw command is built and sent without
// looking at the session or the pane. Each handler replies once, with an answer or a failure.
const bool registered = [] {
    addCommand("assist.state", [](const QJsonObject& r) {
        auto* controller = assist::VLVncXpcClientManage::instance();
        if (!controller)
            return fail(r, QStringLiteral("no assistance"));
        const auto& m = controller->controlModel();
        QJsonObject s{{"state", qint64(m.controlType)}, {"role", m.inviteType}, {"peer", m.fromid},
                      {"host", m.serviceHost},        {"port", m.servicePort},  {"viewers", int(vnc::openVncViewers().size())}};
        // With no chat pane open the bar's keys are left out, not sent as false.
        if (GKChattingViewController* p = pane()) {
            // isHidden() tells only of the widget's own flag, so "accept" can be true while the
            // bar around it is hidden.
            s.insert("bar", !p->remoteControlBgView()->isHidden());
            s.insert("barTitle", p->remoteControlTitle()->text());
            s.insert("accept", !p->remoteControlTrue()->isHidden());
            s.insert("cancel", p->remoteControlCancel()->text());
        }
        answer(r, s);
    });
    // The toolbar's assistance button, then an item of its menu ("invite" or "request").
    addCommand("assist.menu", [](const QJsonObject& r) {
        GKChattingViewController* p = pane();
        QPushButton* button = p ? p->toolbarButton(QStringLiteral("remoteControlButton")) : nullptr;
        if (!button || button->isHidden())
            return fail(r, QStringLiteral("no assistance button"));
        button->click();
        // Reached only if the click returns with the menu still open; a menu run modally would
        // hold the handler here.
        auto* menu = p->findChild<QMenu*>(QStringLiteral("remoteControlMenu"));
        if (!menu || menu->actions().size() != 2)
            return fail(r, QStringLiteral("no menu"));
        // Anything but "invite", a missing item too, takes index 1; the size check above keeps
        // both indexes valid.
        QAction* item = menu->actions().at(r.value("item").toString() == QLatin1String("invite") ? 0 : 1);
        // The text is read before the trigger, whose handlers may change the item.
        const QString text = item->text();
        menu->close();
        item->trigger();
        answer(r, {{"item", text}});
    });
    addCommand("assist.click", [](const QJsonObject& r) {
        GKChattingViewController* p = pane();
        if (!p)
            return fail(r, QStringLiteral("no chat pane"));
        QPushButton* button = r.value("button").toString() == QLatin1String("accept") ? p->remoteControlTrue()
                                                                                       : p->remoteControlCancel();
        // click() also works on a hidden button, so without this check the command could press
        // what the user cannot see.
        if (button->isHidden() || p->remoteControlBgView()->isHidden())
            return fail(r, QStringLiteral("button not shown"));
        button->click();
        answer(r, {});
    });
    // A command as another client could send it, whatever this one's session says.
    addCommand("assist.inject", [](const QJsonObject& r) {
        const QString text = GKSendP2PCmdAPI::contentFor(4, r.value("command").toInt(), r.value("content").toString());
        // The answer below does not wait for the request's outcome.
        std::make_shared<GKSendP2PCmdAPI>()->requestWithObject(
            QVariantList{GKClientState::shareInstance().userID(), r.value("to").toString(), text}, {});
        answer(r, {});
    });
    return true;
}();

} // namespace
