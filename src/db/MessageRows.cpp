#include "db/StoreRows.h"

#include "db/MessageSearchIndex.h"
#include "db/MessageSearchMirror.h"
#include "db/StoreTables.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace velune::rows {

namespace {

const QString kMessageColumns = QStringLiteral(
    "(msgId, sessionId, fromUserId, targetId, content, messageType,messageContentType,state, msgtime, "
    "info,jsonContent,searchContent) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
// A new row's rowid is above every row the search index covers, so that the index need not
// take it at once (it catches up once the writes pause).
const QString kInsertAboveTheIndex = QStringLiteral(
    "INSERT INTO Message (rowid, msgId, sessionId, fromUserId, targetId, content, messageType,messageContentType,state, "
    "msgtime, info,jsonContent,searchContent) VALUES((SELECT max(coalesce(max(rowid), 0), (SELECT indexedUpTo FROM "
    "MessageSearchBuild)) + 1 FROM Message),?,?,?,?,?,?,?,?,?,?,?,?)");

QList<MessageRow> messageRows(DbResultSet rs)
{
    QList<MessageRow> list;
    while (rs.next())
        list << messageRow(rs);
    return list;
}

QList<CollectRow> collectRows(DbResultSet rs)
{
    QList<CollectRow> list;
    while (rs.next())
        list << collectRow(rs);
    return list;
}

} // namespace

QString likeContains(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'%';
    for (const QChar c : text) {
        if (QStringView(u"%_\\&[]/").contains(c))
            escaped += u'/';
        escaped += c;
    }
    escaped += u'%';
    return escaped;
}

MessageRow messageRow(const DbResultSet& rs)
{
    MessageRow row;
    row.msgId = rs.longLongIntForColumn(QStringLiteral("msgId"));
    row.sessionId = rs.stringForColumn(QStringLiteral("sessionId"));
    row.fromUserId = rs.stringForColumn(QStringLiteral("fromUserId"));
    row.targetId = rs.stringForColumn(QStringLiteral("targetId"));
    row.content = rs.stringForColumn(QStringLiteral("content"));
    row.messageType = rs.intForColumn(QStringLiteral("messageType"));
    row.messageContentType = rs.intForColumn(QStringLiteral("messageContentType"));
    row.state = rs.intForColumn(QStringLiteral("state"));
    row.msgTime = qint64(rs.doubleForColumn(QStringLiteral("msgTime")));
    row.info = rs.stringForColumn(QStringLiteral("info"));
    row.jsonContent = rs.stringForColumn(QStringLiteral("jsonContent"));
    row.searchContent = rs.stringForColumn(QStringLiteral("searchContent"));
    return row;
}

bool insertMessage(DbConnection& db, const MessageRow& row)
{
    db.setShouldCacheStatements(true);
    if (row.state != 1) {
        auto rs = db.executeQuery(QStringLiteral("SELECT state FROM Message WHERE msgId=? AND sessionId=?"),
                                  {row.msgId, row.sessionId});
        // Unread, an acknowledged row would look like none.
        if ((rs.next() && rs.intForColumnIndex(0) == 1) || rs.failed())
            return false;
    } else if (row.localId != 0 && row.localId != row.msgId) {
        if (!db.executeUpdate(QStringLiteral("DELETE FROM Message WHERE msgId=? AND sessionId=? AND state != 1"),
                              {row.localId, row.sessionId}))
            return false;
    }
    // What INSERT OR REPLACE did, in two statements: the clashing row goes first. OR REPLACE (or
    // a trigger on inserting) makes each insert a statement with a journal of its own, and the
    // store enciphers every page it journals: a third of the store's time in a burst.
    if (!db.executeUpdate(QStringLiteral("DELETE FROM Message WHERE msgId=? AND sessionId=?"), {row.msgId, row.sessionId}))
        return false;
    const QVariantList values{row.msgId,        row.sessionId,          row.fromUserId, row.targetId,
                              row.content,      row.messageType,        row.messageContentType,
                              row.state,        row.msgTime,            row.info,
                              row.jsonContent,  row.searchContent};
    if (db.executeUpdate(kInsertAboveTheIndex, values))
        return true;
    // Without the index's table (it could not be made) the row goes in as before.
    return db.executeUpdate(QStringLiteral("INSERT OR REPLACE INTO Message ") + kMessageColumns, values);
}

std::optional<MessageRow> messageById(DbConnection& db, qint64 msgId, const QString& sessionId)
{
    db.setShouldCacheStatements(true);
    auto rs = db.executeQuery(
        QStringLiteral("SELECT * FROM Message where msgId=? and sessionID=? ORDER BY msgId DESC limit 1"),
        {msgId, sessionId});
    if (!rs.next())
        return std::nullopt;
    return messageRow(rs);
}

std::optional<MessageRow> latestMessage(DbConnection& db, const QString& sessionId)
{
    db.setShouldCacheStatements(true);
    auto rs = db.executeQuery(QStringLiteral("SELECT * FROM Message where sessionId=? ORDER BY msgId DESC limit 1"),
                              {sessionId});
    if (!rs.next())
        return std::nullopt;
    return messageRow(rs);
}

QList<MessageRow> messagesUpTo(DbConnection& db, const QString& sessionId, qint64 msgId, qint64 count)
{
    db.setShouldCacheStatements(true);
    return messageRows(db.executeQuery(
        QStringLiteral("SELECT * FROM Message where sessionId=? and msgId <= ? ORDER BY msgId DESC limit ?"),
        {sessionId, msgId, count}));
}

quint64 messagesCount(DbConnection& db, const QString& sessionId)
{
    auto rs = db.executeQuery(QStringLiteral("SELECT COUNT(*) FROM Message where sessionId=?"), {sessionId});
    return rs.next() ? quint64(rs.longLongIntForColumnIndex(0)) : 0;
}

bool deleteMessagesForSession(DbConnection& db, const QString& sessionId)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM Message WHERE sessionId = ?"), {sessionId});
}

