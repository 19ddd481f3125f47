// The global search list and its popover: the debounce on the process clock, answers of older
// searches, the sections and their rows, clicks, the popover's height and keys.
#include "SearchFixtures.h"

#include "core/NotificationCenter.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "search/GKSearchViewController.h"
#include "search/SearchPopover.h"
#include "search/SearchTexts.h"
#include "support/CountingAvatars.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"
#include "ui/Alerts.h"

#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace velune;
using velune::test::group;
using velune::test::rosterUser;
namespace st = velune::searchtexts;

namespace {

// Searches that answer when the test says so.
struct ScriptedSearches {
    // Each key in the order its search began. An entry appears only when the wait after typing has
    // run out, so an empty list means no search has started yet.
    QStringList asked;
    QList<std::pair<QString, std::function<void(GKSearch::Found)>>> users;
    QList<std::function<void(QList<MTGroupEntityPtr>)>> groups;
    QList<std::function<void(QList<MTSearchHit>)>> history;
    QList<std::function<void(QList<MTSessionEntityPtr>)>> notices;
    MTUserEntityPtr fileHelper;
    QList<std::pair<QString, quint64>> openedHistory;

    // Every source stores its callback instead of answering, so a search stays open until answer
    // is called. The lambdas hold this, so the struct has to outlive the controller that is given
    // them.
    GlobalSearchSources sources()
    {
        GlobalSearchSources s;
        s.searchContent = [this](const QString& key, auto done) {
            asked << key;
            users.append({key, done});
        };
        s.searchGroup = [this](const QString&, auto done) { groups << done; };
        s.searchHistory = [this](const QString&, auto done) { history << done; };
        s.searchSystemNotification = [this](const QString&, auto done) { notices << done; };
        // Reads the member at call time, so a test may set fileHelper long after the sources were
        // handed over.
        s.fileTransferUser = [this] { return fileHelper; };
        s.openHistoryAt = [this](const MTSessionEntityPtr& session, quint64 id) { openedHistory.append({session->sessionID(), id}); };
        return s;
    }
    // Answers the oldest unanswered run.
    void answer(int run, QList<MTUserEntityPtr> found, QList<MTGroupEntityPtr> foundGroups = {},
                QList<MTSearchHit> hits = {}, QList<MTSessionEntityPtr> sessions = {})
    {
        // run is the search's position in the order asked, counted from 0. Nothing is removed from
        // the lists, so runs can be answered out of order, but all four searches of that run must
        // have been asked before, or the index is out of range.
        users[run].second(GKSearch::Found{found, {}});
        groups[run](foundGroups);
        history[run](hits);
        notices[run](sessions);
    }
};

MTUserEntityPtr friendUser(const QString& id, const QString& name)
{
    // The fId is what sets a friend apart from a plain roster user here: results with one land in
    // the Friends section, those without in Workers.
    auto u = rosterUser(id, name, QString());
    u->setFId(QStringLiteral("f") + id);
    return u;
}

MTSearchHit hitIn(const QString& sessionId, quint64 count, quint64 serverId)
{
    // The message carries what opening the history needs, the session and the server id; count is
    // how many messages of that session matched.
    auto m = std::make_shared<MTMessageEntity>();
    m->setSessionID(sessionId);
    m->setMessageServerID(serverId);
    return MTSearchHit{count, m};
}

class GlobalSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.setSources(scripted.sources());
        list.resize(255, 400);
    }
    void search(const QString& text)
    {
        // Only an answer of true is recorded, so an overtaken search leaves nothing in done,
        // whether its callback received false or never ran.
        list.searchTextDidChanged(text, [this, text](bool ok) {
            if (ok)
                done << text;
        });
    }
    QStringList headerTitles()
    {
        QStringList titles;
        // Headers and results share one table. The cast gives null for result rows, which leaves
        // the section titles in the order they are shown.
        for (int r = 0; r < list.tableView()->count(); ++r)
            if (auto* h = qobject_cast<GKSearchMoreCell*>(list.tableView()->itemWidget(list.tableView()->item(r))))
                titles << h->title();
        return titles;
    }

    test::FakeClock clock;
    // Declared before list and therefore destroyed after it, because the sources inside list point
    // back to this object.
    ScriptedSearches scripted;
    GKSearchViewController list;
    QStringList done;
};

