/*
 * Exercises the main window from the outside: the tests feed it sessions, client states,
 * notifications, clicks and Wi-Fi names, then read back its widgets, the status item and what the
 * fixture's objects and the hooks recorded. One fixture builds a fresh window for each test, while
 * GKClientState, UserData, StatusItem and the notification center are shared by the whole process,
 * so state left there can reach the next test. Much of the window's work is queued: checks that
 * need its result come after drainMainQueue(), and some come before it to prove that nothing has
 * run yet. Hooks replace login, logout and web panes, and have to be installed before the action
 * that calls them.
 */
#include "shell/main/GKMainWindowController.h"

#include "ShellFixture.h"
#include "im/requests/message/MessageRequests.h"
#include "shell/ShellTexts.h"
#include "shell/main/GKRecentContactsCell.h"
#include "shell/main/ShellDesktop.h"
#include "shell/main/VLRecentContactsViewController.h"
#include "core/DeploymentSettings.h"
#include "core/LaterTurns.h"
#include "core/NetworkReachability.h"
#include "core/WifiNetwork.h"
#include "web/ServerSettings.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

namespace main_window_test {

using namespace velune;
using namespace velune::test;
namespace st = velune::shelltexts;

namespace {

// Owns the window under test and the helpers that build a message, deliver it and read a badge.
// The sessions, banners, panes, store and clock that the tests use are not declared here; they
// come with the shell fixture.
class MainWindowTest : public ShellTest {
protected:
    // The base fixture comes first because the user and the group are added to its state, and both
    // are there before the window is built. 李静 (20002) and the group 30002 are the counterparts in
    // most tests, and their names are what the banner tests expect as titles.
    void SetUp() override
    {
        ShellTest::SetUp();
        addUser(QStringLiteral("20002"), QStringLiteral("李静"));
        auto group = MTGroupEntity::create();
        group->setID(QStringLiteral("30002"));
        group->setName(QStringLiteral("客户端攻坚组"));
        // The key is the bare group id; the session of the same group is called group_30002.
        groups.groups.insert(QStringLiteral("30002"), group);
        window = std::make_unique<GKMainWindowController>();
        // The hook reads inFront at each call, so a test can bring the window to the front at any
        // point after this.
        window->hooks().appIsActiveAndMainWindowIsKey = [this] { return inFront; };
        // Started by hand, before a test sets its first unread count, so that the badges follow
        // from the start.
        window->observeUnreadCount();
        // The fixed size bounds how many list rows fit on show, which the long-list tests compare
        // with their lookup counts.
        window->resize(1000, 680);
    }
    // The window goes while the singletons and fixture objects it works with still exist. The
    // client state is reset after that, when no window is left to react to it, and the base
    // fixture is taken down last.
    void TearDown() override
    {
        window.reset();
        GKClientState::shareInstance().resetForTesting();
        ShellTest::TearDown();
    }

    // The session type follows from the id: group_30002 gives 2, 20002 gives 1. The content is
    // stored as passed, so files, notices and mentions are written as the JSON text a message
    // would carry.
    MTMessageEntityPtr message(const QString& session, const QString& sender, const QString& content, qint32 type = 1)
    {
        auto m = std::make_shared<MTMessageEntity>();
        m->setSessionID(session);
        m->setSenderID(sender);
        m->setMessageContent(content);
        m->setSessionType(session.startsWith(QLatin1String("group_")) ? 2 : 1);
        m->setMsgType(type);
        return m;
    }
    // Delivers the message the way the window hears of one, as a notification and not by a direct
    // call. The shared pointer travels in a QVariant under kObjectKey, so sender and receiver have
    // to agree on its exact type.
    void receive(const MTMessageEntityPtr& m)
    {
        NotificationCenter::defaultCenter().post(st::kReceiveMessage, nullptr, {{st::kObjectKey, QVariant::fromValue(m)}});
    }
    // Drains the queue first, since a badge may be updated in queued work. A hidden badge counts
    // as empty, whatever text its label still holds.
    QString leftBadge(int item)
    {
        drainMainQueue();
        QLabel* badge = window->leftBarViewController()->items().at(item)->badge();
        return badge->isHidden() ? QString() : badge->text();
    }

    // False stands for the background, where banners are expected.
    bool inFront = false;
    // Reset in TearDown() and not left to the destructor, which would run only after the base
    // fixture is torn down.
    std::unique_ptr<GKMainWindowController> window;
};

} // namespace

// Session 26 counts for left bar item 1 and the other session for item 0, while the status item
// shows the sum: 5 and 2 give 7.
TEST_F(MainWindowTest, BadgesShowTotalsAndKeepFriendRequestsApart)
{
    struct Case {
        quint64 count;
        QString text;
    };
    // The cap begins above 99: 99 is still a number, 100 is the first value shown as "99+", and
    // zero gives an empty text.
    for (const Case& c : {Case{0, ""}, Case{1, "1"}, Case{99, "99"}, Case{100, "99+"}, Case{150, "99+"}})
        EXPECT_EQ(GKMainWindowController::badgeText(c.count), c.text) << c.count;

    sessionsFake.add(QStringLiteral("20002"), 100);
    sessionsFake.add(QStringLiteral("26"), 90);
    // A plain insert into the map tells nobody. The setUnread() below sets off the recount, which
    // then covers both sessions.
    sessionsFake.unread.insert(QStringLiteral("26"), 2);
    sessionsFake.setUnread(QStringLiteral("20002"), 5);
    EXPECT_EQ(leftBadge(0), "5");
    EXPECT_EQ(leftBadge(1), "2");
    EXPECT_EQ(StatusItem::instance().badge(), "7");

    // 120 is past the cap by itself, and so is the sum of 122 with the 2 still unread in session
    // 26.
    sessionsFake.setUnread(QStringLiteral("20002"), 120);
    EXPECT_EQ(leftBadge(0), "99+");
    EXPECT_EQ(StatusItem::instance().title(), "99+");
}

// Follows the bar through lost network, refused logins and dropped links. Each change of the bar
// is also announced through kAppIMConnectFailure, 1 for shown and 0 for hidden, and the collected
// flags are compared at the end.
TEST_F(MainWindowTest, ReconnectBarStaysUntilALoginSucceeds)
{
    QList<QVariant> flags;
    // The observer is registered under this object and writes to flags by reference; declared
    // after flags, the object is destroyed before it.
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, st::kAppIMConnectFailure, [&](const Notification& n) {
        flags << n.userInfo.value(st::kObjectKey);
    });
    auto& state = GKClientState::shareInstance();
    // Being offline does not bring up the bar by itself; the loss of the network two lines below
    // does.
    state.setUserState(GKClientState::UserOffline);
    EXPECT_TRUE(window->reconnectBar()->isHidden());
    state.setNetworkState(GKClientState::NetworkNone);
    EXPECT_FALSE(window->reconnectBar()->isHidden());
    EXPECT_EQ(window->reconnectText(), st::kDisconnected);
    EXPECT_EQ(window->reconnectFlag(), 1);