bool deleteMessagesWithId(DbConnection& db, qint64 msgId)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM Message WHERE msgId = ?"), {msgId});
}

qint64 lastMessageId(DbConnection& db, const QString& sessionId)
{
    auto rs = db.executeQuery(QStringLiteral("SELECT MAX(msgId) FROM Message where sessionId=?"), {sessionId});
    return rs.next() ? rs.longLongIntForColumnIndex(0) : 0;
}

bool ensureLocalIdIndex(DbConnection& db)
{
    // Only rows not yet acknowledged are in it, so it stays small and the seed reads one entry.
    return db.executeUpdate(
        QStringLiteral("CREATE INDEX IF NOT EXISTS MessageLocalIds ON Message(msgId) WHERE state != 1"));
}

qint64 maxLocalMessageId(DbConnection& db)
{
    // Never the whole table: without the index the query fails, and the bound below is read.
    auto rs = db.executeQuery(
        QStringLiteral("SELECT MAX(msgId) FROM Message INDEXED BY MessageLocalIds WHERE state != 1"));
    if (rs.next())
        return rs.longLongIntForColumnIndex(0);
    if (!rs.failed())
        return 0;
    rs.close();
    // A row that cannot be read may hold a local id; the largest id of any row bounds them, read
    // from the key's index or else from the rows, whichever is whole.
    for (const auto& sql : {QStringLiteral("SELECT MAX(msgId) FROM Message"),
                            QStringLiteral("SELECT MAX(msgId) FROM Message NOT INDEXED")}) {
        auto bound = db.executeQuery(sql);
        if (bound.next())
            return bound.longLongIntForColumnIndex(0);
    }
    return -1;
}

QList<MessageRow> allMessages(DbConnection& db, const QString& sessionId)
{
    return messageRows(db.executeQuery(
        QStringLiteral("SELECT * FROM Message where sessionId=? and msgId >= 1 ORDER BY msgId DESC"), {sessionId}));
}

QList<MessageRow> messagesInTimeOrder(DbConnection& db, const QString& sessionId, qint64 offset, qint64 limit)
{
    // An acknowledged row's id is its server id, any other's its local id.
    return messageRows(db.executeQuery(
        QStringLiteral("SELECT * FROM Message where sessionId=? and msgId >= 1 ORDER BY msgTime, "
                       "CASE WHEN state = 1 THEN msgId ELSE 0 END, CASE WHEN state = 1 THEN 0 ELSE msgId END "
                       "LIMIT ? OFFSET ?"),
        {sessionId, limit, offset}));
}

QList<MessageRow> latestMessagePerSession(DbConnection& db)
{
    return messageRows(db.executeQuery(
        QStringLiteral("SELECT * FROM Message where msgId IN(SELECT max(msgId) FROM Message GROUP BY sessionId)")));
}

