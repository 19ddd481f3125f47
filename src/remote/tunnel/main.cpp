// The tunnel: publishes a local TCP port through a relay. Started as
//   pvproxy -config FILE -shmem_sid=TUNNEL_FILE -log stdout -log-level ERROR start NAME
// it reads the relay ("server_addr: host:port") and the local port ("tcp: PORT") from the
// configuration, asks the relay for a public address, writes "NAME,host:port]" to the tunnel
// file, and joins every connection the relay announces to a new connection to the local port.
// Relay protocol, one line each: "bind NAME" -> "bound ADDRESS"; then "open ID" for each
// visitor, answered on a new connection with "join ID" before the visitor's bytes flow.

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSaveFile>
#include <QTcpSocket>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {

// Port 0 stands for "not set"; main() relies on this to notice a configuration without a relay.
struct Address {
    QString host;
    quint16 port = 0;
};

// "host:port" or "[v6]:port".
bool parseAddress(QString text, Address* out)
{
    text = text.trimmed();
    QString host, port;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":"))
            return false;
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else {
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0)
            return false;
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    bool ok = false;
    // The range is checked before narrowing to 16 bits, where 65536 would turn into 0. The output
    // is assigned only on success.
    const uint number = port.toUInt(&ok);
    if (!ok || number == 0 || number > 65535 || host.isEmpty())
        return false;
    *out = {host, quint16(number)};
    return true;
}

void logError(const QString& text)
{
    // Flushed at once, since standard output is buffered when it is a pipe and the message should
    // be out before the program exits.
    std::fprintf(stdout, "[E] %s\n", qPrintable(text));
    std::fflush(stdout);
}

// Pipes two connected sockets into each other until either closes.
void splice(QTcpSocket* a, QTcpSocket* b)
{
    // The receiving socket is the context object of both connections, so they vanish with it and
    // no lambda writes to a deleted target.
    auto pump = [](QTcpSocket* from, QTcpSocket* to) {
        QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
        QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
    };
    pump(a, b);
    pump(b, a);
    for (QTcpSocket* s : {a, b})
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    // Bytes that arrived before the pumps were connected have already raised their readyRead, so
    // they are forwarded by hand. A VNC server speaks first, and its greeting could otherwise sit
    // here while both ends wait.
    if (a->bytesAvailable())
        b->write(a->readAll());
    if (b->bytesAvailable())
        a->write(b->readAll());
}

class Tunnel : public QObject {
public:
    // Connects the handlers before dialling the relay, then works from signals alone: "bind" goes
    // out on connection, readControl handles the replies, and losing the control connection ends
    // the process with code 1.
    Tunnel(Address relay, quint16 localPort, QString name, QString tunnelFile)
        : m_relay(std::move(relay)), m_localPort(localPort), m_name(std::move(name)), m_file(std::move(tunnelFile))
    {
        connect(&m_control, &QTcpSocket::connected, this, [this] { m_control.write("bind " + m_name.toUtf8() + '\n'); });
        connect(&m_control, &QTcpSocket::readyRead, this, [this] { readControl(); });
        connect(&m_control, &QTcpSocket::disconnected, this, [] {
            logError(QStringLiteral("relay closed the tunnel"));
            QCoreApplication::exit(1);
        });
        connect(&m_control, &QTcpSocket::errorOccurred, this, [this] {
            logError(QStringLiteral("relay: ") + m_control.errorString());
            QCoreApplication::exit(1);
        });
        m_control.connectToHost(m_relay.host, m_relay.port);
    }

private:
    void readControl()
    {
        // A line that has arrived only in part stays in the socket's buffer until its newline
        // comes.
        while (m_control.canReadLine()) {
            const QString line = QString::fromUtf8(m_control.readLine()).trimmed();
            // "bound host:4000" publishes "host:4000", and "open 17" joins visitor "17". Any other
            // line counts as a refusal and ends the process, with at most 200 characters of it
            // logged.
            if (line.startsWith(QLatin1String("bound "))) {
                publish(line.mid(6));
            } else if (line.startsWith(QLatin1String("open "))) {
                join(line.mid(5));
            } else {
                logError(QStringLiteral("relay refused: ") + line.left(200));
                QCoreApplication::exit(1);
            }
        }
    }

