/*
 * Hands closures from one thread to another by wrapping each in a Qt event and posting it to a
 * receiver object that lives on the destination thread. MainQueue aims at the application's
 * thread, postToThreadOf at the thread its target lives on when the call is made. The work runs
 * when that thread's event loop delivers the event, so a thread without a running loop leaves it
 * waiting. Work with a target is dropped if the target has died by then.
 */
#include "core/MainQueue.h"
#include "core/ThreadHandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QThread>

#include <future>
#include <mutex>

namespace velune {

namespace {

#if defined(__SANITIZE_THREAD__)
// Qt's event queue locks with futexes ThreadSanitizer cannot see; the hand-off is declared here.
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void handOffRelease(void* at) { __tsan_release(at); }
void handOffAcquire(void* at) { __tsan_acquire(at); }
#else
void handOffRelease(void*) {}
void handOffAcquire(void*) {}
#endif

// One event type carries the work; posting events keeps FIFO order across threads.
class HandOffEvent : public QEvent {
public:
    static QEvent::Type eventType()
    {
        // Registered once, on first use; every later event shares the number, by which the
        // receiver recognises its own events.
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    HandOffEvent(std::function<void()> fn, QPointer<QObject> target, bool needsTarget)
        : QEvent(eventType()), m_fn(std::move(fn)), m_target(std::move(target)), m_needsTarget(needsTarget)
    {
    }
    void run()
    {
        if (m_needsTarget && !m_target)
            return;
        if (m_fn)
            m_fn();
    }

private:
    std::function<void()> m_fn;
    QPointer<QObject> m_target;
    // Tells work that never had a target from work whose target has died; m_target is null in both
    // cases.
    bool m_needsTarget;
};

class HandOffReceiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        // Before anything of the event is read (also its type).
        handOffAcquire(e);
        if (e->type() == HandOffEvent::eventType()) {
            static_cast<HandOffEvent*>(e)->run();
            return true;
        }
        return QObject::event(e);
    }
};

// One receiver per thread that is handed work; it lives as long as the process.
HandOffReceiver* receiverFor(QThread* thread)
{
    static std::mutex lock;
    static QHash<QThread*, HandOffReceiver*> receivers;
    std::lock_guard guard(lock);
    HandOffReceiver*& r = receivers[thread];
    if (!r) {
        r = new HandOffReceiver;
        // Qt lets an object be pushed to another thread only from the one it lives on, so this is
        // done by the thread that has just created it.
        r->moveToThread(thread);
    }
    return r;
}

void post(QThread* thread, std::function<void()> fn, QPointer<QObject> target, bool needsTarget)
{
    auto* event = new HandOffEvent(std::move(fn), std::move(target), needsTarget);
    // Must come before postEvent: from then on the event belongs to Qt, and the other thread may
    // already have run and deleted it.
    handOffRelease(event);
    QCoreApplication::postEvent(receiverFor(thread), event);
}

} // namespace

void MainQueue::async(std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    post(app->thread(), std::move(fn), nullptr, false);
}

void postToThreadOf(QObject* target, std::function<void()> fn)
{
    if (!target || !QCoreApplication::instance())
        return;
    post(target->thread(), std::move(fn), QPointer<QObject>(target), true);
}

void MainQueue::sync(const std::function<void()>& fn)
{
    // Waiting here on the main thread would block the very loop that has to run fn, and without an
    // application there is no loop at all.
    if (isCurrent() || !QCoreApplication::instance()) {
        fn();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    async([&] {
        fn();
        done.set_value();
    });
    future.wait();
}

bool MainQueue::isCurrent()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace velune
