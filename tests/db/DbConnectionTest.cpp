/*
 * Runs the database connection and its queue against real files in temporary directories, opened
 * with the key from MTDatabaseUtil. The fixture gives its tests an open connection and an empty
 * table t; the queue and read-failure tests build their own files. Between them they check that
 * bound values come back with their type, that a running statement survives a second use of its
 * SQL, that callers on several threads take turns, and that a failed step is told apart from the
 * end of the rows.
 */
#include "db/DbConnection.h"
#include "db/DbQueue.h"
#include "db/MTDatabaseUtil.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace velune;

class DbConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.open(MTDatabaseUtil::databaseKey(), 100));
        // Column v has no declared type, so SQLite keeps each value in the storage class it was
        // bound with and typeof() can report it.
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (k INTEGER, v)"));
    }
    // Declared before db, so the directory exists when the path is built and is removed only after
    // the connection is gone.
    QTemporaryDir dir;
    DbConnection db{dir.filePath("t.sqlite")};
};

TEST_F(DbConnectionTest, BindsEveryValueKindAndReadsItBack)
{
    struct Case {
        QVariant value;
        const char* type;
        QString text;
    };
    // A null QString is stored as NULL, an empty one as text. 5,000,000,000 needs 64 bits, and
    // 4,000,000,000 would turn negative in a signed 32-bit integer.
    const std::vector<Case> cases = {
        {QVariant(), "null", QString()},
        {QVariant(QString()), "null", QString()},
        {QVariant(QStringLiteral("")), "text", QStringLiteral("")},
        {QVariant(QStringLiteral("it's 100% _x_ 中文")), "text", QStringLiteral("it's 100% _x_ 中文")},
        {QVariant(true), "integer", "1"},
        {QVariant(qint64(5'000'000'000)), "integer", "5000000000"},
        {QVariant(quint32(4'000'000'000u)), "integer", "4000000000"},
        {QVariant(2.5), "real", "2.5"},
        {QVariant(QByteArray("\x01\x02", 2)), "blob", QString::fromLatin1("\x01\x02", 2)},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_TRUE(db.executeUpdate("INSERT INTO t (k, v) VALUES (?, ?)", {qint64(i), cases[i].value}));
    auto rs = db.executeQuery("SELECT k, typeof(v) AS type, v AS Value FROM t ORDER BY k");
    for (const auto& c : cases) {
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.stringForColumn("TYPE"), QString::fromLatin1(c.type)) << c.text.toStdString();
        EXPECT_EQ(rs.stringForColumn("value"), c.text);
        // A null QString equals an empty one in Qt, so only isNull() tells NULL from empty text.
        EXPECT_EQ(rs.stringForColumn("value").isNull(), c.text.isNull());
    }
    EXPECT_FALSE(rs.next());
    EXPECT_TRUE(rs.stringForColumn("missing").isNull());

    // Names match in any case; of two that differ only in case the first column answers.
    auto twice = db.executeQuery("SELECT 'first' AS Ab, 'second' AS ab, 'third' AS cD");
    ASSERT_TRUE(twice.next());
    for (const char* name : {"Ab", "ab", "AB", "aB"})
        EXPECT_EQ(twice.stringForColumn(name), "first") << name;
    for (const char* name : {"cD", "cd", "CD"})
        EXPECT_EQ(twice.stringForColumn(name), "third") << name;
}

TEST_F(DbConnectionTest, WrongArgumentCountFailsAndCachedStatementsNest)
{
    EXPECT_FALSE(db.executeUpdate("INSERT INTO t (k, v) VALUES (?, ?)", {1}));
    EXPECT_FALSE(db.executeQuery("SELECT * FROM t WHERE k = ?").isValid());

    db.setShouldCacheStatements(true);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(db.executeUpdate("INSERT INTO t (k, v) VALUES (?, ?)", {i, i * 10}));
    // The same SQL text while its cached statement is still stepping.
    auto outer = db.executeQuery("SELECT v FROM t WHERE k >= ? ORDER BY k", {0});
    int rows = 0;
    while (outer.next()) {
        // Only k = 2 matches, giving 20. Rebinding or resetting the outer statement here would
        // break the outer sequence 0, 10, 20.
        auto inner = db.executeQuery("SELECT v FROM t WHERE k >= ? ORDER BY k", {2});
        ASSERT_TRUE(inner.next());
        EXPECT_EQ(inner.intForColumnIndex(0), 20);
        EXPECT_EQ(outer.intForColumnIndex(0), rows * 10);
        ++rows;
    }
    // A row left behind by the rejected insert above would make this four.
    EXPECT_EQ(rows, 3);
}

TEST(DbQueueTest, SerialisesCallersOnOtherThreadsAndRollsBackAFailedTransaction)
{
    QTemporaryDir dir;
    auto queue = DbQueue::create(dir.filePath("q.sqlite"), MTDatabaseUtil::databaseKey());
    ASSERT_TRUE(queue);
    queue->inDatabase([](DbConnection& db) { ASSERT_TRUE(db.executeUpdate("CREATE TABLE n (v INTEGER)")); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                queue->inDatabase([](DbConnection& db) {
                    // Read-modify-write: only serial execution keeps every increment.
                    auto rs = db.executeQuery("SELECT count(*) FROM n");
                    rs.next();
                    const int n = rs.intForColumnIndex(0);
                    rs.close();
                    db.executeUpdate("INSERT INTO n (v) VALUES (?)", {n});
                });
        });
    for (auto& t : threads)
        t.join();
    queue->inTransaction([](DbConnection& db, bool& rollback) {
        db.executeUpdate("DELETE FROM n");
        rollback = true;
    });
    queue->inDatabase([](DbConnection& db) {
        // Each insert stores the count it read, so serial runs give 0 to 199, 4 x 50 values
        // without a repeat. Two callers reading the same count, or a DELETE that was kept, would
        // bring the number below 200.
        auto rs = db.executeQuery("SELECT count(DISTINCT v) FROM n");
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.intForColumnIndex(0), 200);
    });
}

TEST(DbReadFailureTest, AStepThatFailsMidReadIsAFailureNotTheEndOfTheRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("r.sqlite");
    {
        DbConnection db(path);
        ASSERT_TRUE(db.open(MTDatabaseUtil::databaseKey(), 100));
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)"));
        ASSERT_TRUE(db.beginTransaction());
        // 400 rows of 400 letters, 160,000 characters in all, spread the table over many pages, so
        // one can be damaged beyond the first rows.
        for (int k = 0; k < 400; ++k)
            ASSERT_TRUE(db.executeUpdate("INSERT INTO t (k, v) VALUES (?, ?)", {k, QString(400, QChar(u'a' + k % 26))}));
        ASSERT_TRUE(db.commit());
    }
    // Rows of the table's middle; the schema and the first rows stay readable.
    test::damagePage(path, 20);

    DbConnection db(path);
    ASSERT_TRUE(db.open(MTDatabaseUtil::databaseKey(), 100));
    struct Case {
        const char* what;
        const char* sql;
    };
    // The second query fails at k = 5: abs() of the smallest 64-bit integer overflows, after rows
    // 0 to 4 gave 1.
    const Case cases[] = {
        {"a damaged page", "SELECT k, v FROM t ORDER BY k"},
        {"an error in a row's value", "SELECT k, CASE WHEN k < 5 THEN 1 ELSE abs(-9223372036854775807 - 1) END FROM t "
                                      "ORDER BY k LIMIT 10"},
    };
    for (const auto& c : cases) {
        auto rs = db.executeQuery(c.sql);
        ASSERT_TRUE(rs.isValid()) << c.what;
        EXPECT_FALSE(rs.failed()) << c.what;
        int rows = 0;
        while (rs.next())
            ++rows;
        EXPECT_GT(rows, 0) << c.what << ": the failure comes mid-read";
        EXPECT_TRUE(rs.failed()) << c.what;
        // SQLite can restart a statement that is stepped again after an error, so next() has to
        // keep answering false rather than begin at the first row.
        EXPECT_FALSE(rs.next()) << c.what;
        EXPECT_TRUE(rs.failed()) << c.what << ": stays failed";
    }
    auto whole = db.executeQuery("SELECT k FROM t WHERE k < 3 ORDER BY k");
    while (whole.next()) {
    }
    EXPECT_FALSE(whole.failed()) << "a read that runs to its end is no failure";
}
