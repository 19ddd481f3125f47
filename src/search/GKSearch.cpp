/*
 * Runs contact searches on a worker queue against an immutable index that is replaced as a whole.
 * The main thread collects what a snapshot needs, a queued job builds the index and swaps it in
 * under the mutex, and search jobs queued after it read the new one and post their results back to
 * the main queue. A generation number, raised by clear, makes builds from before it drop their
 * result. Timers, flags and the source are touched on the main thread only.
 */
#include "search/GKSearch.h"

#include "core/Clock.h"
#include "core/DispatchQueue.h"
#include "core/MainQueue.h"

#include <QPointer>

#include <algorithm>
#include <mutex>

namespace velune {

namespace {
// The lock covers just the copy of the pointer; the copy keeps the index alive while a search
// reads it, even if another replaces it meanwhile.
template <typename Indexes>
std::shared_ptr<const search::SearchIndex> current(Indexes& indexes)
{
    std::lock_guard lock(indexes.mutex);
    return indexes.index;
}
} // namespace

GKSearch& GKSearch::instance()
{
    static GKSearch search;
    return search;
}

GKSearch::GKSearch() : m_queue(DispatchQueue::make(QStringLiteral("search"))) {}

GKSearch::~GKSearch() = default;

void GKSearch::rebuild()
{
    if (m_rebuildQueued)
        return;
    // Further calls return early until buildNow clears the flag, so several changes in one turn
    // share a build.
    m_rebuildQueued = true;
    QPointer<GKSearch> self(this);
    MainQueue::async([self] {
        if (self)
            self->buildNow();
    });
}

void GKSearch::rebuildSoon()
{
    const qint64 now = Clock::instance().monotonicMs();
    if (m_settleStartedMs < 0) {
        m_settleStartedMs = now;
        QPointer<GKSearch> self(this);
        m_settleTimer = Clock::instance().createTimer([self] {
            if (self)
                self->buildNow();
        });
    }
    // The wait shrinks as the limit nears: with the first change at 1000 ms and another at 2800
    // ms, 200 ms are left, so the timer gets 200 instead of 400. An overdue rebuild gets 0.
    const qint64 left = m_settleStartedMs + kLongestWaitMs - now;
    m_settleTimer->start(int(std::clamp<qint64>(left, 0, kSettleMs)), false);
}

void GKSearch::buildNow()
{
    m_rebuildQueued = false;
    // This build covers the changes that were settling, so the waiting timer is no longer needed.
    if (m_settleStartedMs >= 0) {
        m_settleStartedMs = -1;
        m_settleTimer->stop();
    }
    // Set even without a source, so searches do not ask for a build each time.
    m_built = true;
    if (!m_source)
        return;
    auto snapshot = m_source();
    quint64 generation = 0;
    {
        std::lock_guard lock(m_indexes->mutex);
        // Read now, on the main thread, so a clear that comes after the snapshot can be told
        // apart.
        generation = m_indexes->generation;
    }
    work([self = QPointer<GKSearch>(this), indexes = m_indexes, snapshot = std::move(snapshot), generation] {
        auto index = search::SearchIndex::build(snapshot ? snapshot() : search::SearchIndexSource());
        {
            std::lock_guard lock(indexes->mutex);
            // A build queued at generation 0 finds 1 here once clear has run, and its index of the
            // old data is dropped.
            if (generation != indexes->generation)
                return;
            indexes->index = std::move(index);
        }
        MainQueue::async([self] {
            if (self)
                emit self->indexReplaced();
        });
    });
}

void GKSearch::clear()
{
    // The next search therefore takes a new snapshot first.
    m_built = false;
    if (m_settleStartedMs >= 0) {
        m_settleStartedMs = -1;
        m_settleTimer->stop();
    }
    {
        std::lock_guard lock(m_indexes->mutex);
        ++m_indexes->generation;
    }
    // The reset waits its turn in the queue, so currentIndex may still answer the old index until
    // the job has run.
    work([indexes = m_indexes] {
        std::lock_guard lock(indexes->mutex);
        indexes->index.reset();
    });
}

std::shared_ptr<const search::SearchIndex> GKSearch::currentIndex() const
{
    return current(*m_indexes);
}

void GKSearch::searchContent(const QString& key, std::function<void(Found)> completion)
{
    if (key.isEmpty())
        return;
    // The build job is queued ahead of the search job below, so that search sees the changes still
    // waiting to settle.
    if (!m_built || m_settleStartedMs >= 0)
        buildNow();
    work([indexes = m_indexes, key, completion = std::move(completion)] {
        const auto index = current(*indexes);
        Found found = index ? index->searchContent(key) : Found{};
        MainQueue::async([completion, found = std::move(found)] {
            if (completion)
                completion(found);
        });
    });
}

void GKSearch::searchGroup(const QString& key, std::function<void(QList<MTGroupEntityPtr>)> completion)
{
    if (!m_built || m_settleStartedMs >= 0)
        buildNow();
    work([indexes = m_indexes, key, completion = std::move(completion)] {
        const auto index = current(*indexes);
        QList<MTGroupEntityPtr> found = index ? index->searchGroup(key) : QList<MTGroupEntityPtr>();
        MainQueue::async([completion, found = std::move(found)] {
            if (completion)
                completion(found);
        });
    });
}

QStringList GKSearch::memberHits(const QString& groupId, const QString& key) const
{
    const auto index = currentIndex();
    return index ? index->memberHits(groupId, key) : QStringList();
}

void GKSearch::waitForQueue(MainThreadWait::Site caller)
{
    if (m_queue)
        m_queue->sync([] {}, caller);
}

void GKSearch::shutDown()
{
    // The worker ends while what it reads (the spelling tables) still exists: the process's end
    // waits for the queues let go before its statics go.
    m_queue.reset();
}

void GKSearch::work(std::function<void()> job)
{
    // After shutDown the job is dropped, and a search's completion is then not called.
    if (m_queue)
        m_queue->async(std::move(job));
}

} // namespace velune
