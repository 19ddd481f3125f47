/*
 * Runs SQL on one SQLCipher database file and reads back the rows. A successful open() comes
 * first; until then prepare() yields nothing, so updates return false and queries give an empty
 * result set. Updates and queries both go through prepare(), which reuses or compiles a statement,
 * binds the arguments and marks it in use. An update is stepped once and reset at once, while a
 * query's statement moves into a result set that steps it row by row and gives it back on close.
 * Statements have shared owners, so the connection also tracks them weakly and can finalize them
 * on close even while a result set still holds one.
 */
#include "db/DbConnection.h"

#include "db/DbKey.h"
#include "db/MessageSearchIndex.h"
#include "db/MessageSearchMirror.h"

#include "core/Logging.h"

#include <sqlcipher/sqlite3.h>

#include <QMetaType>

namespace velune {

// sqlite3_reset keeps the bound values, so they are cleared separately and the next user starts
// from nulls. Dropping inUse is what lets prepare() hand a cached statement out again.
void DbStatement::reset()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    inUse = false;
}

// Can be called repeatedly: the handle is nulled, so the destructor does nothing for a statement
// the connection has already finalized.
void DbStatement::finalize()
{
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    inUse = false;
}

DbStatement::~DbStatement()
{
    finalize();
}

DbResultSet::DbResultSet(std::shared_ptr<DbStatement> statement) : m_statement(std::move(statement)) {}

// The source is left without a statement, so its next() returns false and only the new object
// steps the query.
DbResultSet::DbResultSet(DbResultSet&& other) noexcept
    : m_statement(std::move(other.m_statement)), m_columns(std::move(other.m_columns)), m_done(other.m_done),
      m_failed(other.m_failed)
{
}

DbResultSet& DbResultSet::operator=(DbResultSet&& other) noexcept
{
    if (this != &other) {
        // The statement held so far goes back for reuse before its pointer is overwritten. On
        // self-assignment this would drop the very statement to be kept, hence the check above.
        close();
        m_statement = std::move(other.m_statement);
        m_columns = std::move(other.m_columns);
        m_done = other.m_done;
        m_failed = other.m_failed;
    }
    return *this;
}

// Once the end or an error is reached, m_done blocks further steps, because stepping a finished
// SQLite statement again can restart the query from its first row.
bool DbResultSet::next()
{
    if (!m_statement || m_done || !m_statement->handle())
        return false;
    sqlite3_stmt* stmt = m_statement->handle();
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return true;
    m_done = true;
    if (rc != SQLITE_DONE) {
        // The rows read so far are not all there are: callers must not take them for the whole.
        m_failed = true;
        Log::error(QStringLiteral("database read failed (%1): %2")
                       .arg(rc)
                       .arg(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt)))));
    }
    return false;
}

// Gives the statement back to the cache, if it is there, and lets go of this share. Values must be
// read before this, since the column readers need the handle.
void DbResultSet::close()
{
    if (m_statement) {
        m_statement->reset();
        m_statement.reset();
    }
}

int DbResultSet::columnCount() const
{
    return m_statement && m_statement->handle() ? sqlite3_column_count(m_statement->handle()) : 0;
}

// The name map is built on the first lookup and kept. With columns "Id", "ID" and "name", the
// first pass stores id=0 and name=2, and the second adds Id=0 and ID=0, so the first of two equal
// names wins. A lookup of "iD" misses the exact match and finds 0 through its lower case; an
// unknown name gives -1.
int DbResultSet::columnIndex(const QString& name) const
{
    if (!m_statement || !m_statement->handle())
        return -1;
    if (m_columns.isEmpty()) {
        const int count = sqlite3_column_count(m_statement->handle());
        for (int i = 0; i < count; ++i) {
            const QString column = QString::fromUtf8(sqlite3_column_name(m_statement->handle(), i)).toLower();
            if (!m_columns.contains(column))
                m_columns.insert(column, i);
        }
        // The names as declared too, each to the column its lower case finds, so that reading
        // thousands of rows by name does not lower the name each time.
        for (int i = 0; i < count; ++i) {
            const QString declared = QString::fromUtf8(sqlite3_column_name(m_statement->handle(), i));
            if (!m_columns.contains(declared))
                m_columns.insert(declared, m_columns.value(declared.toLower()));
        }
    }
    if (const auto exact = m_columns.constFind(name); exact != m_columns.cend())
        return *exact;
    return m_columns.value(name.toLower(), -1);
}

// A column that is not in the result counts as null.
bool DbResultSet::columnIsNull(const QString& name) const
{
    const int i = columnIndex(name);
    return i < 0 || sqlite3_column_type(m_statement->handle(), i) == SQLITE_NULL;
}

