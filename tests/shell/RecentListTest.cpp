/*
 * Drives a VLRecentContactsViewController over fake sessions, users and groups, and checks row
 * order, the context menu, removal, pinning, muting, scrolling, avatars and the search field. Host
 * plays the main window: the list calls it to open or remove a chat, and it calls back into the
 * list to select the neighbour. Tests change the fakes first, then reach the list through a menu
 * action, a direct call or a posted notification. Many reloads are deferred, so drainMainQueue
 * comes before the checks on the new rows. Rows run from the newest time down, with pinned
 * sessions in front.
 */
#include "shell/main/VLRecentContactsViewController.h"

#include "ShellFixture.h"
#include "support/ControlChecks.h"
#include "im/requests/message/MessageRequests.h"
#include "shell/main/GKRecentContactsCell.h"
#include "core/cloud/CloudTools.h"
#include "ui/AvatarViews.h"
#include "support/CountingAvatars.h"
#include "model/MTGroupEntity.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QMenu>
#include <QScrollBar>
#include <QPushButton>
#include <QScrollBar>

namespace recent_list_test {

using namespace velune;
using namespace velune::test;
using Item = velune::VLRecentContactsViewController::MenuItem;

namespace {

// The main window's side of removal, as it behaves.
struct Host : RecentContactsHost {
    QStringList opened, stopped;
    QList<MTUserEntityPtr> cards;
    int cardCalls = 0;
    VLRecentContactsViewController* list = nullptr;

    void openSessionChatWithSessionID(const QString& id) override
    {
        opened << id;
        ShellSessions::instance().setCurrentChatingSessionID(id);
    }
    void removeSessionFromSessionId(const QString& id, bool move) override
    {
        ShellSessions& s = ShellSessions::instance();
        if (!s.sessions().contains(id))
            return;
        // The neighbour has to be found while the session is still listed; afterwards its position
        // is gone. With 20001 to 20004 and 20002 leaving, next is 20003; for the last row it is
        // the one above.
        const QString next = s.jumpToNextSessionFromSessionId(id);
        s.removeSessionAndClearUnreadMessagesForSessionID(id);
        // Without move, the open chat changes just when it was the one removed. The menu's Remove
        // moves in either case, the row's delete button does not, and the removal tests below rely
        // on that difference.
        if (!move && id != s.currentChatingSessionID())
            return;
        // An empty next means that no session is left, and then no id may stay current.
        if (!next.isEmpty()) {
            list->recentContactsVCSelectCellBySessionId(next);
            openSessionChatWithSessionID(next);
        } else {
            s.setCurrentChatingSessionID(QString());
        }
    }
    void stopChattingTaskBySessionId(const QString& id) override { stopped << id; }
    void showUserInfoWindowInObj(QObject*, const MTUserEntityPtr& user) override
    {
        ++cardCalls;
        cards << user;
    }
};

class RecentListTest : public ShellTest {
protected:
    void SetUp() override
    {
        // The list is built after the base set-up and destroyed before the base tear-down, so it
        // lives entirely inside the base fixture's state.
        ShellTest::SetUp();
        list = std::make_unique<VLRecentContactsViewController>(&host);
        host.list = list.get();
        list->resize(275, 800);
        list->initialData();
    }
    void TearDown() override
    {
        list.reset();
        ShellTest::TearDown();
    }

    // Sessions "1001" … newest first.
    void addSessions(int count)
    {
        // Times fall as the ids rise: a count of 3 gives 20001, 20002 and 20003 at times 1000, 999
        // and 998. Row r therefore holds id 20001 + r until something is pinned, removed or given
        // a new time.
        for (int i = 0; i < count; ++i)
            sessionsFake.add(QString::number(20001 + i), 1000 - i);
        list->reloadData();
    }
    QString selectedId() const
    {
        const auto rows = list->tableView()->selectionModel()->selectedRows();
        return rows.isEmpty() ? QString() : list->sessionIdAtRow(rows.first().row());
    }
    // The enum value doubles as the index into the menu's actions, so the two orders have to
    // match.
    bool visible(Item item) const { return list->menu()->actions().at(item)->isVisible(); }

