#include "StoreFixture.h"
#include "db/MessageSearchIndex.h"
#include "db/StoreRows.h"
#include "support/TestUtil.h"

#include <QSignalSpy>

using namespace velune;
using namespace velune::rows;

namespace {

MessageRow message(qint64 id, const QString& session, const QString& text, qint64 time = 0)
{
    MessageRow row;
    row.msgId = id;
    row.sessionId = session;
    row.fromUserId = session.toLongLong() < 1000 ? session : QStringLiteral("1002");
    row.targetId = "1001";
    row.content = text;
    row.msgTime = time ? time : 1'700'000'000 + id;
    row.searchContent = text;
    return row;
}

const QStringList kTexts = {
    QStringLiteral("研发部的周报"), QStringLiteral("关于研发的周报，请查收"), QStringLiteral("王经理下午开会"),
    QStringLiteral("第1999条消息"), QStringLiteral("订单 42 已发货"), QStringLiteral("100% 完成"),
    QStringLiteral("file_name.txt"), QStringLiteral("他说\"好的\""), QStringLiteral("it's done"),
    QStringLiteral("太棒了😀👍"), QStringLiteral("😀"), QStringLiteral("Quarterly REPORT"),
    QStringLiteral("quarterly report"), QStringLiteral("a*b^c"), QStringLiteral("Ünïcode ünïcode"),
    QStringLiteral("王"), QStringLiteral("a/b [x] \\ & y"), QStringLiteral("  spaced  out  "), QString(),
    QStringLiteral("周报周报周报"), QStringLiteral("研 发"),
};

// Queries of every kind the search box may send: Chinese words and single characters, digits,
// LIKE's own characters, the index's query syntax, quotes, emoji, ASCII and other case.
const QStringList kQueries = {
    QStringLiteral("研发的周报"), QStringLiteral("周报"), QStringLiteral("王"), QStringLiteral("报"),
    QStringLiteral("研发"), QStringLiteral("发的周"), QStringLiteral("1"), QStringLiteral("42"),
    QStringLiteral("1999条"), QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("e_n"),
    QStringLiteral("\""), QStringLiteral("\"好的\""), QStringLiteral("it's"), QStringLiteral("'"),
    QStringLiteral("😀"), QStringLiteral("😀👍"), QStringLiteral("👍"), QStringLiteral("report"),
    QStringLiteral("QUARTERLY"), QStringLiteral("Ünï"), QStringLiteral("ÜNÏ"), QStringLiteral("*"),
    QStringLiteral("a*b"), QStringLiteral("^c"), QStringLiteral("b^"), QStringLiteral("a/b"),
    QStringLiteral("[x]"), QStringLiteral("\\"), QStringLiteral(" "), QStringLiteral("  out"),
    QStringLiteral("研 发"), QStringLiteral("周报周报"), QStringLiteral("不存在"), QStringLiteral("x"),
    QString(), QStringLiteral("OR"), QStringLiteral("NEAR"), QStringLiteral("-"), QStringLiteral("(研发)"),
    QStringLiteral("\xD83D"), // a lone surrogate
};

// What a hit list says, in order: session, count and the row the grouping kept.
std::string describe(const QList<std::pair<int, MessageRow>>& hits)
{
    QStringList out;
    for (const auto& [count, row] : hits)
        out << QStringLiteral("%1:%2:%3").arg(row.sessionId).arg(count).arg(row.msgId);
    return out.join(u' ').toStdString();
}

QList<qint64> ids(const QList<MessageRow>& rows)
{
    QList<qint64> list;
    for (const auto& r : rows)
        list << r.msgId;
    return list;
}

} // namespace

