// Signing in again after the session was pushed out, with the first IM host down: the upkeep of
// the earlier session wakes when the first host fails and must not take the login's place.

#include "LoginSequenceFixture.h"

#include "devserver/ImTestClient.h"
#include "core/MainQueue.h"
#include "im/ImLoginSequence.h"
#include "login/VLUserConfig.h"
#include "web/UserData.h"

#include <functional>

using namespace velune;
using namespace velune::test;

namespace {

class RelogTest : public LoginSequenceTest {
protected:
    static constexpr quint32 kImId = 20001;

    void signInOnline(LoginOutcome& outcome)
    {
        GKLoginManager::instance().loginWithPassword(account, password, {}, outcome.completion());
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 20000));
        ASSERT_TRUE(outcome.result.ok) << outcome.result.errorText.toStdString();
        ASSERT_EQ(userState(), quint64(GKClientState::UserOnline));
    }
};

// The second login of the same account elsewhere (reason 1) and the server's own forced logout
// (reason 2) both end in the forced logout; signing in again then reaches the other host once.
TEST_F(RelogTest, SigningInAgainAfterAKickWithTheFirstHostDownEndsOnlineWithOneLogin)
{
    for (const int reason : {1, 2}) {
        SCOPED_TRACE(reason);
        pointClientAt(server.im().port(), server.im().port());
        LoginOutcome first;
        signInOnline(first);
        if (HasFatalFailure())
            return;

        std::unique_ptr<devserver::test::ImTestClient> elsewhere;
        if (reason == 1)
            elsewhere = imClientOf(account);
        else
            server.im().kickUser(kImId, 2);
        ASSERT_TRUE(waitUntil([&] { return userState() == quint64(reason); }));
        // What the forced logout does to the session.
        logoutAndSettle();

        pointClientAt(closedPort(), server.im().port());
        const int loginsBefore = server.im().acceptedLogins(kImId);
        StateTrail trail;
        LoginOutcome second;
        GKLoginManager::instance().loginWithPassword(account, password, {}, second.completion());
        ASSERT_TRUE(waitUntil([] { return userState() == GKClientState::UserLoggingIn; }, 10000));
        advance(10500); // the first host's connect limit; the other host answers in real time
        ASSERT_TRUE(waitUntil([&] { return second.calls > 0; }, 15000)) << "the login never ended";
        EXPECT_TRUE(second.result.ok) << "error: " << second.result.errorText.toStdString();
        EXPECT_EQ(userState(), quint64(GKClientState::UserOnline));
        EXPECT_EQ(GKLoginManager::instance().port(), server.im().port());
        EXPECT_EQ(trail.states, (QList<quint64>{5, 3, 5, 0}));
        // Later ticks of the upkeep start nothing either.
        advance(5000);
        EXPECT_EQ(server.im().acceptedLogins(kImId), loginsBefore + 1);
        EXPECT_EQ(second.calls, 1);
        logoutAndSettle();
    }
}

// A kick that lands while a re-login runs ends it: the client stays kicked and no later
// re-login pushes the other login out.
TEST_F(RelogTest, AKickDuringAReloginEndsItForGood)
{
    LoginOutcome outcome;
    signInOnline(outcome);
    if (HasFatalFailure())
        return;
    // The link drops and the re-login goes to a host that does not answer.
    ImLoginSequence::instance().setServer(QStringLiteral("127.0.0.1"), closedPort());
    StateTrail trail;
    server.im().dropUser(kImId);
    ASSERT_TRUE(waitUntil([] { return userState() == GKClientState::UserLoggingIn; }, 10000));
    const int loginsBefore = server.im().acceptedLogins(kImId);

    GKClientState::shareInstance().setUserState(GKClientState::UserKickedReason1);
    ImLoginSequence::instance().setServer(QStringLiteral("127.0.0.1"), server.im().port());
    advance(40000);
    EXPECT_EQ(userState(), quint64(GKClientState::UserKickedReason1));
    EXPECT_EQ(trail.states.last(), quint64(GKClientState::UserKickedReason1));
    EXPECT_FALSE(ImLoginSequence::instance().relogining());
    EXPECT_EQ(server.im().acceptedLogins(kImId), loginsBefore);
}

// Cancelling while the other host is being tried: no completion, no login, and the upkeep
// stays quiet.
TEST_F(RelogTest, CancellingDuringTheFallbackLeavesTheClientLoggedOut)
{
    LoginOutcome first;
    signInOnline(first);
    if (HasFatalFailure())
        return;
    server.im().kickUser(kImId, 1);
    ASSERT_TRUE(waitUntil([] { return userState() == GKClientState::UserKickedReason1; }));
    logoutAndSettle();

    pointClientAt(closedPort(), closedPort());
    const int loginsBefore = server.im().acceptedLogins(kImId);
    LoginOutcome second;
    auto& login = GKLoginManager::instance();
    login.loginWithPassword(account, password, {}, second.completion());
    ASSERT_TRUE(waitUntil([] { return userState() == GKClientState::UserLoggingIn; }, 10000));
    advance(10500); // the first host's limit: the other host is now tried
    ASSERT_EQ(userState(), quint64(GKClientState::UserLoggingIn));
    ASSERT_EQ(login.port(), GKLoginManager::fallbackPort());

    StateTrail trail;
    login.cancelLogin();
    pointClientAt(server.im().port(), server.im().port());
    advance(30000);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(userState(), quint64(GKClientState::UserLoggedOut));
    EXPECT_FALSE(trail.states.contains(GKClientState::UserLoggingIn));
    EXPECT_FALSE(ImLoginSequence::instance().reloginHeld());
    EXPECT_EQ(server.im().acceptedLogins(kImId), loginsBefore);
}

