// The main window over the real session module and message hub against the development back
// end: the client is signed in over IM as 王晓明 (20001); 李静 (20002) writes from a scripted
// second client. With VELUNE_SCREENSHOT_DIR set (under Xvfb), the window is saved there.

#include "devserver/DevServerFixture.h"
#include "devserver/ImTestClient.h"

#include "support/QtPrinters.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/crypto/CryptoTools.h"
#include "db/MTDatabaseUtil.h"
#include "im/ImLoginSequence.h"
#include "im/api/GKLoginAPI.h"
#include "im/requests/message/MessageRequests.h"
#include "core/defaults/UserDefaults.h"
#include "login/GKLoginManager.h"
#include "login/VLUserModule.h"
#include "sessions/SessionModules.h"
#include "sessions/SessionTexts.h"
#include "web/GKHttpModule.h"
#include "ui/AvatarViews.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"
#include "groups/MTGroupModule.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "sessions/SessionServices.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/GKRecentContactsCell.h"
#include "shell/main/SessionModuleAdapter.h"
#include "shell/main/ShellDesktop.h"
#include "shell/main/ShellTexts.h"
#include "support/TestUtil.h"
#include "web/UserData.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace main_window_dev_server_test {

using namespace velune;
using namespace velune::devserver;
using namespace velune::devserver::test;
using velune::test::waitUntil;
using velune::test::drainMainQueue;
using Item = velune::VLRecentContactsViewController::MenuItem;
namespace st = velune::shelltexts;

namespace {

// The demo company's people by IM id, as the roster would know them.
class DemoUsers : public UserDirectory, public SessionUsers {
public:
    DemoUsers()
    {
        QFile file(QString::fromUtf8(VELUNE_DEMO_FIXTURE));
        file.open(QIODevice::ReadOnly);
        const QJsonObject demo = QJsonDocument::fromJson(file.readAll()).object();
        for (const QJsonValue& v : demo.value("users").toArray()) {
            const QJsonObject u = v.toObject();
            auto user = MTUserEntity::create();
            user->setID(QString::number(u.value("imId").toInteger()));
            user->setRealName(u.value("realName").toString());
            user->setSimpPy(u.value("pinyin").toString().left(2));
            users.insert(user->ID(), user);
        }
    }
    MTUserEntityPtr getOriginEntityWithOriginID(const QString& id) const override { return users.value(id); }
    MTUserEntityPtr getLocalAllUserByOriginID(const QString& id) const override { return users.value(id); }
    MTUserEntityPtr getOriginEntityWithOriginIDQuaryRobot(const QString& id, bool) const override
    {
        return users.value(id);
    }
    MTUserEntityPtr getTempUserByImId(const QString&) const override { return nullptr; }
    void getOriginEntityWithOriginIDsFromRemoteCompletion(const QStringList& ids,
                                                          std::function<void(QList<MTUserEntityPtr>)> done) override
    {
        QList<MTUserEntityPtr> found;
        for (const QString& id : ids)
            if (users.contains(id))
                found << users.value(id);
        MainQueue::async([done, found] { done(found); });
    }
    void getUsersWithLoginPage() override {}
    QString ownRealName() const override { return QStringLiteral("王晓明"); }

    QHash<QString, MTUserEntityPtr> users;
};

class RecordingBanners : public BannerSink {
public:
    QList<Banner> banners;
    void deliver(const Banner& banner) override { banners << banner; }
};

// Drafts typed into chat panes, until the chat subsystem provides its panes.
class DraftPanes : public ShellChatPanes {
public:
    QHash<QString, RichText> drafts;
    RichText draftForSessionID(const QString& id) const override { return drafts.value(id); }
};

class MainWindowDevServerTest : public DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        if (HasFatalFailure())
            return;
        // The login's wiring as the client makes it at start, before this case replaces parts of
        // it: what the case puts back at its end is then the client's.
        GKLoginManager::instance();
        previousModelUsers = &ModelServices::users();
        previousModelGroups = &ModelServices::groups();
        previousSessionUsers = &SessionServices::users();
        previousSessionGroups = &SessionServices::groups();
        ModelServices::setUsers(&users);
        SessionServices::setUsers(&users);
        BannerSink::setInstance(&banners);
        ShellChatPanes::setInstance(&panes);

