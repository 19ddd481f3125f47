// The hub and the session module against the development back end: the client logs in over
// IM as 王晓明 (20001) with its store in the test's folder, and a scripted second client (李静,
// 20002) writes to it.

#include "devserver/DevServerFixture.h"
#include "devserver/ImTestClient.h"

#include "SessionsFixture.h"

#include "im/GKTcpClientManager.h"
#include "im/ImLoginSequence.h"
#include "im/api/GKLoginAPI.h"
#include "proto/login.pb.h"
#include "web/GKHttpModule.h"
#include "groups/MTGroupModule.h"

using namespace velune;
using namespace velune::devserver;
using namespace velune::devserver::test;
using velune::test::FakeUsers;
using velune::test::NoteLog;
using velune::test::waitUntil;
namespace st = velune::sessiontexts;

namespace {

class DevServerFlowTest : public DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        users.roster.insert(QStringLiteral("20002"), FakeUsers::user("20002", "李静"));
        users.roster.insert(QStringLiteral("20003"), FakeUsers::user("20003", "陈刚"));
        users.ownName = QStringLiteral("王晓明");
        SessionServices::setUsers(&users);

        const auto user = signIn(QStringLiteral("wangxiaoming"));
        const auto credentials = post(WebHost::UserCenter, "usercenter/app/IM/allow/loginIMNew.do",
                                      {{"userId", user.value("cUserId").toString()}}, {}, userToken(user)).json();
        ASSERT_EQ(credentials.value("result").toString(), "true");
        auto& state = GKClientState::shareInstance();
        state.resetForTesting();
        state.setUserID(QStringLiteral("20001"));
        MTDatabaseUtil::instance().setAccountProvider([] {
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
        MTMessageModule::shareInstance(); // modules exist before the login, as the login makes them

        auto& login = ImLoginSequence::instance();
        login.setServer(QStringLiteral("127.0.0.1"), server.im().port());
        login.setCredentials({user.value("cUserId").toString(), credentials.value("imKey").toString(),
                              user.value("token").toString(), QStringLiteral("MAC/1.0.0-1,imversion=1")});
        int result = 0;
        login.loginWithIM([&](const MTUserEntityPtr&) { result = 1; }, [&](const QString&) { result = -1; });
        ASSERT_TRUE(waitUntil([&] { return result != 0; }, 15000));
        ASSERT_EQ(result, 1);
        // The group store loaded the (empty) stored groups on going online.
        ASSERT_TRUE(waitUntil([&] { return state.dataState() & GKClientState::DataLocalGroups; }));
    }
    // The case ends as a logout ends a session: the link and its login, the sessions, the groups,
    // the data bits, the pins and the store, so the next case's login meets none of them.
    void TearDown() override
    {
        module().clearAllSessions();
        hub().clearLastMessageData();
        // A group load still on its way would raise its data bit in the next case.
        MTGroupModule::shareInsatnce().clearGroup();
        GKClientState::shareInstance().setDataState(0);
        ImLoginSequence::instance().cancel();
        GKTcpClientManager::instance().disconnect();
        GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
        EXPECT_TRUE(waitUntil([] {
            drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        }));
        forgetPins();
        MTDatabaseUtil::instance().closeCurrentUserDB();
        MTDatabaseUtil::instance().setAccountProvider({});
        SessionServices::setUsers(nullptr);
        SessionServices::setGroups(nullptr);
        ModelServices::setGroups(nullptr);
    }

    // The second client, signed in as 李静.
    std::unique_ptr<ImTestClient> peerClient()
    {
        return imClientOf(QStringLiteral("lijing"));
    }

    MTMessageModule& hub() { return MTMessageModule::shareInstance(); }
    MTSessionModule& module() { return MTSessionModule::shareInstance(); }

    FakeUsers users;
};

// A logout while the server's session list is on its way: the answer belongs to the account that
// left, and the next one must not find its sessions.
TEST_F(DevServerFlowTest, ASessionListAnsweredAfterTheLogoutAddsNothing)
{
    auto& state = GKClientState::shareInstance();
    state.setDataState(state.dataState() | GKClientState::DataLocalUsers);
    ASSERT_TRUE(waitUntil([&] { return state.dataState() & GKClientState::DataLocalSessions; }));
    state.setDataState(state.dataState() | GKClientState::DataServerUsers);
    module().clearAllSessions(); // the logout's step, before the answer
    ASSERT_TRUE(velune::test::serverRoundTrip());
    drainMainQueue();
    EXPECT_TRUE(module().sessions().isEmpty()) << module().sessions().join(u',').toStdString();
    EXPECT_FALSE(state.dataState() & GKClientState::DataServerSessions);
}

TEST_F(DevServerFlowTest, LoadsCountsReceivesAcknowledgesAndPagesAgainstTheBackEnd)
{
    auto& state = GKClientState::shareInstance();
    // Stored users, then remote users: stored sessions (none yet), the server's, the counts.
    state.setDataState(state.dataState() | GKClientState::DataLocalUsers);
    ASSERT_TRUE(waitUntil([&] { return state.dataState() & GKClientState::DataLocalSessions; }));
    state.setDataState(state.dataState() | GKClientState::DataServerUsers);
    ASSERT_TRUE(waitUntil([&] { return state.dataState() & GKClientState::DataServerSessions; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return hub().getUnreadMessageCountForSessionID(QStringLiteral("20003")) == 2; }, 10000));
    EXPECT_TRUE(module().sessions().contains(QStringLiteral("20002")));
    EXPECT_TRUE(module().sessions().contains(QStringLiteral("group_30002")));
    // The groups of the sessions were fetched from the server.
    ASSERT_TRUE(waitUntil([] { return bool(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID("30002")); }, 10000));
    // Newest first.
    const auto ids = module().sessions();
    for (qsizetype i = 1; i < ids.size(); ++i)
        EXPECT_GE(module().getSessionBySessionID(ids[i - 1])->timeInterval(),
                  module().getSessionBySessionID(ids[i])->timeInterval());

    // 李静 writes; the message is stored, moves her session up and is counted.
    NoteLog received(st::kReceiveMessageNotification);
    auto lijing = peerClient();
    lijing->send(3, 769, textMessage(20002, 20001, QStringLiteral(R"({"content":"评审改到四点"})")));
    ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }, 10000));
    const auto message = received.object().value<MTMessageEntityPtr>();
    ASSERT_TRUE(message);
    EXPECT_TRUE(MTDatabaseUtil::instance().getMessageForMessageID(message->messageServerID(), QStringLiteral("20002")));
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("20002")), 1u);
    module().sortSessions();
    EXPECT_EQ(module().sessions().first(), QStringLiteral("20002"));

    // Read here: the server's count for the session goes to 0 on the next load.
    module().sendSessionReadACK(QStringLiteral("20002"));
    hub().clearUnreadMessagesForSessionID(QStringLiteral("20002"));
    hub().reloadUnreadMessgeCount();
    ASSERT_TRUE(waitUntil([&] { return hub().getUnreadMessageCountForSessionID(QStringLiteral("20003")) == 2; }, 10000));
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("20002")), 0u);

    // History of 20002: the stored newest message has no older neighbours, so the server
    // sends the page; asked again, the store answers.
    std::optional<QList<MTMessageEntityPtr>> page;
    hub().getHistoryMessage(QStringLiteral("20002"), 0, 4, [&](auto m) { page = m.value_or(QList<MTMessageEntityPtr>()); });
    ASSERT_TRUE(waitUntil([&] { return page.has_value(); }, 10000));
    ASSERT_EQ(page->size(), 4);
    EXPECT_EQ(page->first()->messageServerID(), message->messageServerID());
    EXPECT_EQ(page->last()->messageContent(), QStringLiteral("晓明，下午三点的评审会还开吗？"));

    // Pinned on the server: first in the list, and the server keeps it for the next load.
    std::optional<bool> pinned;
    module().moveSessionIDToTop(QStringLiteral("group_30003"), [&](bool ok) { pinned = ok; });
    ASSERT_TRUE(waitUntil([&] { return pinned.has_value(); }, 10000));
    EXPECT_TRUE(*pinned);
    module().sortSessions();
    EXPECT_EQ(module().sessions().first(), QStringLiteral("group_30003"));
}

} // namespace