    // Without a network the button answers after half a second and tries nothing.
    int attempts = 0;
    bool succeeds = true;
    // Answers within the call, so the checks right after a click already see the finished login.
    // It reads succeeds by reference, and flipping that variable decides how the next attempt
    // ends.
    window->hooks().reloginWithIM = [&](std::function<void(bool)> done) {
        ++attempts;
        done(succeeds);
    };
    window->reconnectButton()->click();
    EXPECT_EQ(window->reconnectText(), st::kLoggingIn);
    // The clock moves only by hand here, which pins the delay to the millisecond: still logging in
    // at 499, answered at 500.
    clock.advance(499);
    EXPECT_EQ(window->reconnectText(), st::kLoggingIn);
    clock.advance(1);
    EXPECT_EQ(window->reconnectText(), st::kDisconnected);
    EXPECT_EQ(attempts, 0);

    // The network back, a link up, a login under way or refused: still offline, so the bar stays.
    state.setNetworkState(GKClientState::NetworkWiFi);
    EXPECT_FALSE(window->reconnectBar()->isHidden());
    state.setUserState(GKClientState::UserLoggingIn);
    NotificationCenter::defaultCenter().post(st::kTcpConnectComplete);
    EXPECT_FALSE(window->reconnectBar()->isHidden());
    state.setUserState(GKClientState::UserOffline);
    // The same drop and return of the link hides the bar at the end of this test, where the client
    // is online. Here it is offline, and the link alone is not enough.
    NotificationCenter::defaultCenter().post(st::kTcpDisconnect);
    NotificationCenter::defaultCenter().post(st::kTcpConnectComplete);
    EXPECT_FALSE(window->reconnectBar()->isHidden());
    EXPECT_EQ(window->reconnectText(), st::kDisconnected);
    // The login succeeds.
    state.setUserState(GKClientState::UserOnline);
    EXPECT_TRUE(window->reconnectBar()->isHidden());
    EXPECT_EQ(window->reconnectText(), st::kConnected);

    // Online, the link drops; the button's login is refused, then succeeds.
    NotificationCenter::defaultCenter().post(st::kTcpDisconnect);
    EXPECT_FALSE(window->reconnectBar()->isHidden());
    succeeds = false;
    window->reconnectButton()->click();
    EXPECT_EQ(attempts, 1);
    // The test itself last set the state to online, so the change to offline comes from the
    // dropped link or the refused login.
    EXPECT_EQ(state.userState(), GKClientState::UserOffline);
    EXPECT_FALSE(window->reconnectBar()->isHidden());
    EXPECT_EQ(window->reconnectText(), st::kDisconnected);
    succeeds = true;
    window->reconnectButton()->click();
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(window->reconnectBar()->isHidden());
    EXPECT_EQ(window->reconnectText(), st::kConnected);
    // A link that comes up while online hides what a flap showed. (Stored quietly: the upkeep of
    // an earlier test would take a client without packets offline at once.)
    state.setUseStateWithoutObserver(GKClientState::UserOnline);
    NotificationCenter::defaultCenter().post(st::kTcpDisconnect);
    NotificationCenter::defaultCenter().post(st::kTcpConnectComplete);
    EXPECT_TRUE(window->reconnectBar()->isHidden());
    // The two leading 1s fall before the first successful login, which gives the first 0. The
    // dropped link and the button's second login add 1 and 0, and the final flap adds 1 and 0. The
    // refused login adds no flag of its own.
    EXPECT_EQ(flags, (QList<QVariant>{1, 1, 0, 1, 0, 1, 0}));
}

// Three states are set but two reasons come back, so one of the states logs nobody out. The list
// also fixes the order: kicked before signed out elsewhere.
TEST_F(MainWindowTest, KickAndRemoteLogoutForceALogoutWithTheirReason)
{
    QStringList reasons;
    window->hooks().forceLogout = [&](const QString& reason) { reasons << reason; };
    GKClientState::shareInstance().setUserState(1);
    GKClientState::shareInstance().setUserState(2);
    GKClientState::shareInstance().setUserState(3);
    EXPECT_EQ(reasons, (QStringList{st::kKicked, st::kSignedOutElsewhere}));
}

