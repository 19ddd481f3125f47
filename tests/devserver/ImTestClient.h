#pragma once

#include "im/PacketCutter.h"
#include "proto/PbMessage.h"
#include "proto/message.pb.h"
#include "support/LoopbackImPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTcpSocket>

#include <sys/socket.h>

#include <google/protobuf/message.h>

namespace velune::devserver::test {

// A scripted IM client: frames requests, cuts what comes back and keeps it for the test.
class ImTestClient {
public:
    explicit ImTestClient(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            const auto bytes = m_socket.readAll();
            m_cutter.append(bytes.constData(), size_t(bytes.size()));
            velune::TcpProtocolHeader header;
            std::string body;
            while (m_cutter.next(header, body) == velune::PacketCutter::Result::Packet)
                m_received.append({header.serviceId(), header.commandId(), header.reserved(), header.error(),
                                   QByteArray::fromStdString(body), 0});
        });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(velune::test::waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }));
    }

    quint16 send(quint16 service, quint16 command, const QByteArray& body, quint16 reserved = 0)
    {
        const quint16 seq = ++m_seq;
        m_socket.write(velune::test::ImPacket{service, command, seq, reserved, body, 0}.encode());
        m_socket.flush();
        return seq;
    }
    quint16 send(quint16 service, quint16 command, const google::protobuf::Message& message, quint16 reserved = 0)
    {
        return send(service, command, velune::pb::encodePartial(message), reserved);
    }
    // Sends again under an earlier number, as a client's resend does.
    void sendUnder(quint16 seq, quint16 service, quint16 command, const google::protobuf::Message& message)
    {
        m_socket.write(velune::test::ImPacket{service, command, seq, 0, velune::pb::encodePartial(message), 0}.encode());
        m_socket.flush();
    }

    // The next packet of service/command not yet taken, parsed as T.
    template <class T>
    std::optional<T> next(quint16 service, quint16 command, int timeoutMs = 3000)
    {
        std::optional<velune::test::ImPacket> found;
        velune::test::waitUntil([&] {
            for (qsizetype i = 0; i < m_received.size(); ++i)
                if (m_received[i].serviceId == service && m_received[i].commandId == command) {
                    found = m_received.takeAt(i);
                    return true;
                }
            return false;
        }, timeoutMs);
        if (!found)
            return std::nullopt;
        lastSeq = found->seqNo;
        lastBody = found->body;
        return velune::pb::parse<T>(found->body);
    }

    // True when no packet of service/command came in answer to what any client sent before.
    bool nothing(quint16 service, quint16 command)
    {
        EXPECT_TRUE(settle()) << "the server did not answer the time requests";
        return !holds(service, command);
    }
    // Whether a packet of service/command has come and not been taken, as things stand.
    bool holds(quint16 service, quint16 command) const
    {
        for (const auto& p : m_received)
            if (p.serviceId == service && p.commandId == command)
                return true;
        return false;
    }

    // Two time requests on this link, one after the other, each waited for. Once the first is
    // answered, the server has read what the clients sent before it; the second answer comes
    // behind anything that made the server write here.
    bool settle()
    {
        const quint16 seq = lastSeq;
        const QByteArray body = lastBody;
        bool answered = true;
        for (int i = 0; i < 2 && answered; ++i) {
            send(3, 773, QByteArray());
            answered = next<velune::pb::IMClientTimeRsp>(3, 774, 10000).has_value();
        }
        lastSeq = seq;
        lastBody = body;
        return answered;
    }

    void close() { m_socket.disconnectFromHost(); }
    // Ends the link as a killed process does: a reset, which the server sees only when it next
    // reads or writes.
    void reset()
    {
        const linger hard{1, 0};
        ::setsockopt(int(m_socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        m_socket.abort();
    }

    quint16 lastSeq = 0;
    QByteArray lastBody;

    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    QTcpSocket m_socket;
    velune::PacketCutter m_cutter;
    QList<velune::test::ImPacket> m_received;
    quint16 m_seq = 0;
};

} // namespace velune::devserver::test
