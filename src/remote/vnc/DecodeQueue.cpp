#include "remote/vnc/DecodeQueue.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>

namespace velune::vnc {

namespace {

// Jobs in flight for each pool thread before the reader waits for the oldest; each holds a
// buffer of its data.
constexpr size_t kJobsPerThread = 3;

// How long a thread that has just ended a job looks for the next before it sleeps, giving the
// core to others meanwhile: on a busy machine a thread woken from sleep may wait for a core
// longer than an image takes, and the next update's images often come within this. Without it
// the pool lost its gain on JPEG in bench/vnc_decode. Only the kinds of job that pay go to the
// pool, so no thread looks after any other; a thread that slept, and the reader, never look.
constexpr auto kLookAfterAJob = std::chrono::microseconds(300);

// Calls `ready` until it is true or the time is up, giving the core to others meanwhile.
template <typename Ready>
bool lookFor(Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + kLookAfterAJob;
    do {
        if (ready())
            return true;
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return ready();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// DecodePool

DecodePool::CutOffs DecodePool::measuredCutOffs()
{
    // Timed with bench/vnc_decode --threads 4 --cut-off on recordings of Xvnc and x11vnc: only
    // JPEG images gain from other threads. Hextile's bands, ZRLE's tiles and Tight's filters
    // gained nothing in wall time at any size (0.6 to 1.2 times one thread, within the noise)
    // and cost up to 1.6 times its CPU: their time is the reader's parsing and inflating, and
    // the hand-over costs what the overlap saves. Zlib's job is a copy of pixels, as Raw's
    // drawing is, which the reader does alone.
    CutOffs c{};
    c.fill(kNever);
    c[size_t(JobKind::TightJpeg)] = kMinJobPixels;
    return c;
}

DecodePool::CutOffs DecodePool::uniformCutOffs(qint64 minJobPixels)
{
    CutOffs c;
    c.fill(minJobPixels);
    return c;
}

DecodePool::DecodePool(int threads, const CutOffs& cutOffs) : m_cutOffs(cutOffs)
{
    for (int i = 0; i < std::max(1, threads); ++i)
        m_threads.emplace_back([this] { work(); });
}

DecodePool::~DecodePool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void DecodePool::post(std::function<void()> job)
{
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_queued.store(m_jobs.size(), std::memory_order_release);
        wake = m_sleeping > 0;
    }
    if (wake)
        m_wake.notify_one();
}

bool DecodePool::runOne()
{
    std::function<void()> job;
    {
        std::lock_guard lock(m_mutex);
        if (m_jobs.empty())
            return false;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_queued.store(m_jobs.size(), std::memory_order_release);
    }
    job();
    return true;
}

void DecodePool::work()
{
    pthread_setname_np(pthread_self(), "vnc-decode");
    bool worked = false;
    for (;;) {
        std::function<void()> job;
        if (worked)
            lookFor([this] { return m_queued.load(std::memory_order_acquire) > 0; });
        worked = true;
        {
            std::unique_lock lock(m_mutex);
            ++m_sleeping;
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            --m_sleeping;
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_queued.store(m_jobs.size(), std::memory_order_release);
        }
        job();
    }
}

int DecodePool::usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

std::shared_ptr<DecodePool> DecodePool::shared()
{
    static const std::shared_ptr<DecodePool> pool = [] {
        const int cores = usableCores();
        return cores > 1 ? std::make_shared<DecodePool>(cores) : nullptr;
    }();
    return pool;
}

// ---------------------------------------------------------------------------------------------
// DecodeQueue

DecodeQueue::~DecodeQueue()
{
    settle();
}

void DecodeQueue::setPool(std::shared_ptr<DecodePool> pool)
{
    settle();
    m_pool = std::move(pool);
}

void DecodeQueue::setFrameBufferLock(std::shared_mutex* mutex, std::shared_lock<std::shared_mutex>* readerLock)
{
    settle();
    m_frameBufferMutex = mutex;
    m_readerLock = readerLock;
}

DecodeQueue::Buffer DecodeQueue::takeBuffer()
{
    if (m_free.empty())
        return {};
    Buffer b = std::move(m_free.back());
    m_free.pop_back();
    return b;
}

void DecodeQueue::run(JobKind kind, const QRect& area, Buffer buffer, Work work)
{
    if (!sendsAway(kind, area)) {
        work(buffer);
        m_free.push_back(std::move(buffer));
        return;
    }
    std::unique_lock lock(m_mutex);
    retire(lock);
    if (m_jobs.size() >= size_t(m_pool->threads()) * kJobsPerThread) {
        waitLocked(lock, [this] { return m_jobs.front()->done; });
        retire(lock);
    }
    auto job = std::make_unique<Job>();
    job->sequence = ++m_started;
    job->area = area;
    job->buffer = std::move(buffer);
    job->work = std::move(work);
    Job* j = job.get();
    m_jobs.push_back(std::move(job));
    lock.unlock();
    m_pool->post([this, j] {
        std::exception_ptr error;
        try {
            std::shared_lock<std::shared_mutex> frameBuffer;
            if (m_frameBufferMutex)
                frameBuffer = std::shared_lock(*m_frameBufferMutex);
            j->work(j->buffer);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard done(m_mutex);
        j->error = error;
        j->done = true;
        if (m_readerSleeps)
            m_finished.notify_all();
    });
}

bool DecodeQueue::announceLater(const QRect& rect, uint64_t since)
{
    if (m_started == since || m_jobs.empty())
        return false;
    std::lock_guard lock(m_mutex);
    if (m_jobs.back()->sequence <= since)
        return false;
    m_jobs.back()->announce = true;
    m_jobs.back()->announced = rect;
    return true;
}

template <typename Pred>
void DecodeQueue::waitLocked(std::unique_lock<std::mutex>& lock, Pred pred)
{
    if (pred())
        return;
    // A job may need the frame buffer's lock shared while the view waits for it: the reader
    // lets go of its own so that neither waits on the other.
    const bool release = m_readerLock && m_readerLock->owns_lock();
    if (release)
        m_readerLock->unlock();
    // The reader decodes too while it waits, rather than leave a job queued; with none left it
    // sleeps until a job ends.
    while (!pred()) {
        lock.unlock();
        const bool ran = m_pool && m_pool->runOne();
        lock.lock();
        if (!ran) {
            m_readerSleeps = true;
            m_finished.wait(lock, pred);
            m_readerSleeps = false;
            break;
        }
    }
    if (release) {
        lock.unlock();
        m_readerLock->lock();
        lock.lock();
    }
}

void DecodeQueue::retire(std::unique_lock<std::mutex>& lock)
{
    while (!m_jobs.empty() && m_jobs.front()->done) {
        std::unique_ptr<Job> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        if (job->error) {
            // Every job before it has drawn: this is the stream's first fault. The jobs after
            // it end before the connection does, and draw nothing more.
            waitLocked(lock, [this] {
                return std::all_of(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return j->done; });
            });
            m_jobs.clear();
            std::rethrow_exception(job->error);
        }
        m_free.push_back(std::move(job->buffer));
        if (job->announce && m_announce)
            m_announce(job->announced);
    }
}

void DecodeQueue::waitFor(const QRect& area)
{
    if (m_jobs.empty())
        return;
    std::unique_lock lock(m_mutex);
    waitLocked(lock, [&] {
        return std::none_of(m_jobs.begin(), m_jobs.end(),
                            [&](const auto& j) { return !j->done && j->area.intersects(area); });
    });
    retire(lock);
}

void DecodeQueue::finish()
{
    if (m_jobs.empty())
        return;
    std::unique_lock lock(m_mutex);
    waitLocked(lock, [this] { return std::all_of(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return j->done; }); });
    retire(lock);
}

std::exception_ptr DecodeQueue::settle()
{
    try {
        finish();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

bool DecodeQueue::idle() const
{
    return m_jobs.empty();
}

} // namespace velune::vnc
