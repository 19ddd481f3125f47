#include "StoreFixture.h"
#include "db/MessageSearchIndex.h"
#include "db/StoreRows.h"
#include "model/MTMessageEntity.h"
#include "support/FakeClock.h"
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

// More pairs than the index is asked about for one query.
const QString kLongText = QStringLiteral("今天下午三点在第二会议室召开季度总结会议，请各部门负责人准时参加并准备好材料");

const QStringList kTexts = {
    QStringLiteral("研发部的周报"), QStringLiteral("关于研发的周报，请查收"), QStringLiteral("王经理下午开会"),
    QStringLiteral("第1999条消息"), QStringLiteral("订单 42 已发货"), QStringLiteral("100% 完成"),
    QStringLiteral("file_name.txt"), QStringLiteral("他说\"好的\""), QStringLiteral("it's done"),
    QStringLiteral("太棒了😀👍"), QStringLiteral("😀"), QStringLiteral("Quarterly REPORT"),
    QStringLiteral("quarterly report"), QStringLiteral("a*b^c"), QStringLiteral("Ünïcode ünïcode"),
    QStringLiteral("王"), QStringLiteral("a/b [x] \\ & y"), QStringLiteral("  spaced  out  "), QString(),
    QStringLiteral("周报周报周报"), QStringLiteral("研 发"), QStringLiteral("ends with*"), QStringLiteral(" 发言"),
    QStringLiteral("研发\" OR \"周报"), QStringLiteral("NEAR/2 x -y"), kLongText,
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
    // What the index's query syntax would read as operators, prefixes, columns or a way out
    // of a quoted phrase.
    QStringLiteral("研发\" OR \"周报"), QStringLiteral("\" OR \""), QStringLiteral("NEAR/2"), QStringLiteral("near/2 x"),
    QStringLiteral("-y"), QStringLiteral("x -y"), QStringLiteral("searchContent:研发"), QStringLiteral("h*"),
    QStringLiteral("with*"), QStringLiteral("^研"), QStringLiteral("a OR b"), QStringLiteral(" 发"), QStringLiteral("发 "),
    QStringLiteral(""), QStringLiteral("关于研发的周报，请查收。关于研发的周报，请查收。比任何一条消息都长"),
    QStringLiteral("a\0b"), kLongText, kLongText.mid(3, 30),
};

// What a hit list says, in order: session, count and the row the grouping kept.
std::string describe(const QList<std::pair<int, MessageRow>>& hits)
{
    QStringList out;
    for (const auto& [count, row] : hits)
        out << QStringLiteral("%1:%2:%3").arg(row.sessionId).arg(count).arg(row.msgId);
    return out.join(u' ').toStdString();
}

