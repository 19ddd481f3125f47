#include "core/MainQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <future>

namespace velune {

namespace {

// One event type carries the work; posting events keeps FIFO order across threads.
class MainQueueEvent : public QEvent {
public:
    static QEvent::Type eventType()
    {
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    explicit MainQueueEvent(std::function<void()> fn) : QEvent(eventType()), m_fn(std::move(fn)) {}
    void run() { if (m_fn) m_fn(); }

private:
    std::function<void()> m_fn;
};

class MainQueueReceiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == MainQueueEvent::eventType()) {
            static_cast<MainQueueEvent*>(e)->run();
            return true;
        }
        return QObject::event(e);
    }
};

MainQueueReceiver* receiver()
{
    // Lives on the application's thread; created lazily once the application exists.
    static MainQueueReceiver* r = [] {
        auto* obj = new MainQueueReceiver;
        if (auto* app = QCoreApplication::instance()) {
            obj->moveToThread(app->thread());
        }
        return obj;
    }();
    return r;
}

} // namespace

void MainQueue::async(std::function<void()> fn)
{
    if (!QCoreApplication::instance())
        return;
    QCoreApplication::postEvent(receiver(), new MainQueueEvent(std::move(fn)));
}

void MainQueue::sync(const std::function<void()>& fn)
{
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
