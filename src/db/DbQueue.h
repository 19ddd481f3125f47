#pragma once

#include "core/DispatchQueue.h"
#include "db/DbConnection.h"

#include <functional>
#include <memory>

namespace velune {

// A serial queue that owns one keyed connection; every database call runs on it, synchronously
// for the caller. After close() the next call opens and keys the same file again.
class DbQueue {
public:
    static constexpr int kBusyTimeoutMs = 2000;

    // Null when the file cannot be opened or created.
    static std::shared_ptr<DbQueue> create(const QString& path, const QByteArray& key);
    ~DbQueue();
    DbQueue(const DbQueue&) = delete;
    DbQueue& operator=(const DbQueue&) = delete;

    // Runs fn with the connection on the queue and returns when it has run. Calling it from a
    // block already on this queue is a programming error.
    void inDatabase(const std::function<void(DbConnection&)>& fn);
    // Runs fn inside one transaction: committed unless fn sets rollback (or the walk threw).
    void inTransaction(const std::function<void(DbConnection&, bool& rollback)>& fn);
    void close();

    // Runs on the queue right after a malformed file was moved aside and a fresh one opened,
    // so the owner can build its schema there.
    void setFreshDatabaseHandler(std::function<void(DbConnection&)> handler);

    const QString& path() const { return m_path; }
    bool isCurrent() const { return m_queue.isCurrent(); }

private:
    DbQueue(QString path, QByteArray key);
    void recoverFromCorruption();

    QString m_path;
    QByteArray m_key;
    DbConnection m_db;
    std::function<void(DbConnection&)> m_freshHandler;
    DispatchQueue m_queue;
};

} // namespace velune
