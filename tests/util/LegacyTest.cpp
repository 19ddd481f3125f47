/*
 * Exercises the legacy module registry, the task queue, the module archive and a few helpers
 * through their public calls. Small modules, tasks and delegates count the calls they receive, and
 * each test compares the counts with what it registered, pushed or posted. Tasks run on a worker
 * thread and their delegates' UI calls come back through the main queue, so the counters those
 * touch are atomic and are read after a wait. The archive test points the process-wide support
 * folder at a temporary one and puts the former value back at its end.
 */
#include "core/AppFolder.h"
#include "core/legacy/GKModuleManager.h"
#include "core/legacy/LegacySupport.h"
#include "core/util/NotificationAddition.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "core/MainQueue.h"

#include <atomic>
#include <numeric>
#include <condition_variable>
#include <thread>

using namespace velune;

namespace {

// Plain ints are enough here, because the registry tests load, unload and read the counts on one
// thread.
class CountingModule : public GKModule {
public:
    using GKModule::GKModule;
    void onLoadModule() override { ++loads; }
    void onUnloadModule() override
    {
        ++unloads;
        // The base class drops the module's observers on unload; NotificationFanOut relies on this
        // call for its last check.
        GKModule::onUnloadModule();
    }
    int loads = 0;
    int unloads = 0;
};

// Borrows the id of GKCommonModule so that the key expected in the archive is known beforehand.
class ArchivedModule : public GKModule, public GKArchivable {
public:
    ArchivedModule() : GKModule(GKCommonModule::kModuleId) {}
    QJsonValue encodeWithCoder() const override { return QJsonObject{{QStringLiteral("v"), 7}}; }
};

class RecordingDelegate : public GKTaskDelegate {
public:
    // start is the answer given to didGKTaskStarted; false makes the queue pass over the task.
    explicit RecordingDelegate(bool start = true) : start(start) {}
    bool didGKTaskStarted(GKTaskProtocol*) override { return start; }
    void didGKTaskFinished(GKTaskProtocol*) override { ++finished; }
    // The thread flag is stored before ui is raised, so a test that has seen ui reach 1 also reads
    // the flag of that same call.
    void didGKTaskAsyncUICallback(GKTaskProtocol*) override { uiOnMain = MainQueue::isCurrent(); ++ui; }
    bool start;
    std::atomic<int> finished{0};
    std::atomic<int> ui{0};
    std::atomic<bool> uiOnMain{false};
};

class CountingTask : public GKTask {
public:
    void execute() override
    {
        ++runs;
        // Sent from inside execute, so the delegate's UI call is queued before the task counts as
        // finished.
        uiNotify();
    }
    std::atomic<int> runs{0};
};

// Holds the queue's worker until released.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Both flags change under m and are never set back, so a notify that comes before the other
    // side starts waiting is not lost: the predicate is already true by then.
    bool open = false;
    bool entered = false;
    void wait()
    {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        // Waiting gives up the mutex, which is what lets waitEntered and release take it while the
        // worker is held here.
        cv.wait(lock, [this] { return open; });
    }
    void waitEntered()
    {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

} // namespace

TEST(LegacyRegistry, DoubleRegistrationAndUnloading)
{
    GKModuleManager manager;
    auto first = std::make_shared<CountingModule>(7);
    auto second = std::make_shared<CountingModule>(7);
    EXPECT_TRUE(manager.registerModule(first));
    EXPECT_TRUE(manager.registerModule(first));
    EXPECT_TRUE(manager.registerModule(second));
    // Nothing is merged: first takes two places and second one, though all three share id 7. A
    // lookup returns the earliest listing.
    EXPECT_EQ(manager.modules().size(), 3u);
    EXPECT_EQ(first->loads, 2);
    EXPECT_EQ(manager.queryModuleByID(7), first);
    EXPECT_EQ(manager.queryModuleByID(8), nullptr);

    manager.unRegisterAllModules();
    EXPECT_EQ(manager.modules().size(), 3u); // still listed
    // One unload for each of its two listings. The count goes on from here, so unRegisterModule
    // below brings it to 3.
    EXPECT_EQ(first->unloads, 2);
    EXPECT_EQ(manager.queryModuleByID(7), first);

    EXPECT_TRUE(manager.unRegisterModule(first));
    EXPECT_EQ(first->unloads, 3); // one unload removes both listings
    EXPECT_EQ(manager.modules().size(), 1u);
    EXPECT_EQ(manager.queryModuleByID(7), second);
    manager.notify(99, QStringLiteral("nobody")); // an unknown id does nothing
}

TEST(LegacyRegistry, NotificationFanOut)
{
    GKModuleManager manager;
    auto module = std::make_shared<CountingModule>(3);
    manager.registerModule(module);
    QObject observer;
    std::vector<Notification> seen;
    const QString name = QStringLiteral("LegacyFanOut");
    // Registering twice replaces the first registration.
    for (int i = 0; i < 2; ++i)
        manager.addObserver(3, name, &observer, [&](const Notification& n) { seen.push_back(n); });
    EXPECT_EQ(module->cachedObservers(name).size(), 1u);

    manager.notify(3, name, {{QStringLiteral("notification_sid"), QStringLiteral("group_5")}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].object, module.get());
    // sessionId reads the notification_sid entry of the info passed to notify. The next notify
    // passes none, and the result is an invalid QVariant.
    EXPECT_EQ(NotificationAddition::sessionId(seen[0]), QVariant(QStringLiteral("group_5")));
    manager.notify(3, name);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(NotificationAddition::sessionId(seen[1]).isValid());

    manager.uiAsyncNotify(3, name);
    EXPECT_EQ(seen.size(), 2u); // not at once, even on the main thread
    test::drainMainQueue();
    EXPECT_EQ(seen.size(), 3u);

    std::atomic<bool> returned{false};
    std::thread worker([&] {
        manager.uisyncNotify(3, name);
        returned = true;
    });
    // waitUntil serves the main queue while it polls. Joining first would stop that, and a
    // synchronous UI notify could then leave worker and main thread waiting for each other.
    EXPECT_TRUE(test::waitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(seen.size(), 4u);

    // The module is still registered with the manager, so it is the lost observers, not a failed
    // lookup, that keep the count at 4.
    module->onUnloadModule();
    manager.notify(3, name);
    EXPECT_EQ(seen.size(), 4u);
}

TEST(LegacyTasks, RunInPushOrder)
{
    GKTaskManager tasks;
    std::mutex m;
    std::vector<int> order;
    // Each block copies i, because it may run after the loop has moved on; m and order are shared
    // by reference.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(tasks.pushTaskWithBlock([&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
        }));
    std::atomic<bool> done{false};
    // Pushed last, so it runs after the 30 blocks before it. Once done is set, order is complete
    // and can be read without the mutex.
    tasks.pushTaskWithBlock([&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }));
    std::vector<int> expected(30);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

