// The parts' steps on opening a group chat, after signing in three times in one run: 王晓明
// (20001) logs out twice and signs in again, then opens his meeting group. Each part's step runs
// once, so the group's meeting is asked for once, whatever order the parts were installed in.

#include "E2EFixture.h"

using namespace velune::e2e;

namespace {

using GroupChatStepsTest = TwoClientsFixture;

TEST_F(GroupChatStepsTest, AGroupChatOpenedAfterTheThirdLoginAsksForItsMeetingOnce)
{
    SingleClient one(QStringLiteral("wangxiaoming"));
    startAndSignIn(one);
    if (HasFatalFailure())
        return;
    Client& a = one.a;
    for (int logout = 1; logout <= 2; ++logout) {
        SCOPED_TRACE(logout);
        ASSERT_TRUE(a.call({{"cmd", "settings.open"}}).value("ok").toBool()) << a.diagnostics();
        ASSERT_TRUE(a.call({{"cmd", "settings.logout"}}).value("ok").toBool());
        ASSERT_TRUE(a.call({{"cmd", "alert.click"}, {"button", "确定"}}).value("ok").toBool()) << a.diagnostics();
        ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "settings.windowState"}}).value("loginShown").toBool(); }))
            << a.diagnostics();
        signIn(a, one.account);
        if (HasFatalFailure())
            return;
    }

    a.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(a.until([&] { return server.meetings().roomInfoAsks(30002) > 0; })) << a.diagnostics();
    // Another meeting group opened after it: once its ask is in, so are the first one's.
    a.call({{"cmd", "open"}, {"session", "group_30003"}});
    ASSERT_TRUE(a.until([&] { return server.meetings().roomInfoAsks(30003) > 0; })) << a.diagnostics();
    EXPECT_EQ(server.meetings().roomInfoAsks(30002), 1);
    EXPECT_EQ(server.meetings().roomInfoAsks(30003), 1);
}

} // namespace