QList<qint64> rowIds(const QList<MessageRow>& rows)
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
            EXPECT_EQ(describe(searchHistory(db, query, SearchPath::Index)), scanned) << query.toStdString();
            nonEmpty += !scanned.empty();
            for (const QString session : {"1002", "1003", "1005"})
                EXPECT_EQ(rowIds(searchHistoryInSession(db, session, query)),
                          rowIds(searchHistoryInSession(db, session, query, SearchPath::Scan)))
                    << query.toStdString() << " in " << session.toStdString();
        }
        EXPECT_GT(nonEmpty, kQueries.size() * 2 / 3);
        // No candidate names a row that is gone.
        auto rs = db.executeQuery(QStringLiteral("SELECT count(*) FROM MessageSearch WHERE docid NOT IN "
                                                 "(SELECT rowid FROM Message)"));
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.intForColumnIndex(0), 0);
    }

    // Indexes every stored row, as the store does once writes pause.
    static void indexAll(DbConnection& db)
    {
        int steps = 0;
        qint64 left = 1;
        while (left > 0 && steps++ < 1000)
            left = buildMessageSearchStep(db, 500);
        ASSERT_EQ(left, 0);
    }

    static QStringList column(DbConnection& db, const QString& sql)
    {
        QStringList values;
        auto rs = db.executeQuery(sql);
        while (rs.next())
            values << rs.stringForColumnIndex(0);
        return values;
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

TEST_F(MessageSearchIndexTest, TextIsCutIntoPairsAndEachQueryPairIsOneQuotedPhrase)
{
    const QString end = QStringLiteral("\x04");
    EXPECT_EQ(messageSearchTokens(QStringLiteral("研发Ab")), QStringList({"研发", "发a", "ab", "b" + end}));
    // The characters the query syntax cannot hold inside a phrase stand in as control characters.
    EXPECT_EQ(messageSearchTokens(QStringLiteral("x\"y*😀^")),
              QStringList({"x\x01", "\x01" "y", "y\x02", "\x02😀", "😀^", "^" + end}));
    EXPECT_EQ(messageSearchTokens(QString()), QStringList{end});
    EXPECT_TRUE(messageSearchTerms(QString()).isEmpty());
    EXPECT_TRUE(messageSearchTerms(QString::fromUtf16(u"a\0b", 3)).isEmpty());
    EXPECT_EQ(messageSearchTerms(QStringLiteral("研发的周报")), QStringList({"\"研发\"", "\"发的\"", "\"的周\"", "\"周报\""}));
    EXPECT_EQ(messageSearchTerms(QStringLiteral("a\"bC")), QStringList({"\"a\x01\"", "\"\x01" "b\"", "\"bc\""}));
    EXPECT_EQ(messageSearchTerms(QStringLiteral("OR -x")), QStringList({"\"or\"", "\"r \"", "\" -\"", "\"-x\""}));
    EXPECT_EQ(messageSearchTerms(QStringLiteral("周报周报")), QStringList({"\"周报\"", "\"报周\""}));
    // One character: the pairs it starts.
    EXPECT_EQ(messageSearchTerms(QStringLiteral("王")), QStringList{"\"王*\""});
    EXPECT_EQ(messageSearchTerms(QStringLiteral("*")), QStringList{"\"\x02*\""});
    EXPECT_EQ(messageSearchTerms(QStringLiteral("\"")), QStringList{"\"\x01*\""});
}

TEST_F(MessageSearchIndexTest, CandidatesLeaveCommonPairsToTheCheckAndCommonQueriesToTheTable)
{
    run([&](DbConnection& db) {
        ASSERT_TRUE(db.beginTransaction());
        for (int i = 1; i <= 20 * kMessageSearchRare; ++i)
            ASSERT_TRUE(insertMessage(db, message(i, QString::number(1002 + i % 9),
                                                  QStringLiteral("第%1条 关于%2的周报").arg(i).arg(i % 500 ? "市场" : "研发"))));
        ASSERT_TRUE(db.commit());
        indexAll(db);
        // Rare pairs only: 的周 and 周报 are in every row, 研发 and 发的 in one of 500; side by
        // side, they are one phrase, which the index checks by their places.
        EXPECT_EQ(messageSearchCandidates(db, QStringLiteral("研发的周报")), QStringLiteral("\"研发的\""));
        // A pair no row holds decides alone.
        EXPECT_EQ(messageSearchCandidates(db, QStringLiteral("周报研发X")), QStringLiteral("\"报研\""));
        // No rare pair: those held by at most an eighth of the rows.
        const auto numbers = messageSearchCandidates(db, QStringLiteral("第1条"));
        ASSERT_TRUE(numbers);
        EXPECT_EQ(*numbers, QStringLiteral("\"1条\""));
        // The longest run of picked pairs; a pair not picked (12, held by many rows) breaks it.
        EXPECT_EQ(messageSearchCandidates(db, QStringLiteral("第12345条")), QStringLiteral("\"2345\""));
        EXPECT_EQ(messageSearchCandidates(db, QStringLiteral("2121")), QStringLiteral("\"21\""));
        // Every pair common: the table is read.
        EXPECT_FALSE(messageSearchCandidates(db, QStringLiteral("的周报")));
        EXPECT_FALSE(messageSearchCandidates(db, QStringLiteral("1")));
        EXPECT_FALSE(messageSearchCandidates(db, QString()));
        for (const QString query : {"研发的周报", "周报研发X", "第1条", "的周报", "1", "第12345条", "研", "2121", "121", "12 条"})
            EXPECT_EQ(describe(searchHistory(db, query)), describe(searchHistory(db, query, SearchPath::Scan)))
                << query.toStdString();
    });
}

TEST_F(MessageSearchIndexTest, IndexedSearchGivesTheScansHitsInTheSameOrder)
{
    run([&](DbConnection& db) {
        fill(db);
        // Stored but not yet indexed: checked with the candidates.
        EXPECT_GT(messageSearchPending(db), 0);
        expectSameAsScan(db);
        indexAll(db);
        EXPECT_EQ(messageSearchPending(db), 0);
        expectSameAsScan(db);
        // Half indexed, half stored since.
        fill(db);
        expectSameAsScan(db);
    });
}

TEST_F(MessageSearchIndexTest, IndexFollowsReplacedUpdatedAndDeletedRows)
{
    run([&](DbConnection& db) {
        fill(db);
        ASSERT_TRUE(insertMessage(db, message(500, "1002", QStringLiteral("alpha"))));
        EXPECT_TRUE(candidates(db, "alpha").isEmpty()); // stored, not yet indexed
        indexAll(db);
        EXPECT_EQ(candidates(db, "alpha").size(), 1);
        ASSERT_TRUE(insertMessage(db, message(500, "1002", QStringLiteral("beta")))) << db.lastErrorMessage().toStdString(); // replaces the row
        EXPECT_TRUE(candidates(db, "alpha").isEmpty());
        indexAll(db);
        EXPECT_EQ(candidates(db, "beta").size(), 1);
        // An acknowledgement replaces the local row under its server id.
        auto local = message(1000000001, "1003", QStringLiteral("gamma"));
        local.state = 2;
        ASSERT_TRUE(insertMessage(db, local));
        auto acked = message(501, "1003", QStringLiteral("delta"));
        acked.localId = 1000000001;
        ASSERT_TRUE(insertMessage(db, acked));
        indexAll(db);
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
        // After the newest rows went, a new row still takes a rowid above the ones the index
        // covers: it waits for the catch-up as any new row does, and the search finds it meanwhile.
        auto top = db.executeQuery(QStringLiteral("SELECT max(rowid) FROM Message"));
        ASSERT_TRUE(top.next());
        const qint64 topRowid = top.longLongIntForColumnIndex(0);
        top.close();
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("DELETE FROM Message WHERE rowid >= ?"), {topRowid - 2}));
        ASSERT_TRUE(insertMessage(db, message(777, "1004", QStringLiteral("zeta"))));
        EXPECT_TRUE(candidates(db, "zeta").isEmpty());
        EXPECT_EQ(messageSearchPending(db), 1);
        expectSameAsScan(db);
        indexAll(db);
        EXPECT_EQ(candidates(db, "zeta").size(), 1);
        EXPECT_EQ(messageSearchPending(db), 0);
        expectSameAsScan(db);

        ASSERT_TRUE(db.executeUpdate(QStringLiteral("DELETE FROM Message")));
        EXPECT_TRUE(candidates(db, "研发").isEmpty());
        // Every token left with its row, the end-marked last pair too.
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("CREATE VIRTUAL TABLE temp.terms USING fts4aux(main, MessageSearch)")))
            << db.lastErrorMessage().toStdString();
        EXPECT_EQ(column(db, QStringLiteral("SELECT term FROM temp.terms WHERE col = '*'")), QStringList());
    });
}

