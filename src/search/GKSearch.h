#pragma once

#include "core/DispatchQueue.h"
#include "core/MainThreadWait.h"
#include "search/SearchIndex.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace velune {

class Timer;

// The contact search service: one search index, built on the search queue from a snapshot of
// the roster and the groups and swapped in whole; the searches run on that queue against the
// index of their time and answer on the main queue. Call from the main thread.
class GKSearch : public QObject {
    Q_OBJECT
public:
    using Found = search::SearchIndex::Found;
    // Takes, on the main thread where the roster and the groups change, what a snapshot needs;
    // the function it answers makes the snapshot on the search queue.
    using Source = std::function<std::function<search::SearchIndexSource()>()>;

    static GKSearch& instance();
    GKSearch();
    ~GKSearch() override;

    // Where snapshots come from (the roster and the group store in the client).
    void setSource(Source source) { m_source = std::move(source); }
    // A new index from a fresh snapshot; requests within one turn of the main loop make one.
    void rebuild();
    // The same for a burst of changes (a login brings the roster, the groups and the remarks
    // one after another, and a snapshot of a large company holds the main thread): one rebuild
    // once the changes pause for kSettleMs, at most kLongestWaitMs after the first. A search
    // asked meanwhile rebuilds first, so it finds what it would have found after rebuild().
    void rebuildSoon();
    static constexpr int kSettleMs = 400;
    static constexpr int kLongestWaitMs = 2000;
    // Empties the index (logout); builds still queued land before it, later searches find nothing.
    void clear();

    // The roster search: users, then the groups of the pinyin index. An empty key does not
    // answer at all.
    void searchContent(const QString& key, std::function<void(Found)> completion);
    // The group search; every key answers, an empty one with no groups.
    void searchGroup(const QString& key, std::function<void(QList<MTGroupEntityPtr>)> completion);
    // The group row's member hits, from the index of the last search.
    QStringList memberHits(const QString& groupId, const QString& key) const;

    // Tests and benchmarks: waits until everything queued so far has run.
    void waitForQueue(MainThreadWait::Site caller = MainThreadWait::Site::current());
    // At the end of the process, before its static tables go: the worker is let go (the
    // process's end waits for it) and later calls queue nothing.
    void shutDown();
    // The index searches use now; on the main thread it is the last one that landed.
    std::shared_ptr<const search::SearchIndex> currentIndex() const;

signals:
    void indexReplaced();

private:
    void buildNow();
    void work(std::function<void()> job);

    // Written on the search queue, read there and (for member hits) on the main thread; the
    // queue's jobs hold it, as they may run after the service has gone.
    struct Indexes {
        std::mutex mutex;
        std::shared_ptr<const search::SearchIndex> index;
        quint64 generation = 0;
    };

    Source m_source;
    std::shared_ptr<Indexes> m_indexes = std::make_shared<Indexes>();
    DispatchQueue::Owned m_queue;
    bool m_rebuildQueued = false;
    std::unique_ptr<Timer> m_settleTimer;
    qint64 m_settleStartedMs = -1; // -1: no rebuild waiting for the changes to settle
    bool m_built = false;
};

} // namespace velune
