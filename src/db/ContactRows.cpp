/*
 * Maps the tables for contacts, groups, sessions, settings, emoticons and file transfers to row
 * structs and back. Row readers fetch columns by name from a result set that already stands on a
 * row; writers bind values by position, so a column list and its values must be changed together.
 * List writers differ on failure: those through writeBatch undo the whole list, colleagues are
 * committed in slices, and updateGroups and insertEmoticons stop at the first failing row.
 * Colleagues have one table per company, the other tables are shared.
 */
#include "db/StoreRows.h"

#include "db/StoreTables.h"

#include <QSet>

namespace velune::rows {

namespace {

// A table name cannot be a bound parameter, so the names built from a company id are quoted before
// they are put into the SQL text.
QString quoted(const QString& table)
{
    return DbConnection::quotedIdentifier(table);
}

// A null text and the word "null" both become an empty text that is not null, so the columns
// written through here hold one form of "nothing".
QString text(const QString& value)
{
    return value.isNull() || value == QLatin1String("null") ? QStringLiteral("") : value;
}

// One transaction, all or nothing: a failure undoes the rows before it, so a write of a row in
// two statements never leaves half of it.
template <typename Row, typename Write>
bool writeBatch(DbConnection& db, const QList<Row>& rows, Write write)
{
    db.setShouldCacheStatements(true);
    // An empty list still opens and commits a transaction and counts as success. A caller that is
    // already inside a transaction must not come here, as SQLite does not nest BEGIN; insertGroups
    // checks for that first.
    if (!db.beginTransaction())
        return false;
    for (const Row& row : rows) {
        if (!write(row)) {
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        // A COMMIT that fails, for instance on a busy database, can leave the transaction open;
        // without the rollback the next BEGIN on this connection would fail.
        db.rollback();
        return false;
    }
    return true;
}

// Steps through the result set and lets the given reader build one struct per row. failed() is not
// asked here, so the caller gets a plain list and cannot tell a failed query from an empty table.
template <typename Row>
QList<Row> readRows(DbResultSet rs, Row (*read)(const DbResultSet&))
{
    QList<Row> list;
    while (rs.next())
        list << read(rs);
    return list;
}

} // namespace

// The texts are column names as the table has them, "telphone" included. They must stay the same
// as in insertFriends.
UserRow friendRow(const DbResultSet& rs)
{
    UserRow row;
    row.ID = rs.stringForColumn(QStringLiteral("ID"));
    row.realName = rs.stringForColumn(QStringLiteral("realName"));
    row.avatar = rs.stringForColumn(QStringLiteral("avatar"));
    row.email = rs.stringForColumn(QStringLiteral("email"));
    row.tel = rs.stringForColumn(QStringLiteral("telphone"));
    row.gender = rs.intForColumn(QStringLiteral("gender"));
    row.pyRealName = rs.stringForColumn(QStringLiteral("pyRealName"));
    row.userId = rs.stringForColumn(QStringLiteral("userid"));
    row.fId = rs.stringForColumn(QStringLiteral("fid"));
    row.cType = rs.longLongIntForColumn(QStringLiteral("cType"));
    return row;
}

// The chat id is in the column imid here, while Friends and tempContact call it ID. "postion" is
// the spelling of the column, used by the insert in ColleagueWrite as well.
UserRow colleagueRow(const DbResultSet& rs)
{
    UserRow row;
    row.ID = rs.stringForColumn(QStringLiteral("imid"));
    row.realName = rs.stringForColumn(QStringLiteral("realName"));
    row.pyRealName = rs.stringForColumn(QStringLiteral("pyRealName"));
    row.avatar = rs.stringForColumn(QStringLiteral("avatar"));
    row.departmentName = rs.stringForColumn(QStringLiteral("departmentname"));
    row.departmentId = rs.stringForColumn(QStringLiteral("departmentid"));
    row.email = rs.stringForColumn(QStringLiteral("email"));
    row.gender = rs.intForColumn(QStringLiteral("gender"));
    row.tel = rs.stringForColumn(QStringLiteral("telphone"));
    row.empname = rs.stringForColumn(QStringLiteral("empname"));
    row.pyname = rs.stringForColumn(QStringLiteral("pyname"));
    row.signature = rs.stringForColumn(QStringLiteral("signature"));
    row.position = rs.stringForColumn(QStringLiteral("postion"));
    row.userId = rs.stringForColumn(QStringLiteral("userid"));
    row.eId = rs.stringForColumn(QStringLiteral("eid"));
    return row;
}

// This table has its own column names for the same fields: mobile is the phone, sex the gender and
// oaUserid the user id.
UserRow tempUserRow(const DbResultSet& rs)
{
    UserRow row;
    row.ID = rs.stringForColumn(QStringLiteral("ID"));
    row.realName = rs.stringForColumn(QStringLiteral("Name"));
    row.avatar = rs.stringForColumn(QStringLiteral("Avatar"));
    row.tel = rs.stringForColumn(QStringLiteral("mobile"));
    row.gender = rs.intForColumn(QStringLiteral("sex"));
    row.userId = rs.stringForColumn(QStringLiteral("oaUserid"));
    return row;
}

bool insertFriends(DbConnection& db, const QList<UserRow>& rows)
{
    return writeBatch(db, rows, [&](const UserRow& u) {
        // Status 2 marks a friend to be removed, found by fid; other rows are inserted or replace
        // the one they clash with. Rows are applied in list order, so for a removal and an insert
        // of the same friend the later one wins.
        if (u.status == 2)
            return db.executeUpdate(QStringLiteral("DELETE FROM Friends WHERE fid = ?"), {u.fId});
        return db.executeUpdate(
            QStringLiteral("INSERT OR REPLACE INTO Friends (ID,cType, realName, avatar,email, gender, postion, "
                           "pyRealName, telphone, signature,userid,fid) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"),
            {u.ID, u.cType, u.realName, u.avatar, u.email, u.gender, text(u.position), u.pyRealName, u.tel,
             u.signature, u.userId, u.fId});
    });
}

QList<UserRow> allFriends(DbConnection& db)
{
    return readRows(db.executeQuery(QStringLiteral("SELECT * FROM Friends ")), &friendRow);
}

// Writes the whole list in one call, since writeNext has no time limit without a duration. On a
// failure the rows before it stay written, unlike in insertFriends. wholeTable may be null.
bool insertColleagues(DbConnection& db, const QString& companyId, const QList<UserRow>& rows, bool* wholeTable)
{
    ColleagueWrite write(db, companyId, rows);
    write.writeNext(db);
    if (wholeTable)
        *wholeTable = write.wholeTable();
    return write.ok();
}

// Prepares the SQL and decides once whether the deletes can be left out. writeNext relies on that
// answer for all its slices, so nothing else may add rows to this company's table until the last
// slice is written.
ColleagueWrite::ColleagueWrite(DbConnection& db, const QString& companyId, QList<UserRow> rows) : m_rows(std::move(rows))
{
    const QString table = quoted(tables::contactsTable(companyId));
    m_remove = QStringLiteral("DELETE FROM %1 WHERE userid = ?").arg(table);
    // What INSERT OR REPLACE does here, in two statements: every row the new one would clash
    // with (the key holds the userid, which is unique) goes first. OR REPLACE makes each insert
    // a statement that can change several rows, for which the store journals and enciphers
    // every page it touches: 20,000 colleagues took over a second that way.
    m_insert = QStringLiteral(
        "INSERT INTO %1 (imid, realName, pyRealName, avatar, departmentname, departmentid, email, "
        "gender, postion, empname, pyname, telphone, signature, eid, userid) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                               .arg(table);
    // Into an empty table (the first sync) a batch that names each userid once clashes with
    // nothing: the deletes would find no row.
    {
        // The block ends the result set before any writing starts. A query that failed does not
        // count as an empty table, so the deletes are then kept.
        auto any = db.executeQuery(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table));
        m_clashFree = !any.next() && !any.failed();
    }
    if (m_clashFree) {
        QSet<QString> seen;
        seen.reserve(m_rows.size());
        for (const UserRow& u : m_rows) {
            // With the userids 7, 8, 7 the second 7 would clash with the first even in an empty
            // table. One repeat therefore turns the deletes on for the whole list, and the later
            // row replaces the earlier one.
            if (seen.contains(u.userId)) {
                m_clashFree = false;
                break;
            }
            seen.insert(u.userId);
        }
    }
}

// Writes the next slice in a transaction of its own and returns true while rows are left, so a
// caller can repeat it and do other work in between. False means either finished or failed; ok()
// tells which. Without a duration all remaining rows go in one slice and cut is not asked.
bool ColleagueWrite::writeNext(DbConnection& db, std::optional<std::chrono::steady_clock::duration> during,
                               const std::function<bool()>& cut)
{
    if (!m_ok || m_next >= m_rows.size())
        return false;
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + during.value_or(std::chrono::steady_clock::duration::zero());
    // For a slice of 40 ms, cut is first listened to after 10 ms. A caller that keeps asking for a
    // break thus still lets every slice use a quarter of its time.
    const auto cuttable = start + during.value_or(std::chrono::steady_clock::duration::zero()) / 4;
    const auto goOn = [&] {
        if (!during)
            return true;
        const auto now = std::chrono::steady_clock::now();
        return now < until && !(cut && now >= cuttable && cut());
    };
    db.setShouldCacheStatements(true);
    if (!db.beginTransaction()) {
        m_ok = false;
        return false;
    }
    // The time is checked after a row, not before, so even a duration of zero writes one row per
    // call and the list comes to an end.
    do {
        const UserRow& u = m_rows.at(m_next);
        // A row with status 1 is only removed: its delete runs and the insert is skipped. In a
        // table that started empty it needs neither statement. A failed delete also skips the
        // insert, which would clash with the row still there.
        if (!m_clashFree && !db.executeUpdate(m_remove, {u.userId}))
            m_ok = false;
        else if (u.status != 1)
            m_ok = db.executeUpdate(m_insert, {u.ID, u.realName, u.pyRealName, u.avatar, u.departmentName,
                                               u.departmentId, u.email, u.gender, u.position, u.empname, u.pyname,
                                               u.tel, u.signature, u.eId, u.userId});
        // Moves on only after success, so m_next stays on the row that failed.
        if (m_ok)
            ++m_next;
    } while (m_ok && m_next < m_rows.size() && goOn());
    // What was written before a failure is kept.
    if (!db.commit()) {
        // m_next has already moved past the rows this rollback undoes, so the object must not go
        // on: with m_ok false every later call returns at once.
        db.rollback();
        m_ok = false;
    }
    return m_ok && m_next < m_rows.size();
}

std::optional<QList<UserRow>> colleagues(DbConnection& db, const QString& companyId)
{
    const QString table = tables::contactsTable(companyId);
    // No table gives nullopt, while a table without rows gives an empty list, so a caller can tell
    // a company that was never stored from one with no colleagues.
    if (!db.tableExists(table))
        return std::nullopt;
    return readRows(db.executeQuery(QStringLiteral("SELECT * FROM %1").arg(quoted(table))), &colleagueRow);
}

QList<UserRow> departmentColleagues(DbConnection& db, const QString& companyId, const QString& departmentId)
{
    // A whole comma item: department 3 must not match 13 or 31.
    QString pattern = likeContains(departmentId);
    // Cuts the wildcards off both ends of the escaped text and puts them back outside the commas:
    // "3" gives "%,3,%". The column gets commas around it too, so "13,3" is searched as ",13,3,"
    // and matches, while "13,31" does not. A null departmentid makes the joined text null and
    // matches nothing.
    pattern = QStringLiteral("%,") + pattern.mid(1, pattern.size() - 2) + QStringLiteral(",%");
    return readRows(
        db.executeQuery(QStringLiteral("SELECT * FROM %1 WHERE (',' || departmentid || ',') LIKE ? ESCAPE '/'")
                            .arg(quoted(tables::contactsTable(companyId))),
                        {pattern}),
        &colleagueRow);
}

bool insertTempUsers(DbConnection& db, const QList<UserRow>& rows)
{
    return writeBatch(db, rows, [&](const UserRow& u) {
        return db.executeUpdate(
            QStringLiteral("INSERT OR REPLACE INTO tempContact (ID, Avatar, Name, oaUserid, mobile, sex) VALUES(?,?,?,?,?,?)"),
            {u.ID, u.avatar, u.realName, u.userId, u.tel, u.gender});
    });
}

QList<UserRow> tempUsers(DbConnection& db)
{
    return readRows(db.executeQuery(QStringLiteral("SELECT * FROM tempContact ")), &tempUserRow);
}

// Removes the rows and leaves the table itself in place.
bool deleteTempUsers(DbConnection& db)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM tempContact"));
}

bool insertRemark(DbConnection& db, const RemarkRow& row)
{
    return db.executeUpdate(
        QStringLiteral("INSERT OR REPLACE INTO userRemark (userid, remarkName, pyremark) VALUES(?,?,?)"),
        {row.userid, row.remarkName, row.pyremark});
}

bool deleteRemark(DbConnection& db, const QString& userid)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM userRemark WHERE userid = ?"), {userid});
}

