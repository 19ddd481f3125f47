/*
 * Drives the chatting pane cache on a fake clock and checks which panes its periodic check trims,
 * drops or leaves alone. Each test caches fake panes, opens one so that times get recorded, then
 * advances the clock and reads back what the cache called on the panes. The cache is a shared
 * instance, so the fixture resets it, the clock and the service hooks around every test. Two
 * fixture values stand in for the session in front and for the client's window being active.
 */
#include "chat/ChatServices.h"
#include "chat/cache/GKChattingWindowManager.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

namespace pane_cache_test {

using namespace velune;

namespace {

// Records the calls the cache makes instead of doing any work. Once clearModule() has run,
// paneSessionID() returns an empty string, so code that still needs the ID must read it before
// clearing.
struct FakePane : ChattingPane {
    explicit FakePane(QString id) : sessionId(std::move(id)) {}
    QString sessionId;
    int input = 0;
    bool remoteBar = false;
    QList<int> trims;
    int notificationsRemoved = 0;
    int viewsRemoved = 0;
    bool moduleCleared = false;

    QString paneSessionID() const override { return moduleCleared ? QString() : sessionId; }
    void updateChattingWithMsgCount(int count) override { trims << count; }
    int inputLength() const override { return input; }
    bool remoteControlBarVisible() const override { return remoteBar; }
    void removePageAllNotification() override { ++notificationsRemoved; }
    void removeViewFromSuperview() override { ++viewsRemoved; }
    void clearModule() override { moduleCleared = true; }
};

// Tests hold the shared_ptr returned by add(), which keeps a pane's counters readable after the
// cache has let go of it.
class PaneCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock has to be in place before the reset below, so that the cache's timer runs
        // on it.
        Clock::setInstance(&clock);
        ChatServices::resetHooks();
        // Both hooks capture this and read the member at call time, so a test can change front or
        // inFront midway. They must be reset before the fixture is destroyed.
        ChatServices::hooks().currentChatingSessionID = [this] { return front; };
        ChatServices::hooks().appIsActiveAndMainWindowIsKey = [this] { return inFront; };
        cache().resetForTesting();
    }
    void TearDown() override
    {
        // The next timer runs on the system clock; this one goes while its clock still lives.
        Clock::setInstance(nullptr);
        cache().resetForTesting();
        ChatServices::resetHooks();
    }
    static GKChattingWindowManager& cache() { return GKChattingWindowManager::instance(); }
    std::shared_ptr<FakePane> add(const QString& id)
    {
        auto pane = std::make_shared<FakePane>(id);
        cache().addChattingWindow(pane, id);
        return pane;
    }
    // Moves to just past the next ticks.
    void tick(int count = 1) { clock.advance(qint64(GKChattingWindowManager::kCheckIntervalMs) * count); }

    test::FakeClock clock;
    QString front;
    bool inFront = false;
};

