#include "search/GKSearch.h"

#include "core/Clock.h"
#include "core/DispatchQueue.h"
#include "core/MainQueue.h"

#include <QPointer>

#include <algorithm>
#include <mutex>

namespace velune {

GKSearch& GKSearch::instance()
{
    static GKSearch search;
    return search;
}

GKSearch::GKSearch() : m_queue(std::make_unique<DispatchQueue>(QStringLiteral("search"))) {}

GKSearch::~GKSearch() = default;

void GKSearch::rebuild()
{
    if (m_rebuildQueued)
        return;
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
    const qint64 left = m_settleStartedMs + kLongestWaitMs - now;
    m_settleTimer->start(int(std::clamp<qint64>(left, 0, kSettleMs)), false);
}

void GKSearch::buildNow()
{
    m_rebuildQueued = false;
    if (m_settleStartedMs >= 0) {
        m_settleStartedMs = -1;
        m_settleTimer->stop();
    }
    m_built = true;
    if (!m_source)
        return;
    auto snapshot = m_source();
    const quint64 generation = m_generation;
    work([this, snapshot = std::move(snapshot), generation] {
        auto index = search::SearchIndex::build(snapshot ? snapshot() : search::SearchIndexSource());
        {
            std::lock_guard lock(m_indexMutex);
            if (generation != m_generation)
                return;
            m_index = std::move(index);
        }
        QPointer<GKSearch> self(this);
        MainQueue::async([self] {
            if (self)
                emit self->indexReplaced();
        });
    });
}

void GKSearch::clear()
{
    m_built = false;
    if (m_settleStartedMs >= 0) {
        m_settleStartedMs = -1;
        m_settleTimer->stop();
    }
    {
        std::lock_guard lock(m_indexMutex);
        ++m_generation;
    }
    work([this] {
        std::lock_guard lock(m_indexMutex);
        m_index.reset();
    });
}

std::shared_ptr<const search::SearchIndex> GKSearch::currentIndex() const
{
    std::lock_guard lock(m_indexMutex);
    return m_index;
}

void GKSearch::searchContent(const QString& key, std::function<void(Found)> completion)
{
    if (key.isEmpty())
        return;
    if (!m_built || m_settleStartedMs >= 0)
        buildNow();
    work([this, key, completion = std::move(completion)] {
        const auto index = currentIndex();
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
    work([this, key, completion = std::move(completion)] {
        const auto index = currentIndex();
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
    // Ends the worker while what it reads (the spelling tables) still exists; joins after the
    // job it runs and the ones queued.
    m_queue.reset();
}

void GKSearch::work(std::function<void()> job)
{
    if (m_queue)
        m_queue->async(std::move(job));
}

} // namespace velune
