#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

namespace velune::devserver {

// A relay for the assistance tunnel, on loopback. A tunnel connects, says "bind NAME" and gets
// "bound HOST:PORT", a public port of its own on the relay's address. Each visitor of that port
// is announced to the tunnel as "open ID"; the tunnel answers on a new connection with
// "join ID", and from then on the two connections are piped into each other. When the
// tunnel's first connection closes, its public port and its visitors go with it.
class TunnelRelay : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLine = 256;

    explicit TunnelRelay(QObject* parent = nullptr);
    ~TunnelRelay() override;

    bool listen(const QHostAddress& host, quint16 port, QString* error = nullptr);
    QHostAddress host() const { return m_server.serverAddress(); }
    quint16 port() const { return m_server.serverPort(); }
    // Tunnels bound now, and visitors piped through them now.
    int tunnelCount() const { return int(m_tunnels.size()); }
    int pipedCount() const { return m_piped; }

private:
    struct Tunnel;
    void accepted(QTcpSocket* socket);
    void firstLine(QTcpSocket* socket);
    void bind(QTcpSocket* control, const QString& name);
    void join(QTcpSocket* socket, quint64 id);
    void visitor(Tunnel* tunnel, QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QTcpSocket*, std::shared_ptr<Tunnel>> m_tunnels;
    QHash<quint64, QPointer<QTcpSocket>> m_waiting; // visitors by id until the tunnel joins
    quint64 m_nextId = 1;
    int m_piped = 0;
};

} // namespace velune::devserver
