#include "db/DbQueue.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <future>

namespace velune {

namespace {
thread_local DbQueue* t_running = nullptr; // the queue whose thread this is
constexpr const char* kSyncCall = "synchronous store call";

// Queues whose last reference has gone, closed one after another off their owners' threads,
// and the closes asked on each file, so that a queue opening the file comes after them.
struct Released {
    std::mutex mutex;
    std::condition_variable closed;
    quint64 closes = 0;                   // closes asked so far, numbering them
    QMultiHash<QString, quint64> closing; // path: the closes asked and not done yet
    int total = 0;
    DispatchQueue closer{QStringLiteral("velune.db.closer")};
};

// Until no released queue is left, or none of the closes numbered in earlier is still to be
// done on *path. Those were asked before the caller's own queue was made.
void waitUntilClosed(Released& released, const QString* path, const QList<quint64>& earlier = {})
{
    std::unique_lock lock(released.mutex);
    released.closed.wait(lock, [&] {
        if (!path)
            return released.total == 0;
        const auto numbers = released.closing.values(*path);
        return std::none_of(earlier.begin(), earlier.end(), [&](quint64 n) { return numbers.contains(n); });
    });
}

Released& released()
{
    static Released* made = [] {
        auto* r = new Released; // never destroyed: a queue may be released during static destruction
        // The process's end waits once for what the queues released meanwhile still write.
        qAddPostRoutine([] { waitUntilClosed(released(), nullptr); });
        return r;
    }();
    return *made;
}
} // namespace

DbQueue::DbQueue(QString path, QByteArray key)
    : m_path(std::move(path)),
      m_key(std::move(key)),
      m_db(m_path),
      m_queue(QStringLiteral("velune.db.") + QFileInfo(m_path).fileName())
{
    m_queue.async([this] { t_running = this; });
}

DbQueue::~DbQueue()
{
    // Waits for what is queued: run on the closer thread (release), so reported if ever not.
    m_queue.sync([this] {
        finishOwnSteps();
        m_db.close();
        t_running = nullptr;
    });
}

struct DbQueue::PendingWrite {
    WriteFn fn;
    Undo undo = Undo::OwnChanges;
    std::function<void(bool)> done; // set for writeAsync
    std::promise<bool> result;       // kept for write
    bool outcome = false;
};

std::shared_ptr<DbQueue> DbQueue::create(const QString& path, const QByteArray& key, std::function<void(bool)> opened,
                                         std::function<bool()> prepare)
{
    std::shared_ptr<DbQueue> queue(new DbQueue(path, key), &DbQueue::release);
    QList<quint64> earlier;
    {
        Released& r = released();
        std::lock_guard lock(r.mutex);
        earlier = r.closing.values(path);
    }
    queue->m_queue.async([raw = queue.get(), earlier, opened = std::move(opened), prepare = std::move(prepare)] {
        // A queue closed or released before on this file commits what it holds and closes it first.
        waitUntilClosed(released(), &raw->m_path, earlier);
        const bool ok = (!prepare || prepare()) && raw->openConnection();
        if (!ok)
            Log::error(QStringLiteral("database could not be opened"));
        if (opened)
            opened(ok);
    });
    return queue;
}

void DbQueue::release(DbQueue* queue)
{
    Released& r = released();
    quint64 number = 0;
    {
        std::lock_guard lock(r.mutex);
        number = ++r.closes;
        r.closing.insert(queue->m_path, number);
        ++r.total;
    }
    r.closer.async([queue, number] {
        const QString path = queue->m_path;
        delete queue;
        Released& r = released();
        {
            std::lock_guard lock(r.mutex);
            r.closing.remove(path, number);
            --r.total;
        }
        r.closed.notify_all();
    });
}

void DbQueue::waitForReleased(MainThreadWait::Site caller)
{
    MainThreadWait::check(kSyncCall, caller);
    waitUntilClosed(released(), nullptr);
}

bool DbQueue::openConnection()
{
    if (!m_db.open(m_key, kBusyTimeoutMs))
        return false;
    m_db.setShouldCacheStatements(true);
    // A wrong key shows here as a failed pragma; the calls that follow report it.
    auto mode = m_db.executeQuery(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!mode.next() || mode.stringForColumnIndex(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        Log::info(QStringLiteral("database stays in its old journal mode: %1").arg(m_db.lastErrorMessage()));
    mode.close();
    m_db.executeUpdate(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return true;
}

void DbQueue::setFreshDatabaseHandler(std::function<void(DbConnection&)> handler)
{
    m_queue.async([this, handler = std::move(handler)]() mutable { m_freshHandler = std::move(handler); });
}

void DbQueue::inDatabase(const std::function<void(DbConnection&)>& fn, MainThreadWait::Site caller)
{
    Q_ASSERT_X(!m_queue.isCurrent(), "DbQueue::inDatabase", "called from inside a block on the same queue");
    MainThreadWait::check(kSyncCall, caller);
    ++m_waitingCallers;
    std::promise<void> done;
    m_queue.async([&] {
        --m_waitingCallers;
        runCall(fn);
        done.set_value();
    });
    done.get_future().wait();
}

// On the queue: one call with the connection, opened if need be; a call that throws leaves no
// transaction open behind it.
void DbQueue::runCall(const std::function<void(DbConnection&)>& fn)
{
    if (!m_db.isOpen())
        openConnection();
    try {
        fn(m_db);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("database call aborted: %1").arg(QString::fromUtf8(e.what())));
        if (m_db.inTransaction())
            m_db.rollback();
    }
    if (m_db.isCorrupt())
        recoverFromCorruption();
}

void DbQueue::inDatabaseAsync(std::function<void(DbConnection&)> fn)
{
    // The destructor's own block runs after this one, so this stays valid while it waits.
    m_queue.async([this, fn = std::move(fn)] { runCall(fn); });
}

void DbQueue::inTransaction(const std::function<void(DbConnection&, bool& rollback)>& fn,
                            MainThreadWait::Site caller)
{
    inDatabase(
        [&](DbConnection& db) {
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
        },
        caller);
}

bool DbQueue::write(const WriteFn& fn, Undo undo, MainThreadWait::Site caller)
{
    if (m_queue.isCurrent()) {
        PendingWrite here;
        here.fn = fn;
        here.undo = undo;
        if (m_db.inTransaction())
            return runOne(here, true);
        if (!m_db.isOpen())
            openConnection();
        if (!m_db.beginTransaction())
            return false;
        const bool ok = runOne(here, false);
        if (!m_db.inTransaction())
            return ok;
        if (!ok && undo == Undo::OwnChanges) {
            m_db.rollback();
            return false;
        }
        return m_db.commit() && ok;
    }
    MainThreadWait::check(kSyncCall, caller);
    auto pending = std::make_shared<PendingWrite>();
    pending->fn = fn;
    pending->undo = undo;
    auto result = pending->result.get_future();
    ++m_waitingCallers;
    submit(pending);
    return result.get();
}

void DbQueue::writeAsync(WriteFn fn, std::function<void(bool)> done, Undo undo)
{
    if (m_queue.isCurrent()) {
        const bool ok = write(fn, undo);
        if (done)
            done(ok);
        return;
    }
    auto pending = std::make_shared<PendingWrite>();
    pending->fn = std::move(fn);
    pending->undo = undo;
    pending->done = done ? std::move(done) : [](bool) {};
    submit(pending);
}

DbQueue::GroupStats DbQueue::groupStats() const
{
    std::lock_guard lock(m_writeMutex);
    return m_stats;
}

void DbQueue::submit(const std::shared_ptr<PendingWrite>& write)
{
    {
        std::lock_guard lock(m_writeMutex);
        m_pendingWrites.push_back(write);
    }
    // Every write queues a run of its own, so a block queued after the write runs after it,
    // even when an earlier group has already taken it (then this run finds nothing to do).
    m_queue.async([this] { runGroup(); });
}

bool DbQueue::runOne(PendingWrite& write, bool inSavepoint)
{
    inSavepoint = inSavepoint && write.undo == Undo::OwnChanges;
    if (inSavepoint && !m_db.executeUpdate(QStringLiteral("SAVEPOINT grouped_write")))
        return false;
    bool ok = false;
    try {
        ok = write.fn(m_db);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("database write aborted: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        Log::error(QStringLiteral("database write aborted"));
    }
    if (inSavepoint && m_db.inTransaction()) {
        if (!ok)
            m_db.executeUpdate(QStringLiteral("ROLLBACK TO grouped_write"));
        m_db.executeUpdate(QStringLiteral("RELEASE grouped_write"));
    }
    return ok;
}

void DbQueue::runGroup()
{
    std::vector<std::shared_ptr<PendingWrite>> group;
    const auto take = [&]() -> std::shared_ptr<PendingWrite> {
        std::lock_guard lock(m_writeMutex);
        if (m_pendingWrites.empty())
            return nullptr;
        auto next = std::move(m_pendingWrites.front());
        m_pendingWrites.pop_front();
        return next;
    };
    auto first = take();
    if (!first)
        return;
    if (!m_db.isOpen())
        openConnection();
    const auto opened = std::chrono::steady_clock::now();
    bool began = m_db.beginTransaction();
    // The first write runs without a savepoint: alone, the transaction is its own.
    first->outcome = began && runOne(*first, false);
    if (began && !first->outcome && first->undo == Undo::OwnChanges && m_db.inTransaction()) {
        m_db.rollback();
        began = m_db.beginTransaction();
    }
    group.push_back(std::move(first));
    while (group.size() < size_t(kMaxGroupWrites) && std::chrono::steady_clock::now() - opened < kGroupWindow) {
        auto next = take();
        if (!next)
            break;
        next->outcome = began && m_db.inTransaction() && runOne(*next, true);
        group.push_back(std::move(next));
    }
    bool committed = true;
    if (m_db.inTransaction()) {
        committed = m_db.commit();
        if (!committed) {
            Log::error(QStringLiteral("database group commit failed: %1").arg(m_db.lastErrorMessage()));
            m_db.rollback();
        }
    }
    if (m_db.isCorrupt())
        recoverFromCorruption();
    {
        std::lock_guard lock(m_writeMutex);
        ++m_stats.groups;
        m_stats.writes += group.size();
    }
    for (auto& write : group) {
        const bool ok = committed && write->outcome;
        if (write->done) {
            write->done(ok);
        } else {
            --m_waitingCallers;
            write->result.set_value(ok);
        }
    }
}

void DbQueue::close()
{
    Released& r = released();
    quint64 number = 0;
    {
        std::lock_guard lock(r.mutex);
        number = ++r.closes;
        r.closing.insert(m_path, number);
    }
    // The destructor's own block runs after this one.
    m_queue.async([this, number] {
        finishOwnSteps();
        m_db.close();
        Released& r = released();
        {
            std::lock_guard lock(r.mutex);
            r.closing.remove(m_path, number);
        }
        r.closed.notify_all();
    });
}

void DbQueue::inDatabaseInSteps(StepFn step)
{
    if (m_queue.isCurrent()) {
        // Asked from a block on the queue: a block queued after that one finds the write begun.
        m_steps.push_back(std::move(step));
        if (m_steps.size() == 1)
            m_queue.async([this] { runStep(); });
        return;
    }
    m_queue.async([this, step = std::move(step)]() mutable {
        m_steps.push_back(std::move(step));
        if (m_steps.size() == 1)
            runStep();
    });
}

void DbQueue::inDatabaseAfterSteps(std::function<void(DbConnection&)> fn)
{
    m_queue.async([this, fn = std::move(fn)]() mutable {
        if (!m_steps.empty()) {
            m_steps.push_back([fn = std::move(fn)](DbConnection& db) {
                fn(db);
                return false;
            });
            return;
        }
        runCall(fn);
    });
}

void DbQueue::runStep()
{
    if (m_steps.empty())
        return;
    if (!m_db.isOpen())
        openConnection();
    bool more = false;
    try {
        more = m_steps.front()(m_db);
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("database write aborted: %1").arg(QString::fromUtf8(e.what())));
        if (m_db.inTransaction())
            m_db.rollback();
    }
    if (m_db.isCorrupt())
        recoverFromCorruption();
    // finishSteps() from inside the step has emptied the list already.
    if (!more && !m_steps.empty())
        m_steps.pop_front();
    if (!m_steps.empty())
        m_queue.async([this] { runStep(); });
}

void DbQueue::finishSteps()
{
    if (t_running)
        t_running->finishOwnSteps();
}

bool DbQueue::callerWaiting()
{
    return t_running && t_running->m_waitingCallers.load(std::memory_order_relaxed) > 0;
}

void DbQueue::finishOwnSteps()
{
    // Taken first: steps asked meanwhile wait for the queue's next turn.
    std::deque<StepFn> steps;
    steps.swap(m_steps);
    for (auto& step : steps) {
        if (!m_db.isOpen())
            openConnection();
        try {
            while (step(m_db)) {
            }
        } catch (const std::exception& e) {
            Log::error(QStringLiteral("database write aborted: %1").arg(QString::fromUtf8(e.what())));
            if (m_db.inTransaction())
                m_db.rollback();
        }
    }
}

void DbQueue::recoverFromCorruption()
{
    // The file is kept beside the fresh one (not deleted) so nothing is destroyed outright.
    m_db.close();
    const QString stamp = Clock::instance().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 1; QFile::exists(aside); ++n)
        aside = m_path + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
    const QStringList companions{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    if (QFile::rename(m_path, aside)) {
        for (const QString& suffix : companions)
            QFile::rename(m_path + suffix, aside + suffix);
        Log::error(QStringLiteral("database file is malformed, moved aside to %1").arg(QFileInfo(aside).fileName()));
    } else {
        QFile::remove(m_path);
        for (const QString& suffix : companions)
            QFile::remove(m_path + suffix);
        Log::error(QStringLiteral("database file is malformed and could not be moved aside; removed"));
    }
    if (!openConnection())
        return;
    if (m_freshHandler)
        m_freshHandler(m_db);
    // A fresh file that is malformed again is left alone; the next call sees empty results.
}

} // namespace velune