// Returns nullopt for a user without a remark, which differs from a remark stored with an empty
// name.
std::optional<RemarkRow> remarkForUser(DbConnection& db, const QString& userid)
{
    db.setShouldCacheStatements(true);
    auto rs = db.executeQuery(QStringLiteral("SELECT * FROM userRemark where userid = ? "), {userid});
    if (!rs.next())
        return std::nullopt;
    return RemarkRow{rs.stringForColumn(QStringLiteral("userid")), rs.stringForColumn(QStringLiteral("remarkName")),
                     rs.stringForColumn(QStringLiteral("pyremark"))};
}

QHash<QString, RemarkRow> allRemarks(DbConnection& db)
{
    QHash<QString, RemarkRow> remarks;
    auto rs = db.executeQuery(QStringLiteral("SELECT userid, remarkName, pyremark FROM userRemark"));
    while (rs.next()) {
        RemarkRow row{rs.stringForColumn(QStringLiteral("userid")), rs.stringForColumn(QStringLiteral("remarkName")),
                      rs.stringForColumn(QStringLiteral("pyremark"))};
        // Rows without a userid are left out, and if a userid comes twice the row read first is
        // kept.
        if (!row.userid.isNull() && !remarks.contains(row.userid))
            remarks.insert(row.userid, std::move(row));
    }
    return remarks;
}

