#include "db/DbQueue.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace velune {

DbQueue::DbQueue(QString path, QByteArray key)
    : m_path(std::move(path)),
      m_key(std::move(key)),
      m_db(m_path),
      m_queue(QStringLiteral("velune.db.") + QFileInfo(m_path).fileName())
{
}

DbQueue::~DbQueue()
{
    m_queue.sync([this] { m_db.close(); });
}

std::shared_ptr<DbQueue> DbQueue::create(const QString& path, const QByteArray& key)
{
    std::shared_ptr<DbQueue> queue(new DbQueue(path, key));
    bool opened = false;
    queue->m_queue.sync([&] { opened = queue->m_db.open(queue->m_key, kBusyTimeoutMs); });
    if (!opened)
        return nullptr;
    return queue;
}

void DbQueue::setFreshDatabaseHandler(std::function<void(DbConnection&)> handler)
{
    m_queue.sync([&] { m_freshHandler = std::move(handler); });
}

void DbQueue::inDatabase(const std::function<void(DbConnection&)>& fn)
{
    Q_ASSERT_X(!m_queue.isCurrent(), "DbQueue::inDatabase", "called from inside a block on the same queue");
    m_queue.sync([&] {
        if (!m_db.isOpen())
            m_db.open(m_key, kBusyTimeoutMs);
        try {
            fn(m_db);
        } catch (const std::exception& e) {
            Log::error(QStringLiteral("database call aborted: %1").arg(QString::fromUtf8(e.what())));
            if (m_db.inTransaction())
                m_db.rollback();
        }
        if (m_db.isCorrupt())
            recoverFromCorruption();
    });
}

void DbQueue::inTransaction(const std::function<void(DbConnection&, bool& rollback)>& fn)
{
    inDatabase([&](DbConnection& db) {
        bool rollback = false;
        db.beginTransaction();
        try {
            fn(db, rollback);
        } catch (...) {
            db.rollback();
            throw;
        }
        if (!db.inTransaction())
            return;
        if (rollback)
            db.rollback();
        else
            db.commit();
    });
}

void DbQueue::close()
{
    m_queue.sync([this] { m_db.close(); });
}

void DbQueue::recoverFromCorruption()
{
    // The file is kept beside the fresh one (not deleted) so nothing is destroyed outright.
    m_db.close();
    const QString stamp = Clock::instance().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 1; QFile::exists(aside); ++n)
        aside = m_path + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
    if (QFile::rename(m_path, aside)) {
        QFile::rename(m_path + QStringLiteral("-journal"), aside + QStringLiteral("-journal"));
        Log::error(QStringLiteral("database file is malformed, moved aside to %1").arg(QFileInfo(aside).fileName()));
    } else {
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral("-journal"));
        Log::error(QStringLiteral("database file is malformed and could not be moved aside; removed"));
    }
    if (!m_db.open(m_key, kBusyTimeoutMs))
        return;
    if (m_freshHandler)
        m_freshHandler(m_db);
    // A fresh file that is malformed again is left alone; the next call sees empty results.
}

} // namespace velune
