#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velune {

class DbConnection;
namespace rows {
class MessageSearchMirror;
}

// One prepared statement; shared between the connection's cache and a live result set.
class DbStatement {
public:
    DbStatement(sqlite3_stmt* stmt, QString sql) : m_stmt(stmt), m_sql(std::move(sql)) {}
    ~DbStatement();
    DbStatement(const DbStatement&) = delete;
    DbStatement& operator=(const DbStatement&) = delete;

    sqlite3_stmt* handle() const { return m_stmt; }
    const QString& sql() const { return m_sql; }
    bool inUse = false;
    // Resets and unbinds so the statement can run again.
    void reset();
    void finalize();

private:
    sqlite3_stmt* m_stmt;
    QString m_sql;
};

// Rows of one query, read by column name (case-insensitive) or index. A default-constructed
// or failed result set has no rows.
class DbResultSet {
public:
    DbResultSet() = default;
    explicit DbResultSet(std::shared_ptr<DbStatement> statement);
    ~DbResultSet() { close(); }
    DbResultSet(DbResultSet&& other) noexcept;
    DbResultSet& operator=(DbResultSet&& other) noexcept;
    DbResultSet(const DbResultSet&) = delete;
    DbResultSet& operator=(const DbResultSet&) = delete;

    // False when the query could not be prepared or bound.
    bool isValid() const { return m_statement != nullptr; }
    // False at the end of the rows and when a step fails; failed() tells the two apart.
    bool next();
    bool failed() const { return m_failed; }
    void close();

    int columnIndex(const QString& name) const;
    bool hasColumn(const QString& name) const { return columnIndex(name) >= 0; }
    bool columnIsNull(const QString& name) const;
    // A null QString for NULL or a missing column.
    QString stringForColumn(const QString& name) const;
    int intForColumn(const QString& name) const;
    qint64 longLongIntForColumn(const QString& name) const;
    double doubleForColumn(const QString& name) const;
    QString stringForColumnIndex(int index) const;
    int intForColumnIndex(int index) const;
    qint64 longLongIntForColumnIndex(int index) const;
    int columnCount() const;

private:
    std::shared_ptr<DbStatement> m_statement;
    mutable QHash<QString, int> m_columns;
    bool m_done = false;
    bool m_failed = false;
};

// One SQLCipher connection. Every outside value goes in as a bound parameter; a null QVariant
// or a null QString binds NULL.
class DbConnection {
public:
    explicit DbConnection(QString path);
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Opens read-write, creating the file when missing, keys it and sets the busy retry time.
    bool open(const QByteArray& key, int busyTimeoutMs);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    const QString& path() const { return m_path; }

    bool executeUpdate(const QString& sql, const QVariantList& args = {});
    DbResultSet executeQuery(const QString& sql, const QVariantList& args = {});

    bool tableExists(const QString& table);
    bool columnExists(const QString& column, const QString& table);

    bool beginTransaction();
    bool commit();
    bool rollback();
    bool inTransaction() const { return m_inTransaction; }

    void setShouldCacheStatements(bool on);
    bool shouldCacheStatements() const { return m_cacheStatements; }

    int lastErrorCode() const;
    QString lastErrorMessage() const;
    qint64 lastInsertRowId() const;
    int changes() const;

    // Set when preparing a statement reported a malformed file; the connection then refuses
    // further statements until it is closed.
    bool isCorrupt() const { return m_corrupt; }

    // The raw handle, for code that reads values as SQLite holds them; null when closed.
    sqlite3* handle() const { return m_db; }
    // The message search's copy of the rows, kept with this open connection (made on first use,
    // dropped when it closes); null when closed.
    rows::MessageSearchMirror* messageSearchMirror();

    // "name" with inner quotes doubled, for names that come from outside (company ids).
    static QString quotedIdentifier(const QString& name);

private:
    std::shared_ptr<DbStatement> prepare(const QString& sql, const QVariantList& args);
    bool bind(sqlite3_stmt* stmt, const QVariantList& args);

    QString m_path;
    sqlite3* m_db = nullptr;
    bool m_cacheStatements = false;
    bool m_inTransaction = false;
    bool m_corrupt = false;
    QHash<QString, std::shared_ptr<DbStatement>> m_cache;
    std::vector<std::weak_ptr<DbStatement>> m_live;
    std::unique_ptr<rows::MessageSearchMirror> m_mirror;
};

} // namespace velune
