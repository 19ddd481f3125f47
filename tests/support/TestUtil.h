#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <functional>

namespace velune::test {

// Delivers deleteLater() requests as the product's event loop does; outside a running loop Qt
// keeps them back, and a test that never lets them run cannot see a window deleted too early.
inline void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop until pred holds or timeoutMs passes (real time: for real sockets and
// threads, never to wait out a protocol duration).
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        runDeferredDeletes();
        QThread::msleep(1);
    }
    return true;
}

// Drains what is queued on the main queue right now, deferred deletes included.
inline void drainMainQueue()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        runDeferredDeletes();
    }
}

} // namespace velune::test