// SQL NULL and a bad index give a null QString, while empty text gives an empty one that is not
// null, so callers can tell them apart with isNull().
QString DbResultSet::stringForColumnIndex(int index) const
{
    if (!m_statement || !m_statement->handle() || index < 0 || index >= columnCount())
        return {};
    sqlite3_stmt* stmt = m_statement->handle();
    if (sqlite3_column_type(stmt, index) == SQLITE_NULL)
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    // Asked after sqlite3_column_text, which may convert the value: only then is this the length
    // of the UTF-8 text. Passing the length also keeps text beyond an embedded zero byte.
    const int size = sqlite3_column_bytes(stmt, index);
    if (!text || size == 0)
        return QStringLiteral("");
    return QString::fromUtf8(text, size);
}

QString DbResultSet::stringForColumn(const QString& name) const
{
    return stringForColumnIndex(columnIndex(name));
}

// Keeps only the low 32 bits of a larger stored integer, so ids and other wide values belong in
// longLongIntForColumnIndex(). NULL reads as 0, the same as a bad index.
int DbResultSet::intForColumnIndex(int index) const
{
    if (!m_statement || !m_statement->handle() || index < 0 || index >= columnCount())
        return 0;
    return sqlite3_column_int(m_statement->handle(), index);
}

qint64 DbResultSet::longLongIntForColumnIndex(int index) const
{
    if (!m_statement || !m_statement->handle() || index < 0 || index >= columnCount())
        return 0;
    return sqlite3_column_int64(m_statement->handle(), index);
}

int DbResultSet::intForColumn(const QString& name) const
{
    return intForColumnIndex(columnIndex(name));
}

qint64 DbResultSet::longLongIntForColumn(const QString& name) const
{
    return longLongIntForColumnIndex(columnIndex(name));
}

double DbResultSet::doubleForColumn(const QString& name) const
{
    const int i = columnIndex(name);
    if (i < 0)
        return 0;
    return sqlite3_column_double(m_statement->handle(), i);
}

DbConnection::DbConnection(QString path) : m_path(std::move(path)) {}

DbConnection::~DbConnection()
{
    close();
}

