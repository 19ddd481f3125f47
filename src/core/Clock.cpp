/*
 * Provides the process's clock and timers, with a replaceable clock in front of the system one. A
 * system timer splits its work: the calling thread updates a shared state under its mutex, and the
 * QTimer itself is touched on the main thread, directly or through the main queue. Queued jobs
 * hold that state, so they can run after the timer object has gone. A generation number, raised by
 * each start and stop, tells a queued start that it has been overtaken.
 */
#include "core/Clock.h"

#include "core/MainQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace velune {

namespace {

SystemClock& systemClock()
{
    static SystemClock clock;
    return clock;
}

// Null stands for the system clock. The pointer is not owned, so an installed clock must outlive
// its use here.
std::atomic<Clock*> g_clock{nullptr};

// A QTimer on the main thread; start and stop may be called from any thread.
class SystemTimer : public Timer {
public:
    explicit SystemTimer(std::function<void()> callback)
        : m_state(std::make_shared<State>())
    {
        m_state->callback = std::move(callback);
    }

    ~SystemTimer() override
    {
        // Clears the active flag first, so a timeout that comes before the queued clean-up finds
        // the timer inactive and skips the callback. The QTimer is deleted on the main thread,
        // where it lives.
        stop();
        auto state = m_state;
        MainQueue::async([state] {
            std::lock_guard lock(state->mutex);
            delete state->timer;
            state->timer = nullptr;
        });
    }

    void start(int intervalMs, bool repeats) override
    {
        std::uint64_t generation;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->active = true;
            generation = ++m_state->generation;
        }
        auto state = m_state;
        auto arm = [state, intervalMs, repeats, generation] {
            std::unique_lock lock(state->mutex);
            // A start from a worker takes generation 1 and queues this job; a stop before it runs
            // makes the number 2, so the job leaves without arming the timer.
            if (state->generation != generation)
                return;
            // Made here and not in the constructor, because a QTimer belongs to the thread that
            // creates it and that must be the main one.
            if (!state->timer) {
                state->timer = new QTimer;
                // Weak, or the state and its timer would keep each other when the clean-up
                // below is dropped unrun at the end of the process.
                QObject::connect(state->timer, &QTimer::timeout, [weak = std::weak_ptr<State>(state)] {
                    if (const auto alive = weak.lock())
                        fire(alive);
                });
            }
            state->timer->setSingleShot(!repeats);
            state->timer->start(intervalMs);
        };
        if (MainQueue::isCurrent())
            arm();
        else
            MainQueue::async(arm);
    }

    void stop() override
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->active = false;
            ++m_state->generation;
        }
        auto state = m_state;
        auto halt = [state] {
            std::lock_guard lock(state->mutex);
            // A start may have followed the stop before this job ran; the timer is then active
            // again and must not be halted.
            if (state->timer && !state->active)
                state->timer->stop();
        };
        if (MainQueue::isCurrent())
            halt();
        else
            MainQueue::async(halt);
    }

    bool isActive() const override
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->active;
    }

private:
    struct State {
        // The last holder is the main queue's clean-up, run or dropped; both are on the main thread.
        ~State() { delete timer; }
        mutable std::mutex mutex;
        QTimer* timer = nullptr;
        bool active = false;
        std::uint64_t generation = 0;
        std::function<void()> callback;
    };

    static void fire(const std::shared_ptr<State>& state)
    {
        std::function<void()> callback;
        {
            std::lock_guard lock(state->mutex);
            if (!state->active)
                return;
            // Cleared before the callback runs, so a one-shot timer reads as inactive inside it
            // and the callback may start it again.
            if (state->timer && state->timer->isSingleShot())
                state->active = false;
            // Copied so that it runs without the lock: a callback that calls start() or stop()
            // would otherwise deadlock on the mutex, and one that destroys its timer still has its
            // own copy.
            callback = state->callback;
        }
        if (callback)
            callback();
    }

    std::shared_ptr<State> m_state;
};

} // namespace

Clock& Clock::instance()
{
    Clock* c = g_clock.load();
    return c ? *c : systemClock();
}

void Clock::setInstance(Clock* clock)
{
    g_clock.store(clock);
}

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 SystemClock::monotonicMs() const
{
    // Counting begins at the first call, so values are useful only as differences within this
    // process.
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

std::unique_ptr<Timer> SystemClock::createTimer(std::function<void()> callback)
{
    return std::make_unique<SystemTimer>(std::move(callback));
}

void SystemClock::singleShot(int delayMs, std::function<void()> fn)
{
    // Armed on the main thread, whose event loop fires it, so the delay counts from when this job
    // runs. With the application as context, fn is dropped if the application goes first.
    MainQueue::async([delayMs, fn = std::move(fn)]() mutable {
        QTimer::singleShot(delayMs, QCoreApplication::instance(), std::move(fn));
    });
}

} // namespace velune
