#include "db/MessageSearchMirror.h"

#include "core/Logging.h"
#include "db/StoreRows.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace velune::rows {

// The rowids the triggers noted since the last catch-up; owned by the connection's function,
// so that it lives as long as the triggers can call it.
struct MessageSearchMirror::Marks {
    std::vector<qint64> rowids;
    bool on = false;
    bool overflow = false;
};

namespace {

constexpr const char* kNoteFunction = "velune_message_search_changed";
constexpr size_t kMaxMarks = size_t(1) << 22;
// The most rows a search reads to catch up (about 10 ms); more are left to the background.
constexpr size_t kMaxCatchUp = 1000;
constexpr uint8_t kCanHit = 1;
constexpr uint8_t kDead = 2;

// The columns a search's condition reads; a rowid moved by an update is noted at both ends.
const char* const kTriggers[] = {
    "CREATE TEMP TRIGGER IF NOT EXISTS MessageSearchMirror_ad AFTER DELETE ON main.Message BEGIN "
    "SELECT velune_message_search_changed(old.rowid); END",
    "CREATE TEMP TRIGGER IF NOT EXISTS MessageSearchMirror_au AFTER UPDATE OF state, messageContentType, sessionId, "
    "searchContent, rowid, oid, _rowid_ ON main.Message BEGIN SELECT velune_message_search_changed(old.rowid), "
    "velune_message_search_changed(new.rowid); END",
};

void noteChanged(sqlite3_context* context, int, sqlite3_value** argv)
{
    auto* marks = static_cast<MessageSearchMirror::Marks*>(sqlite3_user_data(context));
    if (marks->on) {
        if (marks->rowids.size() < kMaxMarks)
            marks->rowids.push_back(sqlite3_value_int64(argv[0]));
        else
            marks->overflow = true;
    }
    sqlite3_result_null(context);
}

void dropMarks(void* marks)
{
    delete static_cast<MessageSearchMirror::Marks*>(marks);
}

// SQLite's table for the first byte of a UTF-8 character from 0xC0 on.
constexpr unsigned char kUtf8Lead[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            Log::error(QStringLiteral("message search mirror: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
};

// What a row is read as: its session, whether it can be a hit (the search's own condition) and
// its text. Column 0 is the rowid where there is one.
QByteArray rowColumns()
{
    return QStringLiteral("sessionId, coalesce(%1 state=1, 0), searchContent")
        .arg(QLatin1String(kPageExcludedTypes))
        .toUtf8();
}

// Finds the needle's next place, with its table made once for the many calls of one search
// (a hit skips the rest of its row, and most rows may hold one).
class Finder {
public:
    explicit Finder(const std::string& needle) : m_needle(needle)
    {
        const size_t size = needle.size();
        std::fill(std::begin(m_skip), std::end(m_skip), size);
        for (size_t i = 0; i + 1 < size; ++i)
            m_skip[static_cast<unsigned char>(needle[i])] = size - 1 - i;
    }
    size_t find(const char* text, size_t from, size_t size) const
    {
        const size_t length = m_needle.size();
        if (length == 1) {
            const void* found = std::memchr(text + from, m_needle[0], size - from);
            return found ? size_t(static_cast<const char*>(found) - text) : std::string::npos;
        }
        const char* needle = m_needle.data();
        const char last = needle[length - 1];
        for (size_t at = from; at + length <= size;) {
            const char c = text[at + length - 1];
            if (c == last && std::memcmp(text + at, needle, length - 1) == 0)
                return at;
            at += m_skip[static_cast<unsigned char>(c)];
        }
        return std::string::npos;
    }

private:
    const std::string& m_needle;
    size_t m_skip[256];
};

} // namespace

void appendLikeText(std::string& out, const unsigned char* text, size_t size)
{
    const unsigned char* p = text;
    const unsigned char* end = text + size;
    while (p < end) {
        uint32_t c = *p++;
        if (c == 0)
            return;
        // As sqlite3Utf8Read: a lead byte takes every continuation byte after it, and what is not
        // a character (overlong, a surrogate, U+FFFE, U+FFFF) reads as U+FFFD.
        if (c >= 0xC0) {
            c = kUtf8Lead[c - 0xC0];
            while (p < end && (*p & 0xC0) == 0x80)
                c = (c << 6) + (0x3F & *p++);
            if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
                c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            // Beyond Unicode: no query holds it, and a byte no UTF-8 holds stands for it.
            out += char(0xFF);
        }
    }
}

MessageSearchMirror::MessageSearchMirror(sqlite3* db) : m_db(db) {}

MessageSearchMirror::~MessageSearchMirror() = default;

qint64 MessageSearchMirror::pragma(const char* sql) const
{
    Statement s(m_db, sql);
    return s.stmt && sqlite3_step(s.stmt) == SQLITE_ROW ? sqlite3_column_int64(s.stmt, 0) : -1;
}

void MessageSearchMirror::reset()
{
    if (m_marks) {
        m_marks->on = false;
        m_marks->rowids = {};
        m_marks->overflow = false;
    }
    m_state = State::Empty;
    m_rowids = {};
    m_starts = {0};
    m_sessions = {};
    m_flags = {};
    m_arena = {};
    m_dead = 0;
    m_sessionKeys = {};
    m_sessionIndex = {};
}

bool MessageSearchMirror::start()
{
    reset();
    if (!m_marks) {
        auto* marks = new Marks;
        if (sqlite3_create_function_v2(m_db, kNoteFunction, 1, SQLITE_UTF8, marks, noteChanged, nullptr, nullptr,
                                       dropMarks)
            != SQLITE_OK) {
            Log::error(QStringLiteral("message search mirror: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
            return false;
        }
        m_marks = marks;
    }
    // A row replaced on inserting leaves through the delete trigger only so.
    if (sqlite3_exec(m_db, "PRAGMA recursive_triggers = ON", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    for (const char* sql : kTriggers)
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            Log::error(QStringLiteral("message search mirror: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
            return false;
        }
    m_dataVersion = pragma("PRAGMA data_version");
    m_schemaVersion = pragma("PRAGMA main.schema_version") * 65536 + pragma("PRAGMA temp.schema_version");
    m_marks->on = true;
    m_state = State::Building;
    return true;
}

// No other connection committed and no table changed since the copy was begun.
bool MessageSearchMirror::unchanged()
{
    return !m_marks->overflow && pragma("PRAGMA data_version") == m_dataVersion
        && pragma("PRAGMA main.schema_version") * 65536 + pragma("PRAGMA temp.schema_version") == m_schemaVersion;
}

uint32_t MessageSearchMirror::intern(const std::string& session)
{
    const auto [it, added] = m_sessionIndex.try_emplace(session, uint32_t(m_sessionKeys.size()));
    if (added)
        m_sessionKeys.push_back(session);
    return it->second;
}

bool MessageSearchMirror::readRow(void* handle, Row& row) const
{
    auto* stmt = static_cast<sqlite3_stmt*>(handle);
    const int base = sqlite3_column_count(stmt) - 3;
    row.exists = true;
    // The grouping tells a text from a blob of the same bytes, and puts texts first.
    const int type = sqlite3_column_type(stmt, base);
    const auto* bytes = type == SQLITE_BLOB ? static_cast<const char*>(sqlite3_column_blob(stmt, base))
                                            : reinterpret_cast<const char*>(sqlite3_column_text(stmt, base));
    const int size = sqlite3_column_bytes(stmt, base);
    row.session.assign(1, type == SQLITE_NULL ? '\0' : type == SQLITE_BLOB ? '\2' : '\1');
    if (bytes)
        row.session.append(bytes, size_t(size));
    row.text.clear();
    row.canHit = sqlite3_column_int64(stmt, base + 1) == 1 && sqlite3_column_type(stmt, base + 2) != SQLITE_NULL;
    if (row.canHit) {
        const unsigned char* text = sqlite3_column_text(stmt, base + 2);
        if (!text)
            return false; // out of memory
        appendLikeText(row.text, text, size_t(sqlite3_column_bytes(stmt, base + 2)));
    }
    return true;
}

void MessageSearchMirror::append(qint64 rowid, const Row& row)
{
    m_rowids.push_back(rowid);
    m_sessions.push_back(intern(row.session));
    m_flags.push_back(row.canHit ? kCanHit : 0);
    m_arena += row.text;
    m_arena += '\0';
    m_starts.push_back(uint32_t(m_arena.size()));
}

bool MessageSearchMirror::readAbove(int limit, int* read)
{
    *read = 0;
    const QByteArray sql = "SELECT rowid, " + rowColumns() + " FROM Message WHERE rowid > ? ORDER BY rowid LIMIT ?";
    Statement s(m_db, sql.constData());
    if (!s.stmt)
        return false;
    sqlite3_bind_int64(s.stmt, 1, m_rowids.empty() ? std::numeric_limits<qint64>::min() : m_rowids.back());
    sqlite3_bind_int(s.stmt, 2, limit);
    Row row;
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        if (!readRow(s.stmt, row))
            return false;
        // Offsets are 32 bits; a store beyond that is searched from the table.
        if (m_arena.size() + row.text.size() + 1 > std::numeric_limits<uint32_t>::max())
            return false;
        append(sqlite3_column_int64(s.stmt, 0), row);
        ++*read;
    }
    return rc == SQLITE_DONE;
}

// Reads again every noted row the copy covers (the ones above it are read as new).
bool MessageSearchMirror::applyMarks()
{
    std::vector<qint64> marks = std::move(m_marks->rowids);
    m_marks->rowids = {};
    if (marks.empty())
        return true;
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    const QByteArray sql = "SELECT " + rowColumns() + " FROM Message WHERE rowid = ?";
    Statement s(m_db, sql.constData());
    if (!s.stmt)
        return false;
    // A row stored since takes a rowid above every row there was when it was stored; the
    // highest row held and untouched since stayed all along, so every new row is above it. The
    // rows above that one are read again with the new ones (a rowid between them may be new).
    size_t keep = m_rowids.size();
    while (keep > 0 && ((m_flags[keep - 1] & kDead) || std::binary_search(marks.begin(), marks.end(), m_rowids[keep - 1])))
        m_dead -= (m_flags[--keep] & kDead) ? 1 : 0;
    m_rowids.resize(keep);
    m_sessions.resize(keep);
    m_flags.resize(keep);
    m_starts.resize(keep + 1);
    m_arena.resize(m_starts.back());
    std::vector<std::pair<qint64, Row>> inserted;
    std::unordered_map<size_t, Row> moved;
    const qint64 top = m_rowids.empty() ? std::numeric_limits<qint64>::min() : m_rowids.back();
    for (const qint64 rowid : marks) {
        if (rowid > top)
            break;
        sqlite3_reset(s.stmt);
        sqlite3_bind_int64(s.stmt, 1, rowid);
        Row row;
        const int rc = sqlite3_step(s.stmt);
        if (rc == SQLITE_ROW) {
            if (!readRow(s.stmt, row))
                return false;
        } else if (rc != SQLITE_DONE) {
            return false;
        }
        const auto it = std::lower_bound(m_rowids.begin(), m_rowids.end(), rowid);
        const size_t i = size_t(it - m_rowids.begin());
        if (it == m_rowids.end() || *it != rowid) {
            if (row.exists)
                inserted.emplace_back(rowid, std::move(row));
            continue;
        }
        char* region = m_arena.data() + m_starts[i];
        const size_t room = m_starts[i + 1] - 1 - m_starts[i];
        const bool wasDead = m_flags[i] & kDead;
        if (!row.exists) {
            if (!wasDead)
                ++m_dead;
            m_flags[i] = kDead;
            std::memset(region, 0, room);
            continue;
        }
        if (wasDead)
            --m_dead;
        m_sessions[i] = intern(row.session);
        m_flags[i] = row.canHit ? kCanHit : 0;
        if (row.text.size() <= room) {
            std::memcpy(region, row.text.data(), row.text.size());
            std::memset(region + row.text.size(), 0, room - row.text.size());
        } else {
            std::memset(region, 0, room);
            moved.emplace(i, std::move(row));
        }
    }
    if (!inserted.empty() || !moved.empty() || m_dead > m_rowids.size() / 4 + 1024)
        compact(std::move(inserted), std::move(moved));
    while (!m_rowids.empty() && (m_flags.back() & kDead)) {
        m_rowids.pop_back();
        m_sessions.pop_back();
        m_flags.pop_back();
        m_starts.pop_back();
        m_arena.resize(m_starts.back());
        --m_dead;
    }
    return true;
}

void MessageSearchMirror::compact(std::vector<std::pair<qint64, Row>> inserted, std::unordered_map<size_t, Row> moved)
{
    std::sort(inserted.begin(), inserted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<qint64> rowids;
    std::vector<uint32_t> starts{0};
    std::vector<uint32_t> sessions;
    std::vector<uint8_t> flags;
    std::string arena;
    rowids.reserve(m_rowids.size() - m_dead + inserted.size());
    sessions.reserve(rowids.capacity());
    flags.reserve(rowids.capacity());
    starts.reserve(rowids.capacity() + 1);
    arena.reserve(m_arena.size());
    const auto put = [&](qint64 rowid, uint32_t session, uint8_t flag, const char* text, size_t size) {
        rowids.push_back(rowid);
        sessions.push_back(session);
        flags.push_back(flag);
        arena.append(text, size);
        arena += '\0';
        starts.push_back(uint32_t(arena.size()));
    };
    auto next = inserted.begin();
    const auto putInserted = [&](qint64 below) {
        for (; next != inserted.end() && next->first < below; ++next)
            put(next->first, intern(next->second.session), next->second.canHit ? kCanHit : 0,
                next->second.text.data(), next->second.text.size());
    };
    for (size_t i = 0; i < m_rowids.size(); ++i) {
        putInserted(m_rowids[i]);
        if (m_flags[i] & kDead)
            continue;
        if (const auto it = moved.find(i); it != moved.end()) {
            put(m_rowids[i], m_sessions[i], m_flags[i], it->second.text.data(), it->second.text.size());
            continue;
        }
        const char* region = m_arena.data() + m_starts[i];
        put(m_rowids[i], m_sessions[i], m_flags[i], region, strnlen(region, m_starts[i + 1] - 1 - m_starts[i]));
    }
    for (; next != inserted.end(); ++next)
        put(next->first, intern(next->second.session), next->second.canHit ? kCanHit : 0, next->second.text.data(),
            next->second.text.size());
    m_rowids = std::move(rowids);
    m_starts = std::move(starts);
    m_sessions = std::move(sessions);
    m_flags = std::move(flags);
    m_arena = std::move(arena);
    m_dead = 0;
}

qint64 MessageSearchMirror::buildStep(int rowCount)
{
    if (!sqlite3_get_autocommit(m_db))
        return -1; // a transaction's changes may yet be rolled back
    if (m_state != State::Empty && !unchanged())
        reset();
    if (m_state == State::Empty && !start()) {
        reset();
        return -1;
    }
    int read = 0;
    if (!applyMarks() || !readAbove(std::max(1, rowCount), &read)) {
        reset();
        return -1;
    }
    if (read < rowCount) {
        if (m_state == State::Building)
            m_state = State::Complete;
        return 0;
    }
    const qint64 top = pragma("SELECT coalesce(max(rowid), 0) FROM Message");
    return std::max<qint64>(1, top - m_rowids.back());
}

std::optional<std::vector<MessageSearchMirror::Hit>> MessageSearchMirror::search(const QString& text)
{
    if (m_state != State::Complete || !sqlite3_get_autocommit(m_db))
        return std::nullopt;
    if (!unchanged()) {
        reset();
        return std::nullopt;
    }
    // Far behind (a burst was just stored): the table answers, and the copy catches up in the
    // background rather than in this search.
    const qint64 top = pragma("SELECT coalesce(max(rowid), 0) FROM Message");
    if (m_marks->rowids.size() > kMaxCatchUp
        || (top > 0 && top - std::max<qint64>(0, m_rowids.empty() ? 0 : m_rowids.back()) > qint64(kMaxCatchUp)))
        return std::nullopt;
    int read = 0;
    if (!applyMarks() || !readAbove(-1, &read)) {
        reset();
        return std::nullopt;
    }
    const QByteArray utf8 = text.toUtf8();
    // LIKE reads a pattern only up to a NUL, and refuses one longer than its limit.
    if (utf8.contains('\0')
        || likeContains(text).toUtf8().size() > sqlite3_limit(m_db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))
        return std::nullopt;
    std::string needle;
    appendLikeText(needle, reinterpret_cast<const unsigned char*>(utf8.constData()), size_t(utf8.size()));
    // A pattern that starts with U+0080 is looked for as the byte 0x80, wherever it stands.
    if (needle.rfind("\xC2\x80", 0) == 0)
        return std::nullopt;

    std::vector<uint32_t> counts(m_sessionKeys.size(), 0);
    std::vector<qint64> last(m_sessionKeys.size(), 0);
    std::vector<uint32_t> touched;
    const auto hit = [&](size_t i) {
        const uint32_t session = m_sessions[i];
        if (counts[session]++ == 0)
            touched.push_back(session);
        last[session] = m_rowids[i];
    };
    const size_t rows = m_rowids.size();
    if (needle.empty()) {
        for (size_t i = 0; i < rows; ++i)
            if (m_flags[i] & kCanHit)
                hit(i);
    } else {
        // One pass over all texts; a match lies in one row's text, as NULs part them, and the
        // rest of that row is skipped.
        const char* arena = m_arena.data();
        const size_t size = m_arena.size();
        size_t at = 0;
        size_t row = 0;
        const Finder finder(needle);
        bool inRun = true;
        while (at < size) {
            // Within a run of hits (most rows hold one), the row after a hit is checked alone,
            // without the set-up of a long search; past a run, the search leaps to the next hit.
            size_t found = inRun && row < rows ? finder.find(arena, at, m_starts[row + 1] - 1) : std::string::npos;
            if (found == std::string::npos && inRun && row < rows)
                at = m_starts[row + 1];
            const size_t after = row;
            if (found == std::string::npos && at < size) {
                const void* next = memmem(arena + at, size - at, needle.data(), needle.size());
                found = next ? size_t(static_cast<const char*>(next) - arena) : std::string::npos;
            }
            if (found == std::string::npos)
                break;
            const auto pos = uint32_t(found);
            // The row whose text holds pos: galloping on from the last one.
            size_t low = row, step = 1, high = row + 1;
            while (high < rows && m_starts[high] <= pos) {
                low = high;
                step *= 2;
                high = low + step;
            }
            high = std::min(high, rows);
            row = size_t(std::upper_bound(m_starts.begin() + low, m_starts.begin() + high, pos) - m_starts.begin()) - 1;
            if (m_flags[row] & kCanHit)
                hit(row);
            inRun = row == after;
            at = m_starts[row + 1];
            ++row;
        }
    }
    std::vector<Hit> hits;
    hits.reserve(touched.size());
    for (const uint32_t session : touched)
        hits.push_back({m_sessionKeys[session], int(counts[session]), last[session]});
    return hits;
}

MessageSearchMirror::Stats MessageSearchMirror::stats() const
{
    Stats s;
    s.rows = qint64(m_rowids.size() - m_dead);
    s.bytes = qint64(m_rowids.capacity() * sizeof(qint64) + m_starts.capacity() * sizeof(uint32_t)
                     + m_sessions.capacity() * sizeof(uint32_t) + m_flags.capacity() + m_arena.capacity());
    for (const std::string& key : m_sessionKeys)
        // The key, its copy in the index and the index's node.
        s.bytes += qint64(2 * (sizeof(std::string) + key.capacity()) + 32);
    return s;
}

qint64 buildMessageSearchMirrorStep(DbConnection& db, int rowCount)
{
    auto* mirror = db.messageSearchMirror();
    return mirror ? mirror->buildStep(rowCount) : -1;
}

bool messageSearchMirrorComplete(DbConnection& db)
{
    auto* mirror = db.isOpen() ? db.messageSearchMirror() : nullptr;
    return mirror && mirror->complete();
}

} // namespace velune::rows