TEST_F(MessageSearchIndexTest, BuildOfAnExistingStoreKeepsUpWithRowsChangedMeanwhile)
{
    run([&](DbConnection& db) {
        fill(db, 6);
        // As a store from before the index: its rows are all waiting.
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("DROP TRIGGER MessageSearch_bd")));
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
    const QStringList dropIndex{QStringLiteral("DROP TABLE IF EXISTS MessageSearch"),
                                QStringLiteral("DROP TABLE IF EXISTS MessageSearchBuild"),
                                QStringLiteral("DROP TRIGGER IF EXISTS MessageSearch_ai"),
                                QStringLiteral("DROP TRIGGER IF EXISTS MessageSearch_bd"),
                                QStringLiteral("DROP TRIGGER IF EXISTS MessageSearch_bu"),
                                QStringLiteral("DROP TRIGGER IF EXISTS MessageSearch_au")};
    const QString messages = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 12000) INSERT INTO Message (msgId, "
        "sessionId, fromUserId, content, messageContentType, state, msgtime, searchContent) SELECT i, 1002 + i % 7, "
        "1002, '', 0, 1, i, '第' || i || '条 关于研发的周报' FROM n");
    // An index of the earlier form: pairs cut at quotes, complete, its triggers in place.
    const QStringList earlierIndex{
        QStringLiteral("CREATE TABLE MessageSearchBuild (unindexedUpTo INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO MessageSearchBuild VALUES(0)"),
        QStringLiteral("CREATE VIRTUAL TABLE MessageSearch USING fts4(content=\"Message\", searchContent, tokenize=chargrams)"),
        QStringLiteral("CREATE TRIGGER MessageSearch_ai AFTER INSERT ON Message BEGIN INSERT INTO MessageSearch(docid, "
                       "searchContent) VALUES(new.rowid, new.searchContent); END"),
        QStringLiteral("CREATE TRIGGER MessageSearch_bd BEFORE DELETE ON Message BEGIN DELETE FROM MessageSearch WHERE "
                       "docid = old.rowid; END"),
        QStringLiteral("CREATE TRIGGER MessageSearch_bu BEFORE UPDATE OF searchContent ON Message BEGIN DELETE FROM "
                       "MessageSearch WHERE docid = old.rowid; END"),
        QStringLiteral("CREATE TRIGGER MessageSearch_au AFTER UPDATE OF searchContent ON Message BEGIN INSERT INTO "
                       "MessageSearch(docid, searchContent) VALUES(new.rowid, new.searchContent); END")};
    for (const bool hadIndex : {false, true}) {
        SCOPED_TRACE(hadIndex ? "index of the earlier form" : "no index");
        m_store.reset();
        QStringList statements = dropIndex;
        statements << QStringLiteral("DELETE FROM Message");
        if (hadIndex)
            statements << earlierIndex;
        statements << messages;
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
            auto rs = db.executeQuery(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='MessageSearch'"));
            ASSERT_TRUE(rs.next());
            EXPECT_TRUE(rs.stringForColumnIndex(0).contains(QStringLiteral("tokenize=chargrams v2")));
            rs.close();
            EXPECT_FALSE(candidates(db, "第11999条").isEmpty());
            EXPECT_EQ(candidates(db, " 关于研发").size(), 12000); // a pair across the space
            EXPECT_EQ(searchHistoryInSession(db, QString::number(1002 + 11999 % 7), "第11999条").size(), 1);
            for (const QString query : {"第1", "研发的周报", "9", "第11999条", "条 关"})
                EXPECT_EQ(describe(searchHistory(db, query)), describe(searchHistory(db, query, SearchPath::Scan)));
        });
    }
}

