// Remote-control commands of the first-hour scenario: pictures of one part of a window, which
// windows are shown, where the keyboard focus is, and the history window of the open chat.

#include "E2ERemote.h"

#include "chat/pane/GKChattingViewController.h"
#include "model/MTSessionEntity.h"
#include "msgview/history/VLChatHistoryWindowC.h"
#include "shell/main/GKMainWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QWidget>

namespace velune::e2e {
namespace {

// Adds four commands to the remote control while the program's static objects are initialised;
// their handlers run later, when a request names them. Each handler gets the request as JSON and
// ends in one reply, through answer or fail, because the test's call waits for a reply until it
// times out. The lookup here serves the widget picture: it skips a hidden top-level widget with
// everything inside it, and returns null when no visible widget has the name.
QWidget* visibleNamed(const QString& name)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == name)
            return top;
        for (QWidget* w : top->findChildren<QWidget*>(name))
            if (w->isVisible())
                return w;
    }
    return nullptr;
}

// The constant exists for its initialiser, which makes the addCommand calls; its value carries no
// information.
const bool registered = [] {
    // The screen's picture of one shown widget, with a margin around it.
    addCommand(QStringLiteral("grabWidget"), [](const QJsonObject& r) {
        QWidget* w = visibleNamed(r.value(QStringLiteral("name")).toString());
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!w || !screen)
            return fail(r, QStringLiteral("no such widget shown"));
        const int margin = r.value(QStringLiteral("margin")).toInt(0);
        // A child's own position is relative to its parent, hence the mapping to global
        // coordinates. The margin counts on both sides: with 10, a 200x50 widget at (300, 400)
        // gives a 220x70 area at (290, 390).
        const QRect area(w->mapToGlobal(QPoint(0, 0)) - QPoint(margin, margin), w->size() + QSize(2 * margin, 2 * margin));
        // Window 0 means the whole screen, so whatever overlaps the widget is in the picture too.
        const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (shot.isNull() || !shot.save(r.value(QStringLiteral("path")).toString(), "PNG"))
            return fail(r, QStringLiteral("grab failed"));
        answer(r, {});
    });
    addCommand(QStringLiteral("windows"), [](const QJsonObject& r) {
        QJsonArray shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->isWindow())
                shown.append(QJsonObject{{"name", top->objectName()},
                                         {"title", top->windowTitle()},
                                         {"x", top->frameGeometry().x()}, {"y", top->frameGeometry().y()},
                                         {"width", top->frameGeometry().width()}, {"height", top->frameGeometry().height()}});
        QJsonObject reply{{"windows", shown}};
        // Without a primary screen the reply simply has no "available" entry.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect a = screen->availableGeometry();
            reply.insert("available", QJsonObject{{"x", a.x()}, {"y", a.y()}, {"width", a.width()}, {"height", a.height()}});
        }
        answer(r, reply);
    });
    addCommand(QStringLiteral("focus"), [](const QJsonObject& r) {
        QWidget* f = QApplication::focusWidget();
        // With no focused widget all three names are empty strings, and the reply still counts as
        // an answer, not a failure.
        answer(r, {{"name", f ? f->objectName() : QString()},
                   {"window", f ? f->window()->objectName() : QString()},
                   {"parent", f && f->parentWidget() ? f->parentWidget()->objectName() : QString()}});
    });
    addCommand(QStringLiteral("openHistory"), [](const QJsonObject& r) {
        auto* p = pane();
        // A pane can exist without a session, so both are checked before the session is passed on.
        if (!p || !p->session())
            return fail(r, QStringLiteral("no open chat"));
        VLChatHistoryWindowC::showHistoryOfSession(p->session());
        answer(r, {});
    });
    return true;
}();

} // namespace
} // namespace velune::e2e
