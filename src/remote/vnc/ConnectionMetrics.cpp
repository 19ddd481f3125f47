/*
 * Counts a connection's traffic and turns it into rates. The add methods feed running totals and,
 * for bytes and pixels, recent counters as well. A repeating timer calls updateMetrics, which
 * empties the recent counters, divides them by the time since the last call, raises the peaks and
 * then tells the delegate. Once the connection closes the timer is gone, so the rates stay at
 * their last values.
 */
#include "remote/vnc/ConnectionMetrics.h"

#include "core/Clock.h"

namespace velune::vnc {

ConnectionMetrics::ConnectionMetrics()
{
    m_startTime = m_lastTimestamp = nowNs();
    m_timer = Clock::instance().createTimer([this] { updateMetrics(); });
    m_timer->start(1000, true);
}

ConnectionMetrics::~ConnectionMetrics()
{
    connectionDidClose();
}

uint64_t ConnectionMetrics::nowNs()
{
    return uint64_t(Clock::instance().monotonicMs()) * 1'000'000ULL;
}

// May run twice, by an explicit close and then the destructor; the second finds no timer.
void ConnectionMetrics::connectionDidClose()
{
    if (m_timer)
        m_timer->stop();
    // Gone on the thread that closes, before the connection may end on another.
    m_timer.reset();
}

void ConnectionMetrics::addBytesReceived(uint32_t n)
{
    m_totalBytesReceived += n;
    m_recentBytesReceived += n;
}

void ConnectionMetrics::addBytesSent(uint32_t n)
{
    m_totalBytesSent += n;
    m_recentBytesSent += n;
}

void ConnectionMetrics::addRect(const QRectF& rect)
{
    auto pixels = uint32_t(rect.width() * rect.height());
    m_totalPixels += pixels;
    m_recentPixels += pixels;
    ++m_totalRects;
    // Uses the pixel size set at this moment: a 100 by 50 rectangle at 4 bytes adds 20000.
    m_bytesRepresented += uint32_t(pixels * m_bytesPerPixel);
}

void ConnectionMetrics::addUpdateRequest()
{
    ++m_totalRequests;
}

static void raisePeak(std::atomic<double>& peak, double value)
{
    // The test and the store are separate steps, so updateMetrics must not run on two threads at
    // once.
    if (value > peak)
        peak = value;
}

void ConnectionMetrics::updateMetrics()
{
    uint64_t now = nowNs();
    double elapsed = double(now - m_lastTimestamp) / 1'000'000'000.0;
    uint32_t received = m_recentBytesReceived.exchange(0);
    uint32_t sent = m_recentBytesSent.exchange(0);
    uint32_t pixels = m_recentPixels.exchange(0);
    m_lastTimestamp = now;
    // Two calls within one clock millisecond would divide by zero, so the old rates stand.
    // Otherwise 300000 bytes in 1.5 seconds give 200000 a second.
    if (elapsed > 0) {
        m_throughput = received / elapsed;
        m_sentThroughput = sent / elapsed;
        m_pixelThroughput = pixels / elapsed;
    }
    raisePeak(m_peakThroughput, m_throughput);
    raisePeak(m_peakSentThroughput, m_sentThroughput);
    raisePeak(m_peakPixelThroughput, m_pixelThroughput);
    // The period ends on the main thread already; telling the delegate there keeps it from
    // outliving this object in a queued call.
    if (MetricsDelegate* d = m_delegate)
        d->metricsDidUpdate(this);
}

uint64_t ConnectionMetrics::totalMicroseconds() const
{
    return nowNs() - m_startTime;
}

float ConnectionMetrics::compressionRatio() const
{
    // Above 1 means the pixels took fewer bytes than they stand for: 1000000 over 250000 gives 4.
    return float(m_bytesRepresented) / float(m_totalBytesReceived);
}

} // namespace velune::vnc