GroupRow groupRow(const DbResultSet& rs)
{
    GroupRow row;
    row.groupId = rs.stringForColumn(QStringLiteral("groupId"));
    row.name = rs.stringForColumn(QStringLiteral("name"));
    row.avatar = rs.stringForColumn(QStringLiteral("avatar"));
    row.creatorId = rs.stringForColumn(QStringLiteral("creatorId"));
    row.groupType = rs.intForColumn(QStringLiteral("groupType"));
    row.version = rs.longLongIntForColumn(QStringLiteral("version"));
    // The flag is stored as a number: 0 is false and other values are true. The writers store 1 or
    // 0.
    row.shieldStatus = rs.intForColumn(QStringLiteral("shieldStatus")) != 0;
    row.memberlist = rs.stringForColumn(QStringLiteral("memberlist"));
    return row;
}

QList<GroupRow> allGroups(DbConnection& db)
{
    QList<GroupRow> list;
    auto rs = db.executeQuery(QStringLiteral("SELECT * FROM Groups limit 10000"));
    // Rows with a null groupId are skipped, since the other group functions could not address
    // them. The limit counts rows before this filter.
    while (rs.next())
        if (!rs.columnIsNull(QStringLiteral("groupId")))
            list << groupRow(rs);
    return list;
}

bool insertGroups(DbConnection& db, const QList<GroupRow>& rows)
{
    // One transaction for them all (each was a commit of its own), and what INSERT OR REPLACE
    // does in two statements: groupId is the only key a new row can clash with. OR REPLACE in a
    // transaction journals and enciphers every page it touches.
    const auto write = [&](const GroupRow& g) {
        // The delete has to come first, or the insert would clash with the old row of the same
        // groupId. If the delete fails the insert is not tried.
        return db.executeUpdate(QStringLiteral("DELETE FROM Groups WHERE groupId = ?"), {g.groupId}) &&
               db.executeUpdate(QStringLiteral("INSERT INTO Groups (groupId, name, announcement, avatar, creatorId, "
                                               "groupType, version, shieldStatus, memberlist) VALUES(?,?,?,?,?,?,?,?,?)"),
                                {g.groupId, g.name, QStringLiteral(""), g.avatar, g.creatorId, g.groupType, g.version,
                                 g.shieldStatus ? 1 : 0, text(g.memberlist)});
    };
    // A second BEGIN inside an open transaction is an error in SQLite, so only a call from outside
    // one goes through writeBatch.
    if (!db.inTransaction())
        return writeBatch(db, rows, write);
    // Inside the caller's transaction (a grouped write): its commit is theirs.
    db.setShouldCacheStatements(true);
    // A failure here undoes nothing: the rows written so far, and perhaps the delete of the
    // failing one, are still in the open transaction. The caller must roll back when it gets
    // false.
    for (const GroupRow& g : rows)
        if (!write(g))
            return false;
    return true;
}

