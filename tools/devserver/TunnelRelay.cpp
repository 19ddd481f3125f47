/*
 * Pairs connections so that a visitor of a public port reaches a tunnel that only made outgoing
 * connections. Each accepted socket is judged by its first line: bind turns it into a control
 * connection with a public port, join links it to a waiting visitor. visitor parks a newcomer in
 * m_waiting under an id and announces it on the control connection; join takes it out again, and
 * pipe copies bytes both ways. m_tunnels is keyed by the control socket, whose closing ends the
 * tunnel.
 */
#include "devserver/TunnelRelay.h"

#include "core/Logging.h"

#include <QTcpSocket>

namespace velune::devserver {

// The sockets belong to the relay, not to the tunnel; the QPointers turn null once a closed socket
// has been deleted. The public port is owned here and stops listening when the tunnel is
// destroyed.
struct TunnelRelay::Tunnel {
    QPointer<QTcpSocket> control;
    std::unique_ptr<QTcpServer> publicPort;
    QList<QPointer<QTcpSocket>> sockets; // visitors and joins, closed with the tunnel
};

namespace {

QString addressText(const QHostAddress& host, quint16 port)
{
    const QString h = host.toString();
    return host.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]:%2").arg(h).arg(port)
                                                            : QStringLiteral("%1:%2").arg(h).arg(port);
}

void pipe(QTcpSocket* a, QTcpSocket* b)
{
    // The receiving socket is the context of both connections, so they end when it is destroyed.
    // Either side closing closes the other, after the bytes already written to it are sent.
    auto pump = [](QTcpSocket* from, QTcpSocket* to) {
        QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
        QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
    };
    pump(a, b);
    pump(b, a);
    // Bytes that arrived before the connections were made raise no further readyRead. That covers
    // what a visitor sent while waiting and what followed the join line, so both buffers are
    // passed on by hand.
    if (a->bytesAvailable())
        b->write(a->readAll());
    if (b->bytesAvailable())
        a->write(b->readAll());
}

} // namespace

TunnelRelay::TunnelRelay(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several pending connections, hence the loop.
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            accepted(socket);
    });
}

TunnelRelay::~TunnelRelay()
{
    for (const auto& tunnel : m_tunnels)
        for (const auto& s : tunnel->sockets)
            if (s)
                s->abort();
}

bool TunnelRelay::listen(const QHostAddress& host, quint16 port, QString* error)
{
    if (m_server.listen(host, port))
        return true;
    if (error)
        *error = QStringLiteral("relay: %1").arg(m_server.errorString());
    return false;
}

void TunnelRelay::accepted(QTcpSocket* socket)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { firstLine(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void TunnelRelay::firstLine(QTcpSocket* socket)
{
    // A partial line stays in the buffer until more arrives, and this runs again. More than 256
    // bytes without a line end is cut off, so the buffer does not grow while waiting.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLine)
            socket->abort();
        return;
    }
    // Only the first line is the relay's; what follows belongs to the piped stream.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QString line = QString::fromUtf8(socket->readLine(kMaxLine)).trimmed();
    if (line.startsWith(QLatin1String("bind ")))
        return bind(socket, line.mid(5));
    if (line.startsWith(QLatin1String("join "))) {
        bool ok = false;
        const quint64 id = line.mid(5).toULongLong(&ok);
        if (ok)
            return join(socket, id);
    }
    socket->write("error unknown request\n");
    socket->disconnectFromHost();
}

void TunnelRelay::bind(QTcpSocket* control, const QString& name)
{
    auto tunnel = std::make_shared<Tunnel>();
    tunnel->control = control;
    tunnel->publicPort = std::make_unique<QTcpServer>();
    // Port 0 lets the system pick a free port, which the bound reply then reports.
    if (!tunnel->publicPort->listen(m_server.serverAddress(), 0)) {
        control->write("error no public port\n");
        control->disconnectFromHost();
        return;
    }
    // The lambda gets a plain pointer because the tunnel owns the port and the port's connection
    // holds the lambda; a shared pointer in it would keep the tunnel alive for ever.
    Tunnel* raw = tunnel.get();
    connect(tunnel->publicPort.get(), &QTcpServer::newConnection, this, [this, raw] {
        while (QTcpSocket* s = raw->publicPort->nextPendingConnection())
            visitor(raw, s);
    });
    connect(control, &QTcpSocket::disconnected, this, [this, control] {
        // Taking the entry out leaves this variable as the holder of the tunnel, so the socket
        // list lasts through the loop and the public port closes when the handler ends.
        const auto gone = m_tunnels.take(control);
        if (!gone)
            return;
        for (const auto& s : gone->sockets)
            if (s)
                s->disconnectFromHost();
    });
    m_tunnels.insert(control, tunnel);
    Log::info(QStringLiteral("devserver relay: tunnel %1 bound").arg(name.left(32)));
    control->write(("bound " + addressText(m_server.serverAddress(), tunnel->publicPort->serverPort()) + '\n').toUtf8());
}

void TunnelRelay::visitor(Tunnel* tunnel, QTcpSocket* socket)
{
    socket->setParent(this);
    const quint64 id = m_nextId++;
    tunnel->sockets.append(socket);
    // Nothing reads the visitor until the join, so what it sends meanwhile stays in its socket's
    // buffer for pipe.
    m_waiting.insert(id, socket);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    tunnel->control->write("open " + QByteArray::number(id) + '\n');
}

void TunnelRelay::join(QTcpSocket* socket, quint64 id)
{
    // Taking the entry out means an id can be joined once. The pointer is null both for an unknown
    // id and for a visitor that has been deleted since.
    const QPointer<QTcpSocket> visitor = m_waiting.take(id);
    if (!visitor) {
        socket->write("error no such visitor\n");
        socket->disconnectFromHost();
        return;
    }
    // The joining socket is filed under the visitor's tunnel, so that closing the control
    // connection closes both ends of the pipe.
    for (const auto& tunnel : m_tunnels)
        if (tunnel->sockets.contains(visitor))
            tunnel->sockets.append(socket);
    ++m_piped;
    // Counting on the joining socket is enough: when the visitor leaves first, pipe disconnects
    // this one too.
    connect(socket, &QTcpSocket::disconnected, this, [this] { --m_piped; });
    pipe(visitor, socket);
}

} // namespace velune::devserver