    Host host;
    std::unique_ptr<VLRecentContactsViewController> list;
};

} // namespace

// Pinning beats time: 20003 is the oldest of the three and still comes first, then 20001 and 20002
// by time.
TEST_F(RecentListTest, RowsFollowTheModuleOrderPinnedFirst)
{
    addSessions(3);
    sessionsFake.pinned << QStringLiteral("20003");
    sessionsFake.sortSessions();
    list->updateData();
    EXPECT_EQ(list->model()->rowCount(), 3) << "the reload waits for the main queue";
    drainMainQueue();
    ASSERT_EQ(list->model()->ids(), (QStringList{"20003", "20001", "20002"}));
    ASSERT_NE(list->cellAtRow(0), nullptr);
    EXPECT_TRUE(list->cellAtRow(0)->isPinnedShown());
    EXPECT_EQ(list->cellAtRow(0)->height(), GKRecentContactsCell::kRowHeight);
    EXPECT_EQ(list->cellAtRow(3), nullptr);
}

// Four kinds of session, one a row: a group, a service account, a user with CType 1 and an id
// without a user. Falling times keep them in the order they are added, so rows 0 to 3 serve as
// fixed numbers.
TEST_F(RecentListTest, MenuEntriesFollowTheRow)
{
    addUser(QStringLiteral("20005"), QStringLiteral("陈明"))->setCType(1);
    sessionsFake.add(QStringLiteral("group_30002"), 900);
    sessionsFake.add(QStringLiteral("999"), 800);
    sessionsFake.add(QStringLiteral("20005"), 700);
    sessionsFake.add(QStringLiteral("1000"), 600);
    list->reloadData();
    ASSERT_EQ(list->model()->ids(), (QStringList{"group_30002", "999", "20005", "1000"}));

    // -1 stands for a click outside the rows and hides the whole menu; the next opening on a real
    // row has to bring the entries back.
    list->menuWillOpen(-1);
    for (QAction* a : list->menu()->actions())
        EXPECT_FALSE(a->isVisible());

    sessionsFake.pinned << QStringLiteral("group_30002");
    sessionsFake.muted << QStringLiteral("group_30002");
    list->menuWillOpen(0);
    EXPECT_TRUE(visible(Item::Remove)) << "back after the click outside the rows";
    EXPECT_FALSE(visible(Item::Pin));
    EXPECT_TRUE(visible(Item::Unpin));
    EXPECT_FALSE(visible(Item::Mute));
    EXPECT_TRUE(visible(Item::Unmute));
    EXPECT_FALSE(visible(Item::ViewContact)) << "groups";

    list->menuWillOpen(1);
    EXPECT_TRUE(visible(Item::Pin));
    EXPECT_TRUE(visible(Item::Mute)) << "single sessions may be muted too";
    EXPECT_FALSE(visible(Item::ViewContact)) << "service account";
    list->menuWillOpen(2);
    EXPECT_FALSE(visible(Item::ViewContact)) << "a user of type 1";
    list->menuWillOpen(3);
    EXPECT_TRUE(visible(Item::ViewContact)) << "unknown users still offer it";
    // No user was added for 1000, yet the entry still acts: the host is called once with a null
    // user, so an implementation of showUserInfoWindowInObj has to accept null.
    list->menu()->actions().at(Item::ViewContact)->trigger();
    EXPECT_EQ(host.cardCalls, 1);
    EXPECT_EQ(host.cards.first(), nullptr);

    // Out of range: the menu stays as it was and nothing acts.
    list->menuWillOpen(7);
    EXPECT_EQ(list->selectMenuIndex(), 3);
    // Forces an index one past the last row, 3. Remove must then reach no session, even though its
    // entry is still visible and can be triggered.
    list->setSelectMenuIndex(4);
    list->menu()->actions().at(Item::Remove)->trigger();
    EXPECT_TRUE(sessionsFake.deletedOnServer.isEmpty());
}

TEST_F(RecentListTest, RemovingFromTheMenuMovesToTheNeighbour)
{
    addSessions(4);
    // The open chat is neither the row removed nor its neighbour, so the jump to 20003 can come
    // from the removal alone.
    host.openSessionChatWithSessionID(QStringLiteral("20004"));
    list->reloadData();

    // A middle row: the one below takes its place, even with another chat open.
    list->menuWillOpen(1);
    list->menu()->actions().at(Item::Remove)->trigger();
    EXPECT_EQ(sessionsFake.deletedOnServer, QStringList{"20002"});
    EXPECT_EQ(sessionsFake.forgotten, QStringList{"20002"});
    EXPECT_EQ(sessionsFake.removedResources, QStringList{"20002"});
    EXPECT_EQ(host.stopped, QStringList{"20002"});
    EXPECT_EQ(sessionsFake.currentChatingSessionID(), "20003");
    drainMainQueue();
    EXPECT_EQ(list->model()->ids(), (QStringList{"20001", "20003", "20004"}));
    EXPECT_EQ(selectedId(), "20003") << "the deferred reload keeps the neighbour selected";

    // The last row: the one above.
    list->menuWillOpen(2);
    // Row 2 is now 20004, the last of three. Nothing lies below it, so the neighbour is 20003,
    // which was open already.
    list->menu()->actions().at(Item::Remove)->trigger();
    drainMainQueue();
    EXPECT_EQ(sessionsFake.currentChatingSessionID(), "20003");
    EXPECT_EQ(selectedId(), "20003");
}

TEST_F(RecentListTest, DeleteButtonKeepsTheOpenChatUnlessItWasTheOneRemoved)
{
    addSessions(3);
    host.openSessionChatWithSessionID(QStringLiteral("20001"));
    list->reloadData();
    list->cellAtRow(2)->clickDelSession();
    drainMainQueue();
    EXPECT_EQ(sessionsFake.currentChatingSessionID(), "20001");
    EXPECT_EQ(selectedId(), "20001");
    EXPECT_EQ(list->model()->ids(), (QStringList{"20001", "20002"}));

    // Now the removed row is the open chat, so its neighbour 20002 takes over although the button
    // asks for no move.
    list->cellAtRow(0)->clickDelSession();
    drainMainQueue();
    EXPECT_EQ(sessionsFake.currentChatingSessionID(), "20002");
}

TEST_F(RecentListTest, RemovingTheOnlySessionLeavesNoneOpenAndAFailureChangesNothing)
{
    addSessions(2);
    // With a failed answer the session has to stay and its chat task must not be stopped: the
    // clean-up on this side waits for the server's success.
    sessionsFake.answers = false;
    list->menuWillOpen(0);
    list->menu()->actions().at(Item::Remove)->trigger();
    EXPECT_EQ(sessionsFake.sessions().size(), 2);
    EXPECT_TRUE(host.stopped.isEmpty());

    sessionsFake.answers = true;
    list->menuWillOpen(0);
    list->menu()->actions().at(Item::Remove)->trigger();
    host.opened.clear();
    list->menuWillOpen(0);
    list->menu()->actions().at(Item::Remove)->trigger();
    drainMainQueue();
    EXPECT_TRUE(sessionsFake.currentChatingSessionID().isEmpty());
    EXPECT_TRUE(host.opened.isEmpty());
    EXPECT_EQ(list->model()->rowCount(), 0);
}

TEST_F(RecentListTest, PinningMovesOnlyThatRowAndKeepsTheOpenChatHighlighted)
{
    addSessions(4);
    host.openSessionChatWithSessionID(QStringLiteral("20002"));
    list->reloadData();
    // Kept to compare by address: the same cell at row 0 after the pinning shows that the row was
    // moved along with its widget.
    GKRecentContactsCell* moving = list->cellAtRow(3);
    list->menuWillOpen(3);
    list->menu()->actions().at(Item::Pin)->trigger();
    drainMainQueue();
    EXPECT_EQ(list->model()->ids(), (QStringList{"20004", "20001", "20002", "20003"}));
    EXPECT_EQ(list->cellAtRow(0), moving) << "the row moved, nothing was rebuilt";
    EXPECT_TRUE(list->cellAtRow(0)->isPinnedShown());
    // 20002 slid from row 1 to row 2, so the highlight is tied to the session and not to the row
    // number.
    EXPECT_EQ(selectedId(), "20002");

    list->menuWillOpen(0);
    list->menu()->actions().at(Item::Unpin)->trigger();
    drainMainQueue();
    EXPECT_EQ(list->model()->ids(), (QStringList{"20001", "20002", "20003", "20004"}));
    EXPECT_FALSE(list->cellAtRow(3)->isPinnedShown());

    // The same through the notification of the main menu and the group panel.
    NotificationCenter::defaultCenter().post(shelltexts::kTopOrShieldSession, nullptr,
                                             {{shelltexts::kObjectKey, "20003"}, {shelltexts::kTypeKey, "top"}});
    drainMainQueue();
    EXPECT_EQ(list->model()->ids().first(), "20003");
}

TEST_F(RecentListTest, MutingRecountsAndRedraws)
{
    addSessions(2);
    sessionsFake.setUnread(QStringLiteral("20002"), 3);
    list->reloadData();
    // Muting leaves the count of 3 alone and swaps the badge for the mute icon, so unmuting can
    // bring the badge back without a new message. The checks run without a drain, so both changes
    // must show at once.
    EXPECT_TRUE(list->cellAtRow(1)->isUnreadShown());
    list->menuWillOpen(1);
    list->menu()->actions().at(Item::Mute)->trigger();
    EXPECT_EQ(sessionsFake.muted, QStringList{"20002"});
    EXPECT_FALSE(list->cellAtRow(1)->isUnreadShown());
    EXPECT_TRUE(list->cellAtRow(1)->isMuteIconShown());
    list->menuWillOpen(1);
    EXPECT_TRUE(visible(Item::Unmute));
    list->menu()->actions().at(Item::Unmute)->trigger();
    EXPECT_TRUE(list->cellAtRow(1)->isUnreadShown());
}

TEST_F(RecentListTest, UnreadCycleStepsThroughUnreadRowsAndWraps)
{
    addSessions(12);
    for (int row : {2, 5, 9})
        sessionsFake.unread.insert(list->sessionIdAtRow(row), 1);
    list->resize(275, 300);
    list->show();
    QList<int> rows;
    for (int i = 0; i < 4; ++i) {
        NotificationCenter::defaultCenter().post(shelltexts::kClickChatIconJustScroll);
        rows << list->lastScrolledRow();
    }
    EXPECT_EQ(rows, (QList<int>{2, 5, 9, 2}));
    EXPECT_TRUE(host.opened.isEmpty()) << "scrolling opens nothing";

    // A click on an unread row steps the cycle back, so the next post does not skip a row.
    list->tableView()->selectionModel()->select(list->model()->index(5), QItemSelectionModel::ClearAndSelect);
    list->p_clickTheTableView();
    EXPECT_EQ(host.opened, QStringList{list->sessionIdAtRow(5)});
    // The fourth post had taken the cycle past row 2, and the click takes the index back to 0.
    // Once row 5 is read, the unread rows are 2 and 9, and index 0 gives row 2 again.
    EXPECT_EQ(list->unreadIndex(), 0);
    sessionsFake.unread.remove(list->sessionIdAtRow(5));
    NotificationCenter::defaultCenter().post(shelltexts::kClickChatIconJustScroll);
    EXPECT_EQ(list->lastScrolledRow(), 2);
}

TEST_F(RecentListTest, IncomingMessagesRedrawOnlyTheirRowAndReloadsFollowNotifications)
{
    addSessions(2);
    sessionsFake.all.value("20002")->setLastMsg(QStringLiteral("新消息"));
    auto message = std::make_shared<MTMessageEntity>();
    message->setSessionID(QStringLiteral("20002"));
    NotificationCenter::defaultCenter().post(shelltexts::kReceiveMessage, nullptr,
                                             {{shelltexts::kObjectKey, QVariant::fromValue(message)}});
    EXPECT_EQ(list->cellAtRow(1)->summaryText(), "新消息");

    // A new last message moves the session up through the reload notification.
    sessionsFake.all.value("20002")->setTimeInterval(5000);
    // Time 5000 passes the 1000 of 20001, so the session has to change rows, which a redraw in
    // place cannot do. This notice carries a session id, where the receive notice above carries
    // the message itself.
    NotificationCenter::defaultCenter().post(shelltexts::kRecentContactsReload, nullptr,
                                             {{shelltexts::kObjectKey, "20002"}});
    drainMainQueue();
    EXPECT_EQ(list->model()->ids(), (QStringList{"20002", "20001"}));

    // The reconnect bar sends the list to its top (the bar has a row of its own above the list).
    list->tableView()->verticalScrollBar()->setValue(list->tableView()->verticalScrollBar()->maximum());
    NotificationCenter::defaultCenter().post(shelltexts::kAppIMConnectFailure, nullptr, {{shelltexts::kObjectKey, 1}});
    EXPECT_EQ(list->tableView()->verticalScrollBar()->value(), 0);
}

TEST_F(RecentListTest, RowsOutOfViewAreDrawnWithTheirLatestContentWhenTheyScrollIn)
{
    addSessions(40);
    list->show();
    QListView* view = list->tableView();
    // drawnCell reports the cell a row has at the moment, or null; cellAtRow draws the row if
    // needed. Checks on rows out of view have to use the former, or they would cause the very
    // drawing they look for.
    const auto drawn = [&](int row) { return list->drawnCell(row); };
    ASSERT_NE(drawn(0), nullptr);
    EXPECT_EQ(drawn(35), nullptr) << "a row far below the view waits until it is seen";

    const QString far = list->sessionIdAtRow(35);
    sessionsFake.all.value(far)->setLastMsg(QStringLiteral("晚到的消息"));
    sessionsFake.unread.insert(far, 2);
    list->reloadData();
    view->scrollTo(list->model()->index(35));
    ASSERT_NE(drawn(35), nullptr);
    EXPECT_EQ(drawn(35)->summaryText(), "晚到的消息");
    EXPECT_EQ(drawn(35)->unreadText(), "2");

    // A drawn row that changes out of view shows the change once it is back in view.
    view->scrollToTop();
    sessionsFake.all.value(far)->setLastMsg(QStringLiteral("又一条"));
    auto message = std::make_shared<MTMessageEntity>();
    message->setSessionID(far);
    NotificationCenter::defaultCenter().post(shelltexts::kReceiveMessage, nullptr,
                                             {{shelltexts::kObjectKey, QVariant::fromValue(message)}});
    // The row may have lost its cell on the way to the top, and either outcome is fine. If it
    // still has one, that cell must show the old text, because drawing waits for the row to
    // return.
    if (GKRecentContactsCell* kept = drawn(35)) {
        EXPECT_EQ(kept->summaryText(), "晚到的消息") << "not redrawn while out of view";
    }
    view->scrollTo(list->model()->index(35));
    ASSERT_NE(drawn(35), nullptr);
    EXPECT_EQ(drawn(35)->summaryText(), "又一条");
    EXPECT_EQ(list->cellAtRow(20)->sessionID(), list->sessionIdAtRow(20)) << "a row asked for is drawn at once";

    // Scrolling through the list passes the cells on: as many as a view's rows, not one a row.
    QSet<GKRecentContactsCell*> made;
    // Cells are collected by address over the whole trip. One cell a row would bring the set to
    // 40, so a limit of 30 shows that cells are reused.
    for (int row = 0; row < 40; ++row) {
        view->scrollTo(list->model()->index(row));
        for (GKRecentContactsCell* cell : view->viewport()->findChildren<GKRecentContactsCell*>())
            made.insert(cell);
        ASSERT_NE(drawn(row), nullptr);
        // A cell handed on has to take over both the session and the place of its new row; a stale
        // one would show another chat's data here.
        EXPECT_EQ(drawn(row)->sessionID(), list->sessionIdAtRow(row));
        EXPECT_EQ(drawn(row)->geometry(), view->visualRect(list->model()->index(row)));
    }
    EXPECT_LE(made.size(), 30);
}

// The address a row's avatar shows for a colleague's chat.
QString avatarThumbOf(const QString& id)
{
    // Has to follow the pattern of the addresses given to setAvatar in the tests, since the result
    // is compared with what rows ask for and serves as the key of cached photos.
    return UtilTools::imageUrlStrForThumb(QStringLiteral("http://media/%1.png").arg(id), QString(), RemoteImageView::kAvatarThumb,
                                          RemoteImageView::kAvatarThumb);
}

TEST_F(RecentListTest, NoticesRedrawOnlyTheRowsTheyConcernAndKeepTheCellsTheOpenChatAndThePlace)
{
    // 500 colleagues' chats, each colleague with a photo not yet in the cache.
    constexpr int n = 500;
    // Collects the rows' photo requests and leaves them unanswered until arrive is called, which
    // lets the test choose the order and the failure.
    CountingAvatars avatars;
    for (int i = 0; i < n; ++i)
        addUser(QString::number(20001 + i), QStringLiteral("同事%1").arg(i))
            ->setAvatar(QStringLiteral("http://media/%1.png").arg(20001 + i));
    addSessions(n);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    QListView* view = list->tableView();
    const QString open = list->sessionIdAtRow(250);
    host.openSessionChatWithSessionID(open);
    list->recentContactsVCSelectCellBySessionId(open);
    drainMainQueue();
    // Measured after the drain, once the jump to the open chat has settled. A value of 0 would
    // make the later check on the place meaningless.
    const int place = view->verticalScrollBar()->value();
    ASSERT_GT(place, 0);
    const auto cellOf = [&](const QString& id) {
        const int row = int(list->model()->ids().indexOf(id));
        return list->drawnCell(row);
    };
    // An id no longer in the list has row -1 and is not on show. The loops below ask this before
    // cellOf, which has no such guard.
    const auto onShow = [&](const QString& id) {
        const int row = int(list->model()->ids().indexOf(id));
        return row >= 0 && view->visualRect(list->model()->index(row)).intersects(view->viewport()->rect());
    };
    QHash<QString, GKRecentContactsCell*> drawn;
    for (const QString& id : list->model()->ids())
        if (GKRecentContactsCell* cell = cellOf(id))
            drawn.insert(id, cell);
    const int inView = int(drawn.size());
    ASSERT_GE(inView, 10);
    ASSERT_LT(inView, 60);

    const auto reload = [](const QString& id, const QVariantMap& more = {}) {
        QVariantMap info = more;
        info.insert(shelltexts::kObjectKey, id);
        NotificationCenter::defaultCenter().post(shelltexts::kRecentContactsReload, nullptr, info);
    };
    // Taken while the row numbers still match the first order: 20401, 20402 and 20403 to forward,
    // and 20101 to remove. The cases below shift the rows.
    const QStringList forwarded{list->sessionIdAtRow(400), list->sessionIdAtRow(401), list->sessionIdAtRow(402)};
    const QString removed = list->sessionIdAtRow(100);
    struct Case {
        const char* what;
        std::function<void()> happen;
        // How many rows may be drawn again in the case as a whole, not for each event in it.
        int rowsConcerned;
    };
    // The cases run in this order on the same list, so each starts from what the one before left,
    // and the checks at the end see all three.
    const QList<Case> cases{
        {"the photos arrive one by one, each with the client's reload notice; one download fails and "
         "its photo reaches the cache another way",
         [&] {
             const QImage photo(50, 50, QImage::Format_RGB32);
             // Each row drawn asked once (rows drawn at the top before the jump asked too).
             QStringList askedUrls;
             for (const auto& [url, done] : avatars.asked)
                 askedUrls << url;
             // A failed ASSERT returns from this lambda and not from the test, so the loop over
             // the cases goes on to its checks.
             for (const QString& id : drawn.keys())
                 ASSERT_EQ(askedUrls.count(avatarThumbOf(id)), 1) << id.toStdString();
             int failing = -1;
             // The size is read on each pass, so a request added while photos arrive is answered
             // too. The open chat's photo is held back, to fail after the others have arrived.
             for (int i = 0; i < int(avatars.asked.size()); ++i) {
                 if (avatars.asked[i].first == avatarThumbOf(open)) {
                     failing = i;
                     continue;
                 }
                 avatars.arrive(i, photo);
                 drainMainQueue();
             }
             ASSERT_GE(failing, 0);
             avatars.arrive(failing, QImage(), QStringLiteral("404"));
             drainMainQueue();
             // The failed photo now lies in the cache without a second download. The reload notice
             // has to make that one row look there again, which is the single row this case
             // allows.
             avatars.cache.insert(avatars.asked[failing].first, photo);
             NotificationCenter::defaultCenter().post(shelltexts::kNotifyReloadList);
         },
         1},
        {"a file forwarded to three people",
         [&] {
             // Times 5000, 5001 and 5002 put the last chat forwarded on top, so the final order is
             // the reverse of this list.
             for (int i = 0; i < forwarded.size(); ++i) {
                 sessionsFake.all.value(forwarded.at(i))->setTimeInterval(5000 + i);
                 sessionsFake.all.value(forwarded.at(i))->setLastMsg(QStringLiteral("[文件]"));
                 reload(forwarded.at(i));
             }
         },
         3},
        {"a chat removed", [&] { reload(removed, {{shelltexts::kTypeKey, shelltexts::kDeleteSession}}); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted afresh for each case. The photos get 1 + 4 = 5 lookups in all, however many
        // arrive, so an arriving photo must reach its cell without its session being looked up
        // again.
        sessionsFake.lookups = 0;
        avatars.cacheReads = 0;
        c.happen();
        drainMainQueue();
        // Only the rows concerned are drawn again: not every row of the list.
        EXPECT_LE(sessionsFake.lookups, c.rowsConcerned + 4);
        EXPECT_LE(avatars.cacheReads, c.rowsConcerned + 4);
        // The other rows on show keep their cells (a row pushed out of view may pass its cell on
        // to one pushed in), the open chat stays highlighted, the list its place.
        for (auto it = drawn.cbegin(); it != drawn.cend(); ++it)
            if (!forwarded.contains(it.key()) && onShow(it.key())) {
                EXPECT_EQ(cellOf(it.key()), it.value()) << it.key().toStdString();
            }
        const auto selected = view->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(list->sessionIdAtRow(selected.first().row()), open);
        // The scroll value stays although rows move above the open chat: the three forwarded ones
        // take it from row 250 to 253, and the removal back to 252.
        EXPECT_EQ(view->verticalScrollBar()->value(), place);
    }
    // What changed shows: the photos, each asked for once; the forwarded chats on top with
    // their new line; the removed chat gone.
    QSet<QString> askedFor;
    for (const auto& [url, done] : avatars.asked)
        askedFor.insert(url);
    // A set as large as the list means that no address was asked for twice, the failed one
    // included.
    EXPECT_EQ(askedFor.size(), avatars.asked.size());
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (const QString id = list->sessionIdAtRow(row); onShow(id)) {
            ASSERT_NE(cellOf(id), nullptr) << row;
            EXPECT_EQ(cellOf(id)->avatar()->shownName(), avatarThumbOf(id)) << id.toStdString();
        }
    EXPECT_EQ(list->model()->ids().mid(0, 3), (QStringList{forwarded.at(2), forwarded.at(1), forwarded.at(0)}));
    ASSERT_NE(list->cellAtRow(0), nullptr);
    EXPECT_EQ(list->cellAtRow(0)->summaryText(), QStringLiteral("[文件]"));
    EXPECT_FALSE(list->model()->ids().contains(removed));
    EXPECT_EQ(list->model()->ids(), sessionsFake.sessions());
}

TEST_F(RecentListTest, AReloadThatChangesNothingLeavesTheRowsAsDrawnAndAChangeStillShows)
{
    // 40 colleagues' chats with photos in the cache and their last messages as stored, and a
    // group with a picture of its own.
    CountingAvatars avatars;
    const QImage photo(50, 50, QImage::Format_RGB32);
    for (int i = 0; i < 40; ++i) {
        const QString id = QString::number(20001 + i);
        addUser(id, QStringLiteral("同事%1").arg(i))->setAvatar(QStringLiteral("http://media/%1.png").arg(id));
        avatars.cache.insert(avatarThumbOf(id), photo);
        sessionsFake.add(id, 1000 - i, QStringLiteral(R"({"content":"第%1条"})").arg(i));
    }
    auto group = MTGroupEntity::create();
    group->setID(QStringLiteral("30002"));
    group->setName(QStringLiteral("客户端攻坚组"));
    group->setAvatarUrl(QStringLiteral("http://media/group.png"));
    groups.groups.insert(QStringLiteral("30002"), group);
    // Time 5000 puts the group ahead of the colleagues, who start at 1000, so onShow begins with
    // it and goes on with 20001 and 20002.
    sessionsFake.add(QStringLiteral("group_30002"), 5000, QStringLiteral(R"({"content":"大家好"})"));
    const QString groupThumb = UtilTools::imageUrlStrForThumb(QStringLiteral("http://media/group.png"), QString(),
                                                              RemoteImageView::kAvatarThumb, RemoteImageView::kAvatarThumb);
    avatars.cache.insert(groupThumb, photo);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    list->reloadData();
    drainMainQueue();
    QListView* view = list->tableView();
    QStringList onShow;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (view->visualRect(list->model()->index(row)).intersects(view->viewport()->rect()))
            onShow << list->sessionIdAtRow(row);
    ASSERT_GE(onShow.size(), 5);
    ASSERT_EQ(onShow.first(), "group_30002");
    const auto thumbOf = [&](const QString& id) { return id == "group_30002" ? groupThumb : avatarThumbOf(id); };
    const auto cellOf = [&](const QString& id) { return list->drawnCell(int(list->model()->ids().indexOf(id))); };
    for (const QString& id : onShow) {
        ASSERT_NE(cellOf(id), nullptr);
        ASSERT_EQ(cellOf(id)->avatar()->shownName(), thumbOf(id)) << id.toStdString();
    }

    // Reloaded with nothing changed, each row keeps its photo (no placeholder until the cache
    // answers again), and no photo or last message is read again.
    avatars.cacheReads = 0;
    // A running count kept for the cell class as a whole, so the test notes the starting value and
    // compares differences.
    const int read = GKRecentContactsCell::lastMessagesRead();
    for (int i = 0; i < 3; ++i) {
        list->reloadData();
        // Checked before the queue is drained: a row that dropped its photo and fetched it again
        // later would look right after the drain, but not here.
        for (const QString& id : onShow)
            EXPECT_EQ(cellOf(id)->avatar()->shownName(), thumbOf(id)) << id.toStdString();
        drainMainQueue();
    }
    EXPECT_EQ(avatars.cacheReads, 0);
    EXPECT_EQ(GKRecentContactsCell::lastMessagesRead(), read);
    EXPECT_EQ(cellOf("group_30002")->summaryText(), "大家好");

    // What changed is drawn: a new photo, a new last message; each read once.
    const QString newPhoto = onShow.at(1), newMessage = onShow.at(2);
    // The two changes are on different rows, 20001 and 20002, so each count below has one cause:
    // one cache read for the photo, one message read for the text.
    users.roster.value(newPhoto)->setAvatar(QStringLiteral("http://media/new.png"));
    avatars.cache.insert(avatarThumbOf(QStringLiteral("new")), photo);
    sessionsFake.all.value(newMessage)->setLastMsg(QStringLiteral(R"({"content":"新的一条"})"));
    list->reloadData();
    drainMainQueue();
    EXPECT_EQ(cellOf(newPhoto)->avatar()->shownName(), avatarThumbOf(QStringLiteral("new")));
    EXPECT_EQ(cellOf(newMessage)->summaryText(), "新的一条");
    EXPECT_EQ(avatars.cacheReads, 1);
    EXPECT_EQ(GKRecentContactsCell::lastMessagesRead(), read + 1);
}

TEST_F(RecentListTest, TheAddButtonShowsItsIconBesideTheSearchFieldNotUnderIt)
{
    // Lives on the stack as a child of the search area. It is destroyed at the end of the test
    // body, before TearDown deletes the list, so Qt does not try to delete it.
    QWidget field(list->searchArea());
    list->setSearchField(&field);
    const QRect alone = field.geometry();
    // QRect::right is the last pixel inside, so at a width of 275 it is 262, and 12 pixels stay
    // free at the edge.
    EXPECT_EQ(alone.right(), list->width() - 13);

    list->setNewGroupAction([](QWidget*) {});
    list->show();
    QPushButton* add = list->addChatRoomBtn();
    ASSERT_TRUE(add->isVisible());
    EXPECT_FALSE(field.geometry().intersects(add->geometry()));
    EXPECT_LT(field.geometry().right(), add->geometry().left());
    EXPECT_GT(field.width(), 150);
    // Centred on one line.
    EXPECT_LE(std::abs(field.geometry().center().y() - add->geometry().center().y()), 1);
    EXPECT_TRUE(labelled(add)) << add->toolTip().toStdString();

    list->resize(400, 800);
    EXPECT_FALSE(field.geometry().intersects(add->geometry()));
    EXPECT_EQ(add->geometry().right(), 400 - 13);
}

// Server sessions or temporary groups arriving after the stored ones reload the rows under the
// search, so the search field empties; the very first load leaves what the user typed.
TEST_F(RecentListTest, ADataLoadEmptiesTheSearchOnlyWhenItChangesRowsAlreadyShown)
{
    // Declared before the field and so destroyed after it; by then the field has left its children
    // and is not deleted a second time.
    QWidget window;
    QLineEdit field(&window);
    list->setParent(&window);
    list->setSearchField(&field);
    window.show();
    GKClientState& state = GKClientState::shareInstance();
    // Flags to be combined with |. The local users is one of them and hides the fixture's member
    // of the same name in this test.
    constexpr quint64 stored = GKClientState::DataLocalSessions, server = GKClientState::DataServerSessions,
                      temporary = GKClientState::DataTemporaryGroups, users = GKClientState::DataLocalUsers;
    // Two things have to come together: a newly set server or temporary bit, and stored rows from
    // before. Starting from 0 there are none yet, the users bit does not count, and setting the
    // same state again adds no bit.
    const struct {
        quint64 before, after;
        bool emptied;
    } cases[] = {
        {stored, stored | server, true},
        {stored | server, stored | server | temporary, true},
        {0, server, false},
        {stored, stored | users, false},
        {stored | server, stored | server, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.before << " -> " << c.after);
        state.setDataState(c.before);
        field.setText("wang");
        state.setDataState(c.after);
        drainMainQueue();
        EXPECT_EQ(field.text().isEmpty(), c.emptied);
    }

    // A click beside the rows ends the editing.
    field.setFocus();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return field.hasFocus(); }));
    QTest::mouseClick(list.get(), Qt::LeftButton, {}, QPoint(list->width() / 2, list->height() - 5));
    EXPECT_FALSE(field.hasFocus());
    // The window would delete the list as its child, and the fixture's unique_ptr would delete it
    // again. Taking it out first leaves a single owner.
    list->setParent(nullptr);
}
} // namespace recent_list_test
