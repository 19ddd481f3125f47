#include "db/DbQueue.h"
#include "db/MTDatabaseUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

using namespace velune;

namespace {

class GroupCommit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        queue = DbQueue::create(m_dir.filePath("g.sqlite"), MTDatabaseUtil::databaseKey());
        ASSERT_TRUE(queue);
        queue->inDatabase([](DbConnection& db) {
            ASSERT_TRUE(db.executeUpdate("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
            ASSERT_TRUE(db.executeUpdate("CREATE TABLE n (v INTEGER PRIMARY KEY, p INTEGER REFERENCES parent(id) "
                                         "DEFERRABLE INITIALLY DEFERRED)"));
        });
    }

    // Holds the queue inside a block until release(), so that writes submitted meanwhile
    // all wait for the same group.
    void hold()
    {
        m_release = std::promise<void>();
        std::promise<void> entered;
        auto entering = entered.get_future();
        m_holder = std::thread([this, &entered, released = m_release.get_future()]() mutable {
            queue->inDatabase([&](DbConnection&) {
                entered.set_value();
                released.wait();
            });
        });
        entering.wait();
    }
    void release()
    {
        m_release.set_value();
        m_holder.join();
    }

    QList<int> values()
    {
        QList<int> list;
        queue->inDatabase([&](DbConnection& db) {
            auto rs = db.executeQuery("SELECT v FROM n ORDER BY v");
            while (rs.next())
                list << rs.intForColumnIndex(0);
        });
        return list;
    }

    static DbQueue::WriteFn insert(int v, bool result = true)
    {
        return [v, result](DbConnection& db) { return db.executeUpdate("INSERT INTO n (v) VALUES (?)", {v}) && result; };
    }

    QTemporaryDir m_dir;
    std::shared_ptr<DbQueue> queue;
    std::promise<void> m_release;
    std::thread m_holder;
};

TEST_F(GroupCommit, FileIsInWalModeWithNormalSync)
{
    QString mode;
    int sync = -1;
    queue->inDatabase([&](DbConnection& db) {
        auto rs = db.executeQuery("PRAGMA journal_mode");
        ASSERT_TRUE(rs.next());
        mode = rs.stringForColumnIndex(0);
        rs.close();
        auto s = db.executeQuery("PRAGMA synchronous");
        ASSERT_TRUE(s.next());
        sync = s.intForColumnIndex(0);
    });
    EXPECT_EQ(mode, "wal");
    EXPECT_EQ(sync, 1);
}

// Writes that queue while the database is busy share one commit, and each learns its own
// outcome: a write that fails (by its answer or by throwing) is undone alone, wherever it
// stands in the group.
TEST_F(GroupCommit, WaitingWritesShareOneCommitAndFailAlone)
{
    struct Case {
        const char* name;
        int failing; // index of the failing write
        bool throws;
    };
    const Case cases[] = {{"first answers false", 0, false}, {"middle answers false", 2, false},
                          {"middle throws", 2, true}, {"last answers false", 4, false}};
    int base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = queue->groupStats();
        QList<int> expected = values();
        hold();
        std::vector<std::promise<bool>> outcomes(5);
        for (int i = 0; i < 5; ++i) {
            const int v = base + i;
            DbQueue::WriteFn fn = insert(v, i != c.failing);
            if (i == c.failing && c.throws)
                fn = [v](DbConnection& db) -> bool {
                    db.executeUpdate("INSERT INTO n (v) VALUES (?)", {v});
                    throw std::runtime_error("broken row");
                };
            else if (i != c.failing)
                expected << v;
            queue->writeAsync(fn, [&outcomes, i](bool ok) { outcomes[size_t(i)].set_value(ok); });
        }
        release();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(outcomes[size_t(i)].get_future().get(), i != c.failing) << "write " << i;
        const auto after = queue->groupStats();
        EXPECT_EQ(after.groups - before.groups, 1u);
        EXPECT_EQ(after.writes - before.writes, 5u);
        EXPECT_EQ(values(), expected);
        base += 10;
    }
}

// A write that keeps what it did before a failure joins its group without a savepoint: the
// rows it wrote before its failing statement stay, its neighbours are untouched, and a lone
// one (first in its group, or alone) is not rolled back either.
TEST_F(GroupCommit, AWriteThatKeepsItsEarlierChangesKeepsThemWhereverItStands)
{
    // Writes v and v + 1, then fails on a row that is already there.
    const auto partly = [](int v) {
        return [v](DbConnection& db) {
            return db.executeUpdate("INSERT INTO n (v) VALUES (?)", {v})
                && db.executeUpdate("INSERT INTO n (v) VALUES (?)", {v + 1})
                && db.executeUpdate("INSERT INTO n (v) VALUES (?)", {v});
        };
    };
    const struct {
        const char* name;
        int failing;
        int writes;
    } cases[] = {{"alone", 0, 1}, {"first of three", 0, 3}, {"middle of three", 1, 3}, {"last of three", 2, 3}};
    int base = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<int> expected = values();
        const auto before = queue->groupStats();
        hold();
        std::vector<std::promise<bool>> outcomes(size_t(c.writes));
        for (int i = 0; i < c.writes; ++i) {
            const int v = base + 10 * i;
            expected << v;
            if (i == c.failing)
                expected << v + 1;
            queue->writeAsync(i == c.failing ? DbQueue::WriteFn(partly(v)) : insert(v),
                              [&outcomes, i](bool ok) { outcomes[size_t(i)].set_value(ok); },
                              DbQueue::Undo::FailedStatement);
        }
        release();
        for (int i = 0; i < c.writes; ++i)
            EXPECT_EQ(outcomes[size_t(i)].get_future().get(), i != c.failing) << "write " << i;
        EXPECT_EQ(queue->groupStats().groups - before.groups, 1u);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(values(), expected);
        base += 100;
    }
    // The same from a block on the queue, inside its transaction and in one of its own.
    queue->inDatabase([&](DbConnection&) {
        EXPECT_FALSE(queue->write(partly(1000), DbQueue::Undo::FailedStatement));
    });
    queue->inTransaction([&](DbConnection&, bool&) {
        EXPECT_FALSE(queue->write(partly(2000), DbQueue::Undo::FailedStatement));
    });
    const QList<int> all = values();
    for (int v : {1000, 1001, 2000, 2001})
        EXPECT_TRUE(all.contains(v)) << v;
}