// A single chat's banner has the sender's name as title. A group's banner has the group's name
// there and puts the sender's name before the text.
TEST_F(MainWindowTest, BannersForMessagesWhileInTheBackground)
{
    auto single = sessionsFake.add(QStringLiteral("20002"), 100);
    auto group = sessionsFake.add(QStringLiteral("group_30002"), 100);
    // The expected title is the name of the group entity from SetUp(), so this stored session name
    // must not reach the banner.
    group->setName(QStringLiteral("default_group_name"));
    // One picture marker turns the whole message into [图片]; the word in front of it in the image
    // case is dropped as well.
    const QString image = QStringLiteral("&$#@~^@[{:http://img.example/a.jpg:}]&$~@#@");

    struct Case {
        const char* what;
        MTMessageEntityPtr message;
        QString title;
        QString text;
    };
    // Files and notices keep the default message type 1 and are told apart by their JSON content.
    // The voice case has type 2, and its file name is not shown.
    const Case cases[] = {
        {"text", message("20002", "20002", "在吗"), "李静", "在吗"},
        {"voice", message("20002", "20002", "a.spx", 2), "李静", "语音"},
        {"image", message("20002", "20002", "看" + image), "李静", "[图片]"},
        {"file", message("20002", "20002", R"({"exttyp":10,"file_name":"a.pdf"})"), "李静", "收到一个文件"},
        {"group", message("group_30002", "20002", "开会"), "客户端攻坚组", "李静: 开会"},
        {"group notice", message("group_30002", "20002", R"({"type":6,"notice_content":{"title":"演练"}})"),
         "客户端攻坚组", "李静: [公告]演练"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that a size of 1 means exactly one banner for this message.
        banners.banners.clear();
        receive(c.message);
        // The lines below index the first banner, so the test has to stop here if there is none.
        ASSERT_EQ(banners.banners.size(), 1) << c.what;
        EXPECT_EQ(banners.banners[0].title, c.title) << c.what;
        EXPECT_EQ(banners.banners[0].informativeText, c.text) << c.what;
        // The account id travels with the banner, and a click on it is compared with the signed-in
        // account later.
        EXPECT_EQ(banners.banners[0].userInfo.value("userkey").toString(), "100001");
    }

    banners.banners.clear();
    // From here on 20001 is the user's own id, which makes the next message one the user sent from
    // elsewhere. It must stay silent although 20001 has a name by then.
    GKClientState::shareInstance().setUserID(QStringLiteral("20001"));
    addUser(QStringLiteral("20001"), QStringLiteral("王晓明"));
    receive(message("20002", "20001", "我自己发的"));
    // 29999 was not added as a user, so there is no name to put on a banner.
    receive(message("20002", "29999", "陌生人"));
    // Sender and session are the ones that gave banners above; now the window is in front.
    inFront = true;
    receive(message("20002", "20002", "前台"));
    // Expects an empty list, but reports each banner with its title and text, which tells which of
    // the three messages got through.
    for (const Banner& b : banners.banners)
        ADD_FAILURE() << b.title.toStdString() << " " << b.informativeText.toStdString();
}

// In a muted group a message still gets a banner when it names the user or everybody. In a muted
// single chat even the user's own name does not help.
TEST_F(MainWindowTest, MutedSessionsPromptOnlyForMentionsFromOthers)
{
    sessionsFake.add(QStringLiteral("group_30002"), 100);
    sessionsFake.add(QStringLiteral("20002"), 100);
    sessionsFake.muted << QStringLiteral("group_30002") << QStringLiteral("20002");
    // The first message has no mention, the second has one but sits in a single chat; neither may
    // prompt.
    receive(message("group_30002", "20002", R"({"content":"大家好"})"));
    receive(message("20002", "20002", R"({"content":"@王晓明 单聊"})"));
    EXPECT_TRUE(banners.banners.isEmpty());
    // One mention by the user's name and one of everybody, giving one banner each.
    receive(message("group_30002", "20002", R"({"content":"@王晓明 看一下"})"));
    receive(message("group_30002", "20002", R"({"content":"@所有人 开会"})"));
    EXPECT_EQ(banners.banners.size(), 2);

    // Without an own name a bare "@" is no mention.
    UserData::instance().cRealName.clear();
    receive(message("group_30002", "20002", R"({"content":"@ 谁"})"));
    EXPECT_EQ(banners.banners.size(), 2);
}

// A banner can outlast the account it was shown for, so a click opens its session only if the
// stored userkey matches the signed-in account, 100001 here.
TEST_F(MainWindowTest, BannerClicksOpenTheirSessionForTheSameAccountOnly)
{
    sessionsFake.add(QStringLiteral("20002"), 100);
    banners.activate({{"sessionId", "20002"}, {"userkey", "someone-else"}});
    EXPECT_TRUE(sessionsFake.currentChatingSessionID().isEmpty());
    banners.activate({{"sessionId", "20002"}, {"userkey", "100001"}});
    EXPECT_EQ(sessionsFake.currentChatingSessionID(), "20002");
    // Session 26 leads to the contacts item of the left bar, both in the window's own index and in
    // the bar's selection.
    banners.activate({{"sessionId", "26"}, {"userkey", "100001"}});
    EXPECT_EQ(window->selectedIndexInLeftBar(), 1);
    EXPECT_EQ(window->leftBarViewController()->currentSelectedIndex(), 1);
}

// The id and the stored session decide what opening does: a chat pane, a notice, a web pane or
// nothing to see. The steps share one window and build on each other, so their order matters.
TEST_F(MainWindowTest, OpeningSessionsByKind)
{
    // A group id without a stored session opens a group session.
    window->openSessionChatWithSessionID(QStringLiteral("group_30009"));
    auto created = sessionsFake.getSessionBySessionID(QStringLiteral("group_30009"));
    ASSERT_NE(created, nullptr);
    // Type and origin id are both derived from the session id: the prefix gives type 2, and
    // without it 30009 remains.
    EXPECT_EQ(created->sessionType(), 2);
    EXPECT_EQ(created->originID(), "30009");
    drainMainQueue();
    ASSERT_NE(window->currentChattingViewController(), nullptr);
    // The window is not shown in this test, so isVisible() would be false for every child.
    // isVisibleTo() asks whether the pane would show if its container did.
    EXPECT_TRUE(window->currentChattingViewController()->isVisibleTo(window->chattingBackgroudView()));

    // 26 never becomes the current session.
    window->openSessionChatWithSessionID(QStringLiteral("26"));
    EXPECT_EQ(sessionsFake.currentChatingSessionID(), "group_30009");
    // No session 26 was added, and the notice's name slot is empty; the reminder below fills it
    // with its stored name.
    EXPECT_EQ(window->showAppLookAlert()->text(), st::kLookOnApp.arg(""));

    // The reminder account only shows where to read it.
    auto reminder = sessionsFake.add(QStringLiteral("33"), 100);
    reminder->setName(QStringLiteral("提醒"));
    window->openSessionChatWithSessionID(QStringLiteral("33"));
    EXPECT_EQ(window->showAppLookAlert()->text(), st::kLookOnAppOrPc.arg("提醒"));
    EXPECT_FALSE(window->showAppLookAlert()->isHidden());

    // A service account with a page opens it in the web pane.
    auto app = sessionsFake.add(QStringLiteral("100"), 100);
    app->setName(QStringLiteral("报销"));
    app->setAppurl(QStringLiteral("https://apps.example/expense"));
    WebPageRequest opened;
    // Records the page asked for. The returned widget is handed over: the test keeps no pointer to
    // it and does not delete it.
    window->hooks().makeWebPane = [&](const WebPageRequest& page) {
        opened = page;
        return new QWidget;
    };
    window->openSessionChatWithSessionID(QStringLiteral("100"));
    EXPECT_EQ(opened.url, "https://apps.example/expense");
    EXPECT_EQ(opened.title, "报销");
    EXPECT_FALSE(opened.isOA);

    // OA notices carry the user's ids as query values.
    UserData::instance().employeeId = QStringLiteral("e1&x=1");
    UserData::instance().defCompanyId = QStringLiteral("880001");
    window->openSessionChatWithSessionID(QStringLiteral("21"));
    // Compares the end of the address only, so the server's base address does not matter here.
    EXPECT_TRUE(opened.url.endsWith("oa/allow/wap/notice/noticeMessage.do?employeeId=e1%26x%3D1&companyId=880001&newSSO=1"))
        << opened.url.toStdString();
    EXPECT_TRUE(opened.isOA);

    // The approval assistant without a default company shows nothing and reads nothing.
    UserData::instance().defCompanyId.clear();
    sessionsFake.add(QStringLiteral("10"), 100);
    sessionsFake.unread.insert(QStringLiteral("10"), 1);
    // Clears what the OA page left behind, so that an empty address below means no page was asked
    // for.
    opened = {};
    window->openSessionChatWithSessionID(QStringLiteral("10"));
    EXPECT_EQ(sessionsFake.currentChatingSessionID(), "10");
    EXPECT_TRUE(opened.url.isEmpty());
    EXPECT_EQ(sessionsFake.getUnreadMessageCountForSessionID("10"), 1u);
}

// Opening a chat acknowledges it once and sets its unread count to zero. Leaving it with a draft
// gives it the current time, which decides its place in the list.
TEST_F(MainWindowTest, OpeningReadsTheSessionAndADraftMovesTheOneLeftUp)
{
    auto a = sessionsFake.add(QStringLiteral("20002"), 100);
    auto b = sessionsFake.add(QStringLiteral("20003"), 200);
    sessionsFake.setUnread(QStringLiteral("20003"), 2);
    window->openSessionChatWithSessionID(QStringLiteral("20003"));
    EXPECT_EQ(sessionsFake.readAcks, QStringList{"20003"});
    EXPECT_EQ(sessionsFake.getUnreadMessageCountForSessionID("20003"), 0u);

    // The draft has to be there before the next chat is opened, because it is looked at when 20003
    // is left.
    panes.drafts.insert(QStringLiteral("20003"), RichText(QStringLiteral("还没写完")));
    window->openSessionChatWithSessionID(QStringLiteral("20002"));
    // The clock has not moved since the start. Its milliseconds are divided by 1000 because
    // timeInterval() counts in seconds, and the result replaces the 200 given above.
    EXPECT_EQ(b->timeInterval(), quint64(startMs() / 1000));
    EXPECT_EQ(sessionsFake.sessions().first(), "20003");

    // A mention flag alone is cleared and stored.
    a->setIsAtMy(1);
    window->readMessage(QStringLiteral("20002"));
    EXPECT_EQ(a->isAtMy(), 0);
    ASSERT_EQ(store.updatedSessions.size(), 1);
}

// With no neighbour to open, the current id is emptied and the pane is hidden. The window still
// holds the pane, so a non-null pointer does not mean that a chat is open.
TEST_F(MainWindowTest, RemovingTheLastSessionEmptiesThePane)
{
    sessionsFake.add(QStringLiteral("20002"), 100);
    window->openSessionChatWithSessionID(QStringLiteral("20002"));
    drainMainQueue();
    window->removeSessionFromSessionId(QStringLiteral("20002"), true);
    EXPECT_TRUE(sessionsFake.currentChatingSessionID().isEmpty());
    ASSERT_NE(window->currentChattingViewController(), nullptr);
    EXPECT_TRUE(window->currentChattingViewController()->isHidden());
}

// The chat left goes from the list at once; its neighbour's pane, a large widget tree, is made
// after the timers due and shown and drawn after the next ones, so that the window's timers and
// input get a turn between the three. A chat the user opens in between stays open.
TEST_F(MainWindowTest, RemovingTheOpenChatMakesTheNeighboursPaneAndShowsItInLaterTurns)
{
    for (const char* id : {"20003", "20004"})
        addUser(QString::fromLatin1(id), QStringLiteral("同事"));
    // The times fix the order: 20002 on top, 20003 below it as its neighbour, then 20004.
    sessionsFake.add(QStringLiteral("20002"), 300);
    sessionsFake.add(QStringLiteral("20003"), 200);
    sessionsFake.add(QStringLiteral("20004"), 100);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->openSessionChatWithSessionID(QStringLiteral("20002"));
    drainMainQueue();
    // Drops the pane made for 20002, so the list holds just what the removal causes.
    panes.panesMade.clear();

    window->removeSessionFromSessionId(QStringLiteral("20002"), true);
    EXPECT_FALSE(sessionsFake.sessions().contains(QStringLiteral("20002")));
    EXPECT_TRUE(panes.panesMade.isEmpty()) << "made in the removing turn";
    // Delivers posted events, including those posted meanwhile, but does not go through the event
    // loop's timers. Work that waits for a timer therefore has not run yet.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(panes.panesMade.isEmpty()) << "made in the chain of queued work after it";
    // Stops at the turn that makes the pane, so that the checks below catch it before it is shown;
    // ten turns are the limit.
    for (int i = 0; i < 10 && panes.panesMade.isEmpty(); ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(panes.panesMade, QStringList{QStringLiteral("20003")});
    // Made, but shown and drawn in a turn of its own.
    QPointer<QWidget> made = window->currentChattingViewController();
    ASSERT_TRUE(made);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(made->isVisible()) << "shown in the turn that made it";
    drainMainQueue();
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(sessionsFake.currentChatingSessionID(), QStringLiteral("20003"));

    // Nothing is drained between the removal and the opening, so the neighbour's steps are still
    // due. The chat opened is also the one below 20003; its single entry in panesMade shows that
    // its pane is not made twice.
    window->removeSessionFromSessionId(QStringLiteral("20003"), true);
    window->openSessionChatWithSessionID(QStringLiteral("20004"));
    drainMainQueue();
    EXPECT_EQ(sessionsFake.currentChatingSessionID(), QStringLiteral("20004"));
    EXPECT_EQ(panes.panesMade, (QStringList{QStringLiteral("20003"), QStringLiteral("20004")}));
}

// Leaving a chat far down a long list (opened without scrolling there): the neighbour below
// opens and is shown selected, drawn with the row widgets the list already had, and only the
// rows on show are read again, whether the list is on show or hidden behind the contacts.
TEST_F(MainWindowTest, RemovingAChatFromALongListReusesTheRowsAndSelectsTheNeighbour)
{
    constexpr int n = 500;
    for (int i = 0; i < n; ++i) {
        addUser(QString::number(20001 + i), QStringLiteral("同事%1").arg(i));
        // Falling times make the row equal to i: user 20001 is row 0 and 20501 would be row 500.
        sessionsFake.add(QString::number(20001 + i), 100000 - i);
    }
    // Row 299, directly above the chat removed in the first pass, so its count of 4 can be checked
    // close to the new selection.
    const QString unread = QString::number(20001 + 299);
    sessionsFake.setUnread(unread, 4);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    VLRecentContactsViewController* list = window->recentContacts();
    list->reloadData();
    drainMainQueue();
    QListView* view = list->tableView();
    // Searches again at each call, so it shows the row widgets that exist at that moment.
    const auto cells = [&] { return view->viewport()->findChildren<GKRecentContactsCell*>(); };
    const auto selectedId = [&] {
        const auto rows = view->selectionModel()->selectedRows();
        return rows.isEmpty() ? QString() : list->sessionIdAtRow(rows.first().row());
    };
    // Both passes use the same window. Row 100 lies above the gap left at row 300, so its index
    // still fits in the second pass.
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "list on show" : "list hidden");
        const int row = shown ? 300 : 100;
        const QString left = list->sessionIdAtRow(row), neighbour = list->sessionIdAtRow(row + 1);
        window->openSessionChatWithSessionID(left);
        drainMainQueue();
        // Moves the view away from the open chat, which is then out of sight when it is removed.
        view->scrollToTop();
        if (!shown)
            list->hide();
        // A deleted cell leaves a null pointer here. Plain pointers could match a new cell that
        // was given the same address.
        QList<QPointer<GKRecentContactsCell>> before;
        for (GKRecentContactsCell* cell : cells())
            before << cell;
        ASSERT_GE(before.size(), 5);
        // Reset after the opening and the scrolling, so the count covers the removal alone.
        sessionsFake.lookups = 0;

        window->removeSessionFromSessionId(left, true);
        drainMainQueue();
        EXPECT_EQ(sessionsFake.currentChatingSessionID(), neighbour);
        EXPECT_LT(sessionsFake.lookups, 60) << "the rows on show, not every row of the list";
        for (GKRecentContactsCell* cell : cells())
            EXPECT_TRUE(std::any_of(before.cbegin(), before.cend(), [&](const auto& old) { return old == cell; }))
                << "a new row widget for " << cell->sessionID().toStdString();

        // Changes nothing in the first pass. In the second it lets the checks below see what a
        // hidden list draws once it is back.
        list->show();
        drainMainQueue();
        EXPECT_EQ(list->model()->ids(), sessionsFake.sessions());
        EXPECT_EQ(selectedId(), neighbour);
        const int at = int(list->model()->ids().indexOf(neighbour));
        // The view stood at the top, so the neighbour's row must have been scrolled to; its centre
        // counts, as the edge of a row may be cut off.
        EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(list->model()->index(at)).center()));
        // Every row on show is drawn, in its place, with its own session and unread count.
        int onShow = 0;
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            const QRect place = view->visualRect(list->model()->index(r));
            if (!place.intersects(view->viewport()->rect()))
                continue;
            ++onShow;
            GKRecentContactsCell* cell = list->drawnCell(r);
            ASSERT_NE(cell, nullptr) << r;
            EXPECT_TRUE(cell->isVisible());
            EXPECT_EQ(cell->sessionID(), list->sessionIdAtRow(r));
            EXPECT_EQ(cell->geometry(), place);
            EXPECT_EQ(cell->unreadText(), list->sessionIdAtRow(r) == unread ? "4" : "");
        }
        // Without this the loop above would pass even if no row were on show.
        EXPECT_GE(onShow, 5);
    }
}

