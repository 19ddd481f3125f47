#include "ImTestSupport.h"

#include "core/Logging.h"
#include "core/SystemNotifications.h"
#include "im/GKClientStateMaintenanceManager.h"
#include "im/ImTexts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace velune;
using namespace velune::test;

namespace {

GKClientStateMaintenanceManager& upkeep()
{
    return GKClientStateMaintenanceManager::shareInstance();
}

void post(const QString& name)
{
    NotificationCenter::defaultCenter().post(name);
}

// A re-login that fails at once and notes the second of each attempt, counted from its start
// (the session clock runs on from the cases before).
struct FailingRelogin {
    explicit FailingRelogin(FakeClock& clock) : clock(clock), origin(clock.monotonicMs() / 1000)
    {
        upkeep().setRelogin([this](std::function<void()>, std::function<void(const QString&)> failure) {
            attempts.push_back(now());
            failure(QStringLiteral("连接服务器失败"));
        });
    }
    qint64 now() const { return clock.monotonicMs() / 1000 - origin; }
    FakeClock& clock;
    const qint64 origin;
    std::vector<qint64> attempts;
};

// A session that was online loses its link: what the upkeep brings back.
void dropLiveSession()
{
    auto& state = GKClientState::shareInstance();
    state.setUserState(GKClientState::UserOnline);
    state.setUserState(GKClientState::UserOffline);
}

// Each case ends as a logout ends a session, so the shared upkeep meets the next one as it
// would meet the next account.
class UpkeepTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
        upkeep().setRelogin({});
        drainMainQueue();
    }
};
using KickTest = UpkeepTest;

} // namespace