bool updateCancelMessage(DbConnection& db, const QString& content, const QString& jsonContent, int contentType,
                         qint64 msgId, const QString& sessionId)
{
    return db.executeUpdate(QStringLiteral("UPDATE Message set content = ?, jsonContent = ?, messageContentType = ?  "
                                           "where msgId = ? and sessionId = ? "),
                            {content, jsonContent, contentType, msgId, sessionId});
}

QList<MessageRow> pageFrom(DbConnection& db, const QString& sessionId, qint64 msgId, bool asc)
{
    db.setShouldCacheStatements(true);
    auto list = messageRows(db.executeQuery(
        QStringLiteral("SELECT * FROM Message where %1 sessionId=? and msgId >= ? ORDER BY msgId ASC limit ?")
            .arg(QLatin1String(kPageExcludedTypes)),
        {sessionId, msgId, kHistoryPageSize}));
    if (!asc)
        std::reverse(list.begin(), list.end());
    return list;
}

QList<MessageRow> page(DbConnection& db, const QString& sessionId, qint64 msgId, bool containThisId, int pageType)
{
    db.setShouldCacheStatements(true);
    const QString equal = containThisId ? QStringLiteral("=") : QString();
    const QString sql = pageType == 1
        ? QStringLiteral("SELECT * FROM Message where %1 sessionId=? and msgId >%2 ? ORDER BY msgId ASC limit ?")
        : QStringLiteral("SELECT * FROM Message where %1 sessionId=? and msgId <%2 ? ORDER BY msgId DESC limit ?");
    return messageRows(
        db.executeQuery(sql.arg(QLatin1String(kPageExcludedTypes), equal), {sessionId, msgId, kHistoryPageSize}));
}

namespace {

// The index's pick of the rows whose text may contain text, as a condition with its argument;
// empty (every row) while the index is being built, lags far behind the table, or cannot
// narrow this text.
QString indexCandidates(DbConnection& db, const QString& text, SearchPath path, QVariantList& args)
{
    if (path == SearchPath::Scan)
        return QString();
    if (messageSearchUnindexed(db) != 0 || messageSearchPending(db) > kMessageSearchRare)
        return QString();
    const auto match = messageSearchCandidates(db, text);
    if (!match)
        return QString();
    args << *match;
    return QStringLiteral("rowid IN (%1) and").arg(messageSearchCandidateRows());
}

// Today's search, which the index's road must answer alike: each session's hit count and the
// row the grouping kept, the last hit it was given (rows reach it in rowid order, and its sort
// keeps the rows of a session in the order they came), then the sessions newest first, equal
// times in the grouping's order of session ids. Only messages the server filed (state 1) are
// hits, here as in one session's search: a hit opens the history at its server id, and an
// unsent or failed message has none (its msgId is a local id, above every server id).
QList<std::pair<int, MessageRow>> scanHistory(DbConnection& db, const QString& text)
{
    QList<std::pair<int, MessageRow>> list;
    auto rs = db.executeQuery(QStringLiteral("SELECT count(*) AS matchCount, * FROM Message where state=1 and %1 "
                                             "searchContent like ? escape '/' GROUP BY sessionId ORDER BY msgtime DESC")
                                  .arg(QLatin1String(kPageExcludedTypes)),
                              {likeContains(text)});
    while (rs.next()) {
        MessageRow row = messageRow(rs);
        // Service accounts and system notices are not search hits.
        if (row.fromUserId.toLongLong() < 1000)
            continue;
        list.append({rs.intForColumn(QStringLiteral("matchCount")), row});
    }
    return list;
}

} // namespace

