/*
 * Checks the row functions of the local store against a real database: friends, colleagues,
 * temporary users, remarks, groups, sessions, settings, emoticons and file records. A fixture
 * opens a store for an account with one oddly named company. Each test then passes one block to
 * run(), which executes it on the store's connection, so the steps of a test share that connection
 * and build on the rows written before them. The tests mostly write a batch, read it back through
 * the matching query, and check what replacement, removal or refusal left behind.
 */
#include "StoreFixture.h"
#include "db/StoreRows.h"

using namespace velune;
using namespace velune::rows;

namespace {

// Builds a row whose fields all derive from the id, so user("2") has userId "u2" and fId "f2". Two
// calls with the same id therefore address the same stored person, which is how the tests below
// replace or remove a row.
UserRow user(const QString& id, int status = 0)
{
    UserRow u;
    u.ID = id;
    u.realName = "name" + id;
    u.userId = "u" + id;
    u.fId = "f" + id;
    u.status = status;
    return u;
}

// Sorts the ids so that comparisons do not depend on the order in which a query returns its rows.
QStringList userIds(const QList<UserRow>& rows)
{
    QStringList list;
    for (const auto& r : rows)
        list << r.ID;
    list.sort();
    return list;
}

// Template for a trigger on table %1 that refuses a row whose column %2 is 'bad'. RAISE(ABORT)
// undoes only the failing statement, so rows written earlier in the same batch vanish only if the
// batch function rolls them back itself.
const char* kRefuse = "CREATE TRIGGER refuse BEFORE INSERT ON %1 WHEN NEW.%2 = 'bad' BEGIN SELECT RAISE(ABORT, 'no'); END";

} // namespace

class ContactRows : public test::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The id holds both kinds of quote, so a table name or literal built from it without
        // escaping breaks the SQL. It has to be set before the store opens, because the open makes
        // the colleague tables from this list.
        m_account.companyList = {QVariantMap{{"companyId", "7'\"x"}}};
        openStore();
    }
    // A failed ASSERT inside fn leaves only that block, not the test body. The check here is a
    // different one: that the store ran the block at all.
    void run(const std::function<void(DbConnection&)>& fn) { ASSERT_TRUE(store().inDatabase(fn)); }
};

TEST_F(ContactRows, FriendBatchesDeleteRemovedOnesAndAFailedBatchWritesNothing)
{
    run([](DbConnection& db) {
        // The text "null" as a position is stored as an empty string, which the raw query further
        // down confirms by reading the column itself.
        auto withNullPosition = user("1");
        withNullPosition.position = "null";
        withNullPosition.cType = 1;
        ASSERT_TRUE(insertFriends(db, {withNullPosition, user("2"), user("3")}));
        ASSERT_TRUE(insertFriends(db, {user("2", 2)})); // removed from the roster, by fid
        const auto friends = allFriends(db);
        EXPECT_EQ(userIds(friends), (QStringList{"1", "3"}));
        EXPECT_EQ(friends.first().cType, 1);
        auto rs = db.executeQuery("SELECT postion FROM Friends WHERE ID = '1'");
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.stringForColumnIndex(0), "");
        rs.close();

        // Row 4 passes the trigger, "bad" is refused and 5 comes after it. The friends list must
        // still be 1 and 3, so the accepted row 4 has to be taken back too, and no transaction may
        // stay open.
        ASSERT_TRUE(db.executeUpdate(QString::fromLatin1(kRefuse).arg("Friends", "ID")));
        EXPECT_FALSE(insertFriends(db, {user("4"), user("bad"), user("5")}));
        EXPECT_EQ(userIds(allFriends(db)), (QStringList{"1", "3"}));
        EXPECT_FALSE(db.inTransaction());
    });
}

