#pragma once

#include "core/DispatchQueue.h"
#include "core/MainThreadWait.h"
#include "db/DbConnection.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace velune {

// A serial queue that owns one keyed connection; every database call runs on it, synchronously
// for the caller. After close() the next call opens and keys the same file again.
//
// Opening, closing and the end of a queue never wait on the caller's thread: the open (with
// its key derivation) is the queue's first block, and the last reference hands the queue to a
// closer thread, which runs what is queued on it, commits and closes the file. A queue opened
// later on the same file opens it once that is done.
//
// The file is kept in WAL mode with synchronous NORMAL: a commit is in the operating system's
// hands when it returns, so a killed process loses nothing committed; only a power loss can
// drop the transactions committed since the last checkpoint (the file stays consistent).
//
// Writes group-commit: write() calls that reach the queue while a group transaction is open
// join it, each in a savepoint of its own unless it keeps what it did before a failure (Undo),
// until the group holds kMaxGroupWrites or has been open for kGroupWindow; then one commit
// acknowledges them all. A lone writer never waits.
class DbQueue {
public:
    static constexpr int kBusyTimeoutMs = 2000;
    static constexpr int kMaxGroupWrites = 512;
    static constexpr std::chrono::milliseconds kGroupWindow{10};
    using WriteFn = std::function<bool(DbConnection&)>;
    // What a failed write undoes. OwnChanges: a false from fn (or an exception) undoes fn's
    // changes alone, through a savepoint of its own in a shared group. FailedStatement: fn
    // keeps what it did before it failed (SQLite undoes a failed statement by itself), so it
    // joins a group without a savepoint, whose journal would encipher every page it touches.
    enum class Undo { OwnChanges, FailedStatement };

    // Never null: the open is queued. When the file cannot be opened, every call finds the
    // connection closed (and tries again); opened(ok), when given, hears it on the queue.
    // prepare, when given, runs on the queue just before the first open (the earlier queues on
    // the file have closed it by then): the place to make the file's folder or seed the file;
    // a false from it fails the open.
    static std::shared_ptr<DbQueue> create(const QString& path, const QByteArray& key,
                                           std::function<void(bool)> opened = {},
                                           std::function<bool()> prepare = {});
    DbQueue(const DbQueue&) = delete;
    DbQueue& operator=(const DbQueue&) = delete;

    // Runs fn with the connection on the queue and returns when it has run. Calling it from a
    // block already on this queue is a programming error; calling it on the main thread is
    // reported with the caller's place (MainThreadWait), as for every call here that waits.
    void inDatabase(const std::function<void(DbConnection&)>& fn,
                    MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting; blocks queued after it see what fn wrote.
    void inDatabaseAsync(std::function<void(DbConnection&)> fn);
    // Runs fn inside one transaction: committed unless fn sets rollback (or the walk threw).
    void inTransaction(const std::function<void(DbConnection&, bool& rollback)>& fn,
                       MainThreadWait::Site caller = MainThreadWait::Site::current());

    // Runs fn inside the current group transaction and returns once the group committed:
    // true only when fn returned true and its group reached the file. What a false from fn (or
    // an exception) undoes, undo says. Called from a block on this queue, fn runs at once
    // inside that block's transaction, or in one of its own.
    bool write(const WriteFn& fn, Undo undo = Undo::OwnChanges,
               MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: done(outcome) runs on the database queue after the commit, in
    // submission order. A block submitted after this call sees fn's changes.
    void writeAsync(WriteFn fn, std::function<void(bool)> done, Undo undo = Undo::OwnChanges);

    // A long write in steps, so that the blocks queued meanwhile are not held behind all of it:
    // step(db) runs on the queue, and again behind the blocks queued since, until it returns
    // false; writes of this kind run one after another, in the order they were asked. A block
    // that must not meet one half done (a reader of what it writes, a write that has to reach
    // the file after it) calls finishSteps() first. close() and the destructor finish them too.
    using StepFn = std::function<bool(DbConnection&)>;
    void inDatabaseInSteps(StepFn step);
    // From a block on a database queue: runs the rest of that queue's stepped writes now.
    static void finishSteps();
    // From a step: whether a caller is blocked waiting for that queue (inDatabase, write, and
    // what is built on them); the step should end its turn, so the caller waits for little more
    // than a commit.
    static bool callerWaiting();
    // inDatabaseAsync for a write that must reach the file after the stepped writes asked
    // before it: it waits for them without hurrying them.
    void inDatabaseAfterSteps(std::function<void(DbConnection&)> fn);

    // How many groups have committed and how many writes they held, for the benchmark.
    struct GroupStats {
        quint64 groups = 0;
        quint64 writes = 0;
    };
    GroupStats groupStats() const;

    // Closes the file after the blocks queued before, without waiting.
    void close();
    // Waits until every queue whose last reference has gone has closed its file (the end of the
    // process, or of an owner whose queued blocks refer to it).
    static void waitForReleased(MainThreadWait::Site caller = MainThreadWait::Site::current());

    // Runs on the queue right after a malformed file was moved aside and a fresh one opened,
    // so the owner can build its schema there. Set without waiting: blocks queued after it see it.
    void setFreshDatabaseHandler(std::function<void(DbConnection&)> handler);

    const QString& path() const { return m_path; }
    bool isCurrent() const { return m_queue.isCurrent(); }

private:
    struct PendingWrite;

    DbQueue(QString path, QByteArray key);
    ~DbQueue(); // on the closer thread only
    static void release(DbQueue* queue);
    bool openConnection();
    void recoverFromCorruption();
    void runCall(const std::function<void(DbConnection&)>& fn);
    void submit(const std::shared_ptr<PendingWrite>& write);
    void runGroup();
    bool runOne(PendingWrite& write, bool inSavepoint);
    void runStep();
    void finishOwnSteps();

    QString m_path;
    QByteArray m_key;
    DbConnection m_db;
    std::function<void(DbConnection&)> m_freshHandler;
    mutable std::mutex m_writeMutex;
    std::deque<std::shared_ptr<PendingWrite>> m_pendingWrites;
    GroupStats m_stats;
    std::deque<StepFn> m_steps; // on the queue only
    std::atomic<int> m_waitingCallers{0};
    DispatchQueue m_queue;
};

} // namespace velune
