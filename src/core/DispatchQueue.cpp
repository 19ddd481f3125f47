#include "core/DispatchQueue.h"

#include "core/Clock.h"

#include <future>

#include <pthread.h>

namespace velune {

DispatchQueue::DispatchQueue(QString label) : m_label(std::move(label))
{
    m_thread = std::thread([this] { run(); });
    // Linux caps thread names at 15 characters.
    pthread_setname_np(m_thread.native_handle(), m_label.right(15).toUtf8().constData());
}

DispatchQueue::~DispatchQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) {
        if (isCurrent())
            m_thread.detach();
        else
            m_thread.join();
    }
}

void DispatchQueue::async(std::function<void()> fn)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(fn));
    }
    m_cv.notify_one();
}

void DispatchQueue::sync(const std::function<void()>& fn, MainThreadWait::Site caller)
{
    if (isCurrent()) {
        fn();
        return;
    }
    MainThreadWait::check("synchronous queue call", caller);
    std::promise<void> done;
    auto future = done.get_future();
    async([&] {
        fn();
        done.set_value();
    });
    future.wait();
}

void DispatchQueue::asyncAfter(int delayMs, std::function<void()> fn)
{
    Clock::instance().singleShot(delayMs, [this, fn = std::move(fn)]() mutable { async(std::move(fn)); });
}

bool DispatchQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void DispatchQueue::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace velune
