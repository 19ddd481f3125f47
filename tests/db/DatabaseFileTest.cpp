/*
 * Exercises the life of the database file behind the store: its path, encryption, tables, upgrade
 * from older layouts, seeding from a legacy file, recovery from damage, and closing and reopening.
 * Most tests prepare the account or a file on disk first, then open the store and look at the
 * result through it or through a separate connection. Opening is queued, so the file and its
 * tables are certain to be there only once a block has run on the store's queue. Where a test
 * touches the file directly, it first lets go of the store or its queue.
 */
#include "core/GKClientState.h"
#include "db/StoreTables.h"
#include "support/FakeClock.h"
#include "StoreFixture.h"

#include <QDirIterator>

#include <chrono>
#include <future>

using namespace velune;
using velune::test::StoreFixture;

namespace {

// A new file must hold exactly these tables, plus one per company. A table added to the store has
// to be added here as well, or the exact comparisons below fail.
const QStringList kFixedTables = {
    tables::Groups,      tables::Message,      tables::CollectMessages,     tables::RecentSession,
    tables::SysConfig,   tables::Friends,      tables::userRemark,          tables::tempContact,
    tables::FileTransferHistory, tables::customEmoticons, tables::groupMemberNick, tables::groupUpdateTime,
    // The message search index, its build marks and the tables the full-text module keeps for it.
    "MessageSearch", "MessageSearchBuild", "MessageSearch_segdir",
    "MessageSearch_segments", "MessageSearch_stat",
};

// Leaves out sqlite_sequence, which SQLite makes by itself for AUTOINCREMENT columns. The query
// returns names in order, so callers sort their expected list before comparing. Because inDatabase
// waits for its turn, the queued open has run by the time the names are read.
QStringList tableNames(MTDatabaseUtil& store)
{
    QStringList names;
    store.inDatabase([&](DbConnection& db) {
        auto rs = db.executeQuery(QStringLiteral("select name from sqlite_master where type='table' and name != 'sqlite_sequence' order by name"));
        while (rs.next())
            names << rs.stringForColumn(QStringLiteral("name"));
    });
    return names;
}

} // namespace

// Does not open the store during set-up, since the tests have to arrange the account or the files
// beforehand.
class DatabaseFile : public StoreFixture {};

