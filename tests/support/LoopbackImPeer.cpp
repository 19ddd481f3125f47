/*
 * Runs a scripted packet server on the loopback interface, driven by Qt's event loop. Bytes read
 * from a socket pass through that connection's cutter, and each whole packet is recorded,
 * announced and then matched against the script. Output from reply, push and send funnels through
 * sendRaw, which either holds it or passes it to writeBytes for a whole or split write.
 * Connections are kept by id and looked up again after anything that may run foreign code, because
 * a handler or a failed write can end one at any moment.
 */
#include "support/LoopbackImPeer.h"

#include "core/Clock.h"
#include "im/DataOutputStream.h"
#include "support/TestUtil.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace velune::test {

namespace {
constexpr quint16 kHeartbeatService = 7;
constexpr quint16 kHeartbeatCommand = 1793;
// Pause between the pieces of a split write, long enough for the client to read each one.
constexpr int kSplitPauseMs = 5;
} // namespace

QByteArray ImPacket::encode() const
{
    DataOutputStream out;
    out.writeInt(0);
    out.writeShort(1);
    out.writeShort(0);
    // The casts keep the 16 bits as they are: 40000 is passed as -25536, which has the same bit
    // pattern.
    out.writeShort(qint16(serviceId));
    out.writeShort(qint16(commandId));
    out.writeShort(qint16(seqNo));
    out.writeShort(qint16(reserved));
    out.directWriteBytes(body);
    out.writeDataCount();
    return out.toByteArray();
}

LoopbackImPeer::LoopbackImPeer(QObject* parent) : QObject(parent) {}

LoopbackImPeer::~LoopbackImPeer()
{
    // Ends the sockets while the members still exist, because the disconnected lambdas look into
    // m_connections.
    stopListening();
}

bool LoopbackImPeer::listen(quint16 port)
{
    // Made once and kept, so listening again after stopListening() does not connect newConnection
    // twice. With port 0 the system picks a free port, which port() then tells.
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &LoopbackImPeer::onNewConnection);
    }
    return m_server->listen(QHostAddress::LocalHost, port);
}

void LoopbackImPeer::stopListening()
{
    if (m_server)
        m_server->close();
    // Aborting emits disconnected at once, which edits the map; take it out first.
    auto connections = std::move(m_connections);
    // A moved-from map has no promised content, so it is emptied explicitly. forget() then finds
    // no entry for these ids, and clientDisconnected is not emitted for them.
    m_connections.clear();
    for (auto& [id, c] : connections)
        if (c->socket) {
            c->socket->abort();
            c->socket->deleteLater();
        }
}

quint16 LoopbackImPeer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void LoopbackImPeer::onNewConnection()
{
    // One newConnection signal can stand for several waiting clients, so the queue is emptied.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto c = std::make_unique<Connection>();
        // Ids start at 1 and are not reused, which leaves 0 free to mean the latest connection.
        // The lambdas below capture the id, not the pointer, since the entry may be gone when they
        // run.
        c->id = ++m_connectionCount;
        c->socket = socket;
        const int id = c->id;
        connect(socket, &QTcpSocket::readyRead, this, [this, id] {
            if (auto* c = find(id))
                onReadable(*c);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] {
            // A write to a link that died unseen ends it inside the write: its end is told after
            // the sender's loop over the connections, which it would otherwise change under it.
            if (m_writing > 0)
                QMetaObject::invokeMethod(this, [this, id] { forget(id); }, Qt::QueuedConnection);
            else
                forget(id);
        });
        // Stored before the signal, so a slot can already send to this id.
        m_connections[id] = std::move(c);
        emit clientConnected(id);
    }
}

// Does nothing for an id already gone. The socket is deleted later because this can run inside its
// own signal, and the entry is erased before the signal so that slots see the connection gone.
void LoopbackImPeer::forget(int connection)
{
    auto it = m_connections.find(connection);
    if (it == m_connections.end())
        return;
    if (it->second->socket)
        it->second->socket->deleteLater();
    m_connections.erase(it);
    emit clientDisconnected(connection);
}

LoopbackImPeer::Connection* LoopbackImPeer::find(int connection)
{
    if (connection == 0) {
        if (m_connections.empty())
            return nullptr;
        // The map is ordered by id, so the last entry is the newest still open: with 1 and 3 open,
        // 0 means 3, and after 3 closes it means 1.
        return m_connections.rbegin()->second.get();
    }
    auto it = m_connections.find(connection);
    return it == m_connections.end() ? nullptr : it->second.get();
}