TEST_F(GlobalSearchTest, TypingRunsOneSearchHalfASecondAfterTheLastKey)
{
    // The keys fall at 0, 200 and 400 ms, and each new text drops the wait of the one before. The
    // last is due at 900: at 899 nothing has been asked, one millisecond later only "zha" has.
    search("z");
    clock.advance(200);
    search("zh");
    clock.advance(200);
    search("zha");
    clock.advance(499);
    EXPECT_TRUE(scripted.asked.isEmpty());
    clock.advance(1);
    EXPECT_EQ(scripted.asked, QStringList{"zha"});
    scripted.answer(0, {rosterUser("1", "张三", "ZhangSan")});
    EXPECT_EQ(done, QStringList{"zha"});
    EXPECT_EQ(list.workerResult().size(), 1);

    // The same text again waits beside the first; both run.
    search("li");
    // The two equal texts are typed at 900 and 1000 ms, so they are due at 1400 and 1500, and the
    // clock stops at 1600, past both.
    clock.advance(100);
    search("li");
    clock.advance(600);
    EXPECT_EQ(scripted.asked, (QStringList{"zha", "li", "li"}));
}

TEST_F(GlobalSearchTest, AnAnswerOfAnOlderSearchNeverLandsInANewerOne)
{
    search("li");
    clock.advance(500);
    search("wang");
    clock.advance(500);
    ASSERT_EQ(scripted.users.size(), 2);
    // The second search answers first; the first one's late answers are dropped.
    scripted.answer(1, {friendUser("2", "王五")});
    // The late answer brings a group as well as a friend, so a leak into either section would show
    // up in the checks below.
    scripted.answer(0, {friendUser("3", "李静")}, {group("g1", "李静的群")});
    EXPECT_EQ(done, QStringList{"wang"});
    ASSERT_EQ(list.friendResult().size(), 1);
    EXPECT_EQ(list.friendResult()[0]->realName(), QStringLiteral("王五"));
    EXPECT_TRUE(list.groups().isEmpty());
    EXPECT_EQ(list.keyString(), QStringLiteral("wang"));
}

TEST_F(GlobalSearchTest, SectionsShowThreeRowsUntilExpandedAndHeadersCarryTheButton)
{
    search("a");
    clock.advance(500);
    // Three friends and five colleagues: the first section exactly fills its three rows, the
    // second has two results more than it shows.
    QList<MTUserEntityPtr> found{friendUser("1", "甲"), friendUser("2", "乙"), friendUser("3", "丙"), rosterUser("4", "丁", "")};
    found << rosterUser("5", "戊", "") << rosterUser("6", "己", "") << rosterUser("7", "庚", "") << rosterUser("8", "辛", "");
    scripted.answer(0, found);
    list.reloadData();
    // Friends: header + 3, no button; colleagues: 5 results, header + 3 and the button.
    EXPECT_EQ(list.rowsOfSection(GKSearchViewController::Friends), 4);
    EXPECT_EQ(list.rowsOfSection(GKSearchViewController::Workers), 4);
    // The total counts table rows with their headers, 4 + 4, not the eight users found, though the
    // two numbers happen to agree here.
    EXPECT_EQ(list.getAllTotalCount(false), 8);
    // Looks the widget up anew on every call, so the checks after a click read the header that is
    // in the table then. Friends take rows 0 to 3, which puts the colleagues' header at row 4.
    auto header = [this](int row) { return qobject_cast<GKSearchMoreCell*>(list.tableView()->itemWidget(list.tableView()->item(row))); };
    ASSERT_TRUE(header(0) && header(4));
    EXPECT_TRUE(header(0)->moreBtn()->isHidden());
    EXPECT_FALSE(header(4)->moreBtn()->isHidden());
    EXPECT_EQ(header(4)->moreBtn()->text(), QStringLiteral("查看更多(5)"));

    QList<QVariantMap> posted;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, st::kUpdateSearchViewHeight,
                                                    [&](const Notification& n) { posted << n.userInfo; });
    header(4)->moreBtn()->click();
    test::drainMainQueue();
    EXPECT_EQ(list.rowsOfSection(GKSearchViewController::Workers), 6);
    EXPECT_EQ(header(4)->moreBtn()->text(), st::kCollapse);
    ASSERT_EQ(posted.size(), 1);
    // The posted counts include the header row: 6 is the header and all five colleagues, 4 the
    // header and three friends.
    EXPECT_EQ(posted[0].value("wCount").toInt(), 6);
    EXPECT_EQ(posted[0].value("fCount").toInt(), 4);
    header(4)->moreBtn()->click();
    test::drainMainQueue();
    EXPECT_EQ(list.rowsOfSection(GKSearchViewController::Workers), 4);
}

