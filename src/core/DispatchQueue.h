#pragma once

#include "core/MainThreadWait.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velune {

// A serial queue on its own thread: one job at a time, in submission order.
class DispatchQueue {
public:
    explicit DispatchQueue(QString label);
    ~DispatchQueue(); // runs the jobs already queued, then joins
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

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
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace velune
