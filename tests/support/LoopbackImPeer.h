#pragma once

#include "im/PacketCutter.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace velune::test {

// One packet as the peer sees it. seqNo is the header's sequence word, reserved its last word.
struct ImPacket {
    quint16 serviceId = 0;
    quint16 commandId = 0;
    quint16 seqNo = 0;
    quint16 reserved = 0;
    QByteArray body;
    int connection = 0; // which accepted connection it came in on (1, 2, ...)

    QByteArray encode() const;
};

// A scripted IM server on 127.0.0.1 for tests and the development back end. It records every
// packet it receives, answers requests by service and command as scripted, sends pushes, and
// can delay, split, coalesce, drop and close. Heartbeats are answered with a heartbeat unless
// told otherwise. Everything runs on the thread that created it.
class LoopbackImPeer : public QObject {
    Q_OBJECT
public:
    // Called for each received packet of its service and command; answers through the peer.
    using Handler = std::function<void(LoopbackImPeer& peer, const ImPacket& request)>;

    explicit LoopbackImPeer(QObject* parent = nullptr);
    ~LoopbackImPeer() override;

    bool listen(quint16 port = 0);
    void stopListening(); // also closes every connection
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const;

    // Scripting. A handler replaces an earlier one for the same ids.
    void onRequest(quint16 serviceId, quint16 commandId, Handler handler);
    // Answers each such request with one reply carrying the request's sequence number.
    void replyTo(quint16 serviceId, quint16 commandId, quint16 replyServiceId, quint16 replyCommandId,
                 const QByteArray& body = {});
    void clearScript(quint16 serviceId, quint16 commandId);
    // The next count such requests (every one when count < 0) are recorded but not answered.
    void dropRequests(quint16 serviceId, quint16 commandId, int count = -1);
    void setAnswerHeartbeats(bool answer) { m_answerHeartbeats = answer; }
    // Answers nothing at all while silent (a dead server that keeps the link).
    void setSilent(bool silent) { m_silent = silent; }
    // Every reply waits this long on the process clock (a FakeClock in tests).
    void setReplyDelayMs(int ms) { m_replyDelayMs = ms; }
    // Outgoing bytes go out in pieces of this size, a moment apart; 0 sends them whole.
    void setWriteChunkSize(int bytes) { m_chunkSize = bytes; }
    // Bytes read from and written to every connection so far.
    quint64 bytesIn() const { return m_bytesIn; }
    quint64 bytesOut() const { return m_bytesOut; }
    // While held, everything sent is kept and then written in one go by releaseOutput().
    void holdOutput();
    void releaseOutput();

    // Sending, to the latest connection unless one is named.
    void reply(const ImPacket& request, quint16 serviceId, quint16 commandId, const QByteArray& body = {});
    void push(quint16 serviceId, quint16 commandId, const QByteArray& body = {}, quint16 seqNo = 0, int connection = 0);
    void send(const ImPacket& packet, int connection = 0);
    void sendRaw(const QByteArray& bytes, int connection = 0);
    // Closes the latest (or the named) connection from the server side.
    void closeConnection(int connection = 0);

    // What came in.
    QList<ImPacket> received() const { return m_received; }
    QList<ImPacket> received(quint16 serviceId, quint16 commandId) const;
    void clearReceived() { m_received.clear(); }
    bool waitForPacket(quint16 serviceId, quint16 commandId, int count = 1, int timeoutMs = 5000);
    int connectionCount() const { return m_connectionCount; }
    bool hasConnection() const;
    bool waitForConnection(int count = 1, int timeoutMs = 5000);
    bool waitForDisconnection(int timeoutMs = 5000);
    // Set when a client sent a stream that cannot be framed.
    bool sawMalformedInput() const { return m_malformed; }

signals:
    void packetReceived(const velune::test::ImPacket& packet);
    void clientConnected(int connection);
    void clientDisconnected(int connection);

private:
    struct Connection {
        int id = 0;
        QPointer<QTcpSocket> socket;
        PacketCutter cutter;
        QByteArray pending; // held or being split
        bool writing = false;
    };
    void onNewConnection();
    void onReadable(Connection& connection);
    void forget(int connection);
    void handle(const ImPacket& packet);
    Connection* find(int connection);
    void writeBytes(int connection, const QByteArray& bytes);
    void pumpSplit(int connection);
    static quint32 key(quint16 serviceId, quint16 commandId) { return (quint32(serviceId) << 16) | commandId; }

    QTcpServer* m_server = nullptr;
    std::map<int, std::unique_ptr<Connection>> m_connections;
    int m_connectionCount = 0;
    std::map<quint32, Handler> m_handlers;
    std::map<quint32, int> m_drops;
    QList<ImPacket> m_received;
    bool m_answerHeartbeats = true;
    bool m_silent = false;
    bool m_holding = false;
    bool m_malformed = false;
    int m_replyDelayMs = 0;
    int m_chunkSize = 0;
    int m_writing = 0; // inside a socket write
    quint64 m_bytesIn = 0;
    quint64 m_bytesOut = 0;
    std::vector<std::pair<int, QByteArray>> m_held;
};

} // namespace velune::test