// On a connection that is already open this returns true and ignores both arguments. m_db is set
// only at the end, so a failed open leaves the connection closed and can be tried again.
bool DbConnection::open(const QByteArray& key, int busyTimeoutMs)
{
    if (m_db)
        return true;
    m_corrupt = false;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        Log::error(QStringLiteral("database open failed (%1): %2").arg(rc).arg(db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString()));
        // SQLite usually hands back a handle even when opening fails, and it must still be closed.
        if (db)
            sqlite3_close(db);
        return false;
    }
    // The key made here from the file's salt; the cipher derives it itself when that fails.
    const QByteArray raw = dbkey::rawKeyFor(m_path, key);
    const QByteArray& given = raw.isEmpty() ? key : raw;
    // The key has to be set before anything touches the file's contents. Success here does not
    // prove the key right: a wrong one shows only when the database is first read.
    if (sqlite3_key(db, given.constData(), int(given.size())) != SQLITE_OK) {
        Log::error(QStringLiteral("database key could not be set"));
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    // The message table's triggers write the search index through this tokenizer.
    if (!rows::registerMessageSearchTokenizer(db))
        Log::error(QStringLiteral("message search tokenizer not registered: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    m_db = db;
    return true;
}

// Statements go first, because sqlite3_close refuses to close while any are outstanding. Result
// sets that outlive the connection then find a null handle and report no more rows.
void DbConnection::close()
{
    if (!m_db)
        return;
    for (auto& weak : m_live)
        if (auto statement = weak.lock())
            statement->finalize();
    m_live.clear();
    m_cache.clear();
    // Run directly rather than through rollback(), whose prepare() refuses to work once the file
    // is marked corrupt.
    if (m_inTransaction)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_inTransaction = false;
    sqlite3_close(m_db);
    m_db = nullptr;
    m_mirror.reset();
}

// Built on first use and owned by the connection, so the returned pointer must not be kept past
// close().
rows::MessageSearchMirror* DbConnection::messageSearchMirror()
{
    if (!m_db)
        return nullptr;
    if (!m_mirror)
        m_mirror = std::make_unique<rows::MessageSearchMirror>(m_db);
    return m_mirror.get();
}

// Doubles inner quotes, so a"b becomes "a""b". Meant for names placed in SQL text, where a
// parameter cannot stand.
QString DbConnection::quotedIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The argument count must match the placeholders exactly. A failure partway leaves earlier values
// bound, and prepare() clears them.
bool DbConnection::bind(sqlite3_stmt* stmt, const QVariantList& args)
{
    if (sqlite3_bind_parameter_count(stmt) != args.size())
        return false;
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& v = args.at(i);
        const int index = i + 1;
        int rc = SQLITE_OK;
        switch (v.metaType().id()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            rc = sqlite3_bind_null(stmt, index);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
            break;
        case QMetaType::ULongLong:
            // SQLite integers are signed, so values above the signed maximum wrap: 2^64-1 is
            // stored as -1, and a reader must cast it back.
            rc = sqlite3_bind_int64(stmt, index, qint64(v.toULongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            // A null array becomes NULL but an empty one a zero-length blob. SQLITE_TRANSIENT
            // makes SQLite copy the bytes, which is needed because the local array is gone before
            // the statement is stepped.
            rc = bytes.isNull() ? sqlite3_bind_null(stmt, index)
                                : sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QString text = v.toString();
            if (text.isNull()) {
                rc = sqlite3_bind_null(stmt, index);
            } else {
                const QByteArray utf8 = text.toUtf8();
                rc = sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            }
            break;
        }
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

std::shared_ptr<DbStatement> DbConnection::prepare(const QString& sql, const QVariantList& args)
{
    if (!m_db || m_corrupt)
        return nullptr;
    std::shared_ptr<DbStatement> statement;
    if (m_cacheStatements) {
        auto cached = m_cache.value(sql);
        // A statement still being read must not be rebound, so running the same SQL inside its own
        // loop compiles a second one. That one stays out of the cache and lives only as long as
        // its user.
        if (cached && !cached->inUse && cached->handle())
            statement = cached;
    }
    if (!statement) {
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
        if (rc != SQLITE_OK) {
            // Extended codes keep the primary code in the low byte: 267 & 0xff is 11,
            // SQLITE_CORRUPT. The flag then stops every later prepare() until the connection is
            // closed and opened again.
            if ((rc & 0xff) == SQLITE_CORRUPT) {
                m_corrupt = true;
                Log::error(QStringLiteral("database file is malformed"));
            }
            sqlite3_finalize(stmt);
            return nullptr;
        }
        statement = std::make_shared<DbStatement>(stmt, sql);
        m_live.push_back(statement);
        if (m_cacheStatements && !m_cache.value(sql))
            m_cache.insert(sql, statement);
        // Weak entries of destroyed statements would pile up, so they are swept once the list
        // passes 64.
        if (m_live.size() > 64)
            std::erase_if(m_live, [](const auto& weak) { return weak.expired(); });
    }
    if (!bind(statement->handle(), args)) {
        statement->reset();
        return nullptr;
    }
    statement->inUse = true;
    return statement;
}

bool DbConnection::executeUpdate(const QString& sql, const QVariantList& args)
{
    auto statement = prepare(sql, args);
    if (!statement)
        return false;
    const int rc = sqlite3_step(statement->handle());
    statement->reset();
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

DbResultSet DbConnection::executeQuery(const QString& sql, const QVariantList& args)
{
    auto statement = prepare(sql, args);
    // A statement that cannot be prepared looks like a query without rows: next() simply returns
    // false.
    if (!statement)
        return {};
    return DbResultSet(std::move(statement));
}

bool DbConnection::tableExists(const QString& table)
{
    auto rs = executeQuery(QStringLiteral("select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?"),
                           {table.toLower()});
    return rs.next();
}

bool DbConnection::columnExists(const QString& column, const QString& table)
{
    auto rs = executeQuery(QStringLiteral("pragma table_info(%1)").arg(quotedIdentifier(table)));
    const QString wanted = column.toLower();
    while (rs.next())
        if (rs.stringForColumn(QStringLiteral("name")).toLower() == wanted)
            return true;
    return false;
}

// Exclusive takes the write lock at once, so contention shows up here, after the busy timeout, and
// not halfway through the work. The flag tells close() to roll back what was left open.
bool DbConnection::beginTransaction()
{
    const bool ok = executeUpdate(QStringLiteral("begin exclusive transaction"));
    if (ok)
        m_inTransaction = true;
    return ok;
}

bool DbConnection::commit()
{
    const bool ok = executeUpdate(QStringLiteral("commit transaction"));
    // A failed commit keeps the flag, so the caller can still retry or roll back, and close() will
    // roll back otherwise.
    if (ok)
        m_inTransaction = false;
    return ok;
}

bool DbConnection::rollback()
{
    const bool ok = executeUpdate(QStringLiteral("rollback transaction"));
    if (ok)
        m_inTransaction = false;
    return ok;
}

// Turning it off frees idle statements at once; one held by a result set lives until that lets go.
void DbConnection::setShouldCacheStatements(bool on)
{
    m_cacheStatements = on;
    if (!on)
        m_cache.clear();
}

// Describes the latest SQLite call on this connection, so read it before running anything else.
int DbConnection::lastErrorCode() const
{
    return m_db ? sqlite3_errcode(m_db) : SQLITE_MISUSE;
}

QString DbConnection::lastErrorMessage() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("database not open");
}

qint64 DbConnection::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int DbConnection::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

} // namespace velune