        const auto user = signIn(QStringLiteral("wangxiaoming"));
        const auto credentials = post(WebHost::UserCenter, "usercenter/app/IM/allow/loginIMNew.do",
                                      {{"userId", user.value("cUserId").toString()}}, {}, userToken(user)).json();
        ASSERT_EQ(credentials.value("result").toString(), "true");
        UserData::instance().cUserId = user.value("cUserId").toString();
        UserData::instance().cRealName = QStringLiteral("王晓明");
        auto& state = GKClientState::shareInstance();
        state.resetForTesting();
        state.setUserID(QStringLiteral("20001"));
        previousStoreAccount = MTDatabaseUtil::instance().setAccountProvider([] {
            MTDatabaseAccount a;
            a.cUserId = QStringLiteral("100001");
            a.imId = QStringLiteral("20001");
            a.cRealName = QStringLiteral("王晓明");
            return a;
        });
        MTDatabaseUtil::instance().openCurrentUserDB();
        // The client's group store, as its wiring installs it.
        SessionServices::setGroups(&MTGroupModule::shareInsatnce());
        ModelServices::setGroups(&MTGroupModule::shareInsatnce());
        MTMessageModule::shareInstance();
        SessionModuleAdapter::install();
        window = std::make_unique<GKMainWindowController>();
        window->hooks().appIsActiveAndMainWindowIsKey = [] { return false; };
        window->observeUnreadCount();
        window->resize(1000, 680);
        window->show();

        auto& login = ImLoginSequence::instance();
        login.setServer(QStringLiteral("127.0.0.1"), server.im().port());
        login.setCredentials({user.value("cUserId").toString(), credentials.value("imKey").toString(),
                              user.value("token").toString(), QStringLiteral("MAC/1.0.0-1,imversion=1")});
        int result = 0;
        login.loginWithIM([&](const MTUserEntityPtr&) { result = 1; }, [&](const QString&) { result = -1; });
        ASSERT_TRUE(waitUntil([&] { return result != 0; }, 15000));
        ASSERT_EQ(result, 1);
        ASSERT_TRUE(waitUntil([&] { return state.dataState() & GKClientState::DataLocalGroups; }, 10000));
        state.setDataState(state.dataState() | GKClientState::DataLocalUsers);
        state.setDataState(state.dataState() | GKClientState::DataServerUsers);
        ASSERT_TRUE(waitUntil([&] { return state.dataState() & GKClientState::DataServerSessions; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return hub().getUnreadMessageCountForSessionID(QStringLiteral("20003")) == 2; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return list()->model()->rowCount() == int(module().sessions().size()); }, 10000));
        // The login's announcement puts the own avatar into the left bar.
        previousRosterAccount = VLUserModule::shareInstance().setAccountProvider([] {
            RosterAccount account;
            account.cRealName = QStringLiteral("王晓明");
            return account;
        });
        NotificationCenter::defaultCenter().post(st::kUserLoginSuccess);
    }

    // The case ends as the client's logout ends a session: the IM link and its login, the
    // sessions, the store and the user state, so the next case's sign-in meets none of them. The
    // pins and mutes this user kept on the machine go too.
    void TearDown() override
    {
        installSessionModules();
        GKLoginManager::instance().logout();
        EXPECT_TRUE(waitUntil([] {
            drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        }));
        UserDefaults::standard().remove(sessiontexts::kTopSessionKey);
        UserDefaults::standard().remove(sessiontexts::kShieldSessionKey);
        VLUserModule::shareInstance().setAccountProvider(std::move(previousRosterAccount));
        MTDatabaseUtil::instance().setAccountProvider(std::move(previousStoreAccount));
        window.reset();
        drainMainQueue();
        ShellSessions::setInstance(nullptr);
        ShellChatPanes::setInstance(nullptr);
        BannerSink::setInstance(nullptr);
        SessionServices::setUsers(previousSessionUsers);
        SessionServices::setGroups(previousSessionGroups);
        ModelServices::setUsers(previousModelUsers);
        ModelServices::setGroups(previousModelGroups);
        UserData::instance().resetPropertiesToNil();
    }

    MTMessageModule& hub() { return MTMessageModule::shareInstance(); }
    MTSessionModule& module() { return MTSessionModule::shareInstance(); }
    VLRecentContactsViewController* list() { return window->recentContacts(); }
    int rowOf(const QString& id) { return int(list()->model()->ids().indexOf(id)); }
    QString leftBadge()
    {
        drainMainQueue();
        QLabel* badge = window->leftBarViewController()->items().at(0)->badge();
        return badge->isHidden() ? QString() : badge->text();
    }
    // Waits until the table shows the module's order again.
    bool settled()
    {
        return waitUntil([&] { return list()->model()->ids() == module().sessions(); }, 10000);
    }
    void screenshot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        drainMainQueue();
        QDir().mkpath(dir);
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // The screen with the row's context menu open over the window.
    void screenshotWithMenu(const QString& name, int row)
    {
        const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QListView* table = list()->tableView();
        const QRect rect = table->visualRect(list()->model()->index(row));
        list()->menuWillOpen(row);
        list()->menu()->popup(table->viewport()->mapToGlobal(rect.center()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list()->menu(), 5000));
        // Painted and flushed to the display now, so the screen holds it when grabbed.
        window->repaint();
        list()->menu()->repaint();
        QGuiApplication::sync();
        const QRect area = window->frameGeometry();
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        list()->menu()->hide();
    }

    std::unique_ptr<ImTestClient> peerClient()
    {
        return imClientOf(QStringLiteral("lijing"));
    }
    void sendFromLiJing(ImTestClient& client, quint32 to, bool group, const QString& json)
    {
        client.send(3, 769, textMessage(20002, to, json, group));
    }

    UserDirectory* previousModelUsers = nullptr;
    GroupDirectory* previousModelGroups = nullptr;
    SessionUsers* previousSessionUsers = nullptr;
    SessionGroups* previousSessionGroups = nullptr;
    MTDatabaseUtil::AccountProvider previousStoreAccount;
    std::function<RosterAccount()> previousRosterAccount;
    DemoUsers users;
    RecordingBanners banners;
    DraftPanes panes;
    std::unique_ptr<GKMainWindowController> window;
};

} // namespace

