// Remote-control commands of the message-manager family: its main-menu item, its contacts and
// pages, and a picture of its window.

#include "E2ERemote.h"

#include "msgview/review/GKMessageReviewWindowController.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/settings/SettingsTexts.h"

#include <QAction>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QPixmap>
#include <QScreen>

using namespace velune;
using namespace velune::e2e;

namespace {

// Registers the commands that drive the message review window and read back what it shows. The
// lambda runs while static objects are initialized; its true result only gives the constant a
// value. Handlers get the request r and end in one answer or fail call that carries it back.
// Nothing is kept between commands, so review.page and review.grab fail unless the window
// controller already exists.
const bool registered = [] {
    // The main menu's item, picked as the user does.
    addCommand(QStringLiteral("review.menu"), [](const QJsonObject& r) {
        GKMainWindowController* window = mainWindow();
        QAction* item = window ? window->findChild<QAction*>(SettingsTexts::kMessageManager) : nullptr;
        if (!item)
            return fail(r, QStringLiteral("no menu item"));
        const bool visible = item->isVisible();
        if (visible)
            item->trigger();
        answer(r, {{"visible", visible}});
    });
    addCommand(QStringLiteral("review.state"), [](const QJsonObject& r) {
        // Asked before instance(), so a plain query does not go through it when there is no
        // controller. The answer then holds open alone; a controller whose window is hidden also
        // gives open false, but with the other fields.
        if (!GKMessageReviewWindowController::exists())
            return answer(r, {{"open", false}});
        auto& window = GKMessageReviewWindowController::instance();
        QJsonArray contacts;
        for (const ReviewContact& c : window.contactsViewController()->contacts())
            contacts.append(c.name());
        auto* pane = window.contentVC();
        QJsonArray names;
        for (QLabel* line : pane->documentView()->findChildren<QLabel*>(QStringLiteral("nameLine")))
            if (line->isVisibleTo(pane))
                names.append(line->text());
        answer(r, {{"open", window.isVisible()},
                   {"contacts", contacts},
                   {"session", pane->sessionID()},
                   {"pageCount", pane->pageCount()},
                   {"currentPage", pane->currentPage()},
                   {"names", names}});
    });
    addCommand(QStringLiteral("review.pick"), [](const QJsonObject& r) {
        auto& window = GKMessageReviewWindowController::instance();
        const auto& contacts = window.contactsViewController()->contacts();
        // By name, or by the session its messages are stored under (names repeat in a large company).
        const QString session = r.value(QStringLiteral("session")).toString();
        for (int i = 0; i < contacts.size(); ++i) {
            // A non-empty session decides alone and name is ignored; otherwise the first contact
            // of that name wins. With Li/s1 and Li/s2, name Li picks index 0 and session s2 index
            // 1.
            if (session.isEmpty() ? contacts.at(i).name() == r.value(QStringLiteral("name")).toString()
                                  : contacts.at(i).sessionId() == session) {
                // The index in contacts() doubles as the table row, so both must keep the same
                // order. Returning at once keeps the loop off the list after the click, which may
                // have changed it.
                window.contactsViewController()->p_clickTableView(i);
                return answer(r, {});
            }
        }
        fail(r, QStringLiteral("no such contact"));
    });
    // A page button of the message pane ("older", "newer", "oldest", "newest"), clicked as the
    // user does; answers the page then shown.
    addCommand(QStringLiteral("review.page"), [](const QJsonObject& r) {
        if (!GKMessageReviewWindowController::exists())
            return fail(r, QStringLiteral("no window"));
        auto* pane = GKMessageReviewWindowController::instance().contentVC();
        const QString which = r.value(QStringLiteral("button")).toString();
        // The text newest is not compared: it is what remains after the other three, so a missing
        // button field ends there too.
        QPushButton* button = which == QLatin1String("older")    ? pane->lastPageButton()
                              : which == QLatin1String("newer")  ? pane->nextPageButton()
                              : which == QLatin1String("oldest") ? pane->moreLastPageButton()
                                                                 : pane->moreNextPageButton();
        if (!button->isVisibleTo(&GKMessageReviewWindowController::instance()))
            return fail(r, QStringLiteral("no such button"));
        // click() does nothing on a disabled button; the answer then shows an unchanged
        // currentPage, not a failure.
        button->click();
        answer(r, {{"currentPage", pane->currentPage()}, {"pageCount", pane->pageCount()}});
    });
    addCommand(QStringLiteral("review.grab"), [](const QJsonObject& r) {
        if (!GKMessageReviewWindowController::exists())
            return fail(r, QStringLiteral("no window"));
        auto& window = GKMessageReviewWindowController::instance();
        QScreen* screen = QGuiApplication::primaryScreen();
        // Reads the screen's pixels, so whatever lies over the window is in the picture. Without a
        // screen the pixmap is null and the next check fails the command.
        const QPixmap shot = screen ? screen->grabWindow(window.winId()) : QPixmap();
        if (shot.isNull() || !shot.save(r.value(QStringLiteral("path")).toString(), "PNG"))
            return fail(r, QStringLiteral("grab failed"));
        answer(r, {});
    });
    return true;
}();

} // namespace