// Changes groups that are already stored; a groupId without a row matches nothing, which SQL does
// not count as an error. There is no transaction of its own, so after a failure the rows before it
// stay changed unless the caller opened one.
bool updateGroups(DbConnection& db, const QList<GroupRow>& rows)
{
    db.setShouldCacheStatements(true);
    for (const GroupRow& g : rows)
        if (!db.executeUpdate(QStringLiteral("update Groups set name=?, announcement=?, avatar=?, creatorId=?, "
                                             "groupType=?, version=?, shieldStatus=?, memberlist=? where groupId=? "),
                              {g.name, QStringLiteral(""), g.avatar, g.creatorId, g.groupType, g.version,
                               g.shieldStatus ? 1 : 0, text(g.memberlist), g.groupId}))
            return false;
    return true;
}

// Gives the same result for both forms of an id: "12" and "group_12" both become "group_12".
QString groupSessionId(const QString& id)
{
    return id.startsWith(QLatin1String("group_")) ? id : QStringLiteral("group_") + id;
}

// Three tables hold data of a group under different keys. For "12" these are groupId "12" in
// Groups, groupid "group_12" for the nicknames and "mNick_group_12" for their update time.
bool deleteGroup(DbConnection& db, const QString& groupId)
{
    if (!db.executeUpdate(QStringLiteral("DELETE FROM Groups WHERE groupId = ?"), {groupId}))
        return false;
    const QString sessionId = groupSessionId(groupId);
    // Both deletes run before the results are joined, so a failure of the first does not leave the
    // second undone.
    const bool nicks = db.executeUpdate(QStringLiteral("DELETE FROM groupMemberNick WHERE groupid = ?"), {sessionId});
    const bool time = db.executeUpdate(QStringLiteral("DELETE FROM groupUpdateTime WHERE groupkey = ?"),
                                       {QStringLiteral("mNick_") + sessionId});
    return nicks && time;
}

