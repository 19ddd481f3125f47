#pragma once

#include <QRect>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace velune::vnc {

// What a job draws. Each kind pays for its hand-over to another thread at its own size: the
// pool keeps a cut-off for each.
enum class JobKind : uint8_t { HextileBand, ZlibPixels, ZrleTiles, TightFilter, TightJpeg };
inline constexpr size_t kJobKinds = 5;

// Worker threads that decode rectangles for the connections' readers. Their number is fixed
// when the pool is made. A thread out of jobs sleeps until one is posted (after a short look
// when it has just ended one).
class DecodePool {
public:
    // Rectangles of fewer pixels than their kind's cut-off are drawn on the reader: handing
    // them over would cost more than it saves.
    static constexpr qint64 kMinJobPixels = 64 * 64;
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();
    using CutOffs = std::array<qint64, kJobKinds>;
    // The cut-offs measured on recordings of real servers (bench/vnc_decode --cut-off).
    static CutOffs measuredCutOffs();
    static CutOffs uniformCutOffs(qint64 minJobPixels);

    explicit DecodePool(int threads) : DecodePool(threads, measuredCutOffs()) {}
    // One cut-off for every kind (1: every rectangle goes to the pool).
    DecodePool(int threads, qint64 minJobPixels) : DecodePool(threads, uniformCutOffs(minJobPixels)) {}
    DecodePool(int threads, const CutOffs& cutOffs);
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    int threads() const { return int(m_threads.size()); }
    qint64 minJobPixels(JobKind kind) const { return m_cutOffs[size_t(kind)]; }
    void post(std::function<void()> job);
    // Runs one waiting job on the calling thread; false when none waits.
    bool runOne();

    // The cores this process may run on (its CPU affinity).
    static int usableCores();
    // The process's pool, one thread a usable core; null on one core, where the reader
    // decodes alone.
    static std::shared_ptr<DecodePool> shared();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    // Jobs queued, read without the lock by a thread looking for its next job.
    std::atomic<size_t> m_queued{0};
    int m_sleeping = 0;
    bool m_stopping = false;
    CutOffs m_cutOffs;
    std::vector<std::thread> m_threads;
};

// The pixel work of one connection's rectangles, handed to a pool by the reader. A job gets
// an area of the frame buffer it alone writes: the reader waits for the jobs under an area
// before anything else touches it, so where rectangles overlap they are drawn in stream
// order. The parsing, and whatever state an encoding carries from rectangle to rectangle
// (its zlib streams), stays on the reader.
//
// A job's failure is raised on the reader: at its next wait, or before any failure of its
// own, so that the connection ends with the first fault in stream order, as decoding on one
// thread would.
class DecodeQueue {
public:
    using Buffer = std::vector<uint8_t>;
    using Work = std::function<void(Buffer&)>;

    DecodeQueue() = default;
    ~DecodeQueue();
    DecodeQueue(const DecodeQueue&) = delete;
    DecodeQueue& operator=(const DecodeQueue&) = delete;

    // Null decodes on the reader. Only between jobs.
    void setPool(std::shared_ptr<DecodePool> pool);
    DecodePool* pool() const { return m_pool.get(); }
    // The lock the reader holds on the frame buffer while it decodes; jobs take it shared
    // too, and the reader lets go of it while it waits for them.
    void setFrameBufferLock(std::shared_mutex* mutex, std::shared_lock<std::shared_mutex>* readerLock);

    // True when run() would hand work of `kind` on `area` to the pool.
    bool sendsAway(JobKind kind, const QRect& area) const
    {
        return m_pool && qint64(area.width()) * area.height() >= m_pool->minJobPixels(kind);
    }
    // A buffer for a job's data, from those earlier jobs gave back.
    Buffer takeBuffer();
    // Runs `work` on `buffer` on the pool, or at once when there is none or the area is too
    // small for its kind to be worth a thread. The caller has waited for `area` already.
    void run(JobKind kind, const QRect& area, Buffer buffer, Work work);
    // Told, on the reader, of a rectangle whose job has drawn it.
    void setAnnounce(std::function<void(const QRect&)> announce) { m_announce = std::move(announce); }
    // When a job run() since jobsStarted() was `since` is still pending, `rect` is told once
    // it has ended and true returned; else the caller tells it now.
    bool announceLater(const QRect& rect, uint64_t since);
    uint64_t jobsStarted() const { return m_started; }

    // Waits until no job writes into `area`; raises a failure of any job that ended.
    void waitFor(const QRect& area);
    // Waits for every job and raises the first failure.
    void finish();
    // Waits for every job and returns the first failure without raising it.
    std::exception_ptr settle();
    bool idle() const;

private:
    struct Job {
        uint64_t sequence = 0;
        QRect area;
        Buffer buffer;
        Work work;
        bool done = false;
        std::exception_ptr error;
        bool announce = false;
        QRect announced;
    };
    // Waits on the jobs with the frame buffer let go of.
    template <typename Pred>
    void waitLocked(std::unique_lock<std::mutex>& lock, Pred pred);
    // Gives back the buffers of the finished jobs at the front, tells their rectangles and
    // raises the first failure once every job before it has ended.
    void retire(std::unique_lock<std::mutex>& lock);

    // The list of jobs, the buffers and the counts are the reader's alone; a job's own
    // fields are shared with the pool under m_mutex.
    std::shared_ptr<DecodePool> m_pool;
    std::shared_mutex* m_frameBufferMutex = nullptr;
    std::shared_lock<std::shared_mutex>* m_readerLock = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_readerSleeps = false;
    std::deque<std::unique_ptr<Job>> m_jobs; // in stream order
    std::vector<Buffer> m_free;
    std::function<void(const QRect&)> m_announce;
    uint64_t m_started = 0;
};

} // namespace velune::vnc
