// Opening, closing and dropping a store's queue on the main thread, as sign-in and logout do.

#include "core/MainQueue.h"
#include "db/DbQueue.h"
#include "db/StoreFixture.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

using namespace velune;
using namespace velune::test;

namespace {

// Holds a queue inside a block until released: bounded, so that a caller that does wait for
// the queue still ends, and the test then fails on outwaited.
class Hold {
public:
    explicit Hold(DbQueue& queue)
    {
        queue.inDatabaseAsync([until = m_released.get_future().share(), outwaited = m_outwaited](DbConnection&) {
            *outwaited = until.wait_for(std::chrono::seconds(5)) == std::future_status::timeout;
        });
    }
    ~Hold() { release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void release()
    {
        if (!m_done)
            m_released.set_value();
        m_done = true;
    }
    bool outwaited() const { return *m_outwaited; }

private:
    std::promise<void> m_released;
    std::shared_ptr<std::atomic<bool>> m_outwaited = std::make_shared<std::atomic<bool>>(false);
    bool m_done = false;
};

QStringList names(DbConnection& db)
{
    QStringList list;
    auto rs = db.executeQuery("SELECT name FROM t ORDER BY name");
    while (rs.next())
        list << rs.stringForColumnIndex(0);
    return list;
}

class StoreLifetime : public StoreFixture {};

} // namespace

// The queue may be busy with a long write when it is closed or dropped (a logout), and the next
// queue on the same file (the next sign-in) is made at once: none of it waits, the writes queued
// before are committed, and the new queue opens the file after them and finds them.
TEST(DbQueueLifetime, CloseAndDropDoNotWaitForABusyQueueAndTheNextQueueOnTheFileFindsItsWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.sqlite");
    struct Case {
        const char* name;
        bool close;
        bool drop;
    };
    for (const Case& c : {Case{"closed, then dropped", true, true}, Case{"dropped", false, true},
                          Case{"closed, still held elsewhere", true, false}}) {
        auto first = DbQueue::create(path, MTDatabaseUtil::databaseKey());
        first->inDatabase([](DbConnection& db) { db.executeUpdate("CREATE TABLE IF NOT EXISTS t (name TEXT)"); });
        Hold hold(*first);
        auto committed = std::make_shared<std::atomic<bool>>(false);
        first->writeAsync([name = QString(c.name)](DbConnection& db) { return db.executeUpdate("INSERT INTO t VALUES (?)", {name}); },
                          [committed](bool ok) { *committed = ok; });
        if (c.close)
            first->close();
        if (c.drop)
            first.reset();

        auto second = DbQueue::create(path, MTDatabaseUtil::databaseKey());
        QStringList seen;
        bool read = false;
        second->inDatabaseAsync([&](DbConnection& db) {
            const QStringList found = names(db);
            MainQueue::async([&, found] {
                seen = found;
                read = true;
            });
        });
        hold.release();
        ASSERT_TRUE(waitUntil([&] { return read; })) << c.name;
        EXPECT_FALSE(hold.outwaited()) << c.name << ": the main thread waited for the busy queue";
        EXPECT_TRUE(*committed) << c.name;
        EXPECT_TRUE(seen.contains(c.name)) << c.name << ": " << seen.join(',').toStdString();
    }
    DbQueue::waitForReleased();
}

// A logout and the next sign-in while the store's queue is busy: the main thread goes on, the
// write queued before the logout reaches the file, and the other account's store is another file.
TEST_F(StoreLifetime, SigningOutAndInWhileTheQueueIsBusyDoesNotWait)
{
    auto& store = openStore();
    ASSERT_TRUE(store.currentQueue());
    const std::weak_ptr<DbQueue> first = store.currentQueue();
    const QString firstPath = store.currentQueue()->path();
    store.inDatabase([](DbConnection&) {}); // the schema is in
    Hold hold(*store.currentQueue());
    store.currentQueue()->writeAsync(
        [](DbConnection& db) { return db.executeUpdate("INSERT INTO SysConfig (name, time) VALUES ('queued', '1')"); }, {});
    store.closeCurrentUserDB();
    EXPECT_FALSE(store.currentQueue());
    EXPECT_TRUE(first.expired()) << "the store still holds the logged-out account's queue";

    m_account.imId = QStringLiteral("1002");
    store.openCurrentUserDB();
    ASSERT_TRUE(store.currentQueue());
    EXPECT_NE(store.currentQueue()->path(), firstPath);
    m_account.imId = QStringLiteral("1001");
    store.openCurrentUserDB();
    ASSERT_TRUE(store.currentQueue());
    EXPECT_EQ(store.currentQueue()->path(), firstPath);
    hold.release();
    EXPECT_EQ(column("select time from SysConfig where name = 'queued'"), QStringList{"1"});
    EXPECT_FALSE(hold.outwaited()) << "the main thread waited for the busy queue";
}
