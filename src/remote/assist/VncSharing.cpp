/*
 * Runs one sharing attempt as a chain of callbacks: the service's address arrives in
 * waitConnectHost, startPVPtoxy picks a relay, startPVPtoxyServer launches the tunnel, and
 * getPVPierceProxyWithFile polls until it can tell the controller or has to fail. Nothing here
 * blocks; delayed steps go through later(). Steps tied to a tunnel launch, a service start or a
 * connection carry the counter value they were scheduled under and do nothing once it has moved
 * on. Port and password are kept in the controller's model, so a repeated start can launch a
 * tunnel without waiting for the service again.
 */
#include "remote/assist/VncSharing.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace velune::assist {

namespace {

const QString kTestCfg = QStringLiteral("test.cfg");
const QString kTunnelsFile = QStringLiteral("tunnels.tmp");
const QString kRelayMemory = QStringLiteral("ptoxyConfig.tmp");

// QSaveFile writes to a temporary file and puts it in place only at commit(), so a failed or short
// write leaves the previous file untouched.
bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// A missing or unreadable file gives no text; an empty one an empty text.
std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString RelayAddress::text() const
{
    // A colon in the host means IPv6, which needs brackets to keep the port apart: "::1" with 5900
    // gives "[::1]:5900".
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                           : QStringLiteral("%1:%2").arg(host).arg(port);
}

// For "[::1]:443]" the loop drops the last bracket because a digit precedes it; the remaining
// bracket pair then yields host "::1" and port "443".
std::optional<RelayAddress> parseHostPort(QString text)
{
    text = text.trimmed();
    // The tunnel may close the address with "]".
    while (text.size() > 1 && text.endsWith(QLatin1Char(']')) && text.at(text.size() - 2).isDigit())
        text.chop(1);
    QString host, port;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":"))
            return std::nullopt;
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else {
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return std::nullopt;
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    bool ok = false;
    const int number = port.toInt(&ok);
    // toInt() already fails on an empty or non-numeric port; the range test also drops 0, negative
    // numbers and anything above 65535.
    if (host.isEmpty() || !ok || number <= 0 || number > 65535)
        return std::nullopt;
    return RelayAddress{host, number};
}

// The controller is held by reference and must outlive this object.
VncSharing::VncSharing(VLVncXpcClientManage& controller, Setup setup)
    : m_controller(controller), m_setup(std::move(setup))
{
}

VncSharing::~VncSharing()
{
    if (m_task)
        m_task->terminate();
    if (m_connection)
        m_connection->invalidate();
}

QString VncSharing::path(const QString& name) const { return QDir(m_setup.folder).filePath(name); }