TEST(LegacyTasks, DelegateGatesAndCallsBack)
{
    GKTaskManager tasks;
    auto skipped = std::make_shared<CountingTask>();
    auto refusing = std::make_shared<RecordingDelegate>(false);
    auto run = std::make_shared<CountingTask>();
    auto accepting = std::make_shared<RecordingDelegate>(true);
    // A delegate that refuses does not make the push fail. The refusal shows later: execute is not
    // run and no finished call is made.
    EXPECT_TRUE(tasks.pushTask(skipped, refusing));
    EXPECT_TRUE(tasks.pushTask(run, accepting));
    EXPECT_FALSE(tasks.pushTask(nullptr, accepting));
    // The main-thread call back is posted from inside the task, so it may arrive before the
    // worker thread has made the finished call: wait for both.
    EXPECT_TRUE(test::waitUntil([&] { return accepting->ui.load() == 1 && accepting->finished.load() == 1; }));
    // Both tasks went through one queue in push order, so once the second has finished, the first
    // has been passed over and these zeros are final.
    EXPECT_EQ(skipped->runs, 0);
    EXPECT_EQ(refusing->finished, 0);
    EXPECT_EQ(run->runs, 1);
    EXPECT_EQ(accepting->finished, 1);
    EXPECT_TRUE(accepting->uiOnMain);
    EXPECT_EQ(run->delegate(), accepting);

    // The manager accepts a push with a null target, while a GKLogic on which startup has not yet
    // been called refuses the same push.
    EXPECT_TRUE(tasks.pushTaskWithTarget(nullptr, "x"));
    GKLogic logic;
    EXPECT_FALSE(logic.pushTaskWithTarget(nullptr, "x"));
    EXPECT_TRUE(logic.startup()); // true without an archive too
}