TEST_F(GlobalSearchTest, ChatHistoryAloneStartsAtRowZeroAndNothingFoundShowsTheEmptyState)
{
    search("报表");
    clock.advance(500);
    scripted.answer(0, {}, {}, {hitIn("20001", 1, 42), hitIn("group_30002", 5, 7)});
    list.reloadData();
    EXPECT_EQ(headerTitles(), QStringList{st::kChatHistory});
    // The list is never shown in this fixture, so isVisible would be false for every child;
    // isVisibleTo asks whether the label would appear if the list did.
    EXPECT_FALSE(list.emptyLabel()->isVisibleTo(&list));

    // One hit opens the history window at that message and closes the pop-up.
    int closed = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, st::kClickSearchResultCell, [&](const Notification&) { ++closed; });
    // Row 0 is the section's header, so row 1 is the hit with a count of 1. Making it the current
    // row is enough to act on it, and it leaves no selected object behind.
    list.tableView()->setCurrentRow(1);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(list.selectedObject()));
    ASSERT_EQ(scripted.openedHistory.size(), 1);
    EXPECT_EQ(scripted.openedHistory[0], (std::pair<QString, quint64>{"20001", 42}));
    EXPECT_EQ(closed, 1);

    search("nothing");
    clock.advance(500);
    scripted.answer(1, {});
    // Checked without a reloadData call: the answers alone bring up the empty state.
    EXPECT_TRUE(list.emptyLabel()->isVisibleTo(&list));
    EXPECT_EQ(list.emptyLabel()->text(), st::kNoResults);
}

TEST_F(GlobalSearchTest, AClickHandsTheUserADoubleClickATreeNodeAndAnEmptyFieldTheFileHelper)
{
    struct Host : GKSearchViewControllerDelegate {
        QList<SearchPick> picks;
        void selectTheSearchResultObject(const SearchPick& o) override { picks << o; }
    } host;
    list.setDelegate(&host);
    search("wang");
    clock.advance(500);
    const auto wang = friendUser("2", "王五");
    scripted.answer(0, {wang});
    list.reloadData();
    list.tableView()->setCurrentRow(1);
    // With true the user is handed over after a wait of 300 ms; with false, further down, a tree
    // node wrapping the same user arrives at once, with no clock step.
    list.clickTheEnterKeyByIsChat(true);
    EXPECT_TRUE(host.picks.isEmpty()) << "the click waits";
    clock.advance(300);
    ASSERT_EQ(host.picks.size(), 1);
    EXPECT_EQ(std::get<MTUserEntityPtr>(host.picks[0]), wang);
    list.clickTheEnterKeyByIsChat(false);
    ASSERT_EQ(host.picks.size(), 2);
    const auto node = std::get<OutlineviewDataPtr>(host.picks[1]);
    EXPECT_EQ(node->user, wang);

    scripted.fileHelper = friendUser(st::kFileTransferUserId, "文件传输助手");
    // An empty text does not wait the half second: done has its entry although the clock has not
    // moved, and the file helper is the only friend listed.
    search(QString());
    EXPECT_EQ(done.last(), QString());
    ASSERT_EQ(list.friendResult().size(), 1);
    EXPECT_EQ(list.friendResult()[0], scripted.fileHelper);
}