// The id is stored as given, without the prefix being added. It must already have the form
// "group_12", because memberNicknames and memberNickname search under that form.
bool insertMemberNicknames(DbConnection& db, const QString& groupSessionId,
                           const QList<std::pair<QString, QString>>& imidAndNickname)
{
    return writeBatch(db, imidAndNickname, [&](const std::pair<QString, QString>& entry) {
        return db.executeUpdate(
            QStringLiteral("INSERT OR REPLACE INTO groupMemberNick (groupid, memberid,nickname) VALUES(?,?,?)"),
            {groupSessionId, entry.first, entry.second});
    });
}

QVariantMap memberNicknames(DbConnection& db, const QString& groupId)
{
    QVariantMap nicknames;
    auto rs = db.executeQuery(QStringLiteral("SELECT * FROM groupMemberNick WHERE groupid = ?"),
                              {groupSessionId(groupId)});
    while (rs.next())
        nicknames.insert(rs.stringForColumn(QStringLiteral("memberid")),
                         text(rs.stringForColumn(QStringLiteral("nickname"))));
    return nicknames;
}

QString memberNickname(DbConnection& db, const QString& imid, const QString& groupId)
{
    auto rs = db.executeQuery(QStringLiteral("SELECT nickname FROM groupMemberNick WHERE groupid = ? AND memberid = ?"),
                              {groupSessionId(groupId), imid});
    // No row and a row with a null nickname both give an empty text, so a caller needs one test to
    // fall back to another name.
    return rs.next() ? text(rs.stringForColumnIndex(0)) : QStringLiteral("");
}

