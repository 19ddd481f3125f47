/*
 * Answers a meeting's engine calls from local state alone. Entering a room checks the parameters,
 * sets the in-room flag at once and queues the report to the delegate; a speed test queues its
 * completion without testing anything. Both queued answers hold a weak reference to the engine's
 * alive token, so they do nothing once the engine is gone.
 */
#include "meetings/rtc/LoopbackRtcEngine.h"

#include "core/Clock.h"
#include "core/MainQueue.h"

#include <QGuiApplication>
#include <QScreen>

namespace velune::rtc {

LoopbackRtcEngine::LoopbackRtcEngine() = default;
LoopbackRtcEngine::~LoopbackRtcEngine() = default;

void LoopbackRtcEngine::enterRoom(const TRTCParams& params, qint64)
{
    const bool admitted = !params.userSig.isEmpty() && params.roomId != 0 && !params.userId.isEmpty();
    m_inRoom = admitted;
    const qint64 started = Clock::instance().monotonicMs();
    MainQueue::async([this, alive = std::weak_ptr<bool>(m_alive), admitted, started] {
        // The token is tested first because m_delegate is itself a member of the engine; a
        // delegate cleared before this runs gets no report.
        if (alive.expired() || !m_delegate)
            return;
        // Held at 0 or above, since a negative result would read as an error code.
        m_delegate->onEnterRoom(admitted ? std::max<qint64>(0, Clock::instance().monotonicMs() - started) : kRefused);
    });
}

void LoopbackRtcEngine::exitRoom()
{
    m_inRoom = false;
    m_localAudio = false;
}

void LoopbackRtcEngine::startSpeedTest(quint32, const QString&, const QString&, std::function<void()> completion)
{
    if (completion)
        MainQueue::async([alive = std::weak_ptr<bool>(m_alive), completion] {
            if (!alive.expired())
                completion();
        });
}

QList<TRTCScreenCaptureSourceInfo> LoopbackRtcEngine::getScreenCaptureSources(QSize, QSize)
{
    QList<TRTCScreenCaptureSourceInfo> sources;
    for (QScreen* screen : QGuiApplication::screens())
        sources.append({1, screen->name(), screen->name(), {}, {}});
    return sources;
}

} // namespace velune::rtc
