/*
 * Checks that the in-memory style of matching used by the message search copy returns what
 * SQLite's LIKE returns over the Message table. One test compares folded bytes directly with LIKE
 * on random text. The others fill a real store, build the copy in steps, change rows, and compare
 * each default search with one forced down SearchPath::Scan. Writes by this connection have to
 * keep the copy complete, while a write by another connection or a recreated table has to drop it
 * until it is built again.
 */
#include "StoreFixture.h"
#include "db/MessageSearchIndex.h"
#include "db/MessageSearchMirror.h"
#include "db/StoreRows.h"
#include "db/StoreTables.h"
#include "support/TestUtil.h"

#include <sqlcipher/sqlite3.h>

#include <QRandomGenerator>

using namespace velune;
using namespace velune::rows;

namespace {

// Pieces of search text: ASCII of both cases, LIKE's own and its escape character, quotes,
// emoji, Chinese, and bytes that are not UTF-8 (cut, overlong, surrogates, U+FFFE, bytes no
// character starts with, a lone continuation byte, a NUL).
const QList<QByteArray> kMirrorPieces = {
    "周报", "研发", "Quarterly", "REPORT", "report", "100%", "a_b", "a/b", "'", "\"", "😀", "第1条", "1", " ", "Ü",
    "\xC2\x80", "\xEF\xBF\xBD", "\xFF", "\xC3", "\xE4\xB8", "\x80", "\xED\xA0\x80", "\xEF\xBF\xBE", "\xC0\x80",
    "\xF8\x88\x80\x80\x80", "\xE4\xB8\x80", QByteArray("a\0b", 3), "\xC3\xA9\x81",
};

// Queries of every kind: Chinese, ASCII in either case, LIKE's characters, quotes, emoji, the
// replacement character and what reads as it, and queries LIKE reads its own way (a NUL; a
// first character U+0080, which it looks for as a byte).
const QStringList kMirrorQueries = {
    QStringLiteral("周报"), QStringLiteral("研"), QStringLiteral("1"), QStringLiteral("REPORT"), QStringLiteral("rEp"),
    QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("a_b"), QStringLiteral("/"), QStringLiteral("a/b"),
    QStringLiteral("'"), QStringLiteral("\""), QStringLiteral("😀"), QStringLiteral("ü"), QStringLiteral("Ü"),
    QString(QChar(0xFFFD)), QString(QChar(0xFFFE)), QString(QChar(0x80)), QStringLiteral("a") + QChar(0x80),
    QStringLiteral("\xD83D"), QString(), QStringLiteral(""), QString::fromUtf16(u"a\0b", 3), QStringLiteral("b"),
    QStringLiteral("研发周报"), QStringLiteral("不存在"), QStringLiteral(" "), QStringLiteral("一"),
};

// Joins zero to four pieces, so the result may be empty. Neighbours can also combine into
// something neither holds alone: a cut "\xC3" followed by a lone "\x80" reads as the valid
// character U+00C0.
QByteArray randomBytes(QRandomGenerator& random)
{
    QByteArray text;
    const int pieces = int(random.bounded(5));
    for (int i = 0; i < pieces; ++i)
        text += kMirrorPieces[int(random.bounded(kMirrorPieces.size()))];
    return text;
}

// Flattens hits to session:count:msgId in list order, so two searches that differ only in the
// order of their hits compare as different, and a failure prints both lists. The text of the row
// is not compared.
std::string describeHits(const QList<std::pair<int, MessageRow>>& hits)
{
    QStringList out;
    for (const auto& [count, row] : hits)
        out << QStringLiteral("%1:%2:%3").arg(row.sessionId).arg(count).arg(row.msgId);
    return out.join(u' ').toStdString();
}

} // namespace

