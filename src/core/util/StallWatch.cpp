/*
 * Ends a network reply whose transfer has gone quiet. watch() hangs a Watch on the reply, whose
 * progress signals keep restarting a timer; when the timer fires, the reply is marked and aborted,
 * and stalled() reads that mark.
 */
#include "core/util/StallWatch.h"

#include "core/Clock.h"

#include <QNetworkReply>
#include <QPointer>

namespace velune::StallWatch {

namespace {

constexpr const char* kStalled = "veluneStalled";

class Watch : public QObject {
public:
    Watch(QNetworkReply* reply, int stallMs) : QObject(reply), m_stallMs(stallMs)
    {
        QPointer<QNetworkReply> guarded(reply);
        m_timer = Clock::instance().createTimer([guarded] {
            if (!guarded || guarded->isFinished())
                return;
            // The mark goes on before abort(), which emits finished() at once, so handlers of that
            // signal already get true from stalled().
            guarded->setProperty(kStalled, true);
            guarded->abort();
        });
        const auto moved = [this] { m_timer->start(m_stallMs, false); };
        connect(reply, &QNetworkReply::downloadProgress, this, moved);
        connect(reply, &QNetworkReply::uploadProgress, this, moved);
        connect(reply, &QNetworkReply::metaDataChanged, this, moved);
        connect(reply, &QNetworkReply::finished, this, [this] { m_timer->stop(); });
        // This first start covers a peer that never sends anything.
        moved();
    }

private:
    int m_stallMs;
    std::unique_ptr<Timer> m_timer;
};

} // namespace

void watch(QNetworkReply* reply, int stallMs)
{
    if (reply && stallMs > 0 && !reply->isFinished())
        new Watch(reply, stallMs);
}

bool stalled(const QNetworkReply* reply)
{
    return reply && reply->property(kStalled).toBool();
}

} // namespace velune::StallWatch
