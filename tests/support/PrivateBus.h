// A D-Bus daemon of the test's own: a session bus for a client that must not reach (or
// autolaunch) the desktop's, or a stand-in for a system service on a bus nobody else uses.
#pragma once

#include "support/TestUtil.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace velune::test {

class PrivateBus {
public:
    explicit PrivateBus(QString name) : m_name(std::move(name)) {}
    ~PrivateBus()
    {
        if (m_bus.isConnected())
            QDBusConnection::disconnectFromBus(m_name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(5000);
            }
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts the daemon; with a service name, also connects and takes that name on it.
    bool start(const QString& service = QString())
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                       QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000) ||
            !waitUntil([this] { return m_daemon.canReadLine() || m_daemon.state() == QProcess::NotRunning; }, 10000))
            return false;
        m_address = QString::fromLatin1(m_daemon.readLine().trimmed());
        if (m_address.isEmpty())
            return false;
        if (service.isEmpty())
            return true;
        m_bus = QDBusConnection::connectToBus(m_address, m_name);
        return m_bus.isConnected() && m_bus.registerService(service);
    }
    bool running() const { return m_daemon.state() == QProcess::Running; }
    QString address() const { return m_address; }
    QDBusConnection& bus() { return m_bus; }

private:
    QString m_name;
    QProcess m_daemon;
    QString m_address;
    QDBusConnection m_bus{QStringLiteral("none")};
};

} // namespace velune::test