// The IM server no longer takes the credentials the client holds (the back end came back with
// new ones): the refused re-login, or the reconnect button, signs in again at the user centre
// once with the remembered password and the session goes on; without a remembered password
// the session ends with the reason. Neither road asks the IM server again and again.
TEST_F(RelogTest, ARefusedReloginSignsInAgainOnceOrEndsTheSession)
{
    const struct {
        const char* what;
        bool remember;
        bool reconnect;
        bool online;
        int refusals; // the button's login tries both hosts, here one server
    } cases[] = {
        {"remembered, upkeep", true, false, true, 1},
        {"remembered, reconnect button", true, true, true, 2},
        {"not remembered, upkeep", false, false, false, 1},
        {"not remembered, reconnect button", false, true, false, 2},
    };
    QStringList expired;
    GKLoginManager::setLoginExpiredHandler([&expired](const QString& reason) {
        expired << reason;
        MainQueue::async([] { GKLoginManager::instance().logout(); });
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expired.clear();
        LoginOutcome outcome;
        GKLoginManager::instance().loginWithPassword(account, password, {.rememberPassword = c.remember},
                                                     outcome.completion());
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 20000));
        ASSERT_TRUE(outcome.result.ok) << outcome.result.errorText.toStdString();
        ASSERT_EQ(userState(), quint64(GKClientState::UserOnline));
        const QString userId = UserData::instance().cUserId;
        const int refused = server.im().refusedLogins(userId);
        const int accepted = server.im().acceptedLogins(kImId);

        server.accounts().setImKey(userId, QStringLiteral("k-%1").arg(refused + accepted));
        int successes = 0, failures = 0;
        if (c.reconnect) {
            // As the button does: the upkeep waits while the button's own login runs.
            ImLoginSequence::instance().holdRelogin(true);
            server.im().dropUser(kImId);
            ASSERT_TRUE(waitUntil([] { return userState() == GKClientState::UserOffline; }, 10000));
            GKLoginManager::instance().reconnect([&](const MTUserEntityPtr&) { ++successes; },
                                                 [&](const QString&) { ++failures; });
        } else {
            server.im().dropUser(kImId);
        }
        // The upkeep's pauses run on the test's clock; the back end answers in real time.
        const auto soon = [](const std::function<bool()>& done) {
            for (int tick = 0; tick < 120 && !done(); ++tick)
                if (!waitUntil(done, 200))
                    advance(1000);
            return done();
        };
        if (c.online) {
            ASSERT_TRUE(soon([&] { return server.im().acceptedLogins(kImId) > accepted; }));
            ASSERT_TRUE(soon([] { return userState() == GKClientState::UserOnline; }));
        } else {
            ASSERT_TRUE(soon([&] { return userState() == GKClientState::UserLoggedOut; }))
                << "state " << userState() << ", refused " << server.im().refusedLogins(userId) - refused << ", "
                << expired.join(",").toStdString();
        }
        // Later ticks of the upkeep ask nothing more.
        advance(70000, 1000);
        EXPECT_EQ(userState(), c.online ? quint64(GKClientState::UserOnline) : quint64(GKClientState::UserLoggedOut));
        EXPECT_EQ(server.im().refusedLogins(userId), refused + c.refusals);
        EXPECT_EQ(server.im().acceptedLogins(kImId), accepted + (c.online ? 1 : 0));
        EXPECT_EQ(expired, c.online ? QStringList() : QStringList{LoginTexts::kLoginExpired});
        if (c.reconnect) {
            EXPECT_EQ(successes, c.online ? 1 : 0);
            EXPECT_EQ(failures, c.online ? 0 : 1);
        }
        EXPECT_FALSE(ImLoginSequence::instance().reloginHeld());
        logoutAndSettle();
    }
    GKLoginManager::setLoginExpiredHandler({});
}

// The IM host does not answer at all: that is the network, and the upkeep keeps trying with
// its pauses; nobody is logged out.
TEST_F(RelogTest, AReloginThatCannotConnectKeepsTryingWithoutEndingTheSession)
{
    QStringList expired;
    GKLoginManager::setLoginExpiredHandler([&expired](const QString& reason) { expired << reason; });
    LoginOutcome outcome;
    signInOnline(outcome);
    if (HasFatalFailure())
        return;
    ImLoginSequence::instance().setServer(QStringLiteral("127.0.0.1"), closedPort());
    server.im().dropUser(kImId);
    ASSERT_TRUE(waitUntil([] { return userState() != GKClientState::UserOnline; }, 10000));
    advance(90000, 1000);
    EXPECT_TRUE(expired.isEmpty());
    EXPECT_NE(userState(), quint64(GKClientState::UserLoggedOut));
    GKLoginManager::setLoginExpiredHandler({});
}

} // namespace
