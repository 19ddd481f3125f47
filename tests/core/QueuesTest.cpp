/*
 * Checks the order, thread and lifetime rules of the main queue, the later-turn jobs, the
 * notifications, the serial queues and the timers. Work posted to the main queue moves only when a
 * test pumps Qt's events, so the tests check state before a pump and again after it. The callbacks
 * mostly capture locals by reference, so a test has to see its work run, or drop it, before it
 * returns. The notification center and GKSundriesCenter are shared by the whole process, so
 * observers are tied to a local owner whose end removes them.
 */
#include "core/Clock.h"
#include "core/DispatchQueue.h"
#include "core/GKSundriesCenter.h"
#include "core/LaterTurns.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QThread>

#include <atomic>
#include <thread>

using namespace velune;

TEST(MainQueue, PostsFromOtherThreadsArriveOnTheMainThreadInOrder)
{
    // A plain vector is enough, as the jobs should all run on the main thread; the flag is atomic
    // because a job that ran elsewhere would write it there.
    std::vector<int> seen;
    std::atomic<bool> offMain{false};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i)
            MainQueue::async([&, i] {
                if (!MainQueue::isCurrent())
                    offMain = true;
                seen.push_back(i);
            });
    });
    // The main thread is blocked here until all 200 posts are made, so the jobs pile up and their
    // order is tested over the whole batch.
    worker.join();
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 200; }));
    EXPECT_FALSE(offMain);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(seen[size_t(i)], i);
}

TEST(MainQueue, AsyncFromTheMainThreadRunsAfterTheCurrentTask)
{
    bool ran = false;
    // Posting from the main thread itself must not run the job inline: the flag stays false until
    // the queue is pumped.
    MainQueue::async([&] { ran = true; });
    EXPECT_FALSE(ran);
    test::drainMainQueue();
    EXPECT_TRUE(ran);
}

// Each sendPostedEvents call below is one pass of the main queue: what is posted inside it waits
// for the next. Plain posts made together share a pass; later-turn jobs take one each.
TEST(LaterTurns, JobsPostedTogetherRunOneAPassInOrderAndAGoneContextsJobTakesNone)
{
    QObject owner;
    auto gone = std::make_unique<QObject>();
    QStringList ran;
    LaterTurns::post(&owner, [&] { ran << "a"; });
    LaterTurns::post(gone.get(), [&] { ran << "gone"; });
    LaterTurns::post(&owner, [&] {
        ran << "b";
        LaterTurns::post(&owner, [&] { ran << "c"; });
    });
    MainQueue::async([&] { ran << "plain1"; });
    MainQueue::async([&] { ran << "plain2"; });
    // The context ends after its job is posted but before the first pass. Had that job still used
    // up a pass, "b" would come one pass later than expected below.
    gone.reset();
    EXPECT_TRUE(ran.isEmpty()) << "not in the posting turn";
    QCoreApplication::sendPostedEvents();
    // The first pass takes one later-turn job, "a", and both plain posts; "b" has to wait although
    // it was posted before them.
    EXPECT_EQ(ran, (QStringList{"a", "plain1", "plain2"}));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, (QStringList{"a", "plain1", "plain2", "b"}));
    QCoreApplication::sendPostedEvents();
    // "c" was posted while "b" ran in the second pass, so the third is the earliest it can have.
    EXPECT_EQ(ran, (QStringList{"a", "plain1", "plain2", "b", "c"}));
    EXPECT_EQ(LaterTurns::pending(), 0);
}