bool LoopbackImPeer::hasConnection() const
{
    return !m_connections.empty();
}

void LoopbackImPeer::onReadable(Connection& c)
{
    const QByteArray bytes = c.socket->readAll();
    m_bytesIn += quint64(bytes.size());
    c.cutter.append(bytes.constData(), size_t(bytes.size()));
    const int id = c.id;
    TcpProtocolHeader header;
    std::string body;
    for (;;) {
        // Looked up in each round, because a handler or slot run for the previous packet may have
        // ended the connection and destroyed its cutter; c must not be used from here on.
        auto* conn = find(id);
        if (!conn)
            return;
        const auto result = conn->cutter.next(header, body);
        if (result == PacketCutter::Result::NeedMore)
            return;
        if (result == PacketCutter::Result::Malformed) {
            m_malformed = true;
            closeConnection(id);
            return;
        }
        // The fields differ in name from the header's: header.reserved() fills seqNo and
        // header.error() fills reserved.
        ImPacket packet{header.serviceId(), header.commandId(), header.reserved(), header.error(),
                        QByteArray::fromStdString(body), id};
        // Recorded before the script is consulted, so packets that are dropped or met with silence
        // still show up in received().
        m_received.append(packet);
        emit packetReceived(packet);
        handle(packet);
    }
}

// The first rule that applies wins: silence, then drops, then a handler, then the built-in
// heartbeat answer. Silence therefore uses up no drop count, and a handler for the heartbeat ids
// replaces the built-in answer.
void LoopbackImPeer::handle(const ImPacket& packet)
{
    if (m_silent)
        return;
    const quint32 k = key(packet.serviceId, packet.commandId);
    // A count of 2 goes to 1 and then 0, and the third request passes; a negative count is left
    // unchanged and drops every one.
    if (auto drop = m_drops.find(k); drop != m_drops.end() && drop->second != 0) {
        if (drop->second > 0)
            --drop->second;
        return;
    }
    auto handler = m_handlers.find(k);
    if (handler != m_handlers.end()) {
        // Called through a copy, since a handler may replace or clear its own entry while it runs.
        Handler h = handler->second;
        h(*this, packet);
        return;
    }
    if (m_answerHeartbeats && packet.serviceId == kHeartbeatService && packet.commandId == kHeartbeatCommand)
        reply(packet, kHeartbeatService, kHeartbeatCommand);
}

void LoopbackImPeer::onRequest(quint16 serviceId, quint16 commandId, Handler handler)
{
    m_handlers[key(serviceId, commandId)] = std::move(handler);
}

void LoopbackImPeer::replyTo(quint16 serviceId, quint16 commandId, quint16 replyServiceId, quint16 replyCommandId,
                             const QByteArray& body)
{
    onRequest(serviceId, commandId, [=](LoopbackImPeer& peer, const ImPacket& request) {
        peer.reply(request, replyServiceId, replyCommandId, body);
    });
}

void LoopbackImPeer::clearScript(quint16 serviceId, quint16 commandId)
{
    m_handlers.erase(key(serviceId, commandId));
    m_drops.erase(key(serviceId, commandId));
}

void LoopbackImPeer::dropRequests(quint16 serviceId, quint16 commandId, int count)
{
    m_drops[key(serviceId, commandId)] = count;
}

void LoopbackImPeer::reply(const ImPacket& request, quint16 serviceId, quint16 commandId, const QByteArray& body)
{
    // Goes back on the connection the request came from, even when a newer one is open.
    ImPacket answer{serviceId, commandId, request.seqNo, 0, body, request.connection};
    if (m_replyDelayMs <= 0) {
        send(answer, request.connection);
        return;
    }
    // The clock is not tied to this object's lifetime, so the callback checks that the peer still
    // exists.
    QPointer<LoopbackImPeer> self(this);
    Clock::instance().singleShot(m_replyDelayMs, [self, answer] {
        if (self)
            self->send(answer, answer.connection);
    });
}

void LoopbackImPeer::push(quint16 serviceId, quint16 commandId, const QByteArray& body, quint16 seqNo, int connection)
{
    send(ImPacket{serviceId, commandId, seqNo, 0, body, connection}, connection);
}

