/*
 * Wires search into the running client through hooks and observers, with no search logic of its
 * own. installSearch gives the index its data source, ties index rebuilds to roster, group and
 * connection events, registers the logout step and wraps the main window factory. When that
 * factory runs, the window is made first and the two search fields are queued to be built in later
 * turns. Both fields get the same sources and host actions and are kept in guarded static
 * pointers, which the shortcut, logout and user change handlers go through. The install has to
 * come before the main window is made, since the fields depend on the wrapped factory.
 */
#include "search/SearchInstall.h"

#include "contacts/ContactsInstall.h"
#include "contacts/ContactsTexts.h"
#include "contacts/OutLineViewController.h"
#include "core/GKClientState.h"
#include "core/LogoutSteps.h"
#include "core/LaterTurns.h"
#include "core/NotificationCenter.h"
#include "chat/ChatServices.h"
#include "db/MTDatabaseUtil.h"
#include "msgview/history/VLChatHistoryWindowC.h"
#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "search/GKSearch.h"
#include "search/SearchPopover.h"
#include "search/SearchTexts.h"
#include "search/VLChatHistoryShowMoreListVC.h"
#include "sessions/MTSessionModule.h"
#include "shell/GKAppDelegate.h"
#include "shell/main/GKLeftBarViewController.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/VLRecentContactsViewController.h"
#include "web/UserData.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <QLayout>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace velune {

namespace st = searchtexts;

