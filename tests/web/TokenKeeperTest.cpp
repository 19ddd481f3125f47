/*
 * Drives the token keeper against the development back end on a fake clock. Scripted routes hand
 * out tokens and record what arrives, the clock is advanced to make the keeper's timer tick, and
 * the tests wait for the lock to open before they look at the result. The keeper is a shared
 * instance that reads the lifetime from the user record when it is created, so the order of
 * signing in, dropping the keeper and creating it again matters. The main queue is drained before
 * most checks because follow-up work is delivered there.
 */
#include "WebFixture.h"

#include "core/NotificationCenter.h"
#include "core/SystemNotifications.h"

namespace velune::test {
namespace {

const QString kFetchPath = "usercenter/app/user/allow/getSectoken.do";
const QString kRefreshPath = "usercenter/app/user/allow/refresh.do";
const QString kOutPath = "usercenter/app/user/allow/out.do";

TEST(TokenKeeperPeriod, FollowsTheAnnouncedLifetime)
{
    // The period is 70 % of the lifetime in seconds, given in milliseconds: 7200 × 1000 × 0.7 =
    // 5,040,000. Zero, negative, empty and non-numeric lifetimes fall back to five minutes, so the
    // timer never gets a zero or negative period.
    const std::pair<QString, qint64> cases[] = {
        {"7200", 5'040'000}, {"1", 700}, {"0", 300'000}, {"", 300'000}, {"abc", 300'000}, {"-5", 300'000},
    };
    for (const auto& [lifetime, period] : cases)
        EXPECT_EQ(PVMangerToken::periodMsFor(lifetime), period) << lifetime.toStdString();
}

// Adds a scripted token fetch to the client fixture. The recorded calls are members because the
// route handlers hold on to them until the server stops.
class TokenKeeperTest : public WebClientTest {
protected:
    // The fetch answers with a fresh token and the given lifetime; every fetch and renewal is kept.
    void scriptFetch(const QString& lifetime)
    {
        server.web().route(WebHost::UserCenter, kFetchPath, [this, lifetime](const WebCall& c) {
            fetches.append({c.path, c.params, c.http->headers, c.http->method, c.http->body});
            // The token is issued by the back end's own accounts rather than made up, so it
            // belongs to the user who asked for it.
            const auto token = server.accounts().issueSecurityToken(c.params.value("userId"));
            return QJsonObject{{"result", "true"}, {"data", QJsonObject{{"sectoken", token}, {"invalid", lifetime}}}};
        });
        record(WebHost::UserCenter, kRefreshPath, renewals);
    }