TEST(LegacyTasks, ShutdownCancelsWhatHasNotFinished)
{
    GKTaskManager tasks;
    Gate gate;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto running = std::make_shared<CountingTask>();
    std::atomic<int> later{0};
    tasks.pushTaskWithBlock([&] { gate.wait(); });
    tasks.pushTask(running, delegate);
    tasks.pushTaskWithBlock([&] { ++later; });
    // Without this wait, shutdown could come before the worker had entered the first block, and
    // there would be no running task for the others to queue behind.
    gate.waitEntered();
    // Returns while the gate is still closed, so it does not wait for the running block; if it
    // did, the release below would never be reached.
    tasks.shutdown();
    gate.release();
    std::atomic<bool> done{false};
    // The queue still takes work after shutdown. When this block has run, whatever was queued
    // before it has been run or dropped, so the zeros below are final.
    tasks.pushTaskWithBlock([&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }));
    EXPECT_EQ(running->runs, 0);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(delegate->finished, 0);
}

TEST(LegacyArchive, WritesAndReadsTheModuleArchive)
{
    QTemporaryDir dir;
    const QString previous = applicationSupportDirectory();
    setApplicationSupportDirectory(dir.path());
    GKModuleManager manager;
    manager.registerModule(std::make_shared<ArchivedModule>());
    // This module is not GKArchivable and therefore gets no entry in the archive checked below.
    manager.registerModule(std::make_shared<CountingModule>(9));

    EXPECT_FALSE(manager.startup()); // no archive yet
    EXPECT_FALSE(QFile::exists(GKModuleDataManager::getDataPath()));
    EXPECT_EQ(GKModuleDataManager::getDataPath(), dir.filePath(QStringLiteral("RumbelModuleData")));
    EXPECT_TRUE(manager.archive());
    QFile file(GKModuleDataManager::getDataPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Keys are module ids in decimal: 0x4002 is 4 * 4096 + 2 = 16386. The value is what
    // encodeWithCoder returned.
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object(),
              (QJsonObject{{QStringLiteral("16386"), QJsonObject{{QStringLiteral("v"), 7}}}}));
    file.close();
    EXPECT_TRUE(manager.startup());

    // Replaces the good archive with text that is not JSON; startup then answers false, as it does
    // with no file at all.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not an archive");
    file.close();
    EXPECT_FALSE(manager.startup());
    setApplicationSupportDirectory(previous);
}

TEST(LegacySupport, WatchCrashNameSoundAndMainWindow)
{
    struct Delegate : GKWatchDelegate {
        void OnWatchHandle(int value) override { values.push_back(value); }
        std::vector<int> values;
    } delegate;
    GKWatch watch(QStringLiteral("LegacyWatch"));
    watch.addWatch(&delegate);
    watch.uiNotify(42);
    NotificationCenter::defaultCenter().post(QStringLiteral("LegacyWatch")); // another sender: ignored
    // A single entry shows that the bare post added nothing. The value received is 2, although
    // uiNotify was handed 42.
    EXPECT_EQ(delegate.values, std::vector<int>{2});

    // Built from local time, so the stamp in the name is local too, with each part padded: 5
    // March, 9:07:00 gives 20240305090700.
    test::FakeClock clock(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 0)).toMSecsSinceEpoch());
    const QString name = CrashReportManager::instance().crashFileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F-]+-20240305090700\\.crash$")).match(name).hasMatch())
        << name.toStdString();
    EXPECT_EQ(CrashReportManager::instance().applicationSupportDirectory(), applicationSupportDirectory());

    QStringList played;
    GKCommonApi::setSoundPlayer([&](const QString& sound) { played << sound; });
    GKCommonApi::playSound(QStringLiteral("message.wav"));
    // An empty function takes the player out again. The one set above refers to the local list
    // played and must not outlive this test.
    GKCommonApi::setSoundPlayer({});
    GKCommonApi::playSound(QStringLiteral("ignored.wav"));
    EXPECT_EQ(played, QStringList{QStringLiteral("message.wav")});

    struct Controller : GKMainModule::WindowController {
        void showWindowInFrontIfAllowed(bool allowed) override { shows += allowed ? 1 : 0; }
        int shows = 0;
    };
    int made = 0;
    GKMainModule main([&] {
        ++made;
        return std::make_shared<Controller>();
    });
    EXPECT_EQ(main.moduleId(), 7);
    main.showMainWindow();
    main.showMainWindow();
    EXPECT_EQ(made, 1);
    // One controller serves both calls, and both arrive with allowed set, since calls without it
    // add nothing to shows. The cast is valid because the factory above makes no other type.
    EXPECT_EQ(std::static_pointer_cast<Controller>(main.mainWindowController())->shows, 2);
    EXPECT_EQ(GKCommonModule().moduleId(), 0x4002);
}
