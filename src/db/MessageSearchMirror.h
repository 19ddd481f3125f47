#pragma once

#include "db/DbConnection.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

// An in-memory copy of what the global history search reads of each message row: its rowid,
// its session, whether it can be a hit at all (filed by the server and of a searchable type),
// and its search text as LIKE reads it, ASCII folded. A search then finds its hits in memory
// and reads from the table only the row each session shows.
//
// Kept exact with the table by temporary triggers on this connection, which note every rowid
// deleted or changed in a column the search reads; the noted rows are read again at the next
// search, outside any transaction, so a rolled-back write only costs a read. A new row takes a
// rowid above every row there was when it was stored (see insertMessage), so new rows are read
// from above the highest row held and untouched since. A commit of another connection or a
// change of the schema drops the copy, and the search reads the table until it is read again.
namespace velune::rows {

class MessageSearchMirror {
public:
    struct Hit {
        std::string session; // the session id's type (1 text, 2 blob) and its bytes
        int count = 0;
        qint64 last = 0; // the rowid of the session's last hit
    };
    struct Stats {
        qint64 rows = 0;
        qint64 bytes = 0;
    };

    explicit MessageSearchMirror(sqlite3* db);
    ~MessageSearchMirror();
    MessageSearchMirror(const MessageSearchMirror&) = delete;
    MessageSearchMirror& operator=(const MessageSearchMirror&) = delete;

    // Reads again the rows changed and up to rowCount new rows (the whole table in steps, the
    // first time); about how many are left (0 once complete and caught up), -1 on failure or
    // inside a transaction.
    qint64 buildStep(int rowCount);
    bool complete() const { return m_state == State::Complete; }
    // Each session's hits of the text, after catching up with the table; nothing when the copy
    // cannot answer exactly (not complete, inside a transaction, a query LIKE reads its own way).
    std::optional<std::vector<Hit>> search(const QString& text);
    Stats stats() const;

    struct Marks;

private:
    enum class State { Empty, Building, Complete };
    struct Row {
        bool exists = false;
        bool canHit = false;
        std::string session;
        std::string text;
    };

    bool start();
    void reset();
    bool unchanged();
    bool applyMarks();
    bool readAbove(int limit, int* read);
    bool readRow(void* stmt, Row& row) const;
    void append(qint64 rowid, const Row& row);
    uint32_t intern(const std::string& session);
    void compact(std::vector<std::pair<qint64, Row>> inserted, std::unordered_map<size_t, Row> moved);
    qint64 pragma(const char* sql) const;

    sqlite3* m_db;
    Marks* m_marks = nullptr; // owned by the connection's function
    State m_state = State::Empty;
    qint64 m_dataVersion = -1;
    qint64 m_schemaVersion = -1;
    // One entry per row, in rowid order; row i's text is m_arena[m_starts[i], m_starts[i + 1] - 1),
    // NUL-padded, and a NUL ends it (a text as LIKE reads it holds none, nor does a query).
    std::vector<qint64> m_rowids;
    std::vector<uint32_t> m_starts{0};
    std::vector<uint32_t> m_sessions;
    std::vector<uint8_t> m_flags;
    std::string m_arena;
    size_t m_dead = 0;
    std::vector<std::string> m_sessionKeys;
    std::unordered_map<std::string, uint32_t> m_sessionIndex;
};

// The connection's copy, built in steps (see MessageSearchMirror::buildStep).
qint64 buildMessageSearchMirrorStep(DbConnection& db, int rowCount);
bool messageSearchMirrorComplete(DbConnection& db);

// The search text as LIKE reads it for a contains-pattern, each character as SQLite's UTF-8
// reading gives it (ASCII folded), written out again as well-formed UTF-8: a text contains the
// query for LIKE exactly when its bytes so written contain the query's. Stops at a NUL.
void appendLikeText(std::string& out, const unsigned char* text, size_t size);

} // namespace velune::rows
