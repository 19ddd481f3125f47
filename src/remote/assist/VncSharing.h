#pragma once

#include "remote/assist/VLVncXpcClientManage.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velune::assist {

// The connection to the local sharing service. The service starts a VNC server on a free
// loopback port with a one-time password, says where ("port,password") once it listens, says
// when its VNC connection has ended, and stops on end().
class ServiceConnection {
public:
    virtual ~ServiceConnection() = default;
    std::function<void(const QString& portAndPassword)> onWaiting;
    std::function<void()> onDisconnected;
    // The service could not start or went away before it said where it listens.
    std::function<void(const QString& error)> onError;
    virtual void startVncXpcService(const QString& name) = 0;
    // The session is over: the service stops sharing.
    virtual void endVNCService() = 0;
    virtual void invalidate() = 0;
};

// The running tunnel program.
class TunnelTask {
public:
    virtual ~TunnelTask() = default;
    virtual void terminate() = 0;
    // The program turned out not to run after the launch had returned; called at most once.
    std::function<void()> onFailedToStart;
};

// A relay the tunnel publishes the local port through: "host:port", "[v6]:port" as text.
struct RelayAddress {
    QString host;
    int port = 0;
    QString text() const;
};

// "host:port" or "[v6 address]:port" (with a trailing "]" as the tunnel may write it); a bare
// IPv6 address takes its last colon as the port's. None when no port can be read.
std::optional<RelayAddress> parseHostPort(QString text);

// Starts and stops the sharing service and the tunnel for the sharing side of a session:
// learns the service's port and password, writes the tunnel's configuration, runs the tunnel,
// polls its file for the public address (1, 3, 6 and 10 s after the launch), switches to the
// backup relay once, remembers the relay that worked, and hands host and port to the
// controller for the start response. Every failure ends the session. Main thread only.
class VncSharing : public SharingSide {
public:
    static constexpr int kStartTimeoutMs = 30'000;
    static constexpr int kSwitchDelayMs = 100;
    static constexpr int kTeardownDelayMs = 100;

    struct Setup {
        QString folder; // where test.cfg, tunnels.tmp and ptoxyConfig.tmp live
        QString tunnelProgram;
        RelayAddress primary;
        RelayAddress backup;
        std::function<std::unique_ptr<ServiceConnection>()> makeConnection;
        std::function<std::unique_ptr<TunnelTask>(const QString& program, const QStringList& arguments)> launchTunnel;
    };

    VncSharing(VLVncXpcClientManage& controller, Setup setup);
    ~VncSharing() override;

    // SharingSide
    void startVncXPCService() override;
    void userCancelVncService() override;
    void stopProxyTask() override;

    void initXpcService();
    void waitConnectHost(const QString& object);
    void connectDisconnected();
    void startPVPtoxy(const QString& localPort);
    void startPVPtoxyServer(const RelayAddress& relay, const QString& localPort);
    void getPVPierceProxyWithFile(const QString& path, const RelayAddress& relay, const QString& localPort, int number);
    void stopConnectionToService();

    static QString tunnelConfiguration(const QString& relay, const QString& localPort);
    static QStringList tunnelArguments(const QString& configPath, const QString& tunnelFile);

    bool hasConnection() const { return bool(m_connection); }
    bool hasTask() const { return bool(m_task); }
    QString rememberedRelay() const { return m_tempProxyServerAddr; }

private:
    QString path(const QString& name) const;
    void later(int delayMs, std::function<void()> fn);
    void failureA(const RelayAddress& relay, const QString& localPort);
    void failureB(const QString& localPort);
    void endSession(const QString& why);

    VLVncXpcClientManage& m_controller;
    Setup m_setup;
    std::unique_ptr<ServiceConnection> m_connection;
    std::unique_ptr<TunnelTask> m_task;
    QString m_tempProxyServerAddr;
    bool m_observingWaiting = false;
    bool m_switched = false; // the backup replaced the primary for this tunnel start
    quint64 m_launch = 0;    // counts tunnel launches: a poll of an earlier one is void
    quint64 m_start = 0;     // counts service starts: a start timeout of an earlier one is void
    quint64 m_connectionGeneration = 0;
    bool m_responded = false; // the start response went out for this tunnel start
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune::assist