TEST_F(ContactRows, ColleaguesLiveInTheQuotedCompanyTableAndMatchWholeDepartments)
{
    run([](DbConnection& db) {
        // Ids paired with department lists, chosen to tell a whole entry from a piece of text.
        // Searching for "3" must find "3", "2,3" and "3,4" but neither "13" nor "31", and "%" must
        // match only itself instead of acting as a LIKE wildcard.
        const std::vector<std::pair<QString, QString>> departments = {
            {"1", "3"}, {"2", "13"}, {"3", "31"}, {"4", "2,3"}, {"5", "3,4"}, {"6", "%"}, {"7", "-1"}};
        QList<UserRow> rows;
        for (const auto& [id, dept] : departments) {
            auto u = user(id);
            u.departmentId = dept;
            rows << u;
        }
        ASSERT_TRUE(insertColleagues(db, "7'\"x", rows));
        // Status 1 removes a colleague, whereas the friends test removes with status 2. The new
        // row carries the same userId "u7" as the stored one, and that is what ties them together.
        ASSERT_TRUE(insertColleagues(db, "7'\"x", {user("7", 1)})); // left the company, by userid
        EXPECT_EQ(userIds(*colleagues(db, "7'\"x")), (QStringList{"1", "2", "3", "4", "5", "6"}));
        // A company without a table gives no value at all, which callers can tell apart from a
        // company whose table is empty.
        EXPECT_FALSE(colleagues(db, "unknown").has_value());

        EXPECT_EQ(userIds(departmentColleagues(db, "7'\"x", "3")), (QStringList{"1", "4", "5"}));
        EXPECT_EQ(userIds(departmentColleagues(db, "7'\"x", "%")), QStringList{"6"});
        // An empty department id matches nobody; it does not mean all departments.
        EXPECT_TRUE(departmentColleagues(db, "7'\"x", "").isEmpty());
    });
}

// A colleague written again replaces the row of the same userid (the key is imid and userid),
// in the first sync as in later ones; a record the table refuses ends the batch and keeps the
// rows before it.
TEST_F(ContactRows, ColleaguesWrittenAgainReplaceTheirRowByUserId)
{
    run([](DbConnection& db) {
        const QString company = QStringLiteral("7'\"x");
        // Sets userId apart from the id, so a test can change one half of the key while keeping
        // the other.
        auto named = [](const QString& id, const QString& userId, const QString& name) {
            auto u = user(id);
            u.userId = userId;
            u.realName = name;
            return u;
        };
        // Leaves the rows in the order the query returns them, because the expectations rely on
        // it: a replaced row moves to the end.
        const auto rowsNow = [&] {
            QStringList out;
            const auto stored = colleagues(db, company).value_or(QList<UserRow>());
            for (const auto& r : stored)
                out << r.ID + "/" + r.userId + "/" + r.realName;
            return out;
        };
        // The first sync into the empty table names 甲 twice: the later record is the row.
        ASSERT_TRUE(insertColleagues(db, company, {named("1", "u1", "旧"), named("2", "u2", "乙"), named("1", "u1", "甲"),
                                                   named("3", "u3", "丙")}));
        // Person 1 was written first, but the repeated record took that row out and put a new one
        // in after 2, hence the order 2, 1, 3.
        EXPECT_EQ(rowsNow(), (QStringList{"2/u2/乙", "1/u1/甲", "3/u3/丙"}));
        ASSERT_TRUE(insertColleagues(db, company, {
            named("1", "u1", "甲二"), // the same person renamed
            named("9", "u2", "乙二"), // the userid moved to another IM id: one row for it
            named("3", "u30", "丙二"), // the same IM id under another userid: a second row
        }));
        // Traced from 2, 1, 3: the renamed u1 goes to the end, 9/u2 pushes out 2/u2, and 3/u30
        // removes nothing because u3 is another userid. Three rows become four.
        EXPECT_EQ(rowsNow(), (QStringList{"3/u3/丙", "1/u1/甲二", "9/u2/乙二", "3/u30/丙二"}));
        EXPECT_FALSE(db.inTransaction());

        auto noUserId = named("5", "u5", "戊");
        // A null userId is what the table refuses here. Unlike a friends batch, the colleagues
        // batch keeps its earlier part: four stored rows plus 丁 make five, and 己 is never written.
        noUserId.userId = QString();
        EXPECT_FALSE(insertColleagues(db, company, {named("4", "u4", "丁"), noUserId, named("6", "u6", "己")}));
        EXPECT_EQ(rowsNow().size(), 5) << "丁 stays, the refused row and what follows it do not";
        EXPECT_FALSE(db.inTransaction());
    });
}