// The id goes into the key as it is, so memberNicknameTime must be given the same form.
// deleteGroup clears the key made with the "group_" form.
bool setMemberNicknameTime(DbConnection& db, const QString& groupId, const QString& time)
{
    if (!db.beginTransaction())
        return false;
    if (db.executeUpdate(QStringLiteral("INSERT OR REPLACE INTO groupUpdateTime (groupkey, uptime) VALUES(?,?)"),
                         {QStringLiteral("mNick_") + groupId, time}))
        return db.commit();
    db.rollback();
    return false;
}

// "0" stands for a group whose nicknames have no stored time yet.
QString memberNicknameTime(DbConnection& db, const QString& groupId)
{
    auto rs = db.executeQuery(QStringLiteral("SELECT uptime FROM groupUpdateTime WHERE groupkey = ?"),
                              {QStringLiteral("mNick_") + groupId});
    return rs.next() ? rs.stringForColumnIndex(0) : QStringLiteral("0");
}

// Message ids, sender ids and times are read as 64-bit numbers; reading them as int would cut off
// large values.
SessionRow sessionRow(const DbResultSet& rs)
{
    SessionRow row;
    row.originID = rs.stringForColumn(QStringLiteral("originID"));
    row.sessionType = rs.intForColumn(QStringLiteral("sessionType"));
    row.lastUpdateTime = rs.longLongIntForColumn(QStringLiteral("lastUpdateTime"));
    row.lastMsgId = rs.longLongIntForColumn(QStringLiteral("lastMsgId"));
    row.lastMsgData = rs.stringForColumn(QStringLiteral("lastMsgData"));
    row.name = rs.stringForColumn(QStringLiteral("name"));
    row.isatmy = rs.longLongIntForColumn(QStringLiteral("isatmy"));
    row.avatar = rs.stringForColumn(QStringLiteral("avatar"));
    row.appurl = rs.stringForColumn(QStringLiteral("appurl"));
    row.companyId = rs.stringForColumn(QStringLiteral("companyId"));
    row.latestMsgFromUserId = rs.longLongIntForColumn(QStringLiteral("latestMsgFromUserId"));
    row.extendInfo = rs.stringForColumn(QStringLiteral("extendInfo"));
    return row;
}

QList<SessionRow> allSessions(DbConnection& db)
{
    QList<SessionRow> list;
    auto rs = db.executeQuery(QStringLiteral("SELECT * FROM RecentSession limit 10000"));
    while (rs.next())
        if (!rs.columnIsNull(QStringLiteral("originID")))
            list << sessionRow(rs);
    return list;
}

