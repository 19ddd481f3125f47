// The guard that keeps the main thread from waiting for the store.

#include "core/DispatchQueue.h"
#include "core/Logging.h"
#include "core/MainThreadWait.h"
#include "db/StoreFixture.h"
#include "support/MainThreadWaitGuard.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace velune;
using namespace velune::test;

namespace {

struct Report {
    std::string what;
    std::string function;
    std::string file;
    unsigned line = 0;
};

// Records what the guard reports while it lives, then puts the reporter back.
class RecordedWaits {
public:
    RecordedWaits()
        : m_previous(MainThreadWait::setReporter([this](const char* what, const MainThreadWait::Site& site) {
              m_reports.push_back({what, site.function_name(), site.file_name(), site.line()});
          }))
    {
    }
    ~RecordedWaits() { MainThreadWait::setReporter(std::move(m_previous)); }
    const std::vector<Report>& reports() const { return m_reports; }

private:
    std::vector<Report> m_reports;
    MainThreadWait::Reporter m_previous;
};

class MainThreadWaitGuard : public StoreFixture {};

// Stands in for a client function that reads the store synchronously.
quint64 countTheWaitingWay(MTDatabaseUtil& store)
{
    return store.getMessagesCountForSessionID(QStringLiteral("s1"));
}

} // namespace

TEST_F(MainThreadWaitGuard, ASynchronousCallOnTheMainThreadIsReportedWithItsCallerAndNowhereElse)
{
    auto& store = openStore();
    RecordedWaits waits;

    countTheWaitingWay(store);
    ASSERT_EQ(waits.reports().size(), 1u);
    // The place is the caller's, not the store method's nor the queue's.
    EXPECT_NE(waits.reports()[0].function.find("countTheWaitingWay"), std::string::npos) << waits.reports()[0].function;
    EXPECT_NE(waits.reports()[0].file.find("MainThreadWaitTest.cpp"), std::string::npos);
    EXPECT_EQ(waits.reports()[0].what, "synchronous store call");

    // Every road that waits: a method that writes, the queue itself, its transaction and write.
    store.deleteMessagesForSession(QStringLiteral("s1"));
    const auto queue = store.currentQueue();
    queue->inDatabase([](DbConnection&) {});
    queue->inTransaction([](DbConnection&, bool&) {});
    queue->write([](DbConnection&) { return true; });
    ASSERT_EQ(waits.reports().size(), 5u);
    // Any other queue's synchronous call, and the wait for closed stores.
    DispatchQueue other(QStringLiteral("other"));
    other.sync([] {});
    DbQueue::waitForReleased();
    ASSERT_EQ(waits.reports().size(), 7u);
    EXPECT_EQ(waits.reports()[5].what, "synchronous queue call");
    for (const auto& report : waits.reports())
        EXPECT_NE(report.file.find("MainThreadWaitTest.cpp"), std::string::npos) << report.file;

    // Off the main thread a wait is fine; calls that do not wait are never reported.
    std::thread([&] {
        store.getMessagesCountForSessionID(QStringLiteral("s1"));
        queue->inDatabase([](DbConnection&) {});
        other.sync([] {});
    }).join();
    bool paged = false;
    store.loadMessageForSessionIDMessageID(QStringLiteral("s1"), 0, true, 0, [&](auto) { paged = true; });
    store.searchHistory(QStringLiteral("x"), {});
    store.getCollectMessagePageCount(QString(), 15, 0, {});
    queue->inDatabaseAsync([](DbConnection&) {});
    EXPECT_EQ(waits.reports().size(), 7u);
    EXPECT_FALSE(paged) << "a page that does not wait cannot have arrived yet";
    waitUntil([&] { return paged; });
}