// What waits for the loop's timers runs after the timers that came due before it, never in
// the turn that asked for it, and not at all once its context is gone.
TEST(LaterTurns, AfterIdleWorkComesAfterTheTimersDueBeforeIt)
{
    QObject owner;
    auto gone = std::make_unique<QObject>();
    QStringList ran;
    QTimer due;
    due.setSingleShot(true);
    QObject::connect(&due, &QTimer::timeout, [&] { ran << "timer"; });
    // The zero timeout makes the timer due before afterIdle is asked for, which is the order the
    // test depends on.
    due.start(0);
    LaterTurns::afterIdle(&owner, [&] { ran << "idle"; });
    LaterTurns::afterIdle(gone.get(), [&] { ran << "gone"; });
    MainQueue::async([&] { ran << "queued"; });
    gone.reset();
    EXPECT_TRUE(ran.isEmpty()) << "not in the asking turn";
    // Stops once three entries are in; the limit of 20 rounds turns a lost job into a failed check
    // instead of an endless loop.
    for (int i = 0; i < 20 && ran.size() < 3; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(ran.size(), 3) << ran.join(u' ').toStdString();
    // Only the timer and the idle work are compared; where "queued" falls between them is left
    // open.
    EXPECT_LT(ran.indexOf("timer"), ran.indexOf("idle"));
    EXPECT_FALSE(ran.contains("gone"));
}

TEST(NotificationHelp, PostsOnTheMainQueueInOrderAndOnlyLater)
{
    QObject owner;
    std::vector<QString> got;
    bool offMain = false;
    // Given no name, the observer hears notifications of different names, so the "test." prefix
    // keeps unrelated ones out of the list.
    NotificationCenter::defaultCenter().addObserver(&owner, QString(), [&](const Notification& n) {
        if (n.name.startsWith(QStringLiteral("test.")))
            got.push_back(n.name + QLatin1Char(':') + n.userInfo.value(QStringLiteral("k")).toString());
        offMain |= !MainQueue::isCurrent();
    });
    NotificationHelp::postNotification(QStringLiteral("test.first"), {{QStringLiteral("k"), QStringLiteral("1")}});
    // Even a post made on the main thread is delivered later, not inside the call.
    EXPECT_TRUE(got.empty());
    // Joining at once puts the second post after the first, which makes the expected order
    // certain; its delivery must still happen on the main thread.
    std::thread([] { NotificationHelp::postNotification(QStringLiteral("test.second"), {{QStringLiteral("k"), QStringLiteral("2")}}); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<QString>{"test.first:1", "test.second:2"}));
    EXPECT_FALSE(offMain);
}

TEST(NotificationCenter, ObserversFilterBySenderAndDieWithTheirOwner)
{
    QObject sender;
    QObject other;
    int calls = 0;
    {
        QObject owner;
        NotificationCenter::defaultCenter().addObserver(&owner, QStringLiteral("n.one"), [&](const Notification&) { ++calls; }, &sender);
        // Of these three posts the first has the wrong sender and the last the wrong name, so only
        // the middle one counts. The count is read without pumping: post calls its observers
        // directly.
        NotificationCenter::defaultCenter().post(QStringLiteral("n.one"), &other);
        NotificationCenter::defaultCenter().post(QStringLiteral("n.one"), &sender);
        NotificationCenter::defaultCenter().post(QStringLiteral("n.two"), &sender);
        EXPECT_EQ(calls, 1);
    }
    // The owner ended with the block, so a post that matched before now reaches nobody.
    NotificationCenter::defaultCenter().post(QStringLiteral("n.one"), &sender);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(QStringLiteral("n.one")), 0);
}

namespace {
// An owner that can count who listens for its end.
class ObserverOwner : public QObject {
public:
    // QObject::receivers is protected, hence the subclass; it counts the connections made to this
    // object's destroyed signal.
    int endWatchers() const { return receivers(SIGNAL(destroyed(QObject*))); }
};
} // namespace

// A page that drops and re-adds its observations on every load keeps one watch on its end.
TEST(NotificationCenter, AnOwnerThatReAddsItsObservationsIsWatchedOnce)
{
    auto& center = NotificationCenter::defaultCenter();
    int calls = 0;
    {
        ObserverOwner owner;
        // If each round left a connection behind, the owner would end up with a thousand or more
        // watchers instead of one.
        for (int i = 0; i < 1000; ++i) {
            center.addObserver(&owner, QStringLiteral("n.reload"), [&](const Notification&) { ++calls; });
            center.addObserver(&owner, QStringLiteral("n.other"), [](const Notification&) {});
            center.removeObserver(&owner);
        }
        center.addObserver(&owner, QStringLiteral("n.reload"), [&](const Notification&) { ++calls; });
        EXPECT_EQ(owner.endWatchers(), 1);
        center.post(QStringLiteral("n.reload"));
        // The thousand earlier observers of this name were removed, so one post makes one call.
        EXPECT_EQ(calls, 1);
    }
    // Its end still removes what it observed.
    EXPECT_EQ(center.observerCount(QStringLiteral("n.reload")), 0);
    // A new owner may be given the ended one's stack address, and must still get a watch of its
    // own.
    ObserverOwner next;
    center.addObserver(&next, QStringLiteral("n.reload"), [&](const Notification&) { ++calls; });
    EXPECT_EQ(next.endWatchers(), 1);
    center.removeObserver(&next);
}

TEST(DispatchQueue, RunsJobsOneAtATimeInFifoOrderOffTheMainThread)
{
    DispatchQueue queue(QStringLiteral("test.fifo"));
    std::vector<int> seen;
    // Each job raises the count on entry and lowers it on leaving, so a value above 1 means that
    // two jobs are inside at once.
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> onMain{false};
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            if (++running > 1)
                overlapped = true;
            onMain = onMain || MainQueue::isCurrent();
            seen.push_back(i);
            --running;
        });
    }
    // An empty synchronous job serves as a barrier: it returns once the 100 jobs queued before it
    // are done, so the vector can then be read without a lock.
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onMain);
}