// Writes a whole row: on a clash the old one is dropped, so nothing of it survives. updateSession
// is the call that leaves the other columns alone.
bool insertSession(DbConnection& db, const SessionRow& s)
{
    db.setShouldCacheStatements(true);
    return db.executeUpdate(
        QStringLiteral("INSERT OR REPLACE INTO RecentSession (originID, avatar, sessionType, "
                       "lastMsgId,latestMsgFromUserId,lastUpdateTime,lastMsgData,name,appurl,companyId,isatmy,"
                       "extendInfo) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"),
        {s.originID, s.avatar, s.sessionType, s.lastMsgId, s.latestMsgFromUserId, s.lastUpdateTime, s.lastMsgData,
         s.name, s.appurl, s.companyId, s.isatmy, s.extendInfo});
}

// Changes what a new message alters and leaves avatar, appurl and companyId as stored. Both
// originID and sessionType must match; otherwise no row is changed.
bool updateSession(DbConnection& db, const SessionRow& s)
{
    db.setShouldCacheStatements(true);
    return db.executeUpdate(
        QStringLiteral("update RecentSession set lastUpdateTime=?,lastMsgData=?, lastMsgId=?,latestMsgFromUserId=?,"
                       "name=?,isatmy=?,extendInfo=? where originID=? AND sessionType = ?"),
        {s.lastUpdateTime, s.lastMsgData, s.lastMsgId, s.latestMsgFromUserId, s.name, s.isatmy, s.extendInfo,
         s.originID, s.sessionType});
}

bool deleteSession(DbConnection& db, const QString& originID, int sessionType)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM RecentSession WHERE originID = ? AND sessionType = ?"),
                            {originID, sessionType});
}

QList<SessionRow> searchServiceSessions(DbConnection& db, const QString& text)
{
    QList<SessionRow> list;
    // The CAST makes the comparison numeric: as texts, "200" would sort after "1000". An originID
    // that does not start with a number casts to 0 and so passes both tests. The latest session
    // comes first.
    auto rs = db.executeQuery(QStringLiteral("SELECT * FROM RecentSession WHERE sessionType = 1 AND CAST(originID AS "
                                             "INTEGER) < 1000 AND CAST(originID AS INTEGER) != 26 AND name LIKE ? "
                                             "ESCAPE '/' ORDER BY lastUpdateTime DESC"),
                              {likeContains(text)});
    while (rs.next())
        if (!rs.columnIsNull(QStringLiteral("originID")))
            list << sessionRow(rs);
    return list;
}

QList<std::pair<QString, QString>> allSysConfig(DbConnection& db)
{
    QList<std::pair<QString, QString>> list;
    auto rs = db.executeQuery(QStringLiteral("SELECT * FROM SysConfig limit 10000"));
    while (rs.next())
        list.append({rs.stringForColumn(QStringLiteral("name")), rs.stringForColumn(QStringLiteral("time"))});
    return list;
}

bool insertSysConfig(DbConnection& db, const QString& name, const QString& time)
{
    return db.executeUpdate(QStringLiteral("INSERT OR REPLACE INTO SysConfig (name, time) VALUES(?,?)"), {name, time});
}

// Changes the time of a name that is already there; insertSysConfig is the one that also adds a
// new name.
bool updateSysConfig(DbConnection& db, const QString& name, const QString& time)
{
    return db.executeUpdate(QStringLiteral("update SysConfig set time =? where name =? "), {time, name});
}