namespace {

// The most rows one statement reads by rowid (SQLite takes up to 999 parameters).
constexpr size_t kRowsARead = 256;

struct SessionHits {
    int count = 0;
    qint64 last = std::numeric_limits<qint64>::min(); // the rowid of its last hit
    QByteArray order; // what ties of time are ordered by
};

// Each session's hits through the copy of the rows in memory; nothing when it cannot answer.
std::optional<std::vector<SessionHits>> mirrorHits(DbConnection& db, const QString& text)
{
    auto* mirror = db.messageSearchMirror();
    if (!mirror)
        return std::nullopt;
    auto hits = mirror->search(text);
    if (!hits)
        return std::nullopt;
    std::vector<SessionHits> sessions;
    sessions.reserve(hits->size());
    for (const auto& hit : *hits)
        sessions.push_back({hit.count, hit.last, QByteArray(hit.session.data(), qsizetype(hit.session.size()))});
    return sessions;
}

// Each session's hits checked by the search's condition, through the index's candidates where
// it narrows them.
std::optional<std::vector<SessionHits>> tableHits(DbConnection& db, const QString& text, SearchPath path)
{
    QVariantList args;
    const QString candidates = indexCandidates(db, text, path, args);
    args << likeContains(text);
    // The grouping tells a blob from a text of the same bytes, and puts the texts first.
    QHash<QString, SessionHits> sessions;
    auto rs = db.executeQuery(QStringLiteral("SELECT rowid, typeof(sessionId) = 'blob', hex(sessionId) FROM Message "
                                             "where %1 state=1 and %2 searchContent like ? escape '/'")
                                  .arg(candidates, QLatin1String(kPageExcludedTypes)),
                              args);
    while (rs.next()) {
        const bool blob = rs.intForColumnIndex(1) == 1;
        SessionHits& s = sessions[(blob ? u'b' : u't') + rs.stringForColumnIndex(2)];
        ++s.count;
        s.last = std::max(s.last, rs.longLongIntForColumnIndex(0));
    }
    if (rs.failed())
        return std::nullopt;
    std::vector<SessionHits> list;
    list.reserve(size_t(sessions.size()));
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        it->order = (it.key().startsWith(u'b') ? '\2' : '\1') + QByteArray::fromHex(it.key().mid(1).toLatin1());
        list.push_back(std::move(*it));
    }
    return list;
}

} // namespace

// The scan's answer, with the hits checked by the same condition but grouped and sorted here:
// the table's sort would copy every hit's whole row, where only each session's last hit is
// read in full.
QList<std::pair<int, MessageRow>> searchHistory(DbConnection& db, const QString& text, SearchPath path)
{
    db.setShouldCacheStatements(true);
    if (path == SearchPath::Scan)
        return scanHistory(db, text);
    std::optional<std::vector<SessionHits>> sessions;
    if (path == SearchPath::Best)
        sessions = mirrorHits(db, text);
    if (!sessions)
        sessions = tableHits(db, text, path);
    if (!sessions)
        return {};
    struct Hit {
        int count;
        MessageRow row;
        double time;
        qint64 exactTime;
        QByteArray session;
    };
    std::vector<Hit> hits;
    hits.reserve(sessions->size());
    // Each session's row, read in rowid order, many to a statement: one walk down the table.
    std::sort(sessions->begin(), sessions->end(), [](const auto& a, const auto& b) { return a.last < b.last; });
    const bool cache = db.shouldCacheStatements();
    for (size_t from = 0; from < sessions->size(); from += kRowsARead) {
        const size_t count = std::min(sessions->size() - from, kRowsARead);
        QVariantList ids;
        ids.reserve(qsizetype(count));
        for (size_t i = from; i < from + count; ++i)
            ids << (*sessions)[i].last;
        QString marks(qsizetype(2 * count - 1), u',');
        for (size_t i = 0; i < count; ++i)
            marks[qsizetype(2 * i)] = u'?';
        // A statement of a full batch is kept for the next search; the last, shorter one is not.
        db.setShouldCacheStatements(cache && count == kRowsARead);
        auto rs = db.executeQuery(
            QStringLiteral("SELECT rowid AS searchRow, msgtime AS searchTime, * FROM Message WHERE rowid IN (%1) ORDER BY rowid")
                .arg(marks),
            ids);
        db.setShouldCacheStatements(cache);
        size_t next = from;
        while (rs.next()) {
            if (next == from + count || rs.longLongIntForColumnIndex(0) != (*sessions)[next].last)
                return {};
            SessionHits& s = (*sessions)[next++];
            hits.push_back({s.count, messageRow(rs), rs.doubleForColumn(QStringLiteral("searchTime")),
                            rs.longLongIntForColumn(QStringLiteral("searchTime")), std::move(s.order)});
        }
        if (rs.failed() || next != from + count)
            return {};
    }
    // Newest first as the table compares numbers; equal times by session id as its bytes compare.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.time != b.time)
            return a.time > b.time;
        if (a.exactTime != b.exactTime)
            return a.exactTime > b.exactTime;
        return a.session < b.session;
    });
    QList<std::pair<int, MessageRow>> list;
    for (Hit& hit : hits) {
        // Service accounts and system notices are not search hits.
        if (hit.row.fromUserId.toLongLong() < 1000)
            continue;
        list.append({hit.count, std::move(hit.row)});
    }
    return list;
}

