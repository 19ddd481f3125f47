#pragma once

#include <QRectF>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace velune {
class Timer;
}

namespace velune::vnc {

class ConnectionMetrics;

class MetricsDelegate {
public:
    virtual ~MetricsDelegate() = default;
    virtual void metricsDidUpdate(ConnectionMetrics* metrics) = 0;
};

// Traffic statistics of one connection, for diagnostics. Counters are fed from the reader
// thread and every writer; each update is one atomic addition, and the once-a-second period
// takes the recent counters atomically so no count is lost between periods.
class ConnectionMetrics {
public:
    ConnectionMetrics(); // starts the one-second timer of the process clock
    ~ConnectionMetrics();

    void connectionDidClose();
    void addBytesReceived(uint32_t n);
    void addBytesSent(uint32_t n);
    void addRect(const QRectF& rect);
    void addUpdateRequest();
    void updateMetrics();

    uint64_t bytesReceived() const { return m_totalBytesReceived; }
    uint64_t bytesSent() const { return m_totalBytesSent; }
    // Nanoseconds since creation (the name is historical).
    uint64_t totalMicroseconds() const;
    uint64_t totalPixels() const { return m_totalPixels; }
    uint32_t totalRects() const { return m_totalRects; }
    uint32_t totalUpdateRequests() const { return m_totalRequests; }
    uint64_t bytesRepresented() const { return m_bytesRepresented; }
    float compressionRatio() const;
    double throughput() const { return m_throughput; }
    double peakThroughput() const { return m_peakThroughput; }
    double pixelThroughput() const { return m_pixelThroughput; }
    double peakPixelThroughput() const { return m_peakPixelThroughput; }
    double sentThroughput() const { return m_sentThroughput; }
    double peakSentThroughput() const { return m_peakSentThroughput; }
    uint32_t bytesPerPixel() const { return m_bytesPerPixel; }
    void setBytesPerPixel(uint32_t n) { m_bytesPerPixel = n; }
    MetricsDelegate* delegate() const { return m_delegate; }
    void setDelegate(MetricsDelegate* delegate) { m_delegate = delegate; }

private:
    static uint64_t nowNs();

    std::atomic<uint64_t> m_totalBytesReceived{0};
    std::atomic<uint64_t> m_totalBytesSent{0};
    uint64_t m_startTime = 0;
    std::atomic<uint64_t> m_totalPixels{0};
    std::atomic<uint32_t> m_totalRects{0};
    std::atomic<uint32_t> m_totalRequests{0};
    std::atomic<uint64_t> m_bytesRepresented{0};
    std::atomic<double> m_throughput{0};
    std::atomic<double> m_peakThroughput{0};
    std::atomic<uint32_t> m_bytesPerPixel{0};
    std::unique_ptr<Timer> m_timer;
    std::atomic<uint32_t> m_recentBytesReceived{0};
    std::atomic<uint32_t> m_recentBytesSent{0};
    uint64_t m_lastTimestamp = 0;
    std::atomic<uint32_t> m_recentPixels{0};
    std::atomic<double> m_pixelThroughput{0};
    std::atomic<double> m_peakPixelThroughput{0};
    std::atomic<double> m_sentThroughput{0};
    std::atomic<double> m_peakSentThroughput{0};
    std::atomic<MetricsDelegate*> m_delegate{nullptr};
};

} // namespace velune::vnc