TEST(DispatchQueue, SyncFromAnotherQueueAndFromItselfDoesNotDeadlock)
{
    DispatchQueue a(QStringLiteral("test.a"));
    DispatchQueue b(QStringLiteral("test.b"));
    std::vector<QString> steps;
    a.sync([&] {
        steps.push_back(QStringLiteral("a"));
        b.sync([&] {
            steps.push_back(QStringLiteral("b"));
            // This call is made from a job already running on b. Queued behind that job it would
            // wait for itself forever, so it has to run in place, before "a-after".
            b.sync([&] { steps.push_back(QStringLiteral("b-inner")); });
        });
        steps.push_back(QStringLiteral("a-after"));
    });
    EXPECT_EQ(steps, (std::vector<QString>{"a", "b", "b-inner", "a-after"}));
}

TEST(DispatchQueue, AsyncAfterWaitsForTheClock)
{
    test::FakeClock clock;
    DispatchQueue queue(QStringLiteral("test.after"));
    std::atomic<bool> ran{false};
    // The queue is not handed the clock, yet its delay follows clock.advance, so the fake takes
    // effect beyond the object itself.
    queue.asyncAfter(30'000, [&] { ran = true; });
    clock.advance(29'999);
    // Waits for whatever the advance may have queued; without it, a job released too early could
    // still be pending and the check would pass by luck. At 29,999 ms the delay is 1 ms short.
    queue.sync([] {});
    EXPECT_FALSE(ran);
    clock.advance(1);
    queue.sync([] {});
    EXPECT_TRUE(ran);
}

TEST(GKSundriesCenter, SyncPushWaitsForQueuedBlocksAndQueuesAreIndependent)
{
    auto& center = GKSundriesCenter::instance();
    EXPECT_EQ(&center, &GKSundriesCenter::instance());
    std::atomic<bool> release{false};
    std::atomic<bool> parallelRan{false};
    std::vector<int> seen;
    center.pushTaskToSerialQueue([&] {
        // The other queue makes progress while this one is busy.
        for (int i = 0; i < 5000 && !release; ++i)
            QThread::msleep(1);
        seen.push_back(1);
    });
    center.pushTaskToSerialQueue([&] { seen.push_back(2); });
    // parallelRan is set before release, so once the first serial job has seen release, the flag
    // checked below is already true.
    center.pushTaskToParallelQueue([&] {
        parallelRan = true;
        release = true;
    });
    // Takes its turn behind the two queued blocks and returns only when its own has run, so the
    // list is complete and no longer being written.
    center.pushTaskToSynchronizationSerialQUeue([&] { seen.push_back(3); });
    EXPECT_TRUE(parallelRan);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

// An ended system timer lets go of its callback (and what that holds) whether its clean-up on
// the main queue runs or is dropped unrun, as the queue's last events are when the process ends.
TEST(SystemClock, AnEndedTimerLetsGoOfItsCallbackWhetherItsCleanUpRunsOrNot)
{
    for (const bool cleanUpRuns : {true, false}) {
        // The use count shows who still holds the callback: 1 means only this variable is left,
        // more means that a copy in the timer's callback lives on.
        auto token = std::make_shared<int>(0);
        {
            SystemClock clock;
            auto timer = clock.createTimer([token] {});
            timer->start(60'000, false);
            // Empties the main queue while the timer lives, so what waits there after the block
            // comes from the timer's end. The 60 s timeout is far too long to fire here.
            test::drainMainQueue();
        }
        // A null receiver with event type 0 removes the posted events of every object in this
        // thread, which drops the clean-up unrun.
        if (cleanUpRuns)
            test::drainMainQueue();
        else
            QCoreApplication::removePostedEvents(nullptr, 0);
        EXPECT_EQ(token.use_count(), 1) << "clean-up runs: " << cleanUpRuns;
    }
}

TEST(FakeClock, RepeatingAndSingleShotTimersFireInDueOrder)
{
    test::FakeClock clock(0);
    std::vector<QString> fired;
    auto heartbeat = clock.createTimer([&] { fired.push_back(QStringLiteral("hb@%1").arg(clock.monotonicMs())); });
    heartbeat->start(30'000, true);
    clock.singleShot(45'000, [&] { fired.push_back(QStringLiteral("once@%1").arg(clock.monotonicMs())); });
    // A single advance steps through each due time: the callbacks read 30000, 45000 and 60000 from
    // the clock, not the final 90000.
    clock.advance(90'000);
    EXPECT_EQ(fired, (std::vector<QString>{"hb@30000", "once@45000", "hb@60000", "hb@90000"}));
    heartbeat->stop();
    // Two more heartbeats would fall due in this minute; the stopped timer adds none, while the
    // clock still moves on, 90,000 + 60,000 = 150,000.
    clock.advance(60'000);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_EQ(clock.nowMs(), 150'000);
}