class MessageSearchIndexTest : public test::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        openStore();
    }
    void run(const std::function<void(DbConnection&)>& fn) { ASSERT_TRUE(store().inDatabase(fn)); }

    // Rows over several sessions, some left out of searches (unsent, recalled, a service
    // account), sharing times so that the grouping and the sort meet ties.
    void fill(DbConnection& db, int rounds = 3)
    {
        qint64 id = 1;
        for (int round = 0; round < rounds; ++round)
            for (int i = 0; i < kTexts.size(); ++i, ++id) {
                const QString session = QString::number(1002 + (i + round) % 4);
                auto row = message(id, session, kTexts[i], 1'700'000'000 + (id % 5));
                if (id % 11 == 0)
                    row.state = 2;
                if (id % 13 == 0)
                    row.messageContentType = 13;
                ASSERT_TRUE(insertMessage(db, row));
            }
        ASSERT_TRUE(insertMessage(db, message(id++, "20", QStringLiteral("研发的周报"))));
    }

    // Every query of the table gives the scan's hits through the index, globally and in a chat.
    void expectSameAsScan(DbConnection& db)
    {
        ASSERT_EQ(messageSearchUnindexed(db), 0);
        int nonEmpty = 0;
        for (const QString& query : kQueries) {
            const auto scanned = describe(searchHistory(db, query, SearchPath::Scan));
            EXPECT_EQ(describe(searchHistory(db, query)), scanned) << query.toStdString();
            nonEmpty += !scanned.empty();
            for (const QString session : {"1002", "1003", "1005"})
                EXPECT_EQ(ids(searchHistoryInSession(db, session, query)),
                          ids(searchHistoryInSession(db, session, query, SearchPath::Scan)))
                    << query.toStdString() << " in " << session.toStdString();
        }
        EXPECT_GT(nonEmpty, kQueries.size() * 2 / 3);
        // No candidate names a row that is gone.
        auto rs = db.executeQuery(QStringLiteral("SELECT count(*) FROM MessageSearch WHERE docid NOT IN "
                                                 "(SELECT rowid FROM Message)"));
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.intForColumnIndex(0), 0);
    }

    // The rowids the index gives for a query.
    QList<qint64> candidates(DbConnection& db, const QString& query)
    {
        QList<qint64> list;
        auto rs = db.executeQuery(QStringLiteral("SELECT docid FROM MessageSearch WHERE MessageSearch MATCH ?"),
                                  {*messageSearchMatch(query)});
        while (rs.next())
            list << rs.longLongIntForColumnIndex(0);
        return list;
    }
};

TEST_F(MessageSearchIndexTest, TextIsCutIntoPairsWithTheLastCharacterOfARunAlone)
{
    EXPECT_EQ(messageSearchTokens(QStringLiteral("研发Ab")).join(u'|'), QStringLiteral("研发|发a|ab|b"));
    EXPECT_EQ(messageSearchTokens(QStringLiteral("x\"y*😀z^")).join(u'|'), QStringLiteral("x|y|😀z|z"));
    EXPECT_TRUE(messageSearchTokens(QString()).isEmpty());
    EXPECT_FALSE(messageSearchMatch(QString()));
    EXPECT_FALSE(messageSearchMatch(QStringLiteral("\"*^")));
    // Pairs as plain words; a run without any as a phrase with a prefix.
    EXPECT_EQ(messageSearchMatch(QStringLiteral("a\"bC")), QStringLiteral("\"a*\" bc"));
    EXPECT_EQ(messageSearchMatch(QStringLiteral("研发的周报")), QStringLiteral("研发 发的 的周 周报"));
    EXPECT_EQ(messageSearchMatch(QStringLiteral("a b-c")), QStringLiteral("\"a b-c*\""));
    EXPECT_EQ(messageSearchMatch(QStringLiteral("OR NOT")), QStringLiteral("or no ot"));
}

TEST_F(MessageSearchIndexTest, IndexedSearchGivesTheScansHitsInTheSameOrder)
{
    run([&](DbConnection& db) {
        fill(db);
        expectSameAsScan(db);
    });
}

TEST_F(MessageSearchIndexTest, IndexFollowsReplacedUpdatedAndDeletedRows)
{
    run([&](DbConnection& db) {
        fill(db);
        ASSERT_TRUE(insertMessage(db, message(500, "1002", QStringLiteral("alpha"))));
        EXPECT_EQ(candidates(db, "alpha").size(), 1);
        ASSERT_TRUE(insertMessage(db, message(500, "1002", QStringLiteral("beta")))); // replaces the row
        EXPECT_TRUE(candidates(db, "alpha").isEmpty());
        EXPECT_EQ(candidates(db, "beta").size(), 1);
        // An acknowledgement replaces the local row under its server id.
        auto local = message(1000000001, "1003", QStringLiteral("gamma"));
        local.state = 2;
        ASSERT_TRUE(insertMessage(db, local));
        auto acked = message(501, "1003", QStringLiteral("delta"));
        acked.localId = 1000000001;
        ASSERT_TRUE(insertMessage(db, acked));
        EXPECT_TRUE(candidates(db, "gamma").isEmpty());
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("UPDATE Message SET searchContent='epsilon' WHERE msgId=501")));
        EXPECT_TRUE(candidates(db, "delta").isEmpty());
        EXPECT_EQ(candidates(db, "epsilon").size(), 1);
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("UPDATE Message SET state=1 WHERE msgId=501")));
        EXPECT_EQ(candidates(db, "epsilon").size(), 1);
        expectSameAsScan(db);

        ASSERT_TRUE(deleteMessagesForSession(db, "1002"));
        ASSERT_TRUE(deleteMessagesWithId(db, 501));
        EXPECT_TRUE(candidates(db, "beta").isEmpty());
        EXPECT_TRUE(candidates(db, "epsilon").isEmpty());
        expectSameAsScan(db);
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("DELETE FROM Message")));
        EXPECT_TRUE(candidates(db, "研发").isEmpty());
    });
}

