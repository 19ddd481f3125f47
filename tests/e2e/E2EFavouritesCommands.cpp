// Remote-control commands of the favourites family: the left bar's favourites tab and its
// page (rows, search, menu), and the chat-record window.

#include "E2EPageScripts.h"
#include "E2ERemote.h"

#include "favourites/FavouritesInstall.h"
#include "favourites/VLCollectionViewController.h"
#include "msgview/VLChatWKWebView.h"
#include "msgview/history/VLChatHistoryWindowC.h"
#include "ui/GKSearchBaseView.h"
#include "shell/main/GKLeftBarViewController.h"
#include "shell/main/GKMainWindowController.h"
#include "ui/Alerts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

using namespace velune;
using namespace velune::e2e;

namespace {

// The favourites drawn on a page, in order: favourite id, content type, text and pictures.
const QString kFavouriteRows = QStringLiteral(R"JS(
(function () {
  return Array.prototype.map.call(document.querySelectorAll('#messages > .msg'), function (n) {
    var r = n.__record || {};
    return { id: String(r.collectId || ''), type: Number(r.MsgContentType), server: Number(r.ServerID) || 0,
             text: (n.querySelector('.bubble') || n).textContent,
             images: n.querySelectorAll('.bubble img').length };
  });
})()
)JS");

// Right-clicks the favourite and picks the menu item.
QString menuScript(const QString& id, const QString& item)
{
    // The first argument is a JavaScript condition on r, the name that menuPickScript has to
    // provide. collectId is turned into a string because === does not convert: a numeric 42 would
    // not equal the text "42". The id passes through jsString to become a string literal.
    return menuPickScript(QStringLiteral("String(r.collectId) === ") + jsString(id), item);
}

// runJavaScript returns at once and the reply is sent from its callback, so the request is
// captured by copy. A command that ends in runOn must not answer again itself.
void runOn(QWebEngineView* view, const QJsonObject& r, const QString& script)
{
    view->page()->runJavaScript(script, [r](const QVariant& result) { answer(r, {{"result", QJsonValue::fromVariant(result)}}); });
}

// The open record window, the newest one when there are several.
VLChatHistoryWindowC* recordWindow()
{
    // The loop does not stop at a match, so the last fitting window in Qt's list is returned.
    // Hidden windows and those showing another View are passed over.
    VLChatHistoryWindowC* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* h = qobject_cast<VLChatHistoryWindowC*>(w); h && h->isVisible() && h->view() == VLChatHistoryWindowC::View::Record)
            found = h;
    return found;
}

// Cuts the window's frame, title bar included, out of a picture of the screen, so anything lying
// over the window is in it too. Needs a non-null window; a missing screen, an empty picture or a
// failed save gives false.
bool grabWindow(QWidget* w, const QString& path)
{
    QScreen* screen = w->screen();
    const QRect frame = w->frameGeometry();
    const QPixmap shot = screen ? screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()) : QPixmap();
    return !shot.isNull() && shot.save(path, "PNG");
}

// The questions the client asked while a person answered them with the first button.
QStringList& asked()
{
    // Created on first use and kept until the program ends. The answerer appends to it and
    // fav.asked reads it; neither empties it, so questions add up over a run.
    static QStringList questions;
    return questions;
}