TEST_F(ContactRows, TemporaryUsersAndRemarks)
{
    run([](DbConnection& db) {
        auto temp = user("9");
        temp.avatar = "a.png";
        temp.tel = "139";
        temp.gender = 2;
        ASSERT_TRUE(insertTempUsers(db, {temp}));
        const auto temps = tempUsers(db);
        ASSERT_EQ(temps.size(), 1);
        EXPECT_EQ(temps[0].realName, "name9");
        EXPECT_EQ(temps[0].userId, "u9");
        EXPECT_EQ(temps[0].tel, "139");
        EXPECT_EQ(temps[0].gender, 2);
        EXPECT_EQ(temps[0].avatar, "a.png");

        ASSERT_TRUE(insertRemark(db, {"u9", "Boss", "Boss"}));
        // A second remark for the same user takes the place of the first, so the lookup returns
        // the later pinyin and a single delete leaves nothing to find.
        ASSERT_TRUE(insertRemark(db, {"u9", "老板", "LaoBan"}));
        EXPECT_EQ(remarkForUser(db, "u9")->pyremark, "LaoBan");
        ASSERT_TRUE(deleteRemark(db, "u9"));
        EXPECT_FALSE(remarkForUser(db, "u9"));
    });
}

TEST_F(ContactRows, DeletingAGroupTakesItsNicknamesAndFetchTime)
{
    run([](DbConnection& db) {
        GroupRow g{"7", "Team", "{\"block\":1}", "1001", 2, 3, true, "1001,1002"};
        GroupRow other{"8", "Other", "", "1002", 2, 1, false, "1002"};
        ASSERT_TRUE(insertGroups(db, {g, other}));
        // The update must change the stored row in place of adding one: there are still two
        // groups, and the first carries the new name.
        g.name = "Renamed";
        ASSERT_TRUE(updateGroups(db, {g}));
        const auto groups = allGroups(db);
        ASSERT_EQ(groups.size(), 2);
        EXPECT_EQ(groups[0].name, "Renamed");
        EXPECT_TRUE(groups[0].shieldStatus);
        EXPECT_EQ(groups[0].memberlist, "1001,1002");

        // A group whose nicknames were never fetched reads as time "0", not as an empty string.
        // The same value must come back once the group is deleted.
        EXPECT_EQ(memberNicknameTime(db, "group_7"), "0");
        // The null nickname of 1002 reads back as an empty string, and the member still appears in
        // the map.
        ASSERT_TRUE(insertMemberNicknames(db, "group_7", {{"1001", "Al"}, {"1002", QString()}}));
        ASSERT_TRUE(insertMemberNicknames(db, "group_8", {{"1001", "Bo"}}));
        ASSERT_TRUE(setMemberNicknameTime(db, "group_7", "1700000000"));
        ASSERT_TRUE(setMemberNicknameTime(db, "group_8", "1700000001"));
        EXPECT_EQ(memberNicknames(db, "7"), (QVariantMap{{"1001", "Al"}, {"1002", ""}}));
        // The prefixed id "group_7" and the bare "7" reach the same nicknames. The writes here use
        // the prefixed form, while deleteGroup gets the bare id and still has to clear what was
        // written under the prefix.
        EXPECT_EQ(memberNicknames(db, "group_7"), memberNicknames(db, "7"));
        EXPECT_EQ(memberNickname(db, "1001", "7"), "Al");
        EXPECT_EQ(memberNickname(db, "1009", "7"), "");
        EXPECT_EQ(memberNicknameTime(db, "group_7"), "1700000000");

        ASSERT_TRUE(deleteGroup(db, "7"));
        EXPECT_EQ(allGroups(db).size(), 1);
        EXPECT_TRUE(memberNicknames(db, "7").isEmpty());
        EXPECT_EQ(memberNicknameTime(db, "group_7"), "0");
        // Group 8 has its own nickname and fetch time, which shows that the delete is limited to
        // group 7.
        EXPECT_EQ(memberNicknames(db, "8").size(), 1);
        EXPECT_EQ(memberNicknameTime(db, "group_8"), "1700000001");
    });
}