TEST_F(GroupCommit, AFailedCommitFailsEveryWriteOfItsGroupAndKeepsNothing)
{
    queue->inDatabase([](DbConnection& db) { db.executeUpdate("PRAGMA foreign_keys=ON"); });
    hold();
    std::promise<bool> good, orphan;
    queue->writeAsync(insert(1), [&](bool ok) { good.set_value(ok); });
    // The deferred key is checked only at the commit.
    queue->writeAsync([](DbConnection& db) { return db.executeUpdate("INSERT INTO n (v, p) VALUES (2, 99)"); },
                      [&](bool ok) { orphan.set_value(ok); });
    release();
    EXPECT_FALSE(good.get_future().get());
    EXPECT_FALSE(orphan.get_future().get());
    EXPECT_TRUE(values().isEmpty());
    EXPECT_TRUE(queue->write(insert(3))) << "the next group commits again";
    EXPECT_EQ(values(), QList<int>{3});
}

TEST_F(GroupCommit, GroupsAreBoundedAndLaterBlocksSeeEarlierWrites)
{
    const int count = DbQueue::kMaxGroupWrites + 40;
    const auto before = queue->groupStats();
    hold();
    std::atomic<int> done{0};
    for (int i = 0; i < count; ++i)
        queue->writeAsync(insert(i), [&](bool ok) { done += ok ? 1 : 0; });
    // Queued behind the writes, so it sees every one of them.
    std::future<int> seen = std::async(std::launch::async, [&] { return int(values().size()); });
    release();
    EXPECT_EQ(seen.get(), count);
    EXPECT_EQ(done.load(), count);
    const auto after = queue->groupStats();
    EXPECT_GE(after.groups - before.groups, 2u) << "no group takes more than " << DbQueue::kMaxGroupWrites;
    EXPECT_EQ(after.writes - before.writes, quint64(count));
}

TEST_F(GroupCommit, WritersOnManyThreadsAllLandAndShareCommits)
{
    constexpr int kThreads = 6, kEach = 150;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                if (!queue->write(insert(t * kEach + i)))
                    ++failed;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(values().size(), kThreads * kEach);
    EXPECT_LT(queue->groupStats().groups, quint64(kThreads * kEach));
}

TEST_F(GroupCommit, AWriteFromABlockOnTheQueueRunsInThatBlock)
{
    bool inner = false;
    queue->inTransaction([&](DbConnection&, bool& rollback) {
        inner = queue->write(insert(7));
        rollback = true;
    });
    EXPECT_TRUE(inner);
    EXPECT_TRUE(values().isEmpty()) << "the surrounding transaction's rollback takes it back";
    queue->inDatabase([&](DbConnection&) { inner = queue->write(insert(8)); });
    EXPECT_TRUE(inner);
    EXPECT_EQ(values(), QList<int>{8});
}

// A write in steps holds the queue for a part at a time; a caller blocked on the queue (the GUI
// thread, mostly) is told to it, so that the part can end early instead of running its time out.
TEST_F(GroupCommit, AStepIsToldOfACallerBlockedOnTheQueue)
{
    struct Case {
        const char* what;
        std::function<bool()> call; // blocks; true when its block ran
    };
    const Case cases[] = {
        {"inDatabase",
         [&] {
             bool ran = false;
             queue->inDatabase([&](DbConnection&) { ran = !DbQueue::callerWaiting(); });
             return ran;
         }},
        {"write", [&] { return queue->write(insert(1)) && values() == QList<int>{1}; }},
        {"inTransaction",
         [&] {
             bool ran = false;
             queue->inTransaction([&](DbConnection&, bool&) { ran = true; });
             return ran;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::promise<void> inPart;
        std::atomic<bool> told{false};
        std::atomic<bool> waitingAtFirst{true};
        queue->inDatabaseInSteps([&, parts = 0](DbConnection&) mutable {
            if (++parts > 1)
                return false;
            waitingAtFirst = DbQueue::callerWaiting();
            inPart.set_value();
            // A part that runs until a caller blocks; the limit only ends a part that is never told.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!DbQueue::callerWaiting() && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
            told = DbQueue::callerWaiting();
            return true;
        });
        inPart.get_future().wait();
        EXPECT_TRUE(c.call()) << "the call ran, and was no longer counted as waiting once it did";
        EXPECT_FALSE(waitingAtFirst.load());
        EXPECT_TRUE(told.load());
        queue->inDatabase([](DbConnection&) { DbQueue::finishSteps(); });
    }
    EXPECT_FALSE(DbQueue::callerWaiting()) << "off the queue nobody is asked";
}

} // namespace
