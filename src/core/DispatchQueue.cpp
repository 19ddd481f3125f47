#include "core/DispatchQueue.h"

#include "core/Clock.h"

#include <QCoreApplication>

#include <future>
#include <string>

#include <pthread.h>

namespace velune {

namespace {

// The queues let go, joined one after another on a thread of their own.
struct Released {
    std::mutex mutex;
    std::condition_variable ended;
    int pending = 0;
    DispatchQueue* closer = nullptr;
};

void waitUntilNoneLeft(Released& released)
{
    std::unique_lock lock(released.mutex);
    released.ended.wait(lock, [&] { return released.pending == 0; });
}

Released& released()
{
    static Released* made = [] {
        auto* r = new Released; // never destroyed: a queue may be let go during static destruction
        r->closer = new DispatchQueue(QStringLiteral("velune.queue.closer"));
        // The one wait at the process's end: the queues let go finish what they hold while the
        // statics their jobs use still exist.
        qAddPostRoutine([] { waitUntilNoneLeft(released()); });
        return r;
    }();
    return *made;
}

} // namespace

DispatchQueue::DispatchQueue(QString label, MainThreadWait::Site made) : m_label(std::move(label)), m_made(made)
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
        if (isCurrent()) {
            m_thread.detach();
        } else {
            const std::string what = "queue join (" + m_label.toStdString() + ")";
            MainThreadWait::check(what.c_str(), m_made);
            m_thread.join();
        }
    }
}

void DispatchQueue::release(std::unique_ptr<DispatchQueue> queue)
{
    if (!queue)
        return;
    // Once the application has gone (static destruction) nothing waits for the closer any more:
    // the queue ends here, as the process's end waits for it anyway.
    if (!QCoreApplication::instance()) {
        queue.reset();
        return;
    }
    Released& r = released();
    {
        std::lock_guard lock(r.mutex);
        ++r.pending;
    }
    r.closer->async([queue = queue.release()] {
        delete queue;
        Released& r = released();
        {
            std::lock_guard lock(r.mutex);
            --r.pending;
        }
        r.ended.notify_all();
    });
}

void DispatchQueue::Release::operator()(DispatchQueue* queue) const
{
    DispatchQueue::release(std::unique_ptr<DispatchQueue>(queue));
}

DispatchQueue::Owned DispatchQueue::make(QString label, MainThreadWait::Site made)
{
    return Owned(new DispatchQueue(std::move(label), made));
}

void DispatchQueue::waitForReleased(MainThreadWait::Site caller)
{
    MainThreadWait::check("synchronous queue call", caller);
    waitUntilNoneLeft(released());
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