namespace {

// The reference lets installRecentField assign the pointer. As a QPointer it turns null when the
// widget is destroyed, so callers test it before use and a new field can be installed after the
// old one is gone.
QPointer<SearchPopover>& recentField()
{
    static QPointer<SearchPopover> field;
    return field;
}

QPointer<SearchPopover>& contactsField()
{
    static QPointer<SearchPopover> field;
    return field;
}

// Each entry looks up its singleton when it is called, so filling this table touches none of the
// services. Both fields take their own copy.
GlobalSearchSources globalSources()
{
    GlobalSearchSources s;
    s.searchContent = [](const QString& key, auto completion) { GKSearch::instance().searchContent(key, completion); };
    s.searchGroup = [](const QString& key, auto completion) { GKSearch::instance().searchGroup(key, completion); };
    s.searchSystemNotification = [](const QString& key, auto completion) {
        MTDatabaseUtil::instance().searchSystemNotification(key, completion);
    };
    s.fileTransferUser = [] { return VLUserModule::shareInstance().getOriginEntityWithOriginID(st::kFileTransferUserId); };
    s.sessionById = [](const QString& id) { return MTSessionModule::shareInstance().getSessionBySessionID(id); };
    s.searchHistory = [](const QString& key, auto completion) { MTDatabaseUtil::instance().searchHistory(key, completion); };
    s.openHistoryAt = [](const MTSessionEntityPtr& session, quint64 serverId) {
        VLChatHistoryWindowC::showHistoryAtMessage(session, serverId);
    };
    s.makeShowMoreList = [](QWidget* parent, const MTSessionEntityPtr& session, const QString& key) -> ShowMoreListBase* {
        return new VLChatHistoryShowMoreListVC(session, key, parent);
    };
    return s;
}

// The popover decides what kind of result was picked, and these functions carry it to the main
// window.
SearchHostActions hostActions()
{
    SearchHostActions a;
    // Compared with userId() of the picked user in selectTheSearchResultObject, not with the ID()
    // that openUser passes on.
    a.ownUserId = [] { return UserData::instance().cUserId; };
    a.openUser = [](const MTUserEntityPtr& user) { GKMainWindowController::instance().openUserChatWithUser(user->ID()); };
    a.openGroup = [](const MTGroupEntityPtr& group) {
        GKMainWindowController::instance().openGroupChatWithGroup(group->ID());
    };
    a.openSession = [](const MTSessionEntityPtr& session) {
        GKMainWindowController::instance().openChatWithSession(session, false);
    };
    // Order matters here: the open detail view is closed, the contact data is told to reload, and
    // both the left bar and the content are switched to index 1 before the node is clicked. The
    // tab is looked up last and may be null, in which case the switch still happens but nothing is
    // clicked.
    a.showNode = [](const OutlineviewDataPtr& node) {
        GKMainWindowController& main = GKMainWindowController::instance();
        main.closeCurrentContactDetailView();
        NotificationCenter::defaultCenter().post(contactstexts::kReloadContactData);
        main.leftBarViewController()->changeLeftBarItemUIByTag(1);
        main.changeChatAndContactsUIByIndex(1);
        if (OutLineViewController* tab = contactsTab())
            tab->clickNode(node);
    };
    return a;
}

// The first visible field wins. The session list's field is tried first and the contacts field
// gets the focus only when that one is missing or hidden. Selecting the text lets the next
// keystroke replace the old search.
void focusShownSearchField()
{
    for (SearchPopover* field : {recentField().data(), contactsField().data()})
        if (field && field->isVisible()) {
            field->searchField()->setFocus(Qt::ShortcutFocusReason);
            field->searchField()->selectAll();
            return;
        }
}

void installRecentField(GKMainWindowController& main)
{
    VLRecentContactsViewController* recent = main.recentContacts();
    // A live field ends the call, so running it again adds no second one. Once the field has been
    // destroyed the pointer is null and a new one is built.
    if (!recent || recentField())
        return;
    // True marks the session list host. The list view passed second is what the popover measures
    // for its room, while the search area is the parent widget.
    auto* field = new SearchPopover(true, recent, recent->searchArea());
    field->setObjectName(QStringLiteral("recentSearchField"));
    field->searchViewController()->setSources(globalSources());
    field->setActions(hostActions());
    recent->setSearchField(field);
    field->show();
    recentField() = field;
}

void installContactsField(GKMainWindowController& main)
{
    if (contactsField())
        return;
    // The strip has to join the layout of the left pane, so without a layout nothing is created
    // and contactsField stays null.
    QLayout* layout = main.contactSplitLeft()->layout();
    if (!layout)
        return;
    auto* box = qobject_cast<QVBoxLayout*>(layout);
    auto* holder = new QWidget(main.contactSplitLeft());
    holder->setObjectName(QStringLiteral("contactsSearchStrip"));
    // 50 less the margins of 12 above and below leaves 26 for the field, twice the 13px corner
    // radius in its style sheet, which gives it round ends.
    holder->setFixedHeight(50);
    auto* field = new SearchPopover(false, main.contactSplitLeft(), holder);
    field->setObjectName(QStringLiteral("contactsSearchField"));
    field->searchViewController()->setSources(globalSources());
    field->setActions(hostActions());
    auto* row = new QVBoxLayout(holder);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(field);
    if (box)
        box->insertWidget(0, holder);
    contactsField() = field;
}

// Runs once for each window the wrapped factory makes. The shortcut and the connection are tied to
// the window, so they go away with it.
void installFields(GKMainWindowController& main)
{
    // Each field is a turn of its own after the one that makes and shows the window: building a
    // search field's views takes tens of milliseconds.
    LaterTurns::post(&main, [&main] { installRecentField(main); });
    LaterTurns::post(&main, [&main] { installContactsField(main); });
    // Ctrl+F goes to the search field of the tab shown.
    auto* find = new QShortcut(QKeySequence::Find, &main);
    find->setContext(Qt::WindowShortcut);
    QObject::connect(find, &QShortcut::activated, &main, [] { focusShownSearchField(); });
    // A new user starts with empty fields.
    QObject::connect(&GKClientState::shareInstance(), &GKClientState::userIDChanged, &main, [] {
        // Clearing a field that holds text emits textChanged, which takes handleSearchEvent down
        // its empty branch and closes the popover as well.
        for (SearchPopover* field : {recentField().data(), contactsField().data()})
            if (field)
                field->searchField()->clear();
    });
}

} // namespace

