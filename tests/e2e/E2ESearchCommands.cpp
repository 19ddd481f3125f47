// Remote-control commands of the search family: typing into a search field, the sections of its
// popover, choosing a result, and grabs of the window with the popover.

#include "E2ERemote.h"

#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "msgview/VLChatWKWebView.h"
#include "msgview/history/VLChatHistoryWindowC.h"
#include "search/VLChatHistoryShowMoreListVC.h"
#include "search/SearchInstall.h"
#include "search/SearchPopover.h"
#include "chat/pane/GKChattingViewController.h"
#include "shell/main/GKMainWindowController.h"

#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QPushButton>
#include <QWebEnginePage>
#include <QTest>

namespace velune::e2e {

namespace {

// Keystrokes for Latin text; other text goes in as an input method commits it.
void typeInto(QLineEdit* field, const QString& text)
{
    bool latin = true;
    for (QChar c : text)
        latin = latin && c.unicode() < 128;
    if (latin)
        QTest::keyClicks(field, text);
    else
        field->insert(text);
}

SearchPopover* fieldOf(const QJsonObject& r)
{
    return r.value("field").toString() == "contacts" ? contactsSearch() : recentSearch();
}

QJsonArray userRows(const QList<MTUserEntityPtr>& users)
{
    QJsonArray rows;
    for (const auto& u : users)
        rows.append(QJsonObject{{"id", u->ID()}, {"name", u->realName()}});
    return rows;
}

const bool registered = [] {
    // Types the text into the field as keystrokes (or clears it with an empty text).
    addCommand("search.type", [](const QJsonObject& r) {
        SearchPopover* field = fieldOf(r);
        if (!field)
            return fail(r, "no search field");
        field->window()->activateWindow();
        field->searchField()->setFocus();
        field->searchField()->clear();
        const QString text = r.value("text").toString();
        if (!text.isEmpty())
            typeInto(field->searchField(), text);
        answer(r, {{"text", field->searchField()->text()}});
    });
    // What the popover shows: the key, the sections' results, and whether it is on screen.
    addCommand("search.results", [](const QJsonObject& r) {
        SearchPopover* field = fieldOf(r);
        if (!field)
            return fail(r, "no search field");
        GKSearchViewController* list = field->searchViewController();
        QJsonArray groups;
        for (const auto& g : list->groups())
            groups.append(QJsonObject{{"id", g->ID()}, {"name", g->name()}});
        QJsonArray history;
        for (const MTSearchHit& hit : list->chatHistoryResult())
            history.append(QJsonObject{{"session", hit.message ? hit.message->sessionID() : QString()},
                                       {"count", qint64(hit.count)},
                                       {"server", qint64(hit.message ? hit.message->messageServerID() : 0)}});
        answer(r, {{"shown", field->popoverShown()},
                   {"key", list->keyString()},
                   {"text", field->searchField()->text()},
                   {"rows", list->tableView()->count()},
                   {"height", field->popover()->height()},
                   {"friends", userRows(list->friendResult())},
                   {"workers", userRows(list->workerResult())},
                   {"groups", groups},
                   {"history", history},
                   {"searching", field->searchLoadingIndicator()->isVisible()}});
    });
    // Selects a table row and presses Return in the field, as the user does.
    addCommand("search.pick", [](const QJsonObject& r) {
        SearchPopover* field = fieldOf(r);
        if (!field)
            return fail(r, "no search field");
        QListWidget* table = field->searchViewController()->tableView();
        const int row = r.value("row").toInt();
        if (row < 0 || row >= table->count())
            return fail(r, "no such row");
        table->setCurrentRow(row);
        QTest::keyClick(field->searchField(), Qt::Key_Return);
        answer(r, {});
    });
    // The row of a result: section title and position in it.
    addCommand("search.rowOf", [](const QJsonObject& r) {
        SearchPopover* field = fieldOf(r);
        if (!field)
            return fail(r, "no search field");
        GKSearchViewController* list = field->searchViewController();
        const QString title = r.value("section").toString();
        int start = 0;
        for (int s = 0; s < GKSearchViewController::SectionCount; ++s) {
            const auto section = GKSearchViewController::Section(s);
            if (GKSearchViewController::sectionTitle(section) == title)
                return answer(r, {{"row", start + 1 + r.value("index").toInt()}});
            start += int(list->rowsOfSection(section));
        }
        fail(r, "no such section");
    });
    // The history window: shown, title, which view, the hits and the count label.
    addCommand("history.state", [](const QJsonObject& r) {
        if (!VLChatHistoryWindowC::hasCurrent())
            return answer(r, {{"open", false}});
        VLChatHistoryWindowC& w = VLChatHistoryWindowC::currentChatHistoryWindowC();
        QJsonArray hits;
        for (const auto& m : w.searchResult())
            hits.append(QJsonObject{{"server", qint64(m->messageServerID())}, {"text", m->getSearchTextWitMessageContent()}});
        const char* views[] = {"history", "search", "located", "record"};
        answer(r, {{"open", w.isVisible()},
                   {"title", w.windowTitle()},
                   {"session", w.session() ? w.session()->sessionID() : QString()},
                   {"view", views[int(w.view())]},
                   {"location", qint64(w.locationMsgServerId())},
                   {"count", w.countTF()->isVisible() ? w.countTF()->text() : QString()},
                   {"field", w.searchField()->text()},
                   {"hits", hits}});
    });
    addCommand("history.type", [](const QJsonObject& r) {
        if (!VLChatHistoryWindowC::hasCurrent())
            return fail(r, "no history window");
        VLChatHistoryWindowC& w = VLChatHistoryWindowC::currentChatHistoryWindowC();
        w.searchField()->setFocus();
        w.searchField()->clear();
        typeInto(w.searchField(), r.value("text").toString());
        answer(r, {});
    });
    // Clicks a hit of the window's list (locating it), or the back bar.
    addCommand("history.click", [](const QJsonObject& r) {
        if (!VLChatHistoryWindowC::hasCurrent())
            return fail(r, "no history window");
        VLChatHistoryWindowC& w = VLChatHistoryWindowC::currentChatHistoryWindowC();
        if (r.value("back").toBool()) {
            w.clickBack();
            return answer(r, {});
        }
        const int row = r.value("row").toInt();
        if (row < 0 || row >= w.searchResult().size())
            return fail(r, "no such hit");
        w.p_clickTheTableViewByMsg(w.searchResult()[row]);
        answer(r, {});
    });
    // The chat history button of the open chat pane.
    addCommand("history.button", [](const QJsonObject& r) {
        auto* p = pane();
        if (!p)
            return fail(r, "no chat pane");
        auto* button = p->toolbarButton(QStringLiteral("historyButton"));
        if (!button || !button->isVisible())
            return fail(r, "no history button");
        button->click();
        answer(r, {});
    });
    addCommand("history.js", [](const QJsonObject& r) {
        if (!VLChatHistoryWindowC::hasCurrent())
            return fail(r, "no history window");
        VLChatHistoryWindowC::currentChatHistoryWindowC().wkWebView()->page()->runJavaScript(
            r.value("script").toString(), [r](const QVariant& result) { answer(r, {{"result", QJsonValue::fromVariant(result)}}); });
    });
    // The page scrolled to its top, as the user does to see older messages.
    addCommand("history.scrollTop", [](const QJsonObject& r) {
        if (!VLChatHistoryWindowC::hasCurrent())
            return fail(r, "no history window");
        VLChatHistoryWindowC::currentChatHistoryWindowC().wkWebView()->page()->runJavaScript(
            QStringLiteral("(function(){var l=document.getElementById('messages'); l.scrollTop=0; "
                           "l.dispatchEvent(new Event('scroll')); return l.children.length;})()"),
            [r](const QVariant& result) { answer(r, {{"result", QJsonValue::fromVariant(result)}}); });
    });
    addCommand("history.grab", [](const QJsonObject& r) {
        if (!VLChatHistoryWindowC::hasCurrent())
            return fail(r, "no history window");
        VLChatHistoryWindowC& w = VLChatHistoryWindowC::currentChatHistoryWindowC();
        QScreen* screen = w.screen();
        // From the screen, so that the web page's own surface is in the picture.
        const QRect frame = w.frameGeometry();
        const QPixmap shot = screen ? screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()) : QPixmap();
        if (shot.isNull() || !shot.save(r.value("path").toString(), "PNG"))
            return fail(r, "grab failed");
        answer(r, {{"ok", true}});
    });
    // The list of one chat's hits over the results, when shown.
    addCommand("search.moreList", [](const QJsonObject& r) {
        SearchPopover* field = fieldOf(r);
        auto* more = field ? qobject_cast<VLChatHistoryShowMoreListVC*>(field->searchViewController()->listVC()) : nullptr;
        if (!more || !more->isVisible())
            return answer(r, {{"shown", false}});
        answer(r, {{"shown", true}, {"title", more->titleTF()->text()}, {"rows", more->tableView()->count()}});
    });
    return true;
}();

} // namespace

} // namespace velune::e2e
