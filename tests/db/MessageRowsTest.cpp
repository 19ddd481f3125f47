/*
 * Checks the row functions for messages and favourites by calling them on a live database
 * connection instead of through the store's own methods. The fixture opens the store before each
 * test, and run() lends its connection to a lambda that inserts rows, calls the functions under
 * test and reads the result back. Results are mostly compared as lists of ids, so a wrong order
 * fails just as a missing row does. Rows written in one run() are still there in the next, and
 * several tests fill the tables in a first call and query them in later ones.
 */
#include "StoreFixture.h"
#include "db/StoreRows.h"
#include "model/MTMessageEntity.h"

using namespace velune;
using namespace velune::rows;

namespace {

// Time grows with the id, so ordering by either gives the same list: message(77) has content "m77"
// and msgTime 1700000077. The default state 1 and type 0 make a row that pages and searches
// include; tests pass other values to have it left out.
MessageRow message(qint64 id, const QString& session = "1002", int contentType = 0, int state = 1)
{
    MessageRow row;
    row.msgId = id;
    row.sessionId = session;
    row.fromUserId = "1002";
    row.targetId = "1001";
    row.content = QStringLiteral("m%1").arg(id);
    row.messageContentType = contentType;
    row.state = state;
    row.msgTime = 1'700'000'000 + id;
    row.searchContent = row.content;
    return row;
}

QList<qint64> ids(const QList<MessageRow>& rows)
{
    QList<qint64> list;
    for (const auto& r : rows)
        list << r.msgId;
    return list;
}

// Both ends are included, and the list counts down when from is above to. For example, range(25,
// 10, {22}) runs through 16 ids and leaves out one, which makes a full page of 15.
QList<qint64> range(qint64 from, qint64 to, const QList<qint64>& skip = {})
{
    QList<qint64> list;
    for (qint64 i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
        if (!skip.contains(i))
            list << i;
    return list;
}

} // namespace

class MessageRows : public test::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        openStore();
    }
    // A fatal assertion inside fn leaves only the lambda, and one here leaves only run(), so the
    // test body goes on with its next statement either way.
    void run(const std::function<void(DbConnection&)>& fn) { ASSERT_TRUE(store().inDatabase(fn)); }
};