TEST_F(MessageSearchIndexTest, BuildOfAnExistingStoreKeepsUpWithRowsChangedMeanwhile)
{
    run([&](DbConnection& db) {
        fill(db, 6);
        // As a store from before the index: its rows are all waiting.
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("DROP TRIGGER MessageSearch_ai")));
        ASSERT_TRUE(ensureMessageSearchIndex(db));
        const qint64 total = messageSearchUnindexed(db);
        EXPECT_EQ(total, 6 * kTexts.size() + 1);
        // While it waits, the search reads the table.
        EXPECT_EQ(describe(searchHistory(db, "周报")), describe(searchHistory(db, "周报", SearchPath::Scan)));

        EXPECT_EQ(buildMessageSearchStep(db, 10), total - 10);
        ASSERT_TRUE(deleteMessagesWithId(db, 3));                                      // waiting
        ASSERT_TRUE(deleteMessagesWithId(db, qint64(6 * kTexts.size())));             // indexed
        ASSERT_TRUE(insertMessage(db, message(5, "1006", QStringLiteral("替换的周报")))); // replaces a waiting row
        ASSERT_TRUE(insertMessage(db, message(9000, "1002", QStringLiteral("新的周报"))));
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("UPDATE Message SET searchContent='改过的研发' WHERE msgId=7")));
        qint64 left = total;
        int steps = 0;
        while (left > 0 && steps++ < 100)
            left = buildMessageSearchStep(db, 10);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(candidates(db, "替换的周报").size(), 1);
        EXPECT_EQ(candidates(db, "改过的研发").size(), 1);
        expectSameAsScan(db);
    });
}

TEST_F(MessageSearchIndexTest, StoreFromBeforeTheIndexIsIndexedInTheBackgroundWithProgress)
{
    m_store.reset();
    // The file as an earlier version left it: messages and no index.
    QStringList statements{QStringLiteral("DROP TABLE IF EXISTS MessageSearch"),
                           QStringLiteral("DROP TABLE IF EXISTS MessageSearchBuild"),
                           QStringLiteral("DROP TRIGGER IF EXISTS MessageSearch_ai"),
                           QStringLiteral("DROP TRIGGER IF EXISTS MessageSearch_bd"),
                           QStringLiteral("DROP TRIGGER IF EXISTS MessageSearch_bu"),
                           QStringLiteral("DROP TRIGGER IF EXISTS MessageSearch_au"),
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 12000) "
                                          "INSERT INTO Message (msgId, sessionId, fromUserId, content, messageContentType, state, "
                                          "msgtime, searchContent) SELECT i, 1002 + i % 7, 1002, '', 0, 1, i, '第' || i || "
                                          "'条 关于研发的周报' FROM n")};
    rawExecute(dbPath(), statements);
    openStore();
    QSignalSpy progress(&store(), &MTDatabaseUtil::messageSearchIndexProgress);
    ASSERT_TRUE(test::waitUntil([&] {
        return !progress.isEmpty() && progress.last().at(0).toLongLong() == progress.last().at(1).toLongLong();
    }));
    EXPECT_GT(progress.size(), 1); // in steps, not at once
    EXPECT_EQ(progress.last().at(1).toLongLong(), 12000);
    run([&](DbConnection& db) {
        EXPECT_EQ(messageSearchUnindexed(db), 0);
        EXPECT_FALSE(candidates(db, "第11999条").isEmpty());
        EXPECT_EQ(searchHistoryInSession(db, QString::number(1002 + 11999 % 7), "第11999条").size(), 1);
        for (const QString query : {"第1", "研发的周报", "9", "第11999条"})
            EXPECT_EQ(describe(searchHistory(db, query)), describe(searchHistory(db, query, SearchPath::Scan)));
    });
}