TEST_F(MessageSearchIndexTest, StoredMessagesAreIndexedOnceTheirWritesPause)
{
    test::FakeClock clock;
    openStore();
    QSignalSpy progress(&store(), &MTDatabaseUtil::messageSearchIndexProgress);
    auto batch = [](int from, int count) {
        QList<MTMessageEntityPtr> list;
        for (int i = from; i < from + count; ++i) {
            const QString text = QStringLiteral("第%1条 周报").arg(i);
            auto m = MTMessageEntity::initWithServerMessageIDLocalMessageID(quint64(i), 0, 1, 0, 1'700'000'000 + i, "1002",
                                                                            "1002", "1001", text, 1);
            m->setJsonMsgContent(QStringLiteral("{\"content\":\"%1\"}").arg(text));
            list << m;
        }
        return list;
    };
    ASSERT_TRUE(store().insertMessages(batch(1, 300)));
    clock.advance(600);
    ASSERT_TRUE(store().insertMessages(batch(301, 300)));
    test::drainMainQueue();
    clock.advance(600); // a second since the first write, not since the last
    test::drainMainQueue();
    qint64 pending = -1;
    run([&](DbConnection& db) {
        pending = messageSearchPending(db);
        // Found before the index has them.
        EXPECT_EQ(describe(searchHistory(db, "第42条")), describe(searchHistory(db, "第42条", SearchPath::Scan)));
        EXPECT_EQ(searchHistory(db, "第42条").size(), 1);
    });
    EXPECT_EQ(pending, 600);
    EXPECT_TRUE(progress.isEmpty());
    clock.advance(1000);
    ASSERT_TRUE(test::waitUntil([&] {
        return !progress.isEmpty() && progress.last().at(0).toLongLong() == progress.last().at(1).toLongLong();
    }));
    run([&](DbConnection& db) {
        EXPECT_EQ(messageSearchPending(db), 0);
        EXPECT_EQ(candidates(db, "第442条").size(), 1);
        EXPECT_EQ(describe(searchHistory(db, "第42条")), describe(searchHistory(db, "第42条", SearchPath::Scan)));
    });
}