// Avatars arriving while the results are open: each row takes its own picture, no row is made
// again and the row the user is on stays.
TEST_F(GlobalSearchTest, ArrivingAvatarsMakeNoRowAgain)
{
    test::CountingAvatars avatars;
    search("a");
    clock.advance(500);
    QList<MTUserEntityPtr> found;
    for (int i = 0; i < 6; ++i) {
        auto u = rosterUser(QString::number(10 + i), QStringLiteral("同事%1").arg(i), QString());
        u->setAvatar(QStringLiteral("http://media/%1.png").arg(i));
        found << u;
    }
    scripted.answer(0, found);
    list.reloadData();
    QListWidget* table = list.tableView();
    // Collects the row widgets by address. Equal addresses alone could come from a new widget
    // placed where an old one was freed, so the test also counts the widgets made.
    const auto cells = [&] {
        QList<QWidget*> out;
        for (int r = 0; r < table->count(); ++r)
            out << table->itemWidget(table->item(r));
        return out;
    };
    const QList<QWidget*> before = cells();
    test::drainMainQueue(); // the cache answers first
    ASSERT_FALSE(avatars.asked.isEmpty());
    table->setCurrentRow(2);
    // Set back to zero here so that the rows built by reloadData are not counted.
    avatars.widgetsMade = 0;
    // The queue is drained after each picture, so every arrival is handled by itself and not
    // merged with the next.
    for (int i = 0; i < avatars.asked.size(); ++i) {
        avatars.arrive(i, QImage(50, 50, QImage::Format_RGB32));
        test::drainMainQueue();
    }
    EXPECT_EQ(avatars.widgetsMade, 0);
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(table->currentRow(), 2);
}

TEST(PopoverHeightTest, HeightFollowsTheRowsUpToTheRoomLeft)
{
    using Counts = QList<QPair<QString, qint64>>;
    // A section adds 50 per row less 14, on top of a base of 12: three rows give 12 + 150 - 14 =
    // 148. The result is capped by the list height less 87 and by the window top less 100, so two
    // sections of nine rows, 884 in all, end at 300 when the top is at 400. No rows at all give a
    // fixed 230. Only heights of the sectioned list with results are to be remembered.
    const struct {
        Counts counts;
        double listHeight;
        double windowTop;
        int height;
        bool remember;
    } cases[] = {
        {{{"fCount", 0}, {"wCount", 0}}, 700, 900, 230, false},
        {{{"fCount", 3}}, 700, 900, 148, true},                        // 12 + 150 - 14
        {{{"fCount", 4}, {"gCount", 4}}, 700, 900, 12 + 186 + 186, true},
        {{{"fCount", 4}, {"wCount", 9}, {"gCount", 9}}, 700, 900, 613, true}, // limit 700 - 87
        {{{"fCount", 9}, {"wCount", 9}}, 700, 400, 300, true},          // the window top is near: 400 - 100
        {{{"moreCount", 12}}, 700, 900, 613, false},
        {{{"moreCount", 2}}, 700, 900, 182, false},                     // 12 + 100 + 70
    };
    for (const auto& c : cases) {
        const PopoverHeight h = popoverHeightFor(c.counts, c.listHeight, c.windowTop);
        EXPECT_EQ(h.height, c.height) << c.counts.size() << " " << c.windowTop;
        EXPECT_EQ(h.remember, c.remember);
    }
    EXPECT_EQ(popoverHeightFor({{"moreCount", 2}}, 700, 900).moreListHeight, 182);
}

class SearchPopoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        popover = new SearchPopover(true, &window, &window);
        popover->searchViewController()->setSources(scripted.sources());
        SearchHostActions actions;
        actions.ownUserId = [] { return QStringLiteral("u7"); };
        actions.openUser = [this](const MTUserEntityPtr& u) { opened << u->realName(); };
        popover->setActions(actions);
        // The answerer sits in the shared Alerts instance and points to this fixture, so TearDown
        // has to take it out before the fixture goes. It presses the first button, so no alert
        // waits for a user.
        Alerts::instance().setAnswerer([this](const AlertRequest& r) {
            alerts << r.text;
            return Alerts::kFirstButton;
        });
        window.show();
    }
    void TearDown() override { Alerts::instance().setAnswerer({}); }

    void showResults(const QString& text, QList<MTUserEntityPtr> users, QList<MTGroupEntityPtr> groups)
    {
        // Setting the text starts the wait, 500 ms run the search, and the newest run is answered.
        // The text must really start a search: with spaces only, the index would point to an
        // earlier run or to -1.
        popover->searchField()->setText(text);
        clock.advance(500);
        scripted.answer(int(scripted.users.size()) - 1, users, groups);
        test::drainMainQueue();
    }

    test::FakeClock clock;
    ScriptedSearches scripted;
    QWidget window;
    SearchPopover* popover = nullptr;
    QStringList opened;
    QStringList alerts;
};

TEST_F(SearchPopoverTest, EscClosesThePopoverAndKeepsTheText)
{
    showResults("wang", {friendUser("2", "王五")}, {});
    ASSERT_TRUE(popover->popoverShown());
    // Sent to the field as a real key event, while the tests below call keyUp on the popover
    // directly.
    QTest::keyClick(popover->searchField(), Qt::Key_Escape);
    test::drainMainQueue();
    EXPECT_FALSE(popover->popoverShown());
    EXPECT_EQ(popover->searchField()->text(), QStringLiteral("wang"));
}

TEST_F(SearchPopoverTest, ArrowsWrapAndSkipHeadersReturnOpensAndSpacesHide)
{
    showResults("wang", {friendUser("2", "王五"), friendUser("3", "王六")}, {group("g", "王家")});
    ASSERT_TRUE(popover->popoverShown());
    clock.advance(300);
    QListWidget* table = popover->searchViewController()->tableView();
    ASSERT_EQ(table->count(), 5); // friends header, 2 friends, groups header, 1 group
    EXPECT_EQ(table->currentRow(), 1) << "the first result is selected";
    popover->keyUp(Qt::Key_Down);
    EXPECT_EQ(table->currentRow(), 2);
    popover->keyUp(Qt::Key_Down);
    EXPECT_EQ(table->currentRow(), 4) << "the groups header is skipped";
    popover->keyUp(Qt::Key_Down);
    EXPECT_EQ(table->currentRow(), 1) << "past the last row: the first result";
    popover->keyUp(Qt::Key_Up);
    EXPECT_EQ(table->currentRow(), 4) << "before the first result: the last";

    table->setCurrentRow(2);
    // Return clears the text, unlike Escape. The single entry in opened also shows that stepping
    // through the rows with the arrows opened nobody.
    popover->keyUp(Qt::Key_Return);
    clock.advance(300);
    test::drainMainQueue();
    EXPECT_EQ(opened, QStringList{"王六"});
    EXPECT_TRUE(popover->searchField()->text().isEmpty());
    EXPECT_FALSE(popover->popoverShown());

    // Only spaces: no search, no popover.
    const auto asked = scripted.asked.size();
    popover->searchField()->setText("   ");
    clock.advance(600);
    test::drainMainQueue();
    EXPECT_EQ(scripted.asked.size(), asked);
    EXPECT_FALSE(popover->popoverShown());
}

TEST_F(SearchPopoverTest, ChoosingOneselfShowsTheAlertAndOpensNothing)
{
    auto me = friendUser("7", "我自己");
    // The user id equals what ownUserId returns in SetUp, and that match makes this user oneself.
    me->setUserId("u7");
    showResults("我", {me}, {});
    popover->selectTheSearchResultObject(me);
    EXPECT_EQ(alerts, QStringList{st::kSelfText});
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(SearchPopoverTest, ReturnWhileSearchingDoesNothing)
{
    showResults("wang", {friendUser("2", "王五")}, {});
    clock.advance(300);
    // The new text is still inside its half second when Return comes, and the 300 ms afterwards do
    // not complete it. The answer for "wang" must not be opened in the meantime.
    popover->searchField()->setText("wangw");
    ASSERT_TRUE(popover->searchLoadingIndicator()->isVisible());
    popover->keyUp(Qt::Key_Return);
    clock.advance(300);
    test::drainMainQueue();
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
