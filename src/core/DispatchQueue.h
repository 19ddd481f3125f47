#pragma once

#include "core/MainThreadWait.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velune {

// A serial queue on its own thread: one job at a time, in submission order.
class DispatchQueue {
public:
    explicit DispatchQueue(QString label, MainThreadWait::Site made = MainThreadWait::Site::current());
    // Runs the jobs already queued, then joins: a wait, reported on the main thread with the
    // place the queue was made. An owner that goes while the process runs lets its queue go
    // instead (Owned, release()).
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // Lets the queue go without waiting: it runs what it holds, then a closer thread joins it.
    // Its jobs must not refer to the owner that let it go. The process's end waits for the
    // queues let go once, as the application ends.
    static void release(std::unique_ptr<DispatchQueue> queue);
    struct Release {
        void operator()(DispatchQueue* queue) const;
    };
    // A queue whose owner may go while the process runs: the last owner lets it go.
    using Owned = std::unique_ptr<DispatchQueue, Release>;
    static Owned make(QString label, MainThreadWait::Site made = MainThreadWait::Site::current());
    // Waits until every queue let go so far has ended (tests' checks of what those queues did).
    static void waitForReleased(MainThreadWait::Site caller = MainThreadWait::Site::current());

    void async(std::function<void()> fn);
    // Waits until fn has run on the queue; a call from the queue's own thread runs fn inline
    // instead of waiting for itself. A call on the main thread is reported (MainThreadWait).
    void sync(const std::function<void()>& fn, MainThreadWait::Site caller = MainThreadWait::Site::current());
    // Runs fn on the queue after delayMs, timed by the process clock.
    void asyncAfter(int delayMs, std::function<void()> fn);

    bool isCurrent() const;
    const QString& label() const { return m_label; }

private:
    void run();

    QString m_label;
    MainThreadWait::Site m_made;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace velune