// The copy's text matches as LIKE does, for any bytes a text may hold.
TEST(MessageSearchMirrorText, ContainsAQueryExactlyWhenLikeSaysSo)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt* like = nullptr;
    // The text is bound as a blob and cast, which keeps its bytes as they are, so LIKE sees
    // malformed UTF-8 and not a repaired string.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT CAST(? AS TEXT) LIKE ? ESCAPE '/'", -1, &like, nullptr), SQLITE_OK);
    // The seed is fixed, so a failing round comes back on the next run.
    QRandomGenerator random(7);
    int matches = 0;
    for (int round = 0; round < 20000; ++round) {
        const QByteArray text = randomBytes(random) + randomBytes(random);
        const QString query = kMirrorQueries[int(random.bounded(kMirrorQueries.size()))];
        const QByteArray utf8 = query.toUtf8();
        std::string folded, needle;
        // Query and text go through the same folding, which lets a plain byte search stand in for
        // LIKE. LIKE finds "rEp" in both "REPORT" and "report", so all three have to fold alike.
        appendLikeText(needle, reinterpret_cast<const unsigned char*>(utf8.constData()), size_t(utf8.size()));
        // What the search leaves to the table.
        if (utf8.contains('\0') || needle.rfind("\xC2\x80", 0) == 0)
            continue;
        appendLikeText(folded, reinterpret_cast<const unsigned char*>(text.constData()), size_t(text.size()));
        const QByteArray pattern = likeContains(query).toUtf8();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset has to come before both binds.
        sqlite3_reset(like);
        sqlite3_bind_blob(like, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(like, 2, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(like), SQLITE_ROW);
        const bool expected = sqlite3_column_int(like, 0) == 1;
        matches += expected;
        ASSERT_EQ(folded.find(needle) != std::string::npos, expected)
            << "text " << text.toHex().toStdString() << " query " << utf8.toHex().toStdString();
    }
    // Guards against a run where nearly every round agrees on "no match", which would prove little
    // about finding text.
    EXPECT_GT(matches, 1000);
    sqlite3_finalize(like);
    sqlite3_close(db);
}

// All helpers draw from one generator in call order, so an added or removed draw changes every
// later row and change that a seed produces.
class MessageSearchMirrorTest : public test::StoreFixture {
protected:
    void SetUp() override
    {
        // The base has to be set up before the store is opened; run() relies on the open store.
        StoreFixture::SetUp();
        openStore();
    }
    // A fatal assertion inside fn leaves only fn, and one here leaves only run(), so the calling
    // test goes on to its next statement.
    void run(const std::function<void(DbConnection&)>& fn) { ASSERT_TRUE(store().inDatabase(fn)); }

    static void buildAll(DbConnection& db)
    {
        // Starting at 1 makes at least one step run even when there is nothing to copy. The cap of
        // 1000 steps turns a build that never reaches zero into a failure instead of a hang.
        qint64 left = 1;
        for (int steps = 0; left > 0 && steps < 1000; ++steps)
            left = buildMessageSearchMirrorStep(db, 50);
        ASSERT_EQ(left, 0);
        ASSERT_TRUE(messageSearchMirrorComplete(db));
    }

    static qint64 scalar(DbConnection& db, const QString& sql)
    {
        // Gives the first column of the first row, or -1 when the query returns no row.
        auto rs = db.executeQuery(sql);
        return rs.next() ? rs.longLongIntForColumnIndex(0) : -1;
    }