    QList<SeenCall> fetches;
    QList<SeenCall> renewals;
};

TEST_F(TokenKeeperTest, TicksFetchThenRenewTheLongTokenOnceADay)
{
    const auto user = signInClient();
    PVMangerToken::quitLogin(); // a keeper made now reads the lifetime below
    UserData::instance().setUserDataWithDic(user);
    // Has to follow setUserDataWithDic, which overwrites the lifetime, and come before
    // shareInstance, which builds the timer from it: 100 s gives 70,000 ms.
    UserData::instance().sectokenInvalid = "100";
    scriptFetch("100000");
    auto& keeper = PVMangerToken::shareInstance();
    EXPECT_EQ(keeper.timerPeriodMs(), 70'000);

    clock.advance(70'000);
    EXPECT_TRUE(keeper.isLock());
    // A second request while the lock is held must not send another fetch; the count of one below
    // proves it.
    keeper.requestSectoken(); // joins the fetch in flight
    ASSERT_TRUE(waitUntil([&] { return renewals.size() == 1; }));
    drainMainQueue();
    ASSERT_EQ(fetches.size(), 1);
    EXPECT_EQ(fetches[0].params.value("userId"), user.value("cUserId").toString());
    EXPECT_EQ(fetches[0].params.value("token"), user.value("token").toString());
    EXPECT_EQ(renewals[0].params.value("source"), "15");
    EXPECT_EQ(renewals[0].params.value("token"), user.value("token").toString());
    EXPECT_EQ(UserData::instance().sectokenInvalid, "100000");
    EXPECT_EQ(keeper.timerPeriodMs(), 70'000'000); // rebuilt with the new lifetime
    // The renewal goes out after the fetch has stored its result, so its header already carries
    // the new short token, while its token parameter is still the long one.
    EXPECT_TRUE(renewals[0].headers.value("user-token").contains(keeper.secTokenString().toUtf8()));

    clock.advance(70'000'000); // 70,000 s after the renewal: a fetch only
    // Waiting for the lock as well as the count lets the fetch finish, so a renewal that should
    // not happen would have had its chance to start.
    ASSERT_TRUE(waitUntil([&] { return fetches.size() == 2 && !keeper.isLock(); }));
    drainMainQueue();
    EXPECT_EQ(renewals.size(), 1);
    // The day is counted from the last renewal, not from the last tick: 70,000 s is below 86,400
    // s, and 140,000 s is above it.
    clock.advance(70'000'000); // 140,000 s: more than a day
    ASSERT_TRUE(waitUntil([&] { return renewals.size() == 2; }));
    EXPECT_EQ(fetches.size(), 3);
}

TEST_F(TokenKeeperTest, CallsMadeDuringAFetchWaitAndCarryTheNewToken)
{
    signInClient();
    scriptFetch("7200");
    auto& keeper = PVMangerToken::shareInstance();
    const auto old = keeper.secTokenString();
    QList<SeenCall> seen;
    record(WebHost::UserCenter, "usercenter/app/test/echo.do", seen);

    keeper.requestSectoken();
    ASSERT_TRUE(keeper.isLock());
    WebOutcome o;
    // Sent while the lock is held. The call is kept back until the fetch ends and builds its
    // header only then; a header built now would carry the old token.
    GKHttpModule::httpsPostWithUrl(url(WebHost::UserCenter, "usercenter/app/test/echo.do"), {}, o.onSuccess(), o.onFailure());
    ASSERT_TRUE(wait(o));
    EXPECT_EQ(o.successes, 1);
    ASSERT_EQ(fetches.size(), 1);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_NE(keeper.secTokenString(), old);
    EXPECT_EQ(seen[0].headers.value("user-token"),
              GKHttpModule::userTokenHeader(UserData::instance().cUserId, keeper.secTokenString()));
}

TEST_F(TokenKeeperTest, RefusalForcesALogoutOneSecondLaterNetworkFailureDoesNot)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool logout;
    };
    const auto user = signInClient();
    const auto userId = user.value("cUserId").toString();
    // The order matters: stopping the host takes the whole user center away, so that case has to
    // be last. A refusal or a reply without a token ends the session, while an unreachable host
    // says nothing about the account and must not.
    const Case cases[] = {
        {"signed in elsewhere", [&] { server.accounts().signOut(userId); }, true},
        {"no token in the reply",
         [&] { server.web().route(WebHost::UserCenter, kFetchPath, [](const WebCall&) { return QJsonObject{{"result", "true"}}; }); },
         true},
        {"host down", [&] { server.web().stop(); }, false},
    };
    for (const auto& c : cases) {
        QStringList reasons;
        // Set anew for each case because it writes into that round's own list.
        PVMangerToken::setForcedLogoutHandler([&](const QString& reason) { reasons << reason; });
        c.arrange();
        auto& keeper = PVMangerToken::shareInstance();
        // A known token shows that a failed fetch leaves the current one in place.
        keeper.setSecTokenString("before");
        keeper.requestSectoken();
        ASSERT_TRUE(waitUntil([&] { return !keeper.isLock(); }, 10000)) << c.what;
        drainMainQueue();
        EXPECT_EQ(keeper.secTokenString(), "before") << c.what;
        // The logout is due 1000 ms after the failure: nothing at 999, and exactly one reason at
        // the next millisecond.
        clock.advance(999);
        drainMainQueue();
        EXPECT_TRUE(reasons.isEmpty()) << c.what;
        clock.advance(1);
        drainMainQueue();
        EXPECT_EQ(reasons, c.logout ? QStringList{"您的账号在另一地点登录，您被迫下线"} : QStringList{}) << c.what;
    }
}

TEST_F(TokenKeeperTest, SleepPausesTheTimerAndWakeFiresAtOnce)
{
    signInClient();
    scriptFetch("7200");
    auto& keeper = PVMangerToken::shareInstance();
    const auto period = keeper.timerPeriodMs();
    NotificationCenter::defaultCenter().post(SystemNotifications::kWillSleep);
    // Three periods pass without a tick, so the timer is really stopped and not just late.
    clock.advance(period * 3);
    drainMainQueue();
    EXPECT_TRUE(fetches.isEmpty());
    EXPECT_FALSE(keeper.isLock());
    NotificationCenter::defaultCenter().post(SystemNotifications::kDidWake);
    // Checked without draining the queue: the fetch starts inside the post itself.
    EXPECT_TRUE(keeper.isLock());
    ASSERT_TRUE(waitUntil([&] { return fetches.size() == 1 && !keeper.isLock(); }));
}

TEST_F(TokenKeeperTest, QuitLoginSignsOutOnlyWithATokenAndDropsTheKeeper)
{
    QList<SeenCall> outs;
    signInClient();
    record(WebHost::UserCenter, kOutPath, outs);
    PVMangerToken::shareInstance();
    PVMangerToken::quitLogin();
    EXPECT_FALSE(PVMangerToken::hasInstance());
    // The sign-out call outlives the keeper, which is already gone at this point.
    ASSERT_TRUE(waitUntil([&] { return outs.size() == 1; }));
    EXPECT_EQ(outs[0].params.value("token"), UserData::instance().token);

    // Without a long token there is nothing to sign out at the back end, so the second quitLogin
    // drops the keeper and sends nothing; outs stays at one.
    UserData::instance().token.clear();
    auto& second = PVMangerToken::shareInstance();
    EXPECT_GT(second.timerPeriodMs(), 0);
    PVMangerToken::quitLogin();
    EXPECT_FALSE(PVMangerToken::hasInstance());
    clock.advance(1000);
    drainMainQueue();
    EXPECT_EQ(outs.size(), 1);
}

} // namespace
} // namespace velune::test