QList<MessageRow> searchHistoryInSession(DbConnection& db, const QString& sessionId, const QString& text,
                                         SearchPath path)
{
    db.setShouldCacheStatements(true);
    QVariantList args;
    const QString candidates = indexCandidates(db, text, path, args);
    args << sessionId << likeContains(text);
    return messageRows(db.executeQuery(QStringLiteral("SELECT * FROM Message where %1 sessionId=? and state=1 and %2 "
                                                      "searchContent like ? escape '/' ORDER BY msgtime DESC")
                                           .arg(candidates, QLatin1String(kPageExcludedTypes)),
                                       args));
}

CollectRow collectRow(const DbResultSet& rs)
{
    CollectRow row;
    row.ID = rs.stringForColumn(QStringLiteral("ID"));
    row.msgContent = rs.stringForColumn(QStringLiteral("msgContent"));
    row.fromId = rs.stringForColumn(QStringLiteral("fromId"));
    row.fromName = rs.stringForColumn(QStringLiteral("fromName"));
    row.time = rs.doubleForColumn(QStringLiteral("time"));
    row.detailId = rs.stringForColumn(QStringLiteral("detailId"));
    row.msgId = rs.longLongIntForColumn(QStringLiteral("msgId"));
    row.msgTime = rs.doubleForColumn(QStringLiteral("msgTime"));
    row.sessionType = rs.intForColumn(QStringLiteral("sessionType"));
    row.msgType = rs.intForColumn(QStringLiteral("msgType"));
    row.searchContent = rs.stringForColumn(QStringLiteral("searchContent"));
    return row;
}

bool insertCollectRows(DbConnection& db, const QList<CollectRow>& rows)
{
    db.setShouldCacheStatements(true);
    if (!db.beginTransaction())
        return false;
    bool ok = true;
    for (const CollectRow& row : rows) {
        ok = row.removed
            ? db.executeUpdate(QStringLiteral("DELETE FROM CollectMessages WHERE ID = ? OR detailId = ?"), {row.ID, row.ID})
            : db.executeUpdate(QStringLiteral("INSERT OR REPLACE INTO CollectMessages (ID, msgContent, fromId, "
                                              "fromName, time, detailId, msgId, msgTime, sessionType, msgType, "
                                              "searchContent) VALUES(?,?,?,?,?,?,?,?,?,?,?)"),
                               {row.ID, row.msgContent, row.fromId, row.fromName, row.time, row.detailId, row.msgId,
                                row.msgTime, row.sessionType, row.msgType, row.searchContent});
        if (!ok)
            break;
    }
    if (ok)
        ok = db.commit();
    if (!ok)
        db.rollback();
    return ok;
}

QList<CollectRow> collectPage(DbConnection& db, const QString& detailId, int pageCount, qint64 index)
{
    db.setShouldCacheStatements(true);
    if (detailId == QLatin1String("-1"))
        return collectRows(db.executeQuery(
            QStringLiteral("SELECT * FROM CollectMessages WHERE detailId = ? order BY time DESC limit ?,?"),
            {detailId, index, pageCount}));
    auto list = collectRows(db.executeQuery(
        QStringLiteral("SELECT * FROM CollectMessages WHERE detailId = ? order BY msgTime DESC"), {detailId}));
    std::reverse(list.begin(), list.end());
    return list;
}

QList<CollectRow> searchCollect(DbConnection& db, const QString& text)
{
    return collectRows(db.executeQuery(QStringLiteral("SELECT * FROM CollectMessages WHERE detailId = '-1' and %1 "
                                                      "searchContent like ? escape '/' order BY time DESC")
                                           .arg(QLatin1String(kCollectExcludedTypes)),
                                       {likeContains(text)}));
}

std::optional<CollectRow> collectById(DbConnection& db, const QString& id)
{
    auto rs = db.executeQuery(QStringLiteral("select * FROM CollectMessages WHERE ID = ? OR detailId = ?"), {id, id});
    if (!rs.next())
        return std::nullopt;
    return collectRow(rs);
}

bool deleteCollect(DbConnection& db, const QString& id)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM CollectMessages WHERE ID = ? OR detailId = ?"), {id, id});
}

} // namespace velune::rows