    // A row of raw bytes (a text, a blob or NULL) above every rowid, as the store adds rows.
    void insertRaw(DbConnection& db, const QVariant& text)
    {
        // A braced list is evaluated left to right, so the draws keep a fixed order. State is 1
        // for two rows in three, and times fall on just seven values, so many rows tie and the
        // order of hits depends on how ties are broken.
        const QVariantList values{m_nextId++, session(), fromUser(), int(m_random.bounded(3)) ? 1 : 2,
                                  int(m_random.bounded(4)) ? 0 : 13, 1'700'000'000 + m_random.bounded(7), text};
        // Half of the byte arrays are stored as text with the same bytes, the rest stay blobs. The
        // draw is made only for byte arrays, because && stops early for other values.
        const QString value = text.metaType().id() == QMetaType::QByteArray && m_random.bounded(2) ? "CAST(? AS TEXT)" : "?";
        // The new rowid is one above both the highest row and indexedUpTo: with rows up to 10 and
        // indexedUpTo at 12, it is 13. On an empty table coalesce supplies 0 for the missing
        // maximum.
        ASSERT_TRUE(db.executeUpdate(
            QStringLiteral("INSERT INTO Message (rowid, msgId, sessionId, fromUserId, targetId, content, state, "
                           "messageContentType, msgtime, searchContent) VALUES((SELECT max(coalesce(max(rowid), 0), "
                           "(SELECT indexedUpTo FROM MessageSearchBuild)) + 1 FROM Message), ?, ?, ?, '1001', '', ?, ?, ?, %1)")
                .arg(value),
            values))
            << db.lastErrorMessage().toStdString();
    }

    QVariant randomValue()
    {
        // One value in eight is NULL, three are raw bytes and four are strings. The strings pass
        // through fromUtf8, which replaces malformed bytes, so only the raw kind stores broken
        // UTF-8.
        const int kind = int(m_random.bounded(8));
        if (kind == 0)
            return QVariant();
        const QByteArray bytes = randomBytes(m_random);
        return kind < 4 ? QVariant(bytes) : QVariant(QString::fromUtf8(bytes));
    }
    // Only six sessions, 1002 to 1007, so rows share a session and hit counts rise above one.
    QString session() { return QString::number(1002 + m_random.bounded(6)); }
    QString fromUser() { return m_random.bounded(8) ? QStringLiteral("1002") : QStringLiteral("20"); }

    qint64 randomRowid(DbConnection& db)
    {
        // Picks by position and not by number, since deletes leave gaps in the rowids. An empty
        // table uses offset 0, finds nothing and gives -1.
        const qint64 rows = scalar(db, QStringLiteral("SELECT count(*) FROM Message"));
        auto rs = db.executeQuery(QStringLiteral("SELECT rowid FROM Message ORDER BY rowid LIMIT 1 OFFSET ?"),
                                  {rows > 0 ? qint64(m_random.bounded(quint32(rows))) : 0});
        return rs.next() ? rs.longLongIntForColumnIndex(0) : -1;
    }

    // One change of a row: stored through the store, raw, or a column the search reads changed.
    void change(DbConnection& db)
    {
        // Drawn before the operation is chosen, even for those that do not use it. A -1 from an
        // empty table matches no row, so the statements below still succeed and change nothing.
        const qint64 rowid = randomRowid(db);
        const int op = int(m_random.bounded(11));
        switch (op) {
        case 0: {
            MessageRow row;
            // The reused id lies between 0 and m_nextId - 1, so it may also belong to no stored
            // row, in which case this is a plain insert.
            row.msgId = m_random.bounded(4) ? m_nextId++ : m_random.bounded(quint32(m_nextId)); // some replace
            row.sessionId = session();
            row.fromUserId = fromUser();
            row.state = m_random.bounded(4) ? 1 : 2;
            row.msgTime = 1'700'000'000 + m_random.bounded(7);
            row.searchContent = QString::fromUtf8(randomBytes(m_random));
            // An unsent row never replaces an acknowledged one.
            ASSERT_TRUE(insertMessage(db, row) || row.state != 1) << db.lastErrorMessage().toStdString();
            break;
        }
        case 1:
            insertRaw(db, randomValue());
            break;
        case 2:
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("UPDATE Message SET state = ? WHERE rowid = ?"),
                                         {int(m_random.bounded(3)), rowid}));
            break;
        case 3:
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("UPDATE Message SET messageContentType = ? WHERE rowid = ?"),
                                         {m_random.bounded(2) ? QVariant(13) : QVariant(int(m_random.bounded(3))), rowid}));
            break;
        case 4:
            // Some to a blob of the same bytes, which the grouping tells apart.
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("UPDATE OR IGNORE Message SET sessionId = ? WHERE rowid = ?"),
                                         {m_random.bounded(5) ? QVariant(session()) : QVariant(session().toUtf8()), rowid}));
            break;
        // Two case labels give this change double weight. The new value may be NULL, a blob or
        // text, so a row can lose its text and get it back.
        case 5:
        case 6:
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("UPDATE Message SET searchContent = ? WHERE rowid = ?"),
                                         {randomValue(), rowid}));
            break;
        case 7:
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("DELETE FROM Message WHERE rowid = ?"), {rowid}));
            break;
        // With 50 as the highest rowid and 2 drawn, rows 48 to 50 go.
        case 8:
            // The highest rows go, then new ones take their rowids.
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("DELETE FROM Message WHERE rowid >= (SELECT max(rowid) FROM "
                                                        "Message) - ?"),
                                         {int(m_random.bounded(3))}));
            insertRaw(db, randomValue());
            break;
        // The row moves down by one to three, so 40 becomes 39, 38 or 37. OR IGNORE leaves it in
        // place when that rowid is taken. Small rowids can reach zero or below, which SQLite
        // allows.
        case 9:
            // A row moved to a free rowid below the highest.
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("UPDATE OR IGNORE Message SET rowid = ? WHERE rowid = ?"),
                                         {rowid - 1 - m_random.bounded(3), rowid}));
            break;
        // NULL content stays NULL, because || with a NULL operand gives NULL in SQLite.
        case 10:
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("UPDATE Message SET searchContent = searchContent || ? WHERE "
                                                        "rowid = ?"),
                                         {QString::fromUtf8(randomBytes(m_random)), rowid}));
            break;
        }
    }

    // Every query gives the scan's answer, through the copy where it answers.
    void expectSameAsScan(DbConnection& db, const char* when)
    {
        // The first search picks its own path and the second is forced to scan. The hex in the
        // message identifies queries that do not print, such as U+FFFE.
        for (const QString& query : kMirrorQueries)
            ASSERT_EQ(describeHits(searchHistory(db, query)), describeHits(searchHistory(db, query, SearchPath::Scan)))
                << when << ": " << query.toUtf8().toHex().toStdString();
    }

    QRandomGenerator m_random{20261227};
    // Never reset, so message ids keep rising across seeds even though the generator is reseeded.
    qint64 m_nextId = 1;
};