TEST_F(UpkeepTest, HeartbeatGoesOutEvery30SecondsWhileOnline)
{
    ImSession session;
    ASSERT_TRUE(session.login());
    session.peer.clearReceived();
    session.advance(29'000);
    EXPECT_TRUE(session.peer.received(7, 1793).isEmpty());
    for (int n = 1; n <= 3; ++n) {
        session.advance(n == 1 ? 1000 : 30'000);
        ASSERT_TRUE(session.peer.waitForPacket(7, 1793, n)) << n;
    }
    for (const auto& beat : session.peer.received(7, 1793))
        EXPECT_TRUE(beat.body.isEmpty());
    EXPECT_EQ(session.userState(), GKClientState::UserOnline); // the peer answers each one
}

TEST_F(UpkeepTest, SilentLinkGoesOfflineAtTheSecondLivenessTick)
{
    ImSession session;
    session.peer.dropRequests(3, 773); // the login reply is then the only packet
    ASSERT_TRUE(session.login());
    upkeep().setRelogin([](auto, auto) {}); // keep the re-login out of the picture
    session.peer.setSilent(true);
    session.advance(59'000);
    EXPECT_EQ(session.userState(), GKClientState::UserOnline);
    EXPECT_FALSE(upkeep().reloginRunning());
    session.advance(1000);
    EXPECT_EQ(session.userState(), GKClientState::UserOffline);
    EXPECT_TRUE(upkeep().reloginRunning());
    EXPECT_FALSE(upkeep().heartbeatRunning());
    EXPECT_FALSE(upkeep().livenessRunning());
}

TEST_F(UpkeepTest, ReloginPausesDoubleUpToTheCap)
{
    FakeClock& clock = sessionClock();
    GKClientState::shareInstance().resetForTesting();
    FailingRelogin relogin(clock);
    dropLiveSession();
    for (int s = 0; s < 200; ++s)
        clock.advance(1000);
    const std::vector<qint64> expected = {0, 2, 6, 14, 30, 62, 122, 182};
    EXPECT_EQ(relogin.attempts, expected);
    EXPECT_EQ(upkeep().reloginInterval(), GKClientStateMaintenanceManager::kMaxReloginInterval);
}

// A signs out while her re-login pauses have grown to the cap; B signs in on the same client.
// Nothing of A's upkeep runs on, and B's dropped link is tried again at once, then 2 s later.
TEST_F(UpkeepTest, ALogoutLeavesTheNextAccountNoneOfTheLastOnesUpkeep)
{
    FakeClock& clock = sessionClock();
    auto& state = GKClientState::shareInstance();
    state.resetForTesting();
    FailingRelogin relogin(clock);
    dropLiveSession();
    clock.advance(200'000);
    ASSERT_EQ(upkeep().reloginInterval(), GKClientStateMaintenanceManager::kMaxReloginInterval);

    state.setUserState(GKClientState::UserLoggedOut);
    EXPECT_FALSE(upkeep().reloginRunning());
    const size_t attemptsOfA = relogin.attempts.size();
    clock.advance(120'000);
    EXPECT_EQ(relogin.attempts.size(), attemptsOfA) << "A is not signed in again after her logout";

    state.setUserState(GKClientState::UserOnline);
    EXPECT_EQ(state.userState(), GKClientState::UserOnline) << "B's fresh link is not taken for a silent one";
    upkeep().p_stopCheckServerHeartBeat(); // B's link is not what this case is about
    const qint64 dropped = relogin.now();
    state.setUserState(GKClientState::UserOffline);
    clock.advance(3000);
    EXPECT_EQ(std::vector<qint64>(relogin.attempts.begin() + qint64(attemptsOfA), relogin.attempts.end()),
              (std::vector<qint64>{dropped, dropped + 2}));
}

// Offline without a session that was online since the last logout or kick: a first login
// that failed, or a link that drops after the session ended. The login window decides then;
// neither the offline state, a returning network nor a wake-up logs anyone in.
TEST_F(UpkeepTest, NoReloginOfASessionThatWasNotOnline)
{
    struct Case {
        const char* name;
        std::vector<quint64> before; // states stored before the client goes offline
    };
    const Case cases[] = {
        {"fresh client", {}},
        {"after a logout", {GKClientState::UserOnline, GKClientState::UserLoggedOut}},
        {"after a kick", {GKClientState::UserOnline, GKClientState::UserKickedReason1}},
        {"a failed login after a logout", {GKClientState::UserOnline, GKClientState::UserLoggedOut, GKClientState::UserLoggingIn}},
    };
    FakeClock& clock = sessionClock();
    auto& state = GKClientState::shareInstance();
    for (const auto& c : cases) {
        state.resetForTesting();
        FailingRelogin relogin(clock);
        for (const quint64 s : c.before)
            state.setUserState(s);
        state.setUserState(GKClientState::UserOffline);
        clock.advance(5000);
        state.setNetworkState(GKClientState::NetworkNone);
        state.setNetworkState(GKClientState::NetworkWiFi);
        post(SystemNotifications::kWillSleep);
        post(SystemNotifications::kDidWake);
        clock.advance(5000);
        EXPECT_TRUE(relogin.attempts.empty()) << c.name;
        EXPECT_FALSE(upkeep().reloginRunning()) << c.name;
        EXPECT_FALSE(upkeep().heartbeatRunning()) << c.name;
        state.setUserState(GKClientState::UserLoggedOut);
    }
}

TEST_F(UpkeepTest, ReturningNetworkRestartsTheBackOff)
{
    FakeClock& clock = sessionClock();
    GKClientState::shareInstance().resetForTesting();
    FailingRelogin relogin(clock);
    dropLiveSession();
    clock.advance(20'000); // attempts at 0, 2, 6, 14; the next would be at 30
    ASSERT_EQ(relogin.attempts.size(), 4u);
    GKClientState::shareInstance().setNetworkState(GKClientState::NetworkNone);
    GKClientState::shareInstance().setNetworkState(GKClientState::NetworkMobile);
    clock.advance(1000);
    EXPECT_EQ(relogin.attempts.back(), 21);
}

TEST_F(UpkeepTest, NoReloginWhileAsleep)
{
    FakeClock& clock = sessionClock();
    GKClientState::shareInstance().resetForTesting();
    FailingRelogin relogin(clock);
    post(SystemNotifications::kWillSleep);
    EXPECT_TRUE(GKClientStateMaintenanceManager::isSleeping());
    dropLiveSession();
    clock.advance(100'000);
    EXPECT_TRUE(relogin.attempts.empty());
    post(SystemNotifications::kDidWake);
    clock.advance(1000);
    EXPECT_EQ(relogin.attempts, std::vector<qint64>{101});
}

TEST_F(UpkeepTest, WakingWhileOnlineGoesOfflineAtOnceAndSendsAHeartbeat)
{
    ImSession session;
    ASSERT_TRUE(session.login());
    int relogins = 0;
    upkeep().setRelogin([&](auto, auto) { ++relogins; });
    session.peer.clearReceived();
    post(SystemNotifications::kWillSleep);
    EXPECT_FALSE(upkeep().heartbeatRunning());
    post(SystemNotifications::kDidWake);
    EXPECT_EQ(session.userState(), GKClientState::UserOffline);
    EXPECT_EQ(relogins, 1);
    EXPECT_TRUE(session.peer.waitForPacket(7, 1793));
}

TEST_F(UpkeepTest, WakingRechecksTwoSecondsLater)
{
    struct Case {
        const char* name;
        bool peerAnswers;
        bool marksOffline;
    };
    const Case cases[] = {{"silent server", false, true}, {"answering server", true, false}};
    for (const auto& c : cases) {
        ImSession session;
        ASSERT_TRUE(session.login()) << c.name;
        upkeep().setRelogin([](auto, auto) {});
        GKClientState::shareInstance().setUserState(GKClientState::UserOffline);
        session.peer.clearReceived();
        session.peer.setSilent(!c.peerAnswers);
        post(SystemNotifications::kWillSleep);
        post(SystemNotifications::kDidWake);
        ASSERT_TRUE(session.peer.waitForPacket(7, 1793)) << c.name;
        // The answer is in once a packet sent after it is: any packet counts as the server's
        // sign of life, so a silent server sends none.
        if (c.peerAnswers) {
            ASSERT_TRUE(PushMarker::pass(session.peer)) << c.name;
        }
        drainMainQueue();
        QSignalSpy states(&GKClientState::shareInstance(), &GKClientState::userStateChanged);
        session.advance(1999, 1999);
        EXPECT_EQ(states.size(), 0) << c.name;
        session.advance(1, 1);
        EXPECT_EQ(states.size(), c.marksOffline ? 1 : 0) << c.name;
        GKTcpClientManager::instance().disconnect();
    }
}

TEST_F(UpkeepTest, WakingWhileLoggedOutStartsNothing)
{
    FakeClock& clock = sessionClock();
    ImLink link;
    ASSERT_TRUE(link.connect());
    upkeep().setRelogin([](auto, auto) { ADD_FAILURE() << "no re-login after a logout"; });
    GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
    post(SystemNotifications::kWillSleep);
    post(SystemNotifications::kDidWake);
    EXPECT_FALSE(upkeep().heartbeatRunning());
    EXPECT_FALSE(upkeep().livenessRunning());
    clock.advance(5000);
    EXPECT_EQ(GKClientState::shareInstance().userState(), GKClientState::UserLoggedOut);
}

TEST_F(UpkeepTest, LosingTheNetworkWhileOnlineGoesOfflineSilently)
{
    ImSession session;
    ASSERT_TRUE(session.login());
    session.peer.clearReceived();
    QSignalSpy states(&GKClientState::shareInstance(), &GKClientState::userStateChanged);
    GKClientState::shareInstance().setNetworkState(GKClientState::NetworkNone);
    EXPECT_EQ(session.userState(), GKClientState::UserOffline);
    EXPECT_EQ(states.size(), 0);
    EXPECT_TRUE(upkeep().heartbeatRunning());
    session.advance(30'000);
    ASSERT_TRUE(passClientMarker(session.peer));
    EXPECT_TRUE(session.peer.received(7, 1793).isEmpty()); // failed at once with no network

    // Its return stores offline with notice, and the re-login brings the session back.
    GKClientState::shareInstance().setNetworkState(GKClientState::NetworkWiFi);
    EXPECT_TRUE(waitUntil([&] { return session.userState() == GKClientState::UserOnline; }));
    bool offlineNoticed = false;
    for (const auto& change : states)
        offlineNoticed |= change.at(0).toULongLong() == GKClientState::UserOffline;
    EXPECT_TRUE(offlineNoticed);
}

TEST_F(UpkeepTest, LogsInAgainAfterTheServerRestarts)
{
    ImSession session;
    ASSERT_TRUE(session.login());
    const quint16 port = session.peer.port();
    session.peer.stopListening();
    ASSERT_TRUE(waitUntil([&] { return session.userState() != GKClientState::UserOnline; }));
    // The first attempt cannot connect; it fails at its 10 s limit.
    session.advance(10'000);
    EXPECT_EQ(session.userState(), GKClientState::UserOffline);
    ASSERT_TRUE(session.peer.listen(port));
    session.advance(2000);
    EXPECT_TRUE(waitUntil([&] { return session.userState() == GKClientState::UserOnline; }));
    EXPECT_EQ(session.peer.received(1, 259).size(), 2);
    EXPECT_FALSE(upkeep().reloginRunning());
}

TEST_F(KickTest, KickNoticeForThisUserDisconnects)
{
    struct Case {
        const char* name;
        quint32 userId;
        int reason;
        bool asleep;
        quint64 state;
        const char* logLine;
    };
    const Case cases[] = {
        {"reason 2 for this user", 1001, 2, false, GKClientState::UserKickedReason2, "login-Kick:2,sleep:0"},
        {"reason 1 while asleep", 1001, 1, true, GKClientState::UserKickedReason1, "login-Kick:1,sleep:1"},
        {"another user", 1002, 1, false, GKClientState::UserOnline, "login-Kick:100,sleep:0"},
    };
    QTemporaryDir logDir;
    Log::setup(logDir.path());
    auto& marker = CasePush::forCase(9, 9);
    ASSERT_TRUE(marker.registered());
    for (const auto& c : cases) {
        ImSession session;
        ASSERT_TRUE(session.login()) << c.name;
        if (c.asleep)
            post(SystemNotifications::kWillSleep);
        session.peer.push(1, 263, ImPeerScripts::kickNotice(c.userId, c.reason));
        if (c.state != GKClientState::UserOnline) {
            EXPECT_TRUE(waitUntil([&] { return session.userState() == c.state; })) << c.name;
            EXPECT_TRUE(session.peer.waitForDisconnection()) << c.name;
            EXPECT_FALSE(upkeep().heartbeatRunning()) << c.name;
        } else {
            // A packet after the notice: once it is delivered, so is the notice.
            const qsizetype seen = marker.results.size();
            session.peer.push(9, 9);
            ASSERT_TRUE(waitUntil([&] { return marker.results.size() > seen; })) << c.name;
            EXPECT_EQ(session.userState(), c.state) << c.name;
            EXPECT_TRUE(GKTcpClientManager::instance().hasLink()) << c.name;
        }
        if (c.asleep)
            post(SystemNotifications::kDidWake);
        GKTcpClientManager::instance().disconnect();
        GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
        drainMainQueue();
    }
    Log::shutdown();
    QFile log(QDir(logDir.path()).filePath(QStringLiteral("velune_log.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    for (const auto& c : cases)
        EXPECT_TRUE(text.contains(c.logLine)) << c.logLine;
}