TEST_F(ContactRows, GroupsWrittenAgainReplaceTheirRowAndAFailedBatchWritesNothing)
{
    run([](DbConnection& db) {
        ASSERT_TRUE(insertGroups(db, {{"7", "Team", "", "1001", 2, 3, false, "1001,1002"},
                                      {"8", "Other", "", "1002", 2, 1, false, "1002"}}));
        // Renders each group as one line of text. An empty avatar leaves two spaces in a row, as
        // in "7 Team  3 [1001,1002]", and the brackets make an empty member list visible. Sorting
        // is by text, so "10" comes before "7".
        const auto groups = [&] {
            QStringList seen;
            for (const auto& g : allGroups(db))
                seen << QStringLiteral("%1 %2 %3 %4 [%5]").arg(g.groupId, g.name, g.avatar).arg(g.version).arg(g.memberlist);
            seen.sort();
            return seen;
        };
        // 7 again, then one the table refuses (no id), then one after it: the stored 7 stays
        // as it was, and nothing of the batch is written.
        EXPECT_FALSE(insertGroups(db, {{"7", "Team 2", "a.png", "1001", 2, 4, true, "1001"},
                                       {QString(), "Broken", "", "1001", 2, 1, false, "1001"},
                                       {"10", "Later", "", "1001", 2, 1, false, "1001"}}));
        EXPECT_FALSE(db.inTransaction());
        EXPECT_EQ(groups(), (QStringList{"7 Team  3 [1001,1002]", "8 Other  1 [1002]"}));
        // No members is the empty list, written over a stored group and with a new one.
        ASSERT_TRUE(insertGroups(db, {{"7", "Team 2", "a.png", "1001", 2, 4, true, QString()},
                                      {"10", "Later", "", "1001", 2, 1, false, QString()}}));
        ASSERT_TRUE(updateGroups(db, {{"8", "Other 2", "", "1002", 2, 2, false, QString()}}));
        EXPECT_EQ(groups(), (QStringList{"10 Later  1 []", "7 Team 2 a.png 4 []", "8 Other 2  2 []"}));
        // Inside a transaction of the caller's (a grouped write) the rows go into that one.
        ASSERT_TRUE(db.beginTransaction());
        ASSERT_TRUE(insertGroups(db, {{"11", "Grouped", "", "1001", 2, 1, false, "1001"}}));
        // insertGroups must neither commit nor end a transaction it did not begin. If it did, the
        // rollback could not take group 11 away and four groups would remain instead of three.
        EXPECT_TRUE(db.inTransaction());
        ASSERT_TRUE(db.rollback());
        EXPECT_EQ(allGroups(db).size(), 3);
    });
}

