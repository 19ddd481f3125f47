/*
 * Names the tables of the per-user database and holds the SQL that creates them. A CREATE text
 * becomes runnable once a table name is put in for %1; createContacts serves one table per
 * company, named by contactsTable, while the others pair with the fixed names. Because of IF NOT
 * EXISTS, running a statement again does nothing, and it also leaves an existing table with the
 * columns it has. The primary keys and UNIQUE columns decide which rows clash when one is written.
 */
#pragma once

#include <QString>

namespace velune::tables {

// Fixed table names of the per-user database.
inline const QString Groups = QStringLiteral("Groups");
inline const QString Message = QStringLiteral("Message");
inline const QString CollectMessages = QStringLiteral("CollectMessages");
inline const QString RecentSession = QStringLiteral("RecentSession");
inline const QString SysConfig = QStringLiteral("SysConfig");
inline const QString Friends = QStringLiteral("Friends");
inline const QString userRemark = QStringLiteral("userRemark");
inline const QString tempContact = QStringLiteral("tempContact");
inline const QString FileTransferHistory = QStringLiteral("FileTransferHistory");
inline const QString customEmoticons = QStringLiteral("customEmoticons");
inline const QString groupMemberNick = QStringLiteral("groupMemberNick");
inline const QString groupUpdateTime = QStringLiteral("groupUpdateTime");

// CREATE statements, %1 standing for the table name. Existing files were made with these
// exact texts, so they stay as they are.
inline const QString createGroups = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (ID INTEGER PRIMARY KEY AUTOINCREMENT, groupId TEXT NOT NULL UNIQUE, name TEXT "
    "DEFAULT NULL, announcement TEXT DEFAULT NULL, avatar TEXT DEFAULT NULL, creatorId TEXT DEFAULT NULL, groupType "
    "INTEGER DEFAULT 2, version INTEGER DEFAULT 0, lastUpdateTime INTEGER DEFAULT 0, shieldStatus INTEGER DEFAULT 0, "
    "memberlist TEXT NOT NULL)");
// The key is msgId and sessionId together, so id 7 may stand once in each of two sessions. A
// composite key leaves SQLite's implicit rowid separate from msgId, and MessageSearchMirror orders
// its copy by that rowid.
inline const QString createMessage = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (msgId INTEGER NOT NULL, sessionId TEXT NOT NULL, fromUserId TEXT DEFAULT NULL, "
    "targetId TEXT DEFAULT NULL, content TEXT, messageType INTEGER DEFAULT 1 NOT NULL, messageContentType "
    "integer,info text, state INTEGER DEFAULT 1 NOT NULL, msgtime INTEGER DEFAULT 0 NOT NULL,jsonContent,searchContent "
    "TEXT,CONSTRAINT PK PRIMARY KEY (msgId,sessionId))");
// Top-level items and the children of bundles share this table; detailId tells them apart, "-1"
// marking a top-level item.
inline const QString createCollectMessages = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (ID TEXT PRIMARY KEY,msgContent TEXT,fromId TEXT,fromName TEXT,time real,detailId "
    "TEXT,msgId integer,msgTime real,sessionType integer,msgType integer,searchContent TEXT)");
// One originID may have a row for each sessionType, so updating or deleting a session needs both
// values.
inline const QString createRecentSession = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (originID TEXT NOT NULL,avatar text,name text, sessionType INTEGER DEFAULT 0, "
    "lastMsgId INTEGER DEFAULT 0,lastUpdateTime INTEGER DEFAULT 0, lastMsgData TEXT DEFAULT NULL, unreadCount INTEGER "
    "DEFAULT 0 ,draft text,isatmy integer,appurl text,companyId text,extendInfo text, latestMsgFromUserId integer, "
    "CONSTRAINT PK PRIMARY KEY (originID,sessionType))");
inline const QString createSysConfig = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, time TEXT)");
// fid is UNIQUE by itself, so two rows with the same fid clash even when their ID differs,
// although the primary key would allow them.
inline const QString createFriends = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (ID TEXT,cType integer,realName TEXT,avatar TEXT, email TEXT,postion TEXT,telphone "
    "TEXT,gender integer,pyRealName TEXT,signature TEXT,userid TEXT,fid TEXT NOT NULL UNIQUE, CONSTRAINT PK PRIMARY KEY "
    "(ID,fid))");
// SQLite counts NULLs as distinct in a UNIQUE column, so this one stops a repeated userid but not
// several rows without one.
inline const QString createUserRemark = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (userid text UNIQUE,remarkName text ,pyremark text)");
inline const QString createTempContact = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (ID text,Avatar text, Name text,oaUserid text UNIQUE,mobile text,sex text)");
inline const QString createFileTransferHistory = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (ID TEXT PRIMARY KEY, fileUrl TEXT NOT NULL, sessionId TEXT DEFAULT NULL, fileName "
    "TEXT DEFAULT NULL, savePath TEXT NOT NULL,fileState TEXT DEFAULT NULL,progress DOUBLE)");
inline const QString createCustomEmoticons = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (emotid text UNIQUE,emoturl text ,remark text)");
// A member has one nickname per group: the same memberid may come again under another groupid.
inline const QString createGroupMemberNick = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (groupid TEXT NOT NULL, memberid TEXT NOT NULL, nickname TEXT,CONSTRAINT PK "
    "PRIMARY KEY (groupid,memberid))");
inline const QString createGroupUpdateTime = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (groupkey TEXT PRIMARY KEY, uptime text)");
// The key pairs imid with userid, but userid is also UNIQUE alone, so it decides clashes within a
// company. SQL on this table must use the spelling postion, as in the Friends table.
inline const QString createContacts = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS %1 (imid TEXT,realName TEXT,pyRealName TEXT,avatar TEXT,departmentname "
    "TEXT,departmentid TEXT,email TEXT,postion TEXT,telphone TEXT,gender integer,empname TEXT,pyname TEXT,signature "
    "text,eid TEXT,userid TEXT NOT NULL UNIQUE, PRIMARY KEY (imid,userid))");

// The colleague table of one company; the id comes from the server, so callers quote it.
inline QString contactsTable(const QString& companyId)
{
    // Company id "12" gives contacts_12. The id is appended unchanged, so a character with a
    // meaning in SQL would reach the statement unless the name is quoted.
    return QStringLiteral("contacts_") + companyId;
}

// Configuration markers that record the last full fetch of an address-book list.
inline const QString markerFriend = QStringLiteral("friend");
inline const QString markerSessionsTime = QStringLiteral("sessionsTime");
// Differs in case from the table name userRemark; QString compares case-sensitively, so the two
// cannot stand in for each other.
inline const QString markerUserRemark = QStringLiteral("userremark");

} // namespace velune::tables