TEST_F(DatabaseFile, IsEncryptedWithTheDeploymentKeyAndRefusesAnotherKey)
{
    openStore();
    ASSERT_TRUE(store().currentQueue());
    EXPECT_EQ(store().currentQueue()->path(), dbPath());
    store().closeCurrentUserDB();
    // The queue may outlive the close, so the test waits until it is gone before reading the raw
    // bytes.
    DbQueue::waitForReleased();

    QFile file(dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A plain SQLite file starts with this text in its first 16 bytes; an encrypted one must not
    // show it.
    EXPECT_FALSE(file.read(16).startsWith("SQLite format 3"));
    file.close();

    // The key is pinned because files already written can be read only with the key they were made
    // with; a changed value would shut users out of their stored history.
    EXPECT_EQ(MTDatabaseUtil::databaseKey(), QByteArray("kabrotemvix&Mac@482"));
    DbConnection wrong(dbPath());
    // Opening with a wrong key still succeeds. The mismatch shows only at the first read, here the
    // table lookup, so a successful open alone does not prove that the key fits.
    ASSERT_TRUE(wrong.open("another key", 100));
    EXPECT_FALSE(wrong.tableExists(tables::Message));
    EXPECT_EQ(wrong.lastErrorCode(), 26); // not a database
    EXPECT_FALSE(wrong.isCorrupt());      // a wrong key never moves the file aside
    wrong.close();

    DbConnection right(dbPath());
    ASSERT_TRUE(right.open(MTDatabaseUtil::databaseKey(), 100));
    EXPECT_TRUE(right.tableExists(tables::Message));
}

// The open does not wait for the queue. A store dropped before its open ran (a run that ends at
// once) still makes the file's tables and keeps the writes asked of it.
TEST_F(DatabaseFile, AStoreDroppedAtOnceStillMakesItsTablesAndKeepsItsWrites)
{
    // Whether the store is dropped before or after its open has run depends on thread timing, so
    // the case is repeated to give both orders a chance.
    for (int i = 0; i < 20; ++i) {
        // The -wal and -shm files belong to the database beside them. Left behind, they could
        // carry state of the previous round into the new file.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(dbPath() + QLatin1String(suffix)); // a new file each time
        openStore();
        ASSERT_TRUE(store().currentQueue());
        // Queued behind the open, so the row can only be stored if the open runs first and makes
        // the SysConfig table.
        store().insertSysConfigInBackground(MTSysConfigEntity::initWithsysConfigName("kept", "1"));
        m_store.reset(); // the last holder of the queue: its blocks run now

        DbConnection db(dbPath());
        ASSERT_TRUE(db.open(MTDatabaseUtil::databaseKey(), 100));
        EXPECT_TRUE(db.tableExists(tables::Message)) << i;
        auto rs = db.executeQuery(QStringLiteral("SELECT count(*) FROM SysConfig WHERE name='kept'"));
        ASSERT_TRUE(rs.next()) << i << ": " << db.lastErrorMessage().toStdString();
        EXPECT_EQ(rs.intForColumnIndex(0), 1) << i;
    }
}

TEST_F(DatabaseFile, CreatesEveryTableAndOneQuotedColleagueTablePerCompany)
{
    // The entry without a companyId gets no table. The last id contains a quote and SQL text,
    // which must end up as part of a table name: Message is still among the expected tables.
    m_account.companyList = {QVariantMap{{"companyId", "88"}}, QVariantMap{{"companyName", "no id"}},
                             QVariantMap{{"companyId", "7\"; DROP TABLE Message; --'x"}}};
    openStore();
    QStringList expected = kFixedTables;
    expected << "contacts_88" << "contacts_7\"; DROP TABLE Message; --'x";
    expected.sort();
    EXPECT_EQ(tableNames(store()), expected);

    // Without a company list only the fixed tables are made.
    m_account.companyList.clear();
    // Another IM id means another file, so the colleague tables made for the first one are not in
    // it.
    m_account.imId = "1002";
    store().openCurrentUserDB();
    QStringList fixed = kFixedTables;
    fixed.sort();
    EXPECT_EQ(tableNames(store()), fixed);
}

TEST_F(DatabaseFile, RepairAddsMissingColumnsAndKeepsRowsAndMarkers)
{
    // Lays down tables in an older layout, each with one row, before the store first opens the
    // file. The open has to add what is missing without rebuilding the tables and losing those
    // rows.
    rawExecute(dbPath(), {
        "CREATE TABLE Message (msgId INTEGER NOT NULL, sessionId TEXT NOT NULL, fromUserId TEXT, targetId TEXT, content TEXT, "
        "messageType INTEGER DEFAULT 1 NOT NULL, messageContentType integer, info text, state INTEGER DEFAULT 1 NOT NULL, "
        "msgtime INTEGER DEFAULT 0 NOT NULL, jsonContent, CONSTRAINT PK PRIMARY KEY (msgId,sessionId))",
        "INSERT INTO Message (msgId, sessionId, content) VALUES (7, '1002', 'kept')",
        "CREATE TABLE RecentSession (originID TEXT NOT NULL, avatar text, name text, sessionType INTEGER DEFAULT 0, "
        "lastMsgId INTEGER DEFAULT 0, lastUpdateTime INTEGER DEFAULT 0, lastMsgData TEXT, unreadCount INTEGER DEFAULT 0, "
        "draft text, appurl text, companyId text, CONSTRAINT PK PRIMARY KEY (originID,sessionType))",
        "INSERT INTO RecentSession (originID, sessionType, name) VALUES ('1002', 1, 'old session')",
        "CREATE TABLE Friends (ID TEXT, realName TEXT, avatar TEXT, email TEXT, postion TEXT, telphone TEXT, gender integer, "
        "pyRealName TEXT, signature TEXT, userid TEXT, fid TEXT NOT NULL UNIQUE, CONSTRAINT PK PRIMARY KEY (ID,fid))",
        "INSERT INTO Friends (ID, fid, realName) VALUES ('1002', 'f1', 'Li')",
        "CREATE TABLE FileTransferHistory (ID TEXT PRIMARY KEY, fileUrl TEXT NOT NULL, sessionId TEXT, fileName TEXT, "
        "savePath TEXT NOT NULL, fileState TEXT)",
        "INSERT INTO FileTransferHistory (ID, fileUrl, savePath) VALUES ('file1', 'http://x/f', '')",
        "CREATE TABLE SysConfig (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, time TEXT)",
        "INSERT INTO SysConfig (name, time) VALUES ('sessionsTime', '1700000000.000000')",
    });
    openStore();

    // The columns absent from the tables written above, by table. The other columns were already
    // there and are not checked.
    const std::vector<std::pair<QString, QStringList>> added = {
        {tables::Message, {"searchContent"}},
        {tables::RecentSession, {"extendInfo", "isatmy", "latestMsgFromUserId"}},
        {tables::Friends, {"cType"}},
        {tables::FileTransferHistory, {"progress"}},
    };
    store().inDatabase([&](DbConnection& db) {
        for (const auto& [table, columns] : added)
            for (const auto& c : columns)
                EXPECT_TRUE(db.columnExists(c, table)) << table.toStdString() << "." << c.toStdString();
    });
    EXPECT_EQ(column("select content from Message"), QStringList{"kept"});
    EXPECT_EQ(column("select name from RecentSession"), QStringList{"old session"});
    EXPECT_EQ(column("select realName from Friends"), QStringList{"Li"});
    EXPECT_EQ(column("select ID from FileTransferHistory"), QStringList{"file1"});
    // The sync marker survives a repair, in contrast to seeding from a legacy file, where this
    // same name is dropped.
    EXPECT_EQ(column("select name from SysConfig"), QStringList{"sessionsTime"});
}

TEST_F(DatabaseFile, LegacyFileSeedsEachIMIdOnceWithTheAddressBookEmptied)
{
    m_account.companyList = {QVariantMap{{"companyId", "88"}}};
    const QString legacy = QDir(userFolder()).filePath("Velune.sqlite");
    // Fills the legacy file with rows of both kinds. Messages, collected messages and the setting
    // "other" must reach the new file; friends, sessions, colleagues and the settings friend,
    // sessionsTime, userremark and 88, the last being the company id, must not.
    rawExecute(legacy, {
        tables::createMessage.arg(tables::Message),
        "INSERT INTO Message (msgId, sessionId, content) VALUES (7, '1002', 'history')",
        tables::createCollectMessages.arg(tables::CollectMessages),
        "INSERT INTO CollectMessages (ID, detailId) VALUES ('c1', '-1')",
        tables::createFriends.arg(tables::Friends),
        "INSERT INTO Friends (ID, fid) VALUES ('1002', 'f1')",
        tables::createRecentSession.arg(tables::RecentSession),
        "INSERT INTO RecentSession (originID, sessionType) VALUES ('1002', 1)",
        tables::createContacts.arg("\"contacts_88\""),
        "INSERT INTO \"contacts_88\" (imid, userid) VALUES ('1003', 'u3')",
        tables::createSysConfig.arg(tables::SysConfig),
        "INSERT INTO SysConfig (name, time) VALUES ('friend', '1'), ('sessionsTime', '2'), ('userremark', '3'), "
        "('88', '4'), ('other', '5')",
    });

    bool copied = false;
    // The first call makes the file from the legacy one and reports it through copied. The second
    // finds the file in place, so it succeeds but sets copied to false.
    EXPECT_TRUE(MTDatabaseUtil::prepareDbFile(dbPath(), &copied));
    EXPECT_TRUE(copied);
    EXPECT_TRUE(MTDatabaseUtil::prepareDbFile(dbPath(), &copied));
    EXPECT_FALSE(copied);
    // Takes the prepared file away again, so the store starts without one and has to do the
    // seeding during its own open.
    QFile::remove(dbPath());

    openStore();
    EXPECT_EQ(column("select content from Message"), QStringList{"history"});
    EXPECT_EQ(column("select ID from CollectMessages"), QStringList{"c1"});
    EXPECT_TRUE(column("select fid from Friends").isEmpty());
    EXPECT_TRUE(column("select originID from RecentSession").isEmpty());
    EXPECT_TRUE(column("select imid from \"contacts_88\"").isEmpty());
    EXPECT_EQ(column("select name from SysConfig"), QStringList{"other"});

    // A second IM id of the same account gets its own copy; the legacy file is left alone.
    m_account.imId = "1009";
    store().openCurrentUserDB();
    EXPECT_EQ(store().currentQueue()->path(), dbPath());
    EXPECT_EQ(column("select content from Message"), QStringList{"history"});
    DbConnection original(legacy);
    ASSERT_TRUE(original.open(MTDatabaseUtil::databaseKey(), 100));
    auto rs = original.executeQuery("select count(*) from Friends");
    ASSERT_TRUE(rs.next());
    // The friend is still in the legacy file, so the address book was emptied in the copies and
    // not at the source.
    EXPECT_EQ(rs.intForColumnIndex(0), 1);
}

// Signing in names the file on the GUI thread and leaves the disk to the store's queued open:
// while an earlier queue on the same file still holds it, neither the account's folder nor the
// copy of the legacy file is there.
TEST_F(DatabaseFile, TheAccountsFolderAndTheLegacyCopyAreMadeByTheQueuedOpen)
{
    struct Case {
        const char* name;
        bool legacy; // the account's folder holds the legacy file; otherwise there is no folder
    } cases[] = {{"no folder yet", false}, {"a legacy file to copy", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a store and without a folder; otherwise what the previous case
        // left on disk would satisfy the checks.
        m_store.reset();
        QDir(userFolder()).removeRecursively();
        // An earlier queue on the file, still busy when the store opens it again.
        std::promise<void> holding, release;
        {
            auto earlier = DbQueue::create(dbPath(), MTDatabaseUtil::databaseKey());
            // The future is shared so that the lambda holding it can be copied. The ten-second
            // limit keeps the queue's thread from waiting for ever if the release never comes.
            earlier->inDatabaseAsync([&holding, until = release.get_future().share()](DbConnection&) {
                holding.set_value();
                until.wait_for(std::chrono::seconds(10));
            });
        }
        holding.get_future().wait(); // its open, which found no folder, is over
        // Writing the legacy file creates the folder, so it must follow the wait above. With a
        // folder already there, the earlier queue's open could have created the database file
        // itself.
        if (c.legacy)
            rawExecute(QDir(userFolder()).filePath("Velune.sqlite"),
                       {tables::createMessage.arg(tables::Message),
                        "INSERT INTO Message (msgId, sessionId, content) VALUES (7, '1002', 'history')"});

        openStore();
        ASSERT_TRUE(store().currentQueue());
        // The folder may exist only where the test made it, for the legacy file. Together with the
        // missing database file this shows that openStore() has not touched the disk yet.
        EXPECT_EQ(QDir(userFolder()).exists(), c.legacy);
        EXPECT_FALSE(QFile::exists(dbPath()));

        // The earlier queue must be let go before the query, which needs the store's own open to
        // have run. Its answer then proves that the open made the file, and in the legacy case
        // copied the message.
        release.set_value();
        EXPECT_EQ(column("select content from Message"), c.legacy ? QStringList{"history"} : QStringList{});
        EXPECT_TRUE(QFile::exists(dbPath()));
    }
}

TEST_F(DatabaseFile, CorruptFileIsMovedAsideAndAFreshOneWorks)
{
    test::FakeClock clock;
    openStore();
    store().inDatabase([](DbConnection& db) {
        // Enough rows to spread the file over several pages, so that there is something beyond the
        // first page to damage.
        for (int i = 0; i < 50; ++i)
            db.executeUpdate("INSERT INTO Message (msgId, sessionId, content) VALUES (?, '1002', 'some text to fill pages')", {i});
    });
    store().closeCurrentUserDB();
    // Nothing may hold the file while its bytes are changed, so the store is closed and dropped
    // first.
    m_store.reset();

    // Damage every page but the first, schema pages included.
    QFile file(dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // XOR with a nonzero value changes every byte it touches and keeps the length, which the size
    // check on the moved file uses. The start of the file stays as it was, so this is damage under
    // the right key and not the wrong-key case, which must not move a file.
    for (qsizetype i = 1024; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    // readAll() leaves the position at the end. Without going back, the write would append the
    // damaged bytes and leave the good ones in place.
    file.seek(0);
    file.write(bytes);
    file.close();

    openStore();
    store().inDatabase([](DbConnection&) {}); // the open, which does not wait, has run on the queue
    const QStringList aside = QDir(userFolder()).entryList({"Velune_1001.sqlite.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The damaged file is kept whole under its new name, not cut short or emptied.
    EXPECT_EQ(QFileInfo(QDir(userFolder()).filePath(aside.first())).size(), bytes.size());
    QStringList fixed = kFixedTables;
    fixed.sort();
    EXPECT_EQ(tableNames(store()), fixed);
    EXPECT_TRUE(column("select content from Message").isEmpty());
    // The replacement must also accept writes, not merely exist with the right tables.
    store().inDatabase([](DbConnection& db) {
        EXPECT_TRUE(db.executeUpdate("INSERT INTO Message (msgId, sessionId, content) VALUES (1, '1002', 'new')"));
    });
    EXPECT_EQ(column("select content from Message"), QStringList{"new"});
}

// A call after the close (a late one after a logout) opens no file; the next open finds the rows.
TEST_F(DatabaseFile, ClosedStoreAnswersNothingUntilItIsOpenedAgain)
{
    openStore();
    store().inDatabase([](DbConnection& db) { db.executeUpdate("INSERT INTO SysConfig (name, time) VALUES ('friend', '9')"); });
    store().closeCurrentUserDB();
    EXPECT_FALSE(store().currentQueue());
    // A closed store returns false without running the block, so a caller must not count on values
    // the block would have set.
    EXPECT_FALSE(store().inDatabase([](DbConnection&) { ADD_FAILURE() << "ran on the closed store"; }));
    EXPECT_TRUE(column("select time from SysConfig where name = ?", {"friend"}).isEmpty());
    store().openCurrentUserDB();
    EXPECT_EQ(column("select time from SysConfig where name = ?", {"friend"}), QStringList{"9"});
}

TEST_F(DatabaseFile, ReopensOnlyWhenTheIMUserIdChanges)
{
    auto& state = GKClientState::shareInstance();
    // The client state is shared by the whole process. It is reset here and again at the end so
    // that no user id passes from one test to another.
    state.resetForTesting();
    state.setUserID("1001");
    openStore();
    const auto first = store().currentQueue();
    // Setting the same id again must keep the very same queue; reopening would needlessly
    // interrupt work already queued on it.
    state.setUserID("1001");
    EXPECT_EQ(store().currentQueue(), first);

    // The account has to change before the id is announced, because the reopening store takes its
    // path from the account.
    m_account.imId = "1002";
    state.setUserID("1002");
    ASSERT_NE(store().currentQueue(), first);
    EXPECT_EQ(store().currentQueue()->path(), dbPath());
    state.resetForTesting();
}

TEST_F(DatabaseFile, IdsThatCouldLeaveTheFolderOpenNothing)
{
    // An IM id becomes part of a file name, so ids with path separators, parent steps, spaces or
    // nothing at all give an empty path.
    for (const QString& bad : {QString("../x"), QString("a/b"), QString(), QString(".."), QString("1 2")}) {
        m_account.imId = bad;
        EXPECT_TRUE(MTDatabaseUtil::dbFilePath(m_account).isEmpty()) << bad.toStdString();
    }
    // The valid IM id is put back so that the user id alone is the cause. It names a folder, and
    // ".." there would lead out of the data directory; the store then has no queue, runs no block
    // and creates nothing on disk.
    m_account.imId = "1001";
    m_account.cUserId = "..";
    openStore();
    EXPECT_FALSE(store().currentQueue());
    EXPECT_FALSE(store().inDatabase([](DbConnection&) { ADD_FAILURE(); }));
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