TEST_F(MainThreadWaitGuard, TheClientWarnsOncePerCallSite)
{
    QTemporaryDir logs;
    Log::setup(logs.path());
    auto& store = openStore();
    const auto previous = MainThreadWait::setReporter({});
    for (int i = 0; i < 3; ++i)
        countTheWaitingWay(store);
    store.getMessagesCountForSessionID(QStringLiteral("s2"));
    MainThreadWait::setReporter(previous);
    Log::flush();
    QFile file(Log::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    Log::shutdown();
    EXPECT_EQ(text.count(QStringLiteral("synchronous store call on the main thread from")), 2) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("countTheWaitingWay"))) << text.toStdString();
}

// Every test binary runs with the guard unless the run asks for warnings only.
TEST(MainThreadWaitGuardInTests, IsOnInEveryTestBinary)
{
    if (qEnvironmentVariable("VELUNE_MAIN_THREAD_WAIT") == QLatin1String("warn"))
        GTEST_SKIP() << "this run only warns";
    EXPECT_NONFATAL_FAILURE(MainThreadWait::check("synchronous store call",
                                                  MainThreadWait::Site{"../../src/chat/Chat.cpp", 12, "void velune::Chat::open()"}),
                            "synchronous store call on the main thread from void velune::Chat::open() (../../src/chat/Chat.cpp:12)");
    // Off the main thread nothing trips.
    std::thread([] {
        MainThreadWait::check("synchronous store call", MainThreadWait::Site{"../../src/chat/Chat.cpp", 13, "open"});
    }).join();
}

TEST(MainThreadWaitGuardInTests, ProductCallersFailTheRunningTestAndTestsOwnCallsDoNot)
{
    EXPECT_NONFATAL_FAILURE(reportMainThreadWait("synchronous store call", "void velune::Chat::open()",
                                                 "../../src/chat/Chat.cpp", 12),
                            "synchronous store call on the main thread from void velune::Chat::open()");
    reportMainThreadWait("synchronous store call", "TestBody", "../../tests/db/StoreTest.cpp", 3);

    struct Case {
        const char* file;
        bool test;
    };
    const Case cases[] = {
        {"../../tests/db/StoreFixture.h", true},
        {"tests/support/StoreHold.h", true},
        {"/work/wt/x/src/db/MTDatabaseUtil.cpp", false},
        {"../../app/ClientSetup.cpp", false},
        {"../../bench/UiStallBench.cpp", false},
        // The checkout's own folders do not count, only the tree's.
        {"/home/tests/velune/src/groups/GroupChangeActions.cpp", false},
        {"/srv/src/velune/tests/groups/GroupChangeTest.cpp", true},
        {"../../src/contacts/latests/Tree.cpp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isTestSource(c.file), c.test) << c.file;
}

// Ending a queue joins its thread, which waits for whatever it still runs.
TEST(MainThreadWaitGuardInTests, AQueueEndedOnTheMainThreadIsReportedWithWhereItWasMadeAndOneLetGoIsNot)
{
    RecordedWaits waits;
    {
        DispatchQueue joined(QStringLiteral("joined"));
        joined.async([] {});
    }
    ASSERT_EQ(waits.reports().size(), 1u);
    EXPECT_EQ(waits.reports()[0].what, "queue join (joined)");
    EXPECT_NE(waits.reports()[0].file.find("MainThreadWaitTest.cpp"), std::string::npos) << waits.reports()[0].file;

    // Let go, a queue still runs what it holds, and the main thread does not wait for it.
    std::promise<void> release;
    std::atomic<int> ran{0};
    auto owned = DispatchQueue::make(QStringLiteral("let go"));
    owned->async([&, until = release.get_future().share()] {
        until.wait_for(std::chrono::seconds(10));
        ++ran;
    });
    owned->async([&] { ++ran; });
    owned.reset();
    EXPECT_EQ(ran, 0);
    release.set_value();
    DispatchQueue::waitForReleased(); // the test's own wait, reported as such
    EXPECT_EQ(ran, 2);
    // Off the main thread an end that joins is fine.
    std::thread([] { DispatchQueue elsewhere(QStringLiteral("elsewhere")); }).join();
    ASSERT_EQ(waits.reports().size(), 2u);
    EXPECT_EQ(waits.reports()[1].what, "synchronous queue call");
}
