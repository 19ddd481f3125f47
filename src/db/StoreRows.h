#pragma once

#include "db/DbConnection.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// The rows of the per-user tables as plain values, and the SQL that reads and writes them.
// MTDatabaseUtil turns entities into these rows and back; every function runs on the
// connection it is given (the store's queue).
namespace velune::rows {

// Content types that history pages and message searches leave out.
inline constexpr const char* kPageExcludedTypes = "messageContentType not in(11,13,14,15,23,30,31,32) and";
// The favourites search also leaves out videos.
inline constexpr const char* kCollectExcludedTypes = "msgType not in(11,13,14,15,16,23,30,31,32) and";
inline constexpr int kHistoryPageSize = 15;

// The search text as a literal LIKE "contains" pattern, '/' being the escape character.
QString likeContains(const QString& text);

struct MessageRow {
    qint64 msgId = 0; // the server id once acknowledged (state 1), the local id before
    QString sessionId;
    QString fromUserId;
    QString targetId;
    QString content;
    int messageType = 1;
    int messageContentType = 0;
    int state = 1;
    qint64 msgTime = 0;
    QString info;
    QString jsonContent;
    QString searchContent;
    // The local id of an acknowledged message: its earlier unacknowledged row is replaced.
    qint64 localId = 0;
};

MessageRow messageRow(const DbResultSet& rs);
// Writes the row (replacing one with the same id and session). A row under a local id never
// replaces an acknowledged one.
bool insertMessage(DbConnection& db, const MessageRow& row);
std::optional<MessageRow> messageById(DbConnection& db, qint64 msgId, const QString& sessionId);
std::optional<MessageRow> latestMessage(DbConnection& db, const QString& sessionId);
// Newest first: the count messages at or below msgId.
QList<MessageRow> messagesUpTo(DbConnection& db, const QString& sessionId, qint64 msgId, qint64 count);
quint64 messagesCount(DbConnection& db, const QString& sessionId);
bool deleteMessagesForSession(DbConnection& db, const QString& sessionId);
bool deleteMessagesWithId(DbConnection& db, qint64 msgId);
qint64 lastMessageId(DbConnection& db, const QString& sessionId);
// The index of the rows not yet acknowledged, which the local-id seed reads.
bool ensureLocalIdIndex(DbConnection& db);
// The highest id among rows not yet acknowledged (local ids), 0 when none, from their index.
// When that cannot be read, the highest id of any row instead (never below a stored local id);
// -1 when none can.
qint64 maxLocalMessageId(DbConnection& db);
// Every message of the session with an id of at least 1, highest first.
QList<MessageRow> allMessages(DbConnection& db, const QString& sessionId);
// The messages of allMessages in time order (then by server id, then local id), limit of them
// from offset on.
QList<MessageRow> messagesInTimeOrder(DbConnection& db, const QString& sessionId, qint64 offset, qint64 limit);
// For every session its message with the highest id.
QList<MessageRow> latestMessagePerSession(DbConnection& db);
bool updateCancelMessage(DbConnection& db, const QString& content, const QString& jsonContent, int contentType,
                         qint64 msgId, const QString& sessionId);
// The 15 lowest ids at or above msgId, ascending or (asc false) the same rows descending.
QList<MessageRow> pageFrom(DbConnection& db, const QString& sessionId, qint64 msgId, bool asc);
// Page type 1: up to 15 newer messages ascending; otherwise up to 15 older ones descending.
QList<MessageRow> page(DbConnection& db, const QString& sessionId, qint64 msgId, bool containThisId, int pageType);
// Best: through the connection's copy of the rows in memory once it is complete (the global
// search only), otherwise as Index; Index: through the message search index once it is
// complete, otherwise by reading the table; Scan always reads the table. All give the same rows
// in the same order.
enum class SearchPath { Best, Index, Scan };
// One entry per session with matches: the number of matches and one matching row.
QList<std::pair<int, MessageRow>> searchHistory(DbConnection& db, const QString& text,
                                                SearchPath path = SearchPath::Best);
QList<MessageRow> searchHistoryInSession(DbConnection& db, const QString& sessionId, const QString& text,
                                         SearchPath path = SearchPath::Best);

struct CollectRow {
    QString ID;
    QString msgContent;
    QString fromId;
    QString fromName;
    double time = 0;
    QString detailId;
    qint64 msgId = 0;
    double msgTime = 0;
    int sessionType = 0;
    int msgType = 0;
    QString searchContent;
    // Removed on the server: the item and its bundle children are deleted instead.
    bool removed = false;
};

CollectRow collectRow(const DbResultSet& rs);
// One transaction: all rows are written, or none when one fails.
bool insertCollectRows(DbConnection& db, const QList<CollectRow>& rows);
// Detail id "-1": a page of top-level items, newest saved first. Any other: the children of
// that bundle in ascending message time.
QList<CollectRow> collectPage(DbConnection& db, const QString& detailId, int pageCount, qint64 index);
QList<CollectRow> searchCollect(DbConnection& db, const QString& text);
std::optional<CollectRow> collectById(DbConnection& db, const QString& id);
bool deleteCollect(DbConnection& db, const QString& id);

// Friends and colleagues share one row shape; status 2 (friends) or 1 (colleagues) removes.
struct UserRow {
    QString ID; // IM id
    qint64 cType = 0;
    QString realName;
    QString pyRealName;
    QString avatar;
    QString departmentName;
    QString departmentId;
    QString email;
    int gender = 0;
    QString position;
    QString tel;
    QString empname;
    QString pyname;
    QString signature;
    QString eId;
    QString userId; // user-centre id
    QString fId;
    int status = 0;
};

UserRow friendRow(const DbResultSet& rs);
UserRow colleagueRow(const DbResultSet& rs);
UserRow tempUserRow(const DbResultSet& rs);
// Each batch is one transaction; the walk stops at the first failing row, which gives false,
// and what was written before it is kept.
bool insertFriends(DbConnection& db, const QList<UserRow>& rows);
QList<UserRow> allFriends(DbConnection& db);
// wholeTable (when given) tells that the table was empty and every row went in: the table
// now holds exactly the rows whose status is not 1, in their order.
bool insertColleagues(DbConnection& db, const QString& companyId, const QList<UserRow>& rows,
                      bool* wholeTable = nullptr);
// insertColleagues in parts, each part a transaction of its own: the rows are the same, in the
// same order, and it stops at the first that fails, keeping the ones before it.
class ColleagueWrite {
public:
    ColleagueWrite(DbConnection& db, const QString& companyId, QList<UserRow> rows);
    // The table was empty and no userid comes twice: no row can clash with another.
    bool clashFree() const { return m_clashFree; }
    // Writes more rows in one transaction, all that are left or as many as fit in the time
    // given, fewer when cut() turns true after a quarter of that time; true while rows are left
    // and none has failed.
    bool writeNext(DbConnection& db, std::optional<std::chrono::steady_clock::duration> during = std::nullopt,
                   const std::function<bool()>& cut = {});
    bool ok() const { return m_ok; }
    // Every row was written into a table that was empty: it holds exactly these rows.
    bool wholeTable() const { return m_ok && m_clashFree && m_next == m_rows.size(); }

private:
    QList<UserRow> m_rows;
    QString m_remove;
    QString m_insert;
    qsizetype m_next = 0;
    bool m_clashFree = false;
    bool m_ok = true;
};
// Null when the company's table does not exist.
std::optional<QList<UserRow>> colleagues(DbConnection& db, const QString& companyId);
// Colleagues whose comma-separated department ids hold departmentId as a whole item.
QList<UserRow> departmentColleagues(DbConnection& db, const QString& companyId, const QString& departmentId);
bool insertTempUsers(DbConnection& db, const QList<UserRow>& rows);
QList<UserRow> tempUsers(DbConnection& db);
bool deleteTempUsers(DbConnection& db);

struct RemarkRow {
    QString userid;
    QString remarkName;
    QString pyremark;
};
bool insertRemark(DbConnection& db, const RemarkRow& row);
bool deleteRemark(DbConnection& db, const QString& userid);
std::optional<RemarkRow> remarkForUser(DbConnection& db, const QString& userid);
// Every remark by user id, the first row of each id.
QHash<QString, RemarkRow> allRemarks(DbConnection& db);

struct GroupRow {
    QString groupId;
    QString name;
    QString avatar;
    QString creatorId;
    int groupType = 2;
    qint64 version = 0;
    bool shieldStatus = false;
    QString memberlist; // member ids joined by ","
};
GroupRow groupRow(const DbResultSet& rs);
QList<GroupRow> allGroups(DbConnection& db);
bool insertGroups(DbConnection& db, const QList<GroupRow>& rows);
bool updateGroups(DbConnection& db, const QList<GroupRow>& rows);
// Also removes the group's member nicknames and their fetch time.
bool deleteGroup(DbConnection& db, const QString& groupId);

// "group_" + id unless the id already has the prefix.
QString groupSessionId(const QString& id);
bool insertMemberNicknames(DbConnection& db, const QString& groupSessionId,
                           const QList<std::pair<QString, QString>>& imidAndNickname);
QVariantMap memberNicknames(DbConnection& db, const QString& groupId);
QString memberNickname(DbConnection& db, const QString& imid, const QString& groupId);
bool setMemberNicknameTime(DbConnection& db, const QString& groupId, const QString& time);
// "0" when the nicknames of the group were never fetched.
QString memberNicknameTime(DbConnection& db, const QString& groupId);

struct SessionRow {
    QString originID;
    int sessionType = 0;
    QString avatar;
    QString name;
    qint64 lastMsgId = 0;
    qint64 lastUpdateTime = 0;
    QString lastMsgData;
    qint64 isatmy = 0;
    QString appurl;
    QString companyId;
    QString extendInfo;
    qint64 latestMsgFromUserId = 0;
};
SessionRow sessionRow(const DbResultSet& rs);
QList<SessionRow> allSessions(DbConnection& db);
bool insertSession(DbConnection& db, const SessionRow& row);
bool updateSession(DbConnection& db, const SessionRow& row);
bool deleteSession(DbConnection& db, const QString& originID, int sessionType);
// Service-account sessions (one-to-one, id below 1000, not 26) whose name contains text.
QList<SessionRow> searchServiceSessions(DbConnection& db, const QString& text);

QList<std::pair<QString, QString>> allSysConfig(DbConnection& db);
bool insertSysConfig(DbConnection& db, const QString& name, const QString& time);
bool updateSysConfig(DbConnection& db, const QString& name, const QString& time);

struct EmoticonRow {
    QString id;
    QString url;
    QString remark;
    bool removed = false;
};
bool insertEmoticons(DbConnection& db, const QList<EmoticonRow>& rows);
QList<EmoticonRow> allEmoticons(DbConnection& db);
bool deleteEmoticon(DbConnection& db, const QString& id);

struct FileRow {
    QString ID;
    QString fileUrl;
    QString sessionId;
    QString fileName;
    QString savePath;
    QString fileState;
    double progress = 0;
};
bool insertFile(DbConnection& db, const FileRow& row);
std::optional<FileRow> fileById(DbConnection& db, const QString& id);
QList<FileRow> allFiles(DbConnection& db);
bool updateFile(DbConnection& db, const FileRow& row);
bool deleteFilesForSession(DbConnection& db, const QString& sessionId);
bool deleteFile(DbConnection& db, const QString& id);
bool deleteAllFiles(DbConnection& db);

} // namespace velune::rows
