#pragma once

#include "im/ByteStream.h"
#include "im/PacketCutter.h"
#include "im/SendBuffer.h"

#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace velune {

// The routing key of a received packet: service, command and sequence number of its header.
struct Response_Server_Data_Head {
    qint32 serviceId = 0;
    qint32 commandId = 0;
    qint32 seqNo = 0;
};

// The one TCP link to the IM server: cuts received bytes into packets for the scheduler and
// writes packets, queueing what the stream cannot take at once. All link state lives on the
// main thread; writes and disconnects from other threads are passed there in order.
class GKTcpClientManager : public QObject {
    Q_OBJECT
public:
    using StreamFactory = std::function<std::unique_ptr<ByteStream>(const QString& host, quint16 port)>;

    static constexpr qint64 kReadChunk = 1024;
    static constexpr qint64 kWriteChunk = 1024;
    // A queued buffer takes further packets while it holds at most this many bytes.
    static constexpr qint64 kSendBufferFill = 1023;

    static GKTcpClientManager& instance();

    // Opens a new link; the outcome arrives as stream events. status is not used.
    void connect(const QString& host, qint64 port, qint64 status = 0);
    // Closes the link, forgets all buffers and posts the disconnect notification.
    void disconnect();
    // Writes or queues one framed packet; dropped when there is no link.
    void writeToSocket(const QByteArray& packet);
    void streamHandleEvent(ByteStream& stream, ByteStream::Event event);

    bool hasLink() const { return m_stream != nullptr; }
    // Replaces how links are made (tests, the benchmark); an empty factory restores TCP.
    void setStreamFactory(StreamFactory factory);
    // The packet length above which the stream counts as corrupt.
    void setMaxPacketLength(uint32_t length);

private:
    GKTcpClientManager();
    void receive(ByteStream& stream);
    void writePacket(const QByteArray& packet, quint64 linkId);
    void writeFromQueue();
    void dropFinishedBuffers();
    void teardownStream();
    void linkLost();
    bool onOwnerThread() const;

    StreamFactory m_factory;
    ByteStream* m_stream = nullptr;
    // Names the current link (0: none), so that a packet handed over for one link never goes
    // out on the next.
    std::atomic<quint64> m_linkId{0};
    quint64 m_lastLinkId = 0;
    uint32_t m_maxPacketLength = PacketCutter::kDefaultMaxPacketLength;
    PacketCutter m_receiveBuffer;
    std::deque<std::unique_ptr<SendBuffer>> m_sendBuffers;
    SendBuffer* m_lastSendBuffer = nullptr;
    bool m_noDataSent = false;
};

} // namespace velune