TEST_F(MessageSearchMirrorTest, AnswersAsTheScanThroughRandomChangesAndRollbacks)
{
    // Unset or not a number reads as 0, so three seeds run. A value of 10 runs ten, while 1 still
    // runs three.
    const int seeds = qEnvironmentVariableIntValue("VELUNE_MIRROR_SEEDS");
    for (int seed = 0; seed < std::max(3, seeds); ++seed)
        run([&](DbConnection& db) {
            SCOPED_TRACE(seed);
            m_random.seed(quint32(20261227 + seed));
            // All seeds share one store, so the rows of the previous seed have to go first.
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("DELETE FROM Message")));
            for (int i = 0; i < 150; ++i)
                insertRaw(db, randomValue());
            expectSameAsScan(db, "before the copy");
            buildAll(db);
            int nonEmpty = 0;
            for (int batch = 0; batch < 60; ++batch) {
                // A quarter of the batches roll back, a quarter commit, and half run each
                // statement outside an explicit transaction.
                const int kind = int(m_random.bounded(4));
                if (kind == 0) {
                    // Changes that are rolled back; the copy does not answer inside the transaction.
                    ASSERT_TRUE(db.beginTransaction());
                    for (int i = 0; i < 6; ++i)
                        change(db);
                    // What it reads now may yet be rolled back.
                    EXPECT_FALSE(db.messageSearchMirror()->search(QStringLiteral("周报")));
                    ASSERT_TRUE(db.rollback());
                } else if (kind == 1) {
                    ASSERT_TRUE(db.beginTransaction());
                    for (int i = 0; i < 6; ++i)
                        change(db);
                    ASSERT_TRUE(db.commit());
                } else {
                    for (int i = 0; i < 6; ++i)
                        change(db);
                }
                expectSameAsScan(db, "after a batch");
                // The copy has to survive every batch, rollbacks included. Had it been dropped,
                // the comparison above would set one scan against another and pass without testing
                // it.
                EXPECT_TRUE(messageSearchMirrorComplete(db));
                nonEmpty += !searchHistory(db, QStringLiteral("1")).isEmpty();
            }
            // More than 40 of the 60 batches have to find something, so the comparisons are not
            // mostly between empty lists.
            EXPECT_GT(nonEmpty, 40);
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("DELETE FROM Message WHERE rowid % 3 = 0")));
            expectSameAsScan(db, "after deleting a third");
            // SQLite has a shortcut that clears a table without visiting its rows when a DELETE
            // has no WHERE, but not for a table with triggers. The row added next checks that the
            // copy still follows an emptied table.
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("DELETE FROM Message")));
            insertRaw(db, QStringLiteral("周报"));
            expectSameAsScan(db, "after deleting all");
            EXPECT_TRUE(messageSearchMirrorComplete(db));
        });
}