TEST_F(MainWindowTest, TheSignInReloadOfALongListDrawsTheRowsOnShowInItsPassAndTheRestAfter)
{
    // The window is on show, empty, when the stored sessions come in: 500 chats, each last
    // message as stored (a content dictionary), one chat open and two with unread messages.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Waits until no later work is pending, with 20 rounds as the limit, so that the cells made
    // ahead are complete before they are counted.
    for (int i = 0; i < 20 && LaterTurns::pending() > 0; ++i)
        drainMainQueue();
    VLRecentContactsViewController* list = window->recentContacts();
    QListView* view = list->tableView();
    const auto cells = [&] { return view->viewport()->findChildren<GKRecentContactsCell*>(); };
    // The cells for a screenful were made while the window waited.
    const QList<GKRecentContactsCell*> madeAhead = cells();
    ASSERT_GE(madeAhead.size(), 5);
    constexpr int n = 500;
    for (int i = 0; i < n; ++i) {
        addUser(QString::number(20001 + i), QStringLiteral("同事%1").arg(i));
        sessionsFake.add(QString::number(20001 + i), 100000 - i, QStringLiteral(R"({"content":"第%1条"})").arg(i));
    }
    // Rows 3, 1 and 450: the open chat and one unread chat are in the first screenful, the other
    // unread chat is far below it.
    const QString open = QString::number(20001 + 3), unreadOnShow = QString::number(20001 + 1),
                  unreadFar = QString::number(20001 + 450);
    sessionsFake.setCurrentChatingSessionID(open);
    sessionsFake.setUnread(unreadOnShow, 2);
    sessionsFake.setUnread(unreadFar, 120);
    const auto onShow = [&](int row) {
        return view->visualRect(list->model()->index(row)).intersects(view->viewport()->rect());
    };
    const auto selectedId = [&] {
        const auto rows = view->selectionModel()->selectedRows();
        return rows.isEmpty() ? QString() : list->sessionIdAtRow(rows.first().row());
    };
    // Nothing is removed in this test, so the row number alone gives the expected name and
    // summary: row 7 is 同事7 with 第7条. The ASSERT leaves only this lambda, and the calling test
    // goes on.
    const auto checkDrawn = [&](int row) {
        GKRecentContactsCell* cell = list->drawnCell(row);
        ASSERT_NE(cell, nullptr) << row;
        const QString id = list->sessionIdAtRow(row);
        EXPECT_EQ(cell->sessionID(), id);
        EXPECT_EQ(cell->nameText(), QStringLiteral("同事%1").arg(row));
        EXPECT_EQ(cell->summaryText(), QStringLiteral("第%1条").arg(row));
        EXPECT_EQ(cell->unreadText(), id == unreadOnShow ? "2" : "");
        EXPECT_EQ(cell->geometry(), view->visualRect(list->model()->index(row)));
        EXPECT_TRUE(cell->isVisible());
    };

    sessionsFake.lookups = 0;
    list->updateData();
    // The pass that reloads: the rows on show are drawn and the open chat selected; the other
    // 490 rows wait.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(list->model()->ids(), sessionsFake.sessions());
    int shown = 0;
    // Rows lie one below the other from the top, so the first one outside the view ends the count.
    for (int row = 0; row < n && onShow(row); ++row) {
        ++shown;
        checkDrawn(row);
    }
    ASSERT_GE(shown, 5);
    // One lookup beyond the rows on show is allowed; reading the whole list would take 500.
    EXPECT_LE(sessionsFake.lookups, shown + 1) << "the reload's own pass reads the rows on show only";
    EXPECT_LE(int(cells().size()), shown + 1);
    for (GKRecentContactsCell* cell : cells())
        EXPECT_TRUE(madeAhead.contains(cell)) << "a cell made in the reload's pass";
    EXPECT_EQ(selectedId(), open);

    // Later passes draw the rows just outside the view and tell every session its summary, which
    // the rest of the client reads; nothing on show changed meanwhile.
    drainMainQueue();
    for (int row = 0; row < shown; ++row)
        checkDrawn(row);
    // Rows count from 0, so the index shown is the first row below the view, drawn before anybody
    // scrolls to it.
    ASSERT_NE(list->drawnCell(shown), nullptr);
    EXPECT_EQ(list->drawnCell(shown)->summaryText(), QStringLiteral("第%1条").arg(shown));
    // The session was stored with the JSON text and now has the plain summary, although its row
    // has not been on show.
    EXPECT_EQ(sessionsFake.all.value(unreadFar)->lastMsg(), QStringLiteral("第450条"));
    EXPECT_EQ(sessionsFake.all.value(QString::number(20001 + n - 1))->lastMsg(), QStringLiteral("第%1条").arg(n - 1));
    EXPECT_EQ(selectedId(), open);
    EXPECT_EQ(list->model()->ids(), sessionsFake.sessions());
    // No queue is drained after the scroll: the cell has to be ready as soon as the row comes into
    // view. Its 120 unread messages appear as "99+".
    view->scrollTo(list->model()->index(450));
    ASSERT_NE(list->drawnCell(450), nullptr);
    EXPECT_EQ(list->drawnCell(450)->unreadText(), "99+");
    EXPECT_EQ(list->drawnCell(450)->summaryText(), QStringLiteral("第450条"));
}