void LoopbackImPeer::send(const ImPacket& packet, int connection)
{
    sendRaw(packet.encode(), connection);
}

void LoopbackImPeer::sendRaw(const QByteArray& bytes, int connection)
{
    if (m_holding) {
        m_held.emplace_back(connection, bytes);
        return;
    }
    writeBytes(connection, bytes);
}

void LoopbackImPeer::holdOutput()
{
    m_holding = true;
}

void LoopbackImPeer::releaseOutput()
{
    m_holding = false;
    // Whatever was held for one connection goes out as one write.
    std::map<int, QByteArray> joined;
    std::vector<int> order;
    for (auto& [connection, bytes] : m_held) {
        // Connection 0 is resolved now, not when the bytes were held: with 2 the latest, entries
        // for 0 and 2 join into one write. Entries without a connection gather under -1 and are
        // skipped below.
        Connection* c = find(connection);
        const int id = c ? c->id : -1;
        if (!joined.count(id))
            order.push_back(id);
        joined[id].append(bytes);
    }
    m_held.clear();
    for (int id : order)
        if (id > 0)
            writeBytes(id, joined[id]);
}

void LoopbackImPeer::writeBytes(int connection, const QByteArray& bytes)
{
    Connection* c = find(connection);
    if (!c || !c->socket)
        return;
    // Counted on acceptance, so bytes still waiting in pending are included.
    m_bytesOut += quint64(bytes.size());
    // A direct write needs an empty pending, or the new bytes would overtake pieces still waiting.
    if (m_chunkSize <= 0 && c->pending.isEmpty()) {
        // While this is above 0 the disconnected lambda only queues forget(), so c outlives both
        // calls.
        ++m_writing;
        c->socket->write(bytes);
        c->socket->flush();
        --m_writing;
        return;
    }
    c->pending.append(bytes);
    // One timer chain per connection; a second would shorten the pauses between pieces.
    if (!c->writing)
        pumpSplit(c->id);
}

// Sends one piece and schedules itself again. With a chunk size of 4, ten pending bytes go out as
// 4, 4 and 2, and a last run finds nothing left and clears writing.
void LoopbackImPeer::pumpSplit(int connection)
{
    Connection* c = find(connection);
    if (!c || !c->socket)
        return;
    if (c->pending.isEmpty()) {
        c->writing = false;
        return;
    }
    c->writing = true;
    const int n = m_chunkSize > 0 ? m_chunkSize : int(c->pending.size());
    const QByteArray piece = c->pending.left(n);
    c->pending.remove(0, n);
    ++m_writing;
    c->socket->write(piece);
    c->socket->flush();
    --m_writing;
    // Real time on purpose: the pause only lets the client read each piece on its own.
    QTimer::singleShot(kSplitPauseMs, this, [this, connection] { pumpSplit(connection); });
}

void LoopbackImPeer::closeConnection(int connection)
{
    Connection* c = find(connection);
    if (!c || !c->socket)
        return;
    // A flush that fails ends the link and forgets it; its socket is deleted later.
    const QPointer<QTcpSocket> socket = c->socket;
    // disconnectFromHost() lets bytes already given to the socket go out first, where abort()
    // would discard them.
    socket->flush();
    if (socket)
        socket->disconnectFromHost();
}

QList<ImPacket> LoopbackImPeer::received(quint16 serviceId, quint16 commandId) const
{
    QList<ImPacket> out;
    for (const auto& p : m_received)
        if (p.serviceId == serviceId && p.commandId == commandId)
            out.append(p);
    return out;
}

bool LoopbackImPeer::waitForPacket(quint16 serviceId, quint16 commandId, int count, int timeoutMs)
{
    // Counts everything recorded since the last clearReceived(), so packets that came before the
    // call count too.
    return waitUntil([&] { return received(serviceId, commandId).size() >= count; }, timeoutMs);
}

bool LoopbackImPeer::waitForConnection(int count, int timeoutMs)
{
    // Counts every connection accepted so far, including those closed since.
    return waitUntil([&] { return m_connectionCount >= count; }, timeoutMs);
}

bool LoopbackImPeer::waitForDisconnection(int timeoutMs)
{
    // True at once when nobody has connected yet.
    return waitUntil([&] { return m_connections.empty(); }, timeoutMs);
}

} // namespace velune::test