const bool registered = [] {
    // From now on a person answers every question with its first button; the texts are kept.
    addCommand(QStringLiteral("fav.answerFirst"), [](const QJsonObject& r) {
        Alerts::instance().setAnswerer([](const AlertRequest& request) {
            // One line per question, for example title "Delete", text "Sure?" and buttons "OK" and
            // "Cancel" give "Delete|Sure?|OK,Cancel". Questions asked before fav.answerFirst was
            // sent are not in the list.
            asked() << request.title + QLatin1Char('|') + request.text + QLatin1Char('|') + request.buttons.join(QLatin1Char(','));
            return Alerts::kFirstButton;
        });
        answer(r, {});
    });
    addCommand(QStringLiteral("fav.asked"), [](const QJsonObject& r) { answer(r, {{"questions", QJsonArray::fromStringList(asked())}}); });
    addCommand(QStringLiteral("fav.tab"), [](const QJsonObject& r) {
        auto* main = mainWindow();
        if (!main)
            return fail(r, QStringLiteral("no main window"));
        GKLeftBarItem* item = main->leftBarViewController()->items().at(2);
        // The item is selected by a direct call, which does not depend on it being on screen. This
        // check keeps the command from opening a tab that a user could not click.
        if (!item->isVisible())
            return fail(r, QStringLiteral("the favourites item is hidden"));
        item->p_selectedTheItem();
        answer(r, {{"shown", main->collectSplit()->isVisible()}, {"page", currentFavouritesPage() != nullptr}});
    });
    addCommand(QStringLiteral("fav.state"), [](const QJsonObject& r) {
        VLCollectionViewController* p = currentFavouritesPage();
        // A missing page is a normal answer here, so the state can be asked repeatedly while
        // waiting for it. The commands that need the page fail instead.
        if (!p)
            return answer(r, {{"page", false}});
        // The count label's text can hold markup, which the expression strips: "<b>12</b> items"
        // becomes "12 items". A hidden label gives an empty count. "shown" is the number of
        // messages the web controller holds, whereas fav.rows reads what is drawn on the page.
        answer(r, {{"page", true},
                   {"loading", p->loading()},
                   {"search", p->searchMode()},
                   {"webTop", p->webTopConstraint()},
                   {"count", p->countTF()->isVisible() ? p->countTF()->text().remove(QRegularExpression("<[^>]*>")) : QString()},
                   {"refreshEnabled", p->refreshBtn()->isEnabled()},
                   {"noData", p->noDataImg()->isVisible()},
                   {"web", p->wkWebView()->isVisible()},
                   {"refreshes", p->refreshesDone()},
                   {"shown", int(p->wkWebView()->controller().showMessages.size())}});
    });
    addCommand(QStringLiteral("fav.rows"), [](const QJsonObject& r) {
        VLCollectionViewController* p = currentFavouritesPage();
        if (!p)
            return fail(r, QStringLiteral("no favourites page"));
        runOn(p->wkWebView(), r, kFavouriteRows);
    });
    // Types into the search field as the user does, all at once.
    addCommand(QStringLiteral("fav.type"), [](const QJsonObject& r) {
        VLCollectionViewController* p = currentFavouritesPage();
        if (!p)
            return fail(r, QStringLiteral("no favourites page"));
        p->searchF()->setFocus();
        // setText() replaces the whole text and emits textChanged but not textEdited, so a
        // listener on the latter would not notice it.
        p->searchF()->setText(r.value(QStringLiteral("text")).toString());
        answer(r, {});
    });
    addCommand(QStringLiteral("fav.menu"), [](const QJsonObject& r) {
        VLCollectionViewController* p = currentFavouritesPage();
        if (!p)
            return fail(r, QStringLiteral("no favourites page"));
        runOn(p->wkWebView(), r, menuScript(r.value(QStringLiteral("favourite")).toString(), r.value(QStringLiteral("item")).toString()));
    });
    addCommand(QStringLiteral("record.state"), [](const QJsonObject& r) {
        VLChatHistoryWindowC* w = recordWindow();
        if (!w)
            return answer(r, {{"open", false}});
        // "key" is empty when the record dictionary has no such entry.
        answer(r, {{"open", true},
                   {"title", w->windowTitle()},
                   {"key", w->msgRecordDic().value(QStringLiteral("boundle_key")).toString()},
                   {"messages", int(w->msgRecords().size())},
                   {"searchShown", w->searchField()->isVisible()}});
    });
    addCommand(QStringLiteral("record.rows"), [](const QJsonObject& r) {
        VLChatHistoryWindowC* w = recordWindow();
        if (!w)
            return fail(r, QStringLiteral("no record window"));
        // The favourites script also serves this window; a message without a collectId comes back
        // with an empty id.
        runOn(w->wkWebView(), r, kFavouriteRows);
    });
    addCommand(QStringLiteral("record.grab"), [](const QJsonObject& r) {
        VLChatHistoryWindowC* w = recordWindow();
        // The null test has to come first, as grabWindow uses the window without checking it. Both
        // cases give the same failure.
        if (!w || !grabWindow(w, r.value(QStringLiteral("path")).toString()))
            return fail(r, QStringLiteral("grab failed"));
        answer(r, {{"ok", true}});
    });
    return true;
}();

} // namespace