// Covers what must not pass to the next account: the open chat, the badge, the contact page and
// the limits the server had set.
TEST_F(MainWindowTest, LogoutEmptiesTheWindowAndResetsTheServerSettings)
{
    sessionsFake.add(QStringLiteral("20002"), 100);
    sessionsFake.setUnread(QStringLiteral("20002"), 3);
    window->openSessionChatWithSessionID(QStringLiteral("20002"));
    // Both settings are moved away from the values expected after the logout, 60 and "-1", so the
    // reset can be seen.
    ServerSettings::setManagerRecallTimeLimit(120);
    ServerSettings::setServerFileEncryptSwitch(QStringLiteral("1"));
    // The last viewed contact's page goes with the user.
    QPointer<QWidget> userPage = new QWidget;
    window->setUserContentViewController(userPage);
    window->logoutRemoveDataAndReloadView();
    drainMainQueue();
    EXPECT_FALSE(userPage);
    EXPECT_EQ(window->userContentViewController(), nullptr);
    EXPECT_TRUE(sessionsFake.currentChatingSessionID().isEmpty());
    EXPECT_EQ(StatusItem::instance().badge(), "");
    EXPECT_EQ(ServerSettings::managerRecallTimeLimit(), 60);
    EXPECT_EQ(ServerSettings::serverFileEncryptSwitch(), "-1");
    EXPECT_TRUE(window->isHidden());

    // The status item outlives the window and brings up the login window while signed out.
    UserData::instance().cUserId.clear();
    int logins = 0;
    window->hooks().showLoginWindow = [&] { ++logins; };
    StatusItem::instance().click();
    EXPECT_EQ(logins, 1);
}

