/*
 * Turns bytes from the server into packets and packets into bytes, on one link at a time. Stream
 * events drive both directions: incoming data is cut and passed to the scheduler, while free space
 * sends the next queued piece. Calls from other threads are posted to the owner thread, and a
 * posted packet carries the id of its link. Closing, losing and replacing a link all go through
 * teardownStream.
 */
#include "im/GKTcpClientManager.h"

#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/ThreadHandOff.h"
#include "im/GKAPISchedule.h"
#include "im/ImTexts.h"
#include "im/api/GKReceiveKickAPI.h"

#include <QCoreApplication>
#include <QThread>

namespace velune {

GKTcpClientManager& GKTcpClientManager::instance()
{
    // Never deleted. The first caller may be on any thread, so the object is moved to the
    // application's thread; onOwnerThread and the posted calls depend on that.
    static GKTcpClientManager* manager = [] {
        auto* m = new GKTcpClientManager;
        if (auto* app = QCoreApplication::instance())
            m->moveToThread(app->thread());
        return m;
    }();
    return *manager;
}

GKTcpClientManager::GKTcpClientManager()
{
    // Kick notices can only arrive over this link; their taker is there before the first one.
    GKReceiveKickAPI::registerForClientState();
    QObject::connect(&GKClientState::shareInstance(), &GKClientState::userStateChanged, this,
                     [this](quint64 state, quint64) {
                         if (state == GKClientState::UserKickedReason1 || state == GKClientState::UserKickedReason2
                             || state == GKClientState::UserLoggedOut)
                             disconnect();
                     }, Qt::DirectConnection);
}

bool GKTcpClientManager::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

void GKTcpClientManager::setStreamFactory(StreamFactory factory)
{
    m_factory = std::move(factory);
}

void GKTcpClientManager::setMaxPacketLength(uint32_t length)
{
    m_maxPacketLength = length;
    m_receiveBuffer = PacketCutter(length);
}

void GKTcpClientManager::connect(const QString& host, qint64 port, qint64)
{
    if (!onOwnerThread()) {
        postToThreadOf(this, [this, host, port] { connect(host, port); });
        return;
    }
    // The caller disconnects first; a link still open here is closed without a notice.
    teardownStream();
    m_receiveBuffer = PacketCutter(m_maxPacketLength);
    m_sendBuffers.clear();
    m_lastSendBuffer = nullptr;
    m_noDataSent = false;

    const auto p = static_cast<quint16>(port);
    std::unique_ptr<ByteStream> stream = m_factory ? m_factory(host, p) : ByteStream::getStreamsToHostNamed(host, p);
    // Without a stream m_linkId stays 0, so later writes are dropped, and no event follows to tell
    // the caller.
    if (!stream)
        return;
    m_stream = stream.release();
    m_linkId = ++m_lastLinkId;
    m_stream->setEventHandler([this](ByteStream& s, ByteStream::Event e) { streamHandleEvent(s, e); });
    m_stream->open();
}

void GKTcpClientManager::teardownStream()
{
    if (!m_stream)
        return;
    ByteStream* stream = m_stream;
    // The members are cleared and the handler removed before close, so nothing that close sets off
    // can come back into this object. A zero link id also makes packets already posted for this
    // link fail their check.
    m_stream = nullptr;
    m_linkId = 0;
    stream->setEventHandler({});
    stream->close();
    // We may be inside one of its events.
    stream->deleteLater();
}

void GKTcpClientManager::disconnect()
{
    if (!onOwnerThread()) {
        postToThreadOf(this, [this] { disconnect(); });
        return;
    }
    teardownStream();
    m_receiveBuffer.clear();
    m_sendBuffers.clear();
    m_lastSendBuffer = nullptr;
    NotificationHelp::postNotification(ImTexts::kTcpLinkDisconnect);
}

void GKTcpClientManager::linkLost()
{
    // A closed or broken link is noticed at once instead of by the liveness check.
    disconnect();
    auto& state = GKClientState::shareInstance();
    // Only an online session goes offline here; during a login the login sequence decides the
    // state.
    if (state.userState() == GKClientState::UserOnline)
        state.setUserState(GKClientState::UserOffline);
}

void GKTcpClientManager::streamHandleEvent(ByteStream& stream, ByteStream::Event event)
{
    if (&stream != m_stream)
        return;
    switch (event) {
    case ByteStream::Event::OpenCompleted:
        NotificationHelp::postNotification(ImTexts::kTcpLinkConnectComplete);
        break;
    case ByteStream::Event::HasBytesAvailable:
        receive(stream);
        break;
    case ByteStream::Event::HasSpaceAvailable:
        writeFromQueue();
        break;
    case ByteStream::Event::ErrorOccurred:
        Log::info(QStringLiteral("IM link failed"));
        linkLost();
        break;
    case ByteStream::Event::EndEncountered:
        Log::info(QStringLiteral("IM link closed by the server"));
        linkLost();
        break;
    }
}

void GKTcpClientManager::receive(ByteStream& stream)
{
    char chunk[kReadChunk];
    // A read can end inside a packet or hold several: the cutter keeps a partial tail for the next
    // event, and the loop below hands out the whole packets.
    const qint64 n = stream.read(chunk, kReadChunk);
    if (n < 0) {
        linkLost();
        return;
    }
    if (n == 0)
        return;
    m_receiveBuffer.append(chunk, size_t(n));
    TcpProtocolHeader header;
    std::string body;
    for (;;) {
        switch (m_receiveBuffer.next(header, body)) {
        case PacketCutter::Result::NeedMore:
            return;
        case PacketCutter::Result::Malformed:
            Log::warn(QStringLiteral("IM link dropped: a packet length cannot be framed"));
            linkLost();
            return;
        case PacketCutter::Result::Packet:
            // Noted before dispatch, so the liveness check sees a packet before anything that
            // its reply sets off (the login reply turns the client online).
            NotificationHelp::postNotification(ImTexts::kServerHeartBeat);
            GKAPISchedule::instance().receiveServerData(
                QByteArray::fromStdString(body),
                Response_Server_Data_Head{header.serviceId(), header.commandId(), header.reserved()});
            break;
        }
    }
}

void GKTcpClientManager::writeToSocket(const QByteArray& packet)
{
    // Taken on the caller's thread, at the time of the call. If link 3 is replaced by link 4
    // before the posted write runs, 3 no longer matches and the packet is dropped.
    const quint64 linkId = m_linkId.load();
    if (linkId == 0)
        return; // no link: dropped
    if (!onOwnerThread()) {
        postToThreadOf(this, [this, packet, linkId] { writePacket(packet, linkId); });
        return;
    }
    writePacket(packet, linkId);
}

void GKTcpClientManager::writePacket(const QByteArray& packet, quint64 linkId)
{
    if (!m_stream || linkId != m_linkId.load() || packet.isEmpty())
        return;
    // A stream that can take it now gets it now; only behind queued packets does it wait.
    if (m_noDataSent || (m_sendBuffers.empty() && m_stream->hasSpaceAvailable())) {
        m_noDataSent = false;
        // A failed write counts as 0 bytes taken, so the whole packet is queued. If 600 of 1000
        // bytes are taken, the other 400 go to the queue and leave before any later packet.
        const qint64 accepted = std::max<qint64>(m_stream->write(packet.constData(), packet.size()), 0);
        if (accepted < packet.size()) {
            m_sendBuffers.push_back(SendBuffer::dataWithNSData(packet.mid(accepted)));
            m_lastSendBuffer = m_sendBuffers.back().get();
        }
        return;
    }
    // While the stream is busy, small packets share one buffer; a packet is never split.
    if (m_lastSendBuffer && m_lastSendBuffer->length() <= kSendBufferFill) {
        // A buffer of 1023 bytes still takes a 500-byte packet and grows to 1523; the next packet
        // then starts a new buffer.
        m_lastSendBuffer->appendData(packet);
        return;
    }
    m_sendBuffers.push_back(SendBuffer::dataWithNSData(packet));
    m_lastSendBuffer = m_sendBuffers.back().get();
}

void GKTcpClientManager::dropFinishedBuffers()
{
    while (!m_sendBuffers.empty() && m_sendBuffers.front()->finished()) {
        // The raw pointer must go first, or the next small packet would be appended to a freed
        // buffer.
        if (m_sendBuffers.front().get() == m_lastSendBuffer)
            m_lastSendBuffer = nullptr;
        m_sendBuffers.pop_front();
    }
}

void GKTcpClientManager::writeFromQueue()
{
    dropFinishedBuffers();
    if (m_sendBuffers.empty()) {
        // Space came with nothing to send: the flag lets the next packet go straight to the stream
        // without asking it again. It implies an empty queue, so the order of packets is kept.
        m_noDataSent = true;
        return;
    }
    SendBuffer& head = *m_sendBuffers.front();
    // At most 1024 bytes go out per event: a 2500-byte buffer needs at least three, of 1024, 1024
    // and 452 bytes. A partial or failed write leaves the rest for the next event.
    const qint64 n = std::min(kWriteChunk, head.length() - head.sendPos());
    const qint64 accepted = m_stream->write(head.bytes() + head.sendPos(), n);
    if (accepted > 0)
        head.consumeData(accepted);
    dropFinishedBuffers();
    m_noDataSent = false;
}

} // namespace velune