bool insertEmoticons(DbConnection& db, const QList<EmoticonRow>& rows)
{
    db.setShouldCacheStatements(true);
    for (const EmoticonRow& e : rows) {
        // One list carries both changes: an entry marked removed deletes its row by id, the others
        // are added or replace theirs. Without an outer transaction each statement stands by
        // itself, so entries before a failure stay applied.
        const bool ok = e.removed
            ? db.executeUpdate(QStringLiteral("DELETE FROM customEmoticons WHERE emotid = ?"), {e.id})
            : db.executeUpdate(
                  QStringLiteral("INSERT OR REPLACE INTO customEmoticons (emotid, emoturl, remark) VALUES(?,?,?)"),
                  {e.id, e.url, text(e.remark)});
        if (!ok)
            return false;
    }
    return true;
}

QList<EmoticonRow> allEmoticons(DbConnection& db)
{
    QList<EmoticonRow> list;
    auto rs = db.executeQuery(QStringLiteral("SELECT * FROM customEmoticons"));
    while (rs.next())
        list << EmoticonRow{rs.stringForColumn(QStringLiteral("emotid")), rs.stringForColumn(QStringLiteral("emoturl")),
                            QString(), false};
    return list;
}

bool deleteEmoticon(DbConnection& db, const QString& id)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM customEmoticons WHERE emotid = ? "), {id});
}

bool insertFile(DbConnection& db, const FileRow& f)
{
    return db.executeUpdate(QStringLiteral("INSERT OR REPLACE INTO FileTransferHistory (ID, fileUrl, sessionId, "
                                           "fileName, savePath,fileState,progress) VALUES(?,?,?,?,?,?,?)"),
                            {f.ID, f.fileUrl, f.sessionId, f.fileName, f.savePath, f.fileState, f.progress});
}

namespace {
// Used by fileById and allFiles. The result set must already stand on a row, so next() has to have
// returned true.
FileRow fileRow(DbResultSet& rs)
{
    FileRow f;
    f.ID = rs.stringForColumn(QStringLiteral("ID"));
    f.fileUrl = rs.stringForColumn(QStringLiteral("fileUrl"));
    f.sessionId = rs.stringForColumn(QStringLiteral("sessionId"));
    f.fileName = rs.stringForColumn(QStringLiteral("fileName"));
    f.savePath = rs.stringForColumn(QStringLiteral("savePath"));
    f.fileState = rs.stringForColumn(QStringLiteral("fileState"));
    f.progress = rs.doubleForColumn(QStringLiteral("progress"));
    return f;
}
} // namespace

std::optional<FileRow> fileById(DbConnection& db, const QString& id)
{
    auto rs = db.executeQuery(QStringLiteral("SELECT * FROM FileTransferHistory WHERE ID = ?"), {id});
    if (!rs.next())
        return std::nullopt;
    return fileRow(rs);
}

QList<FileRow> allFiles(DbConnection& db)
{
    QList<FileRow> list;
    // Before the table exists the history is simply empty, and no query is run against a missing
    // table.
    if (!db.tableExists(QStringLiteral("FileTransferHistory")))
        return list;
    auto rs = db.executeQuery(QStringLiteral("SELECT * FROM FileTransferHistory"));
    while (rs.next())
        list << fileRow(rs);
    return list;
}

// Follows a transfer as it moves on: address, save path, state and progress change, while
// sessionId and fileName keep what insertFile stored.
bool updateFile(DbConnection& db, const FileRow& f)
{
    return db.executeUpdate(QStringLiteral("UPDATE FileTransferHistory set fileUrl = ?, savePath = ?, fileState = "
                                           "?,progress = ?  where ID = ?"),
                            {f.fileUrl, f.savePath, f.fileState, f.progress, f.ID});
}

// Removes the records of the transfers only; the files at their savePath are not touched. The same
// holds for deleteFile and deleteAllFiles.
bool deleteFilesForSession(DbConnection& db, const QString& sessionId)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM FileTransferHistory WHERE sessionId = ?"), {sessionId});
}

bool deleteFile(DbConnection& db, const QString& id)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM FileTransferHistory WHERE ID = ?"), {id});
}

bool deleteAllFiles(DbConnection& db)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM FileTransferHistory"));
}

} // namespace velune::rows