void installSearch(GKAppDelegate& delegate)
{
    // A second run would wrap the window factory and the toolbar hook again and double the
    // observers, so later calls return at once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;

    GKSearch& search = GKSearch::instance();
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &search, [] { GKSearch::instance().shutDown(); });
    // The source works in two stages. This outer function takes the snapshot and refreshes the
    // users' search copies; the function it returns owns that snapshot and builds the final user
    // list from it, without going back to the modules.
    search.setSource([] {
        // Here only what costs the same for any roster, and one check a user (the copies the
        // index reads are made where the users are made); the colleagues of several companies
        // are merged on the search queue.
        RosterSnapshot roster = VLUserModule::shareInstance().rosterSnapshot();
        for (const auto& user : std::as_const(roster.friends))
            if (user)
                user->refreshSearchCopy();
        for (const auto& company : std::as_const(roster.companies))
            for (const auto& user : company)
                if (user)
                    user->refreshSearchCopy();
        // The user list is passed empty because only the groups of this result are kept; the users
        // are filled in by the returned function.
        auto groups = search::SearchIndexSource::snapshot({}, MTGroupModule::shareInsatnce().getAllOriginEntity()).groups;
        return [roster = std::move(roster), groups = std::move(groups)] {
            search::SearchIndexSource source;
            source.users = roster.users(true);
            // Merging can leave null entries, and they are dropped here so that the index gets
            // real users only.
            source.users.removeAll(MTUserEntityPtr());
            source.groups = groups;
            return source;
        };
    });
    // The index follows the roster, the remarks and the groups.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const QString& name : {VLUserModule::kLoginUsersLoaded, grouptexts::kAddressBookRefresh,
                                grouptexts::kNotificationMessageGroupChange,
                                grouptexts::kNotificationModifyGroupNameSuccessed, contactstexts::kReloadContactData})
        center.addObserver(&search, name, [](const Notification&) { GKSearch::instance().rebuildSoon(); });
    QObject::connect(&GKClientState::shareInstance(), &GKClientState::dataStateChanged, &search,
                     [](quint64 now, quint64 old) {
                         // Going from 0 to a state such as 5 rebuilds the index; going back to 0,
                         // or a repeat of the same state, does not.
                         if (now != old && now != 0)
                             GKSearch::instance().rebuildSoon();
                     });
    LogoutSteps::shared().setStep(LogoutStep::SearchIndex, [] {
        GKSearch::instance().clear();
        if (VLChatHistoryWindowC::hasCurrent())
            VLChatHistoryWindowC::currentChatHistoryWindowC().close();
        for (SearchPopover* field : {recentField().data(), contactsField().data()})
            if (field) {
                field->searchField()->clear();
                // Clearing the field hides the popover in a later turn of the main queue, and not
                // at all if the field was empty already. Hiding it here takes it off the screen
                // within the logout step.
                field->popover()->hide();
            }
    });

    // The chat's history button opens the history window.
    ChatHooks& hooks = ChatServices::hooks();
    hooks.openChatHistory = [](const MTSessionEntityPtr& session) { VLChatHistoryWindowC::showHistoryOfSession(session); };
    // The earlier hook is copied before it is replaced, because the new one calls it for other
    // buttons; reading hooks.toolbarFeature inside the lambda would call itself without end. An
    // empty earlier hook counts as false.
    auto previous = hooks.toolbarFeature;
    hooks.toolbarFeature = [previous](const QString& button) {
        return button == QLatin1String("historyButton") || (previous && previous(button));
    };

    // The existing factory is kept by value and run first, so the window is there when
    // installFields asks for it. The host is returned before either field is built.
    auto makeWindow = delegate.mainWindowFactory();
    delegate.setMainWindowFactory([makeWindow] {
        auto host = makeWindow();
        installFields(GKMainWindowController::instance());
        return host;
    });
}

SearchPopover* recentSearch() { return recentField(); }
SearchPopover* contactsSearch() { return contactsField(); }

} // namespace velune