// The close button hides the window to the tray, and the tray menu's "打开" brings it back.
TEST_F(MainWindowTest, ClosingHidesToTheTrayAndTheTrayMenuOpensTheWindowAgain)
{
    window->show();
    // close() returns false because the window refuses the close event and hides itself instead,
    // so the object lives on for the tray menu.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isHidden());
    QMenu* menu = StatusItem::instance().menu();
    ASSERT_TRUE(menu);
    // value(0) gives a null pointer for an empty menu, which the next line reports; at(0) would
    // abort.
    QAction* open = menu->actions().value(0);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), ShellTexts::kTrayOpen);
    open->trigger();
    drainMainQueue();
    EXPECT_TRUE(window->isVisible());
}

// The groups and the meetings add their steps at every login, in whichever order their
// observers run; three logins still run each step once per opened group chat.
TEST_F(MainWindowTest, StepsAddedToTheGroupChatHookAtEachLoginRunOncePerOpening)
{
    QStringList ran;
    // Adds the same two names three times. A name that is already there must take the place of the
    // old step, not join it.
    for (int login = 0; login < 3; ++login) {
        window->hooks().addGroupChatOpenedStep(QStringLiteral("meetings"), [&](const QString& id) { ran << "meetings " + id; });
        window->hooks().addGroupChatOpenedStep(QStringLiteral("groups"), [&](const QString& id) { ran << "groups " + id; });
    }
    sessionsFake.add(QStringLiteral("group_30002"), 100);
    window->openSessionChatWithSessionID(QStringLiteral("group_30002"));
    // Steps run in the order in which their names were first added. Plain appending would have
    // left six entries here.
    EXPECT_EQ(ran, (QStringList{"meetings group_30002", "groups group_30002"}));
}

