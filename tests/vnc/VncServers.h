#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace velune::vnc::test {

// A child process the test started; ended by its own pid (SIGTERM, then SIGKILL).
class ChildProcess {
public:
    ~ChildProcess() { stop(); }
    bool start(const QString& program, const QStringList& args);
    void stop();
    bool running() const;
    qint64 pid() const { return m_pid; }

private:
    std::unique_ptr<QProcess> m_process;
    qint64 m_pid = 0;
};

int freeTcpPort();
// A display number of a high range with no X server on it.
int freeDisplay();
bool waitForPort(int port, int timeoutMs = 15000);
// A password file as the VNC servers read it.
QString writePasswordFile(const QString& dir, const QString& password);

// TigerVNC's X server with a VNC server inside, on a display and port of its own.
class XvncServer {
public:
    // security: "None" or "VncAuth".
    bool start(const QString& security, const QString& password = QString(), const QString& geometry = "320x240",
               const QStringList& extra = {});
    int display() const { return m_display; }
    int port() const { return m_port; }
    QString displayName() const { return QStringLiteral(":%1").arg(m_display); }
    void stop() { m_process.stop(); }

private:
    QTemporaryDir m_dir;
    ChildProcess m_process;
    int m_display = 0;
    int m_port = 0;
};

// x11vnc sharing an Xvfb display, at a given protocol version.
class X11vncServer {
public:
    bool start(const QString& rfbVersion, const QString& password = QString(), const QString& geometry = "320x240x24");
    int display() const { return m_display; }
    int port() const { return m_port; }
    QString displayName() const { return QStringLiteral(":%1").arg(m_display); }
    void stop()
    {
        m_vnc.stop();
        m_xvfb.stop();
    }

private:
    QTemporaryDir m_dir;
    ChildProcess m_xvfb;
    ChildProcess m_vnc;
    int m_display = 0;
    int m_port = 0;
};

bool serversAvailable();

} // namespace velune::vnc::test