TEST_F(MessageRows, AcknowledgementReplacesTheLocalRowAndLocalIdsNeverOverwriteAcknowledgedOnes)
{
    run([](DbConnection& db) {
        ASSERT_TRUE(insertMessage(db, message(1000000001, "1002", 0, 2))); // failed send, local id
        MessageRow acked = message(77);
        // localId names the row this one takes the place of, so the failed send 1000000001 must be
        // gone and 77 alone remain.
        acked.localId = 1000000001;
        ASSERT_TRUE(insertMessage(db, acked));
        EXPECT_EQ(ids(allMessages(db, "1002")), QList<qint64>{77});

        acked.content = "edited";
        ASSERT_TRUE(insertMessage(db, acked));
        EXPECT_EQ(messageById(db, 77, "1002")->content, "edited");
        // Storing the same id and session again replaces the row, so the count stays at one.
        EXPECT_EQ(messagesCount(db, "1002"), 1u);

        // A local id that happens to equal an acknowledged id in the same session.
        EXPECT_FALSE(insertMessage(db, message(77, "1002", 0, 0)));
        // The refused row had state 0, so state 1 shows that the stored row was left untouched.
        EXPECT_EQ(messageById(db, 77, "1002")->state, 1);

        ASSERT_TRUE(insertMessage(db, message(1000000005, "1003", 0, 0)));
        EXPECT_EQ(maxLocalMessageId(db), 1000000005);
        // Ids past 32 bits stay exact.
        ASSERT_TRUE(insertMessage(db, message(4'294'967'295LL)));
        // This id is 2^32 - 1, which would come back as -1 if it passed through a signed 32-bit
        // integer on the way.
        EXPECT_EQ(latestMessage(db, "1002")->msgId, 4'294'967'295LL);
        EXPECT_EQ(lastMessageId(db, "1002"), 4'294'967'295LL);
    });
}

// Losing one page must not make the highest local id look lower than it is. Each case damages one
// of two places that can answer max(msgId), the table or its key, and expects the answer to come
// from the other.
TEST_F(MessageRows, AnUnreadablePageDoesNotLetNewLocalIdsReuseStoredOnes)
{
    static constexpr qint64 kFirst = 1000000001, kLast = 1000000400;
    run([](DbConnection& db) {
        ASSERT_TRUE(db.beginTransaction());
        for (qint64 id = kFirst; id <= kLast; ++id) {
            MessageRow row = message(id, "1003", 0, 2); // failed sends keep their local ids
            // Long contents spread the 400 rows over many pages, so one damaged page takes only a
            // few of them.
            row.content = QString(400, u'x');
            row.searchContent.clear();
            ASSERT_TRUE(insertMessage(db, row));
        }
        ASSERT_TRUE(db.commit());
    });
    // The store is closed and released before its file is copied, so the copy is not taken under
    // an open connection.
    store().closeCurrentUserDB();
    m_store.reset();
    const QString pristine = dbPath() + ".pristine";
    ASSERT_TRUE(QFile::copy(dbPath(), pristine));

    // The pages of this file's layout that hold the newest row and the key's newest entries; the
    // first reads of each case check that the damage is where it is meant to be.
    struct Case {
        const char* what;
        qint64 page;
        const char* unreadable;
        const char* readable;
    };
    // NOT INDEXED makes SQLite read the table itself, while the plain query may be answered from
    // the key. The page numbers depend on the row count, the content length and the schema;
    // changing one of these can move the rows and calls for new numbers.
    const Case cases[] = {
        {"the newest row's page", 255, "SELECT max(msgId) FROM Message NOT INDEXED", "SELECT max(msgId) FROM Message"},
        {"the key's newest entries", 246, "SELECT max(msgId) FROM Message",
         "SELECT max(msgId) FROM Message NOT INDEXED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // QFile::copy does not overwrite an existing file, so the one damaged by the previous case
        // has to be removed first.
        ASSERT_TRUE(QFile::remove(dbPath()) && QFile::copy(pristine, dbPath()));
        test::damagePage(dbPath(), c.page);
        openStore();
        run([&](DbConnection& db) {
            auto unreadable = db.executeQuery(c.unreadable);
            ASSERT_FALSE(unreadable.next());
            // next() is also false when rows simply run out; failed() is what tells a read error
            // from an empty result.
            ASSERT_TRUE(unreadable.failed());
            auto readable = db.executeQuery(c.readable);
            ASSERT_TRUE(readable.next());
            ASSERT_EQ(readable.longLongIntForColumnIndex(0), kLast);

            unreadable.close();
            readable.close();
            // A higher value would only skip some ids, while a lower one would hand out an id that
            // a stored row already has.
            EXPECT_GE(maxLocalMessageId(db), kLast);
        });
        EXPECT_GT(MTMessageEntity::nextLocalMessageID(), quint64(kLast)) << "a new message would replace a stored one";
        store().closeCurrentUserDB();
        m_store.reset();
    }
}

TEST_F(MessageRows, PagesOfFifteenBothWaysLeaveOutNoticeTypes)
{
    run([](DbConnection& db) {
        // Types 13, 11 and 32 are the ones pages leave out. Row 40 has type 16 and must still
        // appear, so not every special type is skipped.
        for (qint64 id = 1; id <= 60; ++id)
            insertMessage(db, message(id, "1002", id == 30 ? 13 : id == 31 ? 11 : id == 22 ? 32 : id == 40 ? 16 : 0));
        // Shares id 35 with a row of session 1002, so a page that ignored the session would show
        // 35 twice.
        insertMessage(db, message(35, "other"));
    });
    struct Case {
        qint64 from;
        bool contain;
        int pageType;
        QList<qint64> expected;
    };
    // Page type 1 reads towards newer rows, 0 and 2 towards older ones, and contain decides
    // whether the starting row is included. Rows left out do not use up places: from 25 upwards
    // the page reaches 41, which is 17 ids less 30 and 31. Near either end the page is just
    // shorter.
    const std::vector<Case> cases = {
        {25, true, 1, range(25, 41, {30, 31})},
        {25, false, 1, range(26, 42, {30, 31})},
        {25, true, 0, range(25, 10, {22})},
        {25, false, 2, range(24, 9, {22})},
        {58, false, 1, {59, 60}},
        {2, true, 0, {2, 1}},
    };
    for (const auto& c : cases)
        run([&](DbConnection& db) {
            EXPECT_EQ(ids(page(db, "1002", c.from, c.contain, c.pageType)), c.expected)
                << c.from << " " << c.contain << " " << c.pageType;
        });
    run([](DbConnection& db) {
        EXPECT_EQ(ids(pageFrom(db, "1002", 25, true)), range(25, 41, {30, 31}));
        // The flag turns the order and not the direction: both calls return the same 15 rows from
        // 25 upwards.
        EXPECT_EQ(ids(pageFrom(db, "1002", 25, false)), range(41, 25, {30, 31}));
        // The upper bound is included, and row 30 is returned here although its type keeps it out
        // of the pages.
        EXPECT_EQ(ids(messagesUpTo(db, "1002", 30, 3)), (QList<qint64>{30, 29, 28}));
    });
}

TEST_F(MessageRows, RecallRewritesTheRowAndSessionDeletionKeepsOthers)
{
    run([](DbConnection& db) {
        insertMessage(db, message(5));
        // The same id in a second session is a separate row, so recall and deletion have to match
        // on both.
        insertMessage(db, message(5, "1003"));
        ASSERT_TRUE(updateCancelMessage(db, QString(), "", 13, 5, "1002"));
        const auto recalled = messageById(db, 5, "1002");
        // A null string is stored as NULL and an empty one as empty text, and the two must stay
        // distinct when read back.
        EXPECT_TRUE(recalled->content.isNull());
        EXPECT_EQ(recalled->jsonContent, "");
        EXPECT_EQ(recalled->messageContentType, 13);
        // True means that the statement ran, so a caller cannot learn from it whether a message
        // was changed.
        EXPECT_TRUE(updateCancelMessage(db, "x", "", 13, 99, "1002")); // no row matched

        ASSERT_TRUE(deleteMessagesForSession(db, "1002"));
        EXPECT_EQ(messagesCount(db, "1002"), 0u);
        EXPECT_EQ(messagesCount(db, "1003"), 1u);
    });
}

TEST_F(MessageRows, SearchesMatchPercentAndUnderscoreLiterally)
{
    run([](DbConnection& db) {
        const std::vector<std::pair<qint64, QString>> texts = {
            {1, "100% sure"}, {2, "100 percent"}, {3, "a_b"}, {4, "axb"}, {5, "a/b [x] \\ & it's"}};
        for (const auto& [id, text] : texts) {
            auto row = message(id);
            row.searchContent = text;
            insertMessage(db, row);
        }
        auto other = message(9, "1003");
        other.searchContent = "50% off";
        insertMessage(db, other);
        auto service = message(10, "20");
        service.fromUserId = "20";
        service.searchContent = "30% more";
        insertMessage(db, service);
        auto recalled = message(11, "1003", 13);
        recalled.searchContent = "70% gone";
        insertMessage(db, recalled);
        auto unsent = message(12, "1002", 0, 2);
        unsent.searchContent = "90% pending";
        insertMessage(db, unsent);
    });
    struct Case {
        QString text;
        QList<qint64> inSession;
    };
    // Hits come newest first, as "100" shows with 2 before 1. Row 12 also contains a percent sign,
    // but its state 2 keeps it out of the "%" result.
    const std::vector<Case> cases = {
        {"%", {1}}, {"_", {3}}, {"a/b", {5}}, {"[x]", {5}}, {"\\", {5}}, {"it's", {5}}, {"100", {2, 1}}, {"xyz", {}},
    };
    for (const auto& c : cases)
        run([&](DbConnection& db) {
            EXPECT_EQ(ids(searchHistoryInSession(db, "1002", c.text)), c.inSession) << c.text.toStdString();
        });
    run([](DbConnection& db) {
        // Global: one entry per session with its count; the service account's hit is dropped.
        const auto hits = searchHistory(db, "%");
        // Five rows contain a percent sign: 1, 9, 10, 11 and 12. Dropping the service row 10, the
        // recalled 11 and the unsent 12 leaves one hit in each of two sessions.
        ASSERT_EQ(hits.size(), 2);
        QMap<QString, int> counts;
        for (const auto& [count, row] : hits)
            counts.insert(row.sessionId, count);
        // The count of a session is what its list of hits will show: sent and received only.
        EXPECT_EQ(counts.value("1002"), 1);
        EXPECT_EQ(counts.value("1003"), 1);
    });
}

class CollectRows : public MessageRows {};

namespace {

// A detail of "-1" puts the item at the top level; any other value is the ID of the bundle that
// holds it.
CollectRow favourite(const QString& id, double time, const QString& detail = "-1", int type = 0)
{
    CollectRow row;
    row.ID = id;
    row.msgContent = QStringLiteral("{\"content\":\"%1\"}").arg(id);
    row.fromId = "1002";
    row.fromName = "Li";
    row.time = time;
    row.detailId = detail;
    row.msgTime = time;
    row.msgType = type;
    row.searchContent = id;
    return row;
}

QStringList collectIds(const QList<CollectRow>& rows)
{
    QStringList list;
    for (const auto& r : rows)
        list << r.ID;
    return list;
}

} // namespace

TEST_F(CollectRows, PagesBySavingTimeAndBundleChildrenAscending)
{
    run([](DbConnection& db) {
        QList<CollectRow> items;
        // Later items get earlier times, item1 at 999 down to item70 at 930. Newest first,
        // skipping 40 and taking 20 therefore gives item41 to item60.
        for (int i = 1; i <= 70; ++i)
            items << favourite(QStringLiteral("item%1").arg(i), 1000 - i);
        items << favourite("b_2", 5, "item1") << favourite("b_1", 3, "item1") << favourite("b_3", 9, "item1");
        ASSERT_TRUE(insertCollectRows(db, items));

        const auto page = collectPage(db, "-1", 20, 40);
        ASSERT_EQ(page.size(), 20);
        EXPECT_EQ(page.first().ID, "item41");
        EXPECT_EQ(page.last().ID, "item60");
        EXPECT_EQ(collectIds(collectPage(db, "item1", 20, 0)), (QStringList{"b_1", "b_2", "b_3"}));
        EXPECT_EQ(collectById(db, "item1")->ID, "item1");

        // Removed on the server: the bundle goes with its children.
        CollectRow removed;
        removed.ID = "item1";
        removed.removed = true;
        // A row marked removed deletes the stored one with its ID instead of being saved, so its
        // other fields can stay unset.
        ASSERT_TRUE(insertCollectRows(db, {removed}));
        EXPECT_FALSE(collectById(db, "item1"));
        EXPECT_TRUE(collectPage(db, "item1", 20, 0).isEmpty());
    });
}

TEST_F(CollectRows, AFailingRowRollsTheWholeBatchBack)
{
    run([](DbConnection& db) {
        ASSERT_TRUE(insertCollectRows(db, {favourite("kept", 1)}));
        // RAISE(ABORT) undoes only the refused insert and leaves the transaction open, so undoing
        // the earlier rows is up to insertCollectRows. By then "a" has been added and "kept"
        // deleted, and both changes must be reversed.
        ASSERT_TRUE(db.executeUpdate("CREATE TRIGGER refuse BEFORE INSERT ON CollectMessages WHEN NEW.ID = 'bad' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        CollectRow removeKept;
        removeKept.ID = "kept";
        removeKept.removed = true;
        EXPECT_FALSE(insertCollectRows(db, {favourite("a", 2), removeKept, favourite("bad", 3), favourite("c", 4)}));
        EXPECT_EQ(collectIds(collectPage(db, "-1", 20, 0)), QStringList{"kept"});
        // A transaction left open here would take in later writes on this connection.
        EXPECT_FALSE(db.inTransaction());
    });
}

TEST_F(CollectRows, SearchIsLiteralAndLeavesOutVideos)
{
    run([](DbConnection& db) {
        auto percent = favourite("p", 3);
        percent.searchContent = "save 20% now";
        auto plain = favourite("q", 2);
        plain.searchContent = "save 20 now";
        auto video = favourite("v", 1, "-1", 16);
        video.searchContent = "20% video";
        auto child = favourite("child", 4, "p");
        child.searchContent = "20% child";
        ASSERT_TRUE(insertCollectRows(db, {percent, plain, video, child}));
        // The child's text matches too, but items inside a bundle are not hits of their own.
        EXPECT_EQ(collectIds(searchCollect(db, "20%")), QStringList{"p"});
        EXPECT_EQ(collectIds(searchCollect(db, "save")), (QStringList{"p", "q"}));
        ASSERT_TRUE(deleteCollect(db, "p"));
        EXPECT_FALSE(collectById(db, "child"));
    });
}