TEST_F(MessageSearchMirrorTest, AnotherConnectionsWriteOrANewTableDropsTheCopy)
{
    run([&](DbConnection& db) {
        for (int i = 0; i < 40; ++i)
            insertRaw(db, QStringLiteral("周报 %1").arg(i));
        buildAll(db);
        expectSameAsScan(db, "built");
    });
    // A write the triggers of this connection do not see.
    rawExecute(dbPath(), {QStringLiteral("DELETE FROM Message WHERE rowid % 2 = 0"),
                          QStringLiteral("UPDATE Message SET searchContent = 'x' WHERE rowid % 3 = 0")});
    run([&](DbConnection& db) {
        // These searches run before the rebuild, so they have to notice the foreign write
        // themselves and not answer from old text. The check after them shows that searching alone
        // did not complete the copy again.
        expectSameAsScan(db, "after another connection wrote");
        EXPECT_FALSE(messageSearchMirrorComplete(db));
        buildAll(db);
        expectSameAsScan(db, "built again");
        // A table made anew has none of the copy's triggers.
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("DROP TABLE Message")));
        ASSERT_TRUE(db.executeUpdate(tables::createMessage.arg(tables::Message)));
        insertRaw(db, QStringLiteral("周报"));
        expectSameAsScan(db, "in a new table");
        buildAll(db);
        // Written after the build, so this row reaches the copy only if the build attached itself
        // to the new table.
        insertRaw(db, QStringLiteral("周报 2"));
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("UPDATE Message SET searchContent = 'y' WHERE rowid = 1")));
        expectSameAsScan(db, "the new table's copy");
        EXPECT_TRUE(messageSearchMirrorComplete(db));
    });
}

TEST_F(MessageSearchMirrorTest, StoreReadsTheCopyInTheBackgroundAndAgainOnceItIsDropped)
{
    run([&](DbConnection& db) {
        for (int i = 0; i < 30; ++i)
            insertRaw(db, QStringLiteral("周报 %1").arg(i));
    });
    // Each poll enters the database for one check and leaves. Nothing here calls buildAll, so the
    // copy can only become complete through the store's own work.
    const auto complete = [&] {
        bool done = false;
        store().inDatabase([&](DbConnection& db) { done = messageSearchMirrorComplete(db); });
        return done;
    };
    ASSERT_TRUE(test::waitUntil(complete, 5000));
    // Another connection's write drops it; the next search reads the table and has it read anew.
    rawExecute(dbPath(), {QStringLiteral("DELETE FROM Message WHERE rowid % 2 = 0")});
    bool searched = false;
    // No list has size -1, so the later comparison cannot pass on a value the callback never set.
    int sessions = -1;
    store().searchHistory(QStringLiteral("周报"), [&](QList<MTSearchHit> hits) {
        searched = true;
        sessions = int(hits.size());
    });
    ASSERT_TRUE(test::waitUntil([&] { return searched; }, 5000));
    // The expected number comes from a scan after the delete, so an answer from the dropped copy
    // would show wherever it had more sessions.
    run([&](DbConnection& db) { EXPECT_EQ(sessions, searchHistory(db, QStringLiteral("周报"), SearchPath::Scan).size()); });
    // Completing a second time shows that the foreign write did not end background building for
    // good.
    EXPECT_TRUE(test::waitUntil(complete, 5000));
}