TEST_F(ContactRows, SessionsAndTheServiceAccountSearch)
{
    run([](DbConnection& db) {
        // Each row after the first two fails the search for a different reason: 26 and 1002 have a
        // matching name but are still left out, 5 has session type 2, and "Plain 1000" contains
        // 100 without the percent sign, which would match if % worked as a wildcard.
        const std::vector<SessionRow> sessions = {
            {"21", 1, "", "OA 100% 通知", 5, 300, "hi", 0, "http://oa", "c1", "{}", 21},
            {"22", 1, "", "Other 100%", 0, 200, "", 0, "", "", "", 0},
            {"26", 1, "", "Friends 100%", 0, 400, "", 0, "", "", "", 0},
            {"1002", 1, "", "Li 100%", 0, 500, "", 0, "", "", "", 0},
            {"5", 2, "", "Group 100%", 0, 600, "", 0, "", "", "", 0},
            {"23", 1, "", "Plain 1000", 0, 700, "", 0, "", "", "", 0},
        };
        for (const auto& s : sessions)
            ASSERT_TRUE(insertSession(db, s));
        QStringList found;
        for (const auto& s : searchServiceSessions(db, "100%"))
            found << s.originID;
        EXPECT_EQ(found, (QStringList{"21", "22"}));

        SessionRow changed = sessions[0];
        changed.lastMsgData = "new text";
        changed.isatmy = 1;
        // This value lies above 2,147,483,647, the largest signed 32-bit number, so a message id
        // narrowed to int anywhere on the way would come back changed.
        changed.lastMsgId = 4'000'000'000LL;
        ASSERT_TRUE(updateSession(db, changed));
        const auto all = allSessions(db);
        ASSERT_EQ(all.size(), 6);
        EXPECT_EQ(all[0].lastMsgData, "new text");
        EXPECT_EQ(all[0].lastMsgId, 4'000'000'000LL);
        EXPECT_EQ(all[0].appurl, "http://oa");
        EXPECT_EQ(all[0].latestMsgFromUserId, 21);
        ASSERT_TRUE(deleteSession(db, "21", 1));
        // Deleting with a null id succeeds and removes nothing: six sessions less the one deleted
        // just before leaves five.
        ASSERT_TRUE(deleteSession(db, QString(), 0));
        EXPECT_EQ(allSessions(db).size(), 5);
    });
}

TEST_F(ContactRows, ConfigurationEmoticonsAndFileRecords)
{
    run([](DbConnection& db) {
        ASSERT_TRUE(insertSysConfig(db, "friend", "1"));
        // Inserting a name again overwrites its value, while updating a name that is not there
        // reports success yet adds no row. Only friend with "2" is left.
        ASSERT_TRUE(insertSysConfig(db, "friend", "2"));
        ASSERT_TRUE(updateSysConfig(db, "missing", "3"));
        EXPECT_EQ(allSysConfig(db), (QList<std::pair<QString, QString>>{{"friend", "2"}}));

        // The remark "null" comes back as a null string, unlike a friend's position, where the
        // same text becomes an empty one.
        ASSERT_TRUE(insertEmoticons(db, {{"e1", "http://e/1", "nice", false}, {"e2", "http://e/2", "null", false}}));
        // The last field set to true removes the emoticon with that id, and the blank url and
        // remark do not matter. Only e2 stays.
        ASSERT_TRUE(insertEmoticons(db, {{"e1", "", "", true}}));
        const auto emoticons = allEmoticons(db);
        ASSERT_EQ(emoticons.size(), 1);
        EXPECT_EQ(emoticons[0].id, "e2");
        EXPECT_EQ(emoticons[0].url, "http://e/2");
        EXPECT_TRUE(emoticons[0].remark.isNull());

        FileRow f{"file1", "http://f/1", "1002", "a.pdf", "/tmp/a.pdf", "downed", 0.5};
        ASSERT_TRUE(insertFile(db, f));
        f.fileState = "downFail";
        f.progress = 0.75;
        ASSERT_TRUE(updateFile(db, f));
        EXPECT_EQ(fileById(db, "file1")->fileState, "downFail");
        EXPECT_DOUBLE_EQ(fileById(db, "file1")->progress, 0.75);
        // This record belongs to session 1003, so clearing session 1002 is not what removes it; it
        // goes by its own id.
        ASSERT_TRUE(insertFile(db, {"file2", "u", "1003", "b", "", "notDown", 0}));
        ASSERT_TRUE(deleteFilesForSession(db, "1002"));
        EXPECT_FALSE(fileById(db, "file1"));
        ASSERT_TRUE(deleteFile(db, "file2"));
        EXPECT_FALSE(fileById(db, "file2"));
    });
}

