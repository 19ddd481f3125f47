// The media server client against a small HTTP server of the test's own that answers as the
// media server does and writes down what reached it.

#include "meetings/media/JanusClient.h"
#include "support/TestUtil.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace velune::test {
namespace {

// Runs in the test's own thread, so it answers only while the event loop turns, as it does inside
// waitUntil. Bytes collect in one buffer per connection until a whole request is there; read()
// then notes it in received and writes the answer.
class FakeMediaServer : public QObject {
public:
    FakeMediaServer()
    {
        // No port is given, so the system picks a free one and url() reads it back; parallel runs
        // do not collide.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/janus").arg(m_server.serverPort())); }
    // The "janus" of each request body, and the plugin request's name for messages.
    QStringList received;

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        // One read may bring part of a request or several of them, so the loop takes out complete
        // requests until the rest is too short.
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer.left(end);
            qsizetype length = 0;
            for (const QByteArray& line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // With the blank line found at 120 and a length of 50, the request is complete at 120
            // + 4 + 50 = 174 bytes. With fewer, nothing is removed and the next readyRead tries
            // again.
            if (buffer.size() < end + 4 + length)
                return;
            const QByteArray body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            // The request has already been taken out of the buffer, so requests behind it on the
            // same connection are still served; the poll itself stays open without an answer.
            if (head.startsWith("GET"))
                continue; // the long poll: nothing to tell
            const QJsonObject request = QJsonDocument::fromJson(body).object();
            const QString kind = request.value("janus").toString();
            // A message is noted with its plugin request, so a leave reads "message:leave" and can
            // be told from other messages.
            received << (kind == "message" ? kind + ":" + request.value("body").toObject().value("request").toString() : kind);
            // Creating a session needs an id in the reply, here 42. Messages get "ack", as the
            // media server acknowledges them before any result.
            const QJsonObject answer = kind == "create"
                ? QJsonObject{{"janus", "success"}, {"data", QJsonObject{{"id", 42}}}}
                : QJsonObject{{"janus", kind == "message" ? "ack" : "success"}};
            const QByteArray json = QJsonDocument(answer).toJson(QJsonDocument::Compact);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(json.size()) + "\r\n\r\n" + json);
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

TEST(JanusClient, TheLeaveAndTheSessionsEndReachTheServerBeforeTheClientGoes)
{
    FakeMediaServer server;
    auto* client = new media::JanusClient(server.url());
    // The guarded pointer turns null when the client is deleted, which is how the test sees the
    // end of an object that deletes itself.
    QPointer<media::JanusClient> alive(client);
    bool connected = false;
    client->connectSession([&](bool ok) { connected = ok; });
    ASSERT_TRUE(waitUntil([&] { return connected; }));

    client->message(7, {{"request", "leave"}}, {}, {});
    // Called right after the leave, with no turn of the event loop between, so the leave cannot
    // have been answered yet.
    client->closeAndDelete();
    EXPECT_TRUE(alive) << "not while its requests are on their way";
    ASSERT_TRUE(waitUntil([&] { return !alive; }));
    drainMainQueue();
    EXPECT_TRUE(server.received.contains("message:leave")) << server.received.join(", ").toStdString();
    EXPECT_TRUE(server.received.contains("destroy")) << server.received.join(", ").toStdString();
}

} // namespace
} // namespace velune::test