// Index 0 stands for the chats split, 1 for the contacts and 2 for the collection. The last step
// clicks the button, which has to lead to the same switch as the direct call.
TEST_F(MainWindowTest, LeftBarIndexShowsItsSplit)
{
    window->changeChatAndContactsUIByIndex(1);
    EXPECT_TRUE(window->messageSplit()->isHidden());
    EXPECT_FALSE(window->contactSplit()->isHidden());
    window->changeChatAndContactsUIByIndex(2);
    EXPECT_FALSE(window->collectSplit()->isHidden());
    window->changeChatAndContactsUIByIndex(5);
    EXPECT_EQ(window->selectedIndexInLeftBar(), 5);
    EXPECT_FALSE(window->collectSplit()->isHidden()) << "other indexes are only stored";
    window->leftBarViewController()->items().at(0)->button()->click();
    EXPECT_FALSE(window->messageSplit()->isHidden());
}

// The contacts split closes the open chat's page menu, after the call that switched.
TEST_F(MainWindowTest, TheContactsSplitClosesTheOpenChatsPageMenuLater)
{
    // No such session is stored; opening it creates one, which is enough to get a pane.
    window->openSessionChatWithSessionID(QStringLiteral("group_30009"));
    drainMainQueue();
    QWidget* chat = window->currentChattingViewController();
    ASSERT_NE(chat, nullptr);
    panes.pageMenusClosed.clear();
    window->changeChatAndContactsUIByIndex(1);
    EXPECT_TRUE(panes.pageMenusClosed.isEmpty());
    drainMainQueue();
    EXPECT_EQ(panes.pageMenusClosed, QList<QWidget*>{chat});
    window->changeChatAndContactsUIByIndex(0);
    window->changeChatAndContactsUIByIndex(2);
    drainMainQueue();
    EXPECT_EQ(panes.pageMenusClosed.size(), 1) << "only the contacts split";
    // This 2 is a window type, not a left bar index: it leads to the contacts split, while index 2
    // above led to the collection.
    window->changeMainWindowByChattingWindowType(2);
    drainMainQueue();
    EXPECT_EQ(panes.pageMenusClosed.size(), 2) << "a contacts pane shows the contacts split the same way";
}