TEST_F(MainWindowDevServerTest, ListsBadgesPromptsAndActsOnTheDemoSessions)
{
    // The demo company's recent sessions, newest first, with names, summaries and counts.
    ASSERT_TRUE(settled());
    const QStringList ids = list()->model()->ids();
    ASSERT_GE(ids.size(), 5);
    for (const char* id : {"20002", "20003", "20101", "group_30001", "group_30002", "group_30003"})
        EXPECT_TRUE(ids.contains(id)) << id;
    GKRecentContactsCell* zhang = list()->cellAtRow(rowOf("20003"));
    ASSERT_NE(zhang, nullptr);
    EXPECT_EQ(zhang->nameText(), "张伟");
    EXPECT_EQ(zhang->summaryText(), "日志在群文件里。");
    // The row redraws from the main queue once the count is known; a loaded machine gets there later.
    EXPECT_TRUE(waitUntil([&] {
        zhang = list()->cellAtRow(rowOf("20003"));
        return zhang && zhang->unreadText() == "2";
    })) << (zhang ? zhang->unreadText().toStdString() : "no row");
    EXPECT_EQ(list()->cellAtRow(rowOf("group_30002"))->summaryText(), "林峰: 已修复，重新跑一遍就好。");
    EXPECT_EQ(window->leftBarViewController()->avatarImageView()->defaultNameLabel()->text(), "明");
    const quint64 total = hub().getUnreadMessgeCount();
    EXPECT_GT(total, 0u);
    EXPECT_EQ(leftBadge(), QString::number(total));
    // A draft waiting in a pane shows in its row.
    panes.drafts.insert(QStringLiteral("20101"), RichText(QStringLiteral("好呀，几点？")));
    list()->reloadData();
    EXPECT_EQ(list()->cellAtRow(rowOf("20101"))->summaryText(), "[草稿]好呀，几点？");
    screenshot(QStringLiteral("main-window-sessions"));

    // 李静 writes: her session moves to the top, the badges rise, a banner goes out.
    auto lijing = peerClient();
    sendFromLiJing(*lijing, 20001, false, QStringLiteral(R"({"content":"评审改到四点"})"));
    ASSERT_TRUE(waitUntil([&] { return !banners.banners.isEmpty(); }, 10000));
    EXPECT_EQ(banners.banners.first().title, "李静");
    EXPECT_EQ(banners.banners.first().informativeText, "评审改到四点");
    ASSERT_TRUE(settled());
    EXPECT_EQ(list()->model()->ids().first(), "20002");
    EXPECT_EQ(list()->cellAtRow(0)->summaryText(), "评审改到四点");
    EXPECT_EQ(list()->cellAtRow(0)->unreadText(), "1");
    EXPECT_EQ(leftBadge(), QString::number(total + 1));

    // A mention in a group marks its row.
    sendFromLiJing(*lijing, 30002, true, QStringLiteral(R"({"content":"@王晓明 帮忙看下构建","at_imid":[20001]})"));
    ASSERT_TRUE(waitUntil([&] { return banners.banners.size() == 2; }, 10000));
    ASSERT_TRUE(settled());
    // Sent within the same second as 李静's, it sorts beside hers.
    ASSERT_TRUE(waitUntil([&] {
        return list()->cellAtRow(rowOf("group_30002"))->summaryText().startsWith("[有人@我] ");
    }, 10000));
    EXPECT_LE(rowOf("group_30002"), 1);
    EXPECT_EQ(banners.banners.last().title, "客户端攻坚组");
    screenshot(QStringLiteral("main-window-incoming"));

    // Pin from the context menu: the session goes first on the server and here.
    const int badminton = rowOf("group_30003");
    list()->menuWillOpen(badminton);
    list()->menu()->actions().at(Item::Pin)->trigger();
    ASSERT_TRUE(waitUntil([&] { return list()->model()->ids().first() == "group_30003"; }, 10000));
    EXPECT_TRUE(list()->cellAtRow(0)->isPinnedShown());

    // Mute 张伟: his unread leave the total, the row shows the muted count.
    const quint64 before = hub().getUnreadMessgeCount();
    list()->menuWillOpen(rowOf("20003"));
    list()->menu()->actions().at(Item::Mute)->trigger();
    ASSERT_TRUE(waitUntil([&] { return hub().getUnreadMessgeCount() == before - 2; }, 10000));
    GKRecentContactsCell* muted = list()->cellAtRow(rowOf("20003"));
    EXPECT_TRUE(muted->isMuteIconShown());
    EXPECT_EQ(muted->summaryText(), "[2条]日志在群文件里。");
    EXPECT_EQ(leftBadge(), QString::number(before - 2));

    // The unread cycle scrolls to the first unread row.
    NotificationCenter::defaultCenter().post(st::kClickChatIconJustScroll);
    int firstUnread = -1;
    for (int row = 0; row < list()->model()->rowCount() && firstUnread < 0; ++row)
        if (hub().getUnreadMessageCountForSessionID(list()->sessionIdAtRow(row)) != 0)
            firstUnread = row;
    EXPECT_EQ(list()->lastScrolledRow(), firstUnread);

    // Remove a middle row from the menu: the server forgets it, the one below opens.
    ASSERT_TRUE(settled());
    const int middle = 2;
    const QString removed = list()->sessionIdAtRow(middle);
    const QString below = list()->sessionIdAtRow(middle + 1);
    screenshot(QStringLiteral("main-window-pinned-muted-draft"));
    screenshotWithMenu(QStringLiteral("main-window-context-menu"), middle);
    list()->menuWillOpen(middle);
    list()->menu()->actions().at(Item::Remove)->trigger();
    ASSERT_TRUE(waitUntil([&] { return !module().sessions().contains(removed); }, 10000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(module().currentChatingSessionID(), below);
    EXPECT_EQ(list()->sessionIdAtRow(middle), below);
    drainMainQueue();
    const auto selected = list()->tableView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), middle);
    QWidget* pane = window->currentChattingViewController();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    auto* title = pane->findChild<QLabel*>(QStringLiteral("chatTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), list()->cellAtRow(middle)->nameText());

    // Offline: the reconnect bar.
    GKClientState::shareInstance().setNetworkState(GKClientState::NetworkNone);
    EXPECT_FALSE(window->reconnectBar()->isHidden());
    EXPECT_EQ(window->reconnectText(), st::kDisconnected);
    // The bar has a row of its own: the list with its search field and the chat's header stay
    // in sight below it.
    const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); };
    QRect bar;
    EXPECT_TRUE(waitUntil([&] {
        bar = inWindow(window->reconnectBar());
        // Laid out across the panes, above the list and the header.
        return bar.height() == 38 && bar.right() >= inWindow(title).right() && !bar.intersects(inWindow(list()))
               && !bar.intersects(inWindow(title));
    })) << "bar " << bar.y() << "+" << bar.height() << ", list at " << inWindow(list()).y() << ", header at "
        << inWindow(title).y();
    EXPECT_EQ(list()->tableView()->y(), VLRecentContactsViewController::kTableTop);
    screenshot(QStringLiteral("main-window-reconnect-bar"));
    // The network back: the bar stays until the re-login on it is taken.
    GKClientState::shareInstance().setNetworkState(GKClientState::NetworkWiFi);
    EXPECT_FALSE(window->reconnectBar()->isHidden());
    EXPECT_TRUE(waitUntil([&] { return window->reconnectBar()->isHidden(); }, 15000));
    EXPECT_EQ(GKClientState::shareInstance().userState(), GKClientState::UserOnline);
}
} // namespace main_window_dev_server_test