void VncSharing::later(int delayMs, std::function<void()> fn)
{
    // The callback holds only a weak reference to m_alive, which expires with this object, so a
    // timer that fires after destruction never touches the captured this.
    Clock::instance().singleShot(delayMs, [alive = std::weak_ptr<bool>(m_alive), fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
}

QString VncSharing::tunnelConfiguration(const QString& relay, const QString& localPort)
{
    // The two-argument arg() replaces both markers in one pass, so a percent sign in the relay
    // text is not expanded again. The tunnel program trims each line and looks for "server_addr:"
    // and "tcp:" at its start, so those keys must stay on lines of their own.
    return QStringLiteral("server_addr: %1\ntrust_host_root_certs: false\n\ntunnels:\n    rdp:\n      proto:\n"
                          "            tcp: %2")
        .arg(relay, localPort);
}

QStringList VncSharing::tunnelArguments(const QString& configPath, const QString& tunnelFile)
{
    // The tunnel program expects the file name joined to "-shmem_sid=" but the configuration path
    // as a separate argument. The name after "start" comes back as the first field of the tunnel
    // file.
    return {QStringLiteral("-config"), configPath, QStringLiteral("-shmem_sid=%1").arg(tunnelFile),
            QStringLiteral("-log"),    QStringLiteral("stdout"), QStringLiteral("-log-level"),
            QStringLiteral("ERROR"),   QStringLiteral("start"),  QStringLiteral("rdp")};
}

void VncSharing::startVncXPCService()
{
    Log::info(QStringLiteral("Start XPCService"));
    // Has to be read before initXpcService(), which may create the connection and would make a
    // first start look like a reused one.
    const bool reused = bool(m_connection);
    initXpcService();
    if (!m_connection)
        return;
    m_connection->startVncXpcService(QStringLiteral("vlVncService"));
    // A reused connection gets no new timer: m_start has not moved, so the timer of the start that
    // created it still counts.
    if (reused)
        return;
    // A service that never says where it listens must not leave the session hanging.
    const quint64 start = ++m_start;
    later(kStartTimeoutMs, [this, start] {
        if (start == m_start && m_observingWaiting)
            endSession(QStringLiteral("Start XPCService timed out"));
    });
}

void VncSharing::initXpcService()
{
    auto& model = m_controller.controlModel();
    if (m_connection) {
        // With the address already known, only the tunnel is started again. If the service has not
        // answered yet there is no port to publish, and waitConnectHost launches the tunnel when
        // it does.
        if (!model.passWord.isEmpty() && !model.localPort.isEmpty())
            startPVPtoxy(model.localPort);
        return;
    }
    m_connection = m_setup.makeConnection ? m_setup.makeConnection() : nullptr;
    if (!m_connection) {
        endSession(QStringLiteral("Start XPCService error = no service"));
        return;
    }
    // Must be set before the service is asked to start, because waitConnectHost drops any address
    // that arrives while it is false.
    m_observingWaiting = true;
    // The connection calls back from inside itself; the work runs after, and only while that
    // connection is still the one in use.
    const quint64 generation = ++m_connectionGeneration;
    auto deferred = [this, generation](std::function<void()> fn) {
        later(0, [this, generation, fn = std::move(fn)] {
            if (generation == m_connectionGeneration)
                fn();
        });
    };
    m_connection->onWaiting = [this, deferred](const QString& object) {
        deferred([this, object] { waitConnectHost(object); });
    };
    m_connection->onDisconnected = [this, deferred] { deferred([this] { connectDisconnected(); }); };
    m_connection->onError = [this, deferred](const QString& error) {
        deferred([this, error] {
            Log::info(QStringLiteral("Start XPCService error = %1").arg(error));
            stopProxyTask();
            stopConnectionToService();
            endSession(QStringLiteral("sharing service ended"));
        });
    };
}

void VncSharing::waitConnectHost(const QString& object)
{
    // Only the first address counts; one announced again after a repeated start would otherwise
    // launch a second tunnel.
    if (!m_observingWaiting)
        return;
    Log::info(QStringLiteral("Wait Remote Connect"));
    m_observingWaiting = false;
    // "5901,abc" gives port "5901" and password "abc".
    const QStringList parts = object.split(QLatin1Char(','));
    if (parts.size() < 2)
        return endSession(QStringLiteral("sharing service gave no address"));
    auto& model = m_controller.controlModel();
    model.passWord = parts.at(1);
    model.localPort = parts.at(0);
    startPVPtoxy(parts.at(0));
}

void VncSharing::connectDisconnected()
{
    Log::info(QStringLiteral("Stop ProxyTask"));
    // Voids scheduled polls and a pending relay switch, which could otherwise launch a tunnel for
    // a service that has gone.
    ++m_launch;
    stopProxyTask();
    stopConnectionToService();
    // Gone before the viewer learnt where to connect: nothing is left to wait for.
    if (!m_responded)
        endSession(QStringLiteral("sharing service disconnected"));
}

void VncSharing::startPVPtoxy(const QString& localPort)
{
    Log::info(QStringLiteral("Start ProxyTask"));
    const QString remembered = readText(path(kRelayMemory)).value_or(QString());
    RelayAddress relay = m_setup.primary;
    // The empty-host tests matter because contains() is true for an empty string. The backup is
    // looked for first, so it wins if the text names both hosts. A match sets
    // m_tempProxyServerAddr; while that is null, a failure may still switch relays and a success
    // is written to the memory file.
    if (!m_setup.backup.host.isEmpty() && remembered.contains(m_setup.backup.host)) {
        relay = m_setup.backup;
        m_tempProxyServerAddr = m_setup.backup.text();
    } else if (!m_setup.primary.host.isEmpty() && remembered.contains(m_setup.primary.host)) {
        m_tempProxyServerAddr = m_setup.primary.text();
    }
    m_switched = false;
    m_responded = false;
    startPVPtoxyServer(relay, localPort);
}

void VncSharing::startPVPtoxyServer(const RelayAddress& relay, const QString& localPort)
{
    QDir().mkpath(m_setup.folder);
    const QString config = path(kTestCfg);
    if (!writeAtomically(config, tunnelConfiguration(relay.text(), localPort).toUtf8())) {
        Log::info(QStringLiteral("ProxyTask Write Fail"));
        return endSession(QStringLiteral("tunnel configuration not written"));
    }
    const QString tunnels = path(kTunnelsFile);
    // The poll takes whatever readable file it finds as this launch's answer, so the previous one
    // must be gone before the program starts.
    QFile::remove(tunnels);
    Log::info(QStringLiteral("ProxyTask launch"));
    if (m_task)
        stopProxyTask();
    m_task = m_setup.launchTunnel ? m_setup.launchTunnel(m_setup.tunnelProgram, tunnelArguments(config, tunnels))
                                  : nullptr;
    if (!m_task)
        return endSession(QStringLiteral("tunnel not started"));
    // From here on, polls of the previous launch see a different number and stop.
    const quint64 launch = ++m_launch;
    // Reported from inside the task: the session ends on the next turn, when the task may go.
    m_task->onFailedToStart = [this, launch] {
        later(0, [this, launch] {
            if (launch == m_launch)
                endSession(QStringLiteral("tunnel not started"));
        });
    };
    later(1000, [this, launch, tunnels, relay, localPort] {
        if (launch != m_launch)
            return;
        Log::info(QStringLiteral("get Proxy 1"));
        getPVPierceProxyWithFile(tunnels, relay, localPort, 1);
    });
}

void VncSharing::getPVPierceProxyWithFile(const QString& file, const RelayAddress& relay, const QString& localPort,
                                          int number)
{
    const std::optional<QString> read = readText(file);
    // Only a file that cannot be read is waited for. Poll 1 runs after 1 s and schedules the next
    // 2 s later, then 3 s, then 4 s; poll 4, at 10 s, no longer reschedules and falls through to
    // failureA with empty text.
    if (!read && number <= 3) {
        const quint64 launch = m_launch;
        later((number + 1) * 1000, [this, launch, file, relay, localPort, number] {
            if (launch != m_launch)
                return;
            Log::info(QStringLiteral("get Proxy %1").arg(number + 1));
            getPVPierceProxyWithFile(file, relay, localPort, number + 1);
        });
        return;
    }
    const QString text = read.value_or(QString());
    // The tunnel writes "rdp,host:port]", so the address is the second field; parseHostPort copes
    // with the closing bracket.
    const QStringList fields = text.split(QLatin1Char(','));
    if (text.isEmpty() || fields.size() < 2)
        return failureA(relay, localPort);
    const auto address = parseHostPort(fields.at(1));
    if (!address)
        return failureB(localPort);
    // Null means no relay was remembered. The one that answered, possibly the backup, is stored so
    // that the next start begins with it.
    if (m_tempProxyServerAddr.isNull()) {
        Log::info(QStringLiteral("PtoxyConfig Write"));
        // Remembering the relay is a convenience: a tunnel that works is kept without it.
        if (!writeAtomically(path(kRelayMemory), relay.text().toUtf8()))
            Log::info(QStringLiteral("PtoxyConfig Write Fail"));
    }
    // The model is filled before the controller is told to send, and m_responded is set so that a
    // later disconnect is not reported as a failed start.
    auto& model = m_controller.controlModel();
    model.serviceHost = address->host;
    model.servicePort = address->port;
    m_responded = true;
    m_controller.sendRemoteControlStartInfo();
}

void VncSharing::failureA(const RelayAddress& relay, const QString& localPort)
{
    Q_UNUSED(relay);
    Log::info(QStringLiteral("ProxyTask Fail-1"));
    // The backup gets a single try, and only if no relay was remembered: a remembered relay that
    // fails ends the session.
    if (!m_tempProxyServerAddr.isNull() || m_switched) {
        Log::info(QStringLiteral("ProxyTask Fail Sys Cancle"));
        return endSession(QStringLiteral("no relay answered"));
    }
    stopProxyTask();
    m_switched = true;
    // A cancel or disconnect during the delay bumps m_launch and so voids the switch.
    const quint64 launch = m_launch;
    later(kSwitchDelayMs, [this, launch, localPort] {
        if (launch != m_launch)
            return;
        Log::info(QStringLiteral("replace ServerAddr"));
        startPVPtoxyServer(m_setup.backup, localPort);
    });
}

void VncSharing::failureB(const QString& localPort)
{
    // The tunnel answered, but with an address that does not parse. It is stopped in either case,
    // and the backup starts at once instead of after a delay.
    Log::info(QStringLiteral("ProxyTask Fail-2"));
    stopProxyTask();
    if (m_tempProxyServerAddr.isNull() && !m_switched) {
        Log::info(QStringLiteral("replace ServerAddr"));
        m_switched = true;
        startPVPtoxyServer(m_setup.backup, localPort);
        return;
    }
    endSession(QStringLiteral("no usable tunnel address"));
}

// Stops neither tunnel nor connection itself; the reason goes to the log and the controller is
// told only that the session failed.
void VncSharing::endSession(const QString& why)
{
    Log::info(QStringLiteral("Remote control: %1").arg(why));
    m_controller.startProxyTaskFailSysCancle();
}

void VncSharing::userCancelVncService()
{
    Log::info(QStringLiteral("User Cancel VncService"));
    // Moving all three counters voids the start timeout, the polls and any connection callback
    // already queued.
    ++m_start;
    ++m_launch; // polls and relay switches of this session are void now
    ++m_connectionGeneration;
    m_observingWaiting = false;
    if (m_connection)
        m_connection->endVNCService();
    // The tunnel goes first, then the service; a session started meanwhile keeps its own.
    std::shared_ptr<TunnelTask> task(m_task.release());
    // Releasing into shared pointers empties the members at once, so a new session can fill them
    // during the delay. They are shared because std::function needs a copyable callable.
    std::shared_ptr<ServiceConnection> connection(m_connection.release());
    later(kTeardownDelayMs, [task, connection] {
        Log::info(QStringLiteral("Stop ProxyTask"));
        if (task)
            task->terminate();
        Log::info(QStringLiteral("Stop ToService"));
        if (connection)
            connection->invalidate();
    });
}

// Without a task this only logs. m_launch stays as it is, so scheduled polls are not voided here.
void VncSharing::stopProxyTask()
{
    Log::info(QStringLiteral("Stop ProxyTask"));
    if (m_task) {
        m_task->terminate();
        m_task.reset();
    }
}

void VncSharing::stopConnectionToService()
{
    Log::info(QStringLiteral("Stop ToService"));
    m_observingWaiting = false;
    // Bumped before invalidate(), so a callback raised from inside that call is already out of
    // date when its deferred work runs.
    ++m_connectionGeneration;
    if (m_connection) {
        m_connection->invalidate();
        m_connection.reset();
    }
}

} // namespace velune::assist