TEST_F(MainWindowTest, EveryContactsClickClosesTheMentionListThenAsksForTheAdministeredGroups)
{
    QStringList calls;
    // A marker that is never dereferenced. No chat is open, so the expected pane may be null, and
    // starting from null could not tell a call with null from no call at all.
    QWidget* closedFor = reinterpret_cast<QWidget*>(1);
    panes.pickerClosed = [&](QWidget* pane) {
        calls << QStringLiteral("close");
        closedFor = pane;
    };
    window->hooks().loadManagedGroups = [&] { calls << QStringLiteral("managed"); };
    window->hooks().contactsTabClicked = [&] { calls << QStringLiteral("refresh"); };
    QAbstractButton* contacts = window->leftBarViewController()->items().at(1)->button();
    contacts->click();
    EXPECT_EQ(closedFor, window->currentChattingViewController());
    contacts->click(); // already selected: the same again
    // The order within a click matters as well: the mention list closes before the two requests go
    // out.
    EXPECT_EQ(calls, (QStringList{"close", "managed", "refresh", "close", "managed", "refresh"}));
    window->leftBarViewController()->items().at(0)->button()->click();
    EXPECT_EQ(calls.size(), 6) << "the chats item asks for nothing";
}

// A logout needs three things: a known previous network, a change with the pre-release network on
// one side, and a signed-in user. Each step below leaves one out or brings it back.
TEST_F(MainWindowTest, OnlyASwitchIntoOrOutOfThePreReleaseWifiWhileSignedInLogsOut)
{
    QStringList logouts;
    window->hooks().forceLogout = [&](const QString& reason) { logouts << reason; };
    // The monitors take ownership of the backends, so raw pointers are kept to steer them. They
    // stay valid until the guard below replaces the backends.
    auto owned = std::make_unique<ManualWifiBackend>();
    ManualWifiBackend* wifi = owned.get();
    auto reachability = std::make_unique<ManualReachabilityBackend>(NetworkReachability::Status::ViaWiFi);
    ManualReachabilityBackend* reach = reachability.get();
    // Reachability is set first, so the network already counts as reachable when the Wi-Fi backend
    // arrives.
    NetworkReachability::sharedMonitor().setBackend(std::move(reachability));
    WifiNetwork::shared().setBackend(std::move(owned));
    // Both monitors outlive the test. The guard also runs when an ASSERT ends the test early, and
    // it runs before the logouts list is destroyed.
    const auto reset = qScopeGuard([] {
        WifiNetwork::shared().setBackend(nullptr);
        NetworkReachability::sharedMonitor().setBackend(std::make_unique<ManualReachabilityBackend>());
    });
    const QString pre = DeploymentSettings::instance().string(QStringLiteral("network.preReleaseWifi"));
    // With an empty name the steps below would compare nothing of meaning, so the test stops here.
    ASSERT_FALSE(pre.isEmpty());

    wifi->setSsid(pre);
    EXPECT_EQ(window->wifiName(), pre);
    EXPECT_TRUE(logouts.isEmpty()) << "the first network seen never logs out";
    wifi->setSsid(std::nullopt); // off Wi-Fi: the name is kept
    // Back on the network whose name was kept, so this is no switch.
    wifi->setSsid(pre);
    EXPECT_TRUE(logouts.isEmpty());
    // Leaving the pre-release network is the first logout.
    wifi->setSsid(QStringLiteral("office"));
    EXPECT_EQ(logouts, QStringList{st::kPreReleaseWifiLogout});
    wifi->setSsid(QStringLiteral("home"));
    EXPECT_EQ(logouts.size(), 1) << "between two ordinary networks";

    // Unreachable, the network is not looked at.
    reach->setStatus(NetworkReachability::Status::NotReachable);
    wifi->setSsid(pre);
    EXPECT_EQ(window->wifiName(), QStringLiteral("home"));
    reach->setStatus(NetworkReachability::Status::ViaWiFi);
    // The return of the connection does not look the name up by itself here; the backend has to
    // report it once more. From home to the pre-release network is the second logout.
    wifi->setSsid(pre); // the network tells of its change again
    EXPECT_EQ(logouts.size(), 2) << "back online on the pre-release network";

    // Signed out, the name follows but nobody is logged out.
    UserData::instance().cUserId.clear();
    // The same kind of switch logged the user out above. Now the count stays at 2, and only the
    // stored name moves on.
    wifi->setSsid(QStringLiteral("home"));
    EXPECT_EQ(window->wifiName(), QStringLiteral("home"));
    EXPECT_EQ(logouts.size(), 2);
}
} // namespace main_window_test