    void publish(const QString& address)
    {
        // The file appears whole at commit(). The sharing side takes the first readable file as
        // the final answer, so a half-written one would count as a failed relay. For name "rdp"
        // and address "host:4000" it holds "rdp,host:4000]".
        QSaveFile out(m_file);
        if (!out.open(QIODevice::WriteOnly) || out.write((m_name + QLatin1Char(',') + address + QLatin1Char(']')).toUtf8()) < 0 ||
            !out.commit()) {
            logError(QStringLiteral("tunnel file not written"));
            QCoreApplication::exit(1);
        }
    }

    void join(const QString& id)
    {
        auto* up = new QTcpSocket(this);
        auto* local = new QTcpSocket(this);
        // The two connections may complete in either order. Both handlers share this counter, and
        // the second to arrive starts the splice.
        auto ready = std::make_shared<int>(0);
        auto both = [up, local, ready] {
            if (++*ready == 2)
                splice(up, local);
        };
        connect(up, &QTcpSocket::connected, up, [up, id, both] {
            // Written before both() is called, so the relay reads the join line ahead of any byte
            // from the local server.
            up->write("join " + id.toUtf8() + '\n');
            both();
        });
        connect(local, &QTcpSocket::connected, local, both);
        // A failure on either socket takes down both, so neither is left waiting for a partner.
        // deleteLater() is needed because this runs inside a signal of one of them, and calling it
        // more than once is harmless.
        for (QTcpSocket* s : {up, local})
            connect(s, &QTcpSocket::errorOccurred, s, [up, local](QAbstractSocket::SocketError) {
                up->abort();
                local->abort();
                up->deleteLater();
                local->deleteLater();
            });
        up->connectToHost(m_relay.host, m_relay.port);
        // The target is always this machine's loopback address; the configuration chooses only the
        // port.
        local->connectToHost(QHostAddress(QHostAddress::LocalHost), m_localPort);
    }

    Address m_relay;
    quint16 m_localPort;
    QString m_name;
    QString m_file;
    QTcpSocket m_control;
};

} // namespace

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Writing to a pipe whose reader has gone then returns an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString config, tunnelFile, name;
    // Options that take a value are matched only if another argument follows, and ++i steps over
    // that value. The log options are accepted but have no effect.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("-config") && i + 1 < args.size())
            config = args.at(++i);
        else if (a.startsWith(QLatin1String("-shmem_sid=")))
            tunnelFile = a.mid(11);
        else if ((a == QLatin1String("-log") || a == QLatin1String("-log-level")) && i + 1 < args.size())
            ++i;
        else if (a == QLatin1String("start") && i + 1 < args.size())
            name = args.at(++i);
    }
    QFile file(config);
    // Exit code 2 marks bad arguments or configuration; failures once the tunnel is running exit
    // with 1.
    if (config.isEmpty() || tunnelFile.isEmpty() || name.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        logError(QStringLiteral("usage: pvproxy -config FILE -shmem_sid=FILE [-log stdout] [-log-level L] start NAME"));
        return 2;
    }
    Address relay;
    quint16 localPort = 0;
    // The nesting of the file is ignored: each line is trimmed and matched by its prefix, so an
    // indented "tcp: 5901" sets the port to 5901, and a later line with the same key replaces an
    // earlier one.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("server_addr:")) && !parseAddress(line.mid(12), &relay)) {
            logError(QStringLiteral("bad server_addr"));
            return 2;
        }
        if (line.startsWith(QLatin1String("tcp:")))
            localPort = quint16(line.mid(4).trimmed().toUInt());
    }
    // Catches missing lines as well as a port that is not a number, for which toUInt() returns 0.
    if (relay.port == 0 || localPort == 0) {
        logError(QStringLiteral("configuration without server_addr or tcp port"));
        return 2;
    }
    // The constructor begins connecting, but its signals are handled only once exec() runs the
    // event loop.
    Tunnel tunnel(relay, localPort, name, tunnelFile);
    return QCoreApplication::exec();
}