TEST_F(PaneCacheTest, PanesBehindAreTrimmedUntilFiveMinutesThenDropped)
{
    // Opened one second after the timer started: the tick at 300 s sees an age of 299 s.
    clock.advance(1'000);
    auto a = add(QStringLiteral("1001"));
    ASSERT_EQ(cache().openChattingWindowForSessionID(QStringLiteral("1001")), a);
    tick(10);
    // Ticks come every 30 s, so ages run 29, 59 ... 299 s: ten trims, each asking for 50 messages.
    EXPECT_EQ(a->trims, QList<int>(10, 50));
    EXPECT_EQ(cache().chattingWindowForSessionID(QStringLiteral("1001")), a);
    tick();
    EXPECT_EQ(cache().chattingWindowForSessionID(QStringLiteral("1001")), nullptr);
    EXPECT_EQ(a->notificationsRemoved, 1);
    EXPECT_EQ(a->viewsRemoved, 1);
    EXPECT_EQ(cache().maintainedTime(QStringLiteral("1001")), -1);
}

TEST_F(PaneCacheTest, AnAgeOfExactly300SecondsDrops)
{
    auto a = add(QStringLiteral("1001"));
    cache().openChattingWindowForSessionID(QStringLiteral("1001"));
    tick(10);
    // Opened at 0 s, the pane is trimmed at ages 30 to 270 s, nine times; the tenth tick finds 300
    // s and drops it without another trim.
    EXPECT_EQ(a->trims.size(), 9);
    EXPECT_EQ(cache().chattingWindowForSessionID(QStringLiteral("1001")), nullptr);
}

TEST_F(PaneCacheTest, NothingIsTouchedWhileTheClientIsInFront)
{
    auto a = add(QStringLiteral("1001"));
    cache().openChattingWindowForSessionID(QStringLiteral("1001"));
    inFront = true;
    // Forty ticks are 20 minutes, four times the age limit, so only the client being in front
    // keeps the pane.
    tick(40);
    EXPECT_TRUE(a->trims.isEmpty());
    EXPECT_EQ(cache().chattingWindowForSessionID(QStringLiteral("1001")), a);
}

TEST_F(PaneCacheTest, TheFrontPaneAndPanesWithSomethingToKeepStay)
{
    auto shown = add(QStringLiteral("1001"));
    auto written = add(QStringLiteral("1002"));
    auto assisted = add(QStringLiteral("1003"));
    auto neverOpened = std::make_shared<FakePane>(QStringLiteral("1004"));
    // One open records a time for the panes already cached, not just the one opened: 1002 is never
    // opened itself, yet gets trimmed below.
    cache().openChattingWindowForSessionID(QStringLiteral("1001"));
    cache().addChattingWindow(neverOpened, QStringLiteral("1004")); // cached after the times were taken
    front = QStringLiteral("1001");
    written->input = 1;
    assisted->remoteBar = true;
    tick(200); // 100 minutes
    for (const auto* id : {"1001", "1002", "1003", "1004"})
        EXPECT_TRUE(cache().chattingWindowForSessionID(QString::fromLatin1(id))) << id;
    EXPECT_TRUE(shown->trims.isEmpty());
    EXPECT_TRUE(neverOpened->trims.isEmpty()) << "no recorded time, never examined";
    // Ages 30 to 270 s give nine trims. From 300 s on, the typed input prevents the drop, and
    // trimming stops too.
    EXPECT_EQ(written->trims.size(), 9) << "trimmed while young only";
}

TEST_F(PaneCacheTest, OpeningAgainKeepsTheFirstTimeAndALaterPaneGetsAFreshOne)
{
    auto a = add(QStringLiteral("1001"));
    cache().openChattingWindowForSessionID(QStringLiteral("1001"));
    const qint64 first = cache().maintainedTime(QStringLiteral("1001"));
    tick(5);
    cache().openChattingWindowForSessionID(QStringLiteral("1001"));
    // Had the second open at 150 s replaced the time, the pane would be only 180 s old after the
    // next six ticks and still cached.
    EXPECT_EQ(cache().maintainedTime(QStringLiteral("1001")), first);
    tick(6); // dropped at 330 s
    ASSERT_EQ(cache().chattingWindowForSessionID(QStringLiteral("1001")), nullptr);
    auto b = add(QStringLiteral("1001"));
    cache().openChattingWindowForSessionID(QStringLiteral("1001"));
    EXPECT_EQ(cache().maintainedTime(QStringLiteral("1001")), clock.nowMs());
}

TEST_F(PaneCacheTest, RemovingOnePaneAndAllPanes)
{
    auto a = add(QStringLiteral("1001"));
    auto b = add(QStringLiteral("group_5"));
    cache().openChattingWindowForSessionID(QStringLiteral("1001"));
    // An empty or unknown ID must leave the cache as it was.
    cache().removeChattingWindowForSessionID(QString());
    cache().removeChattingWindowForSessionID(QStringLiteral("nope"));
    EXPECT_EQ(cache().count(), 2);
    cache().removeChattingWindowForSessionID(QStringLiteral("1001"));
    EXPECT_EQ(cache().count(), 1);
    EXPECT_TRUE(a->moduleCleared);
    EXPECT_EQ(a->viewsRemoved, 0) << "the view goes on a later turn";
    test::drainMainQueue();
    EXPECT_EQ(a->viewsRemoved, 1);
    // Unlike a drop by the timer, which erases the recorded time, explicit removal of one pane
    // leaves it; removing all panes clears it.
    EXPECT_NE(cache().maintainedTime(QStringLiteral("1001")), -1) << "the record stays";

    cache().removeAllChattingController();
    EXPECT_EQ(cache().count(), 0);
    EXPECT_TRUE(b->moduleCleared);
    EXPECT_EQ(cache().maintainedTime(QStringLiteral("1001")), -1);
}

} // namespace
} // namespace pane_cache_test
