/*
 * Runs real VNC servers as child processes for tests to connect to over loopback. Both server
 * classes work the same way: pick a free display and port, launch through ChildProcess, then poll
 * the port until it accepts a connection, and begin again with new numbers if any of that fails,
 * up to five times. The x11vnc variant first needs its own Xvfb running, because it shares that
 * display instead of creating one.
 */
#include "VncServers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velune::vnc::test {

bool ChildProcess::start(const QString& program, const QStringList& args)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // With merged channels this discards stderr too, so no server output piles up in the test
    // process.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->start(program, args);
    if (!m_process->waitForStarted(5000))
        return false;
    m_pid = m_process->processId();
    return true;
}

bool ChildProcess::running() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void ChildProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning && m_pid > 0) {
        ::kill(pid_t(m_pid), SIGTERM);
        // The server gets five seconds to exit by itself; after SIGKILL the second wait only
        // collects the dead process.
        if (!m_process->waitForFinished(5000)) {
            ::kill(pid_t(m_pid), SIGKILL);
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
    m_pid = 0;
}

int freeTcpPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose an unused port, which getsockname then reads back.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

int freeDisplay()
{
    // Seeding from the pid and the time makes test processes running side by side likely to try
    // different displays.
    static std::mt19937 rng(unsigned(::getpid()) * 7919u + unsigned(time(nullptr)));
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Candidates run from 300 to 3299. One counts as free only if neither its lock file nor
        // its socket exists; 0 is returned when 200 tries find none.
        const int n = 300 + int(rng() % 3000);
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return n;
    }
    return 0;
}

bool waitForPort(int port, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Each try uses a new socket, since one whose connect has failed can't be relied on for
        // another attempt.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok)
            return true;
        QThread::msleep(50);
    }
    return false;
}

QString writePasswordFile(const QString& dir, const QString& password)
{
    const QString path = dir + QStringLiteral("/passwd");
    QProcess p;
    // x11vnc writes the file for both kinds of server, so a password-protected Xvnc needs that
    // tool as well.
    p.start(QStringLiteral("x11vnc"), {QStringLiteral("-storepasswd"), password, path});
    p.waitForFinished(10000);
    return path;
}

bool serversAvailable()
{
    for (const char* tool : {"Xvnc", "x11vnc", "Xvfb"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

bool XvncServer::start(const QString& security, const QString& password, const QString& geometry,
                       const QStringList& extra)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Nothing reserves the display or port until the server takes them, so each attempt picks
        // a new pair.
        m_display = freeDisplay();
        m_port = freeTcpPort();
        QStringList args{QStringLiteral(":%1").arg(m_display), "-rfbport", QString::number(m_port),
                         "-SecurityTypes", security, "-geometry", geometry, "-depth", "24", "-localhost",
                         "-nolisten", "tcp", "-UseBlacklist=0", "-AlwaysShared"};
        if (!password.isEmpty())
            args << "-PasswordFile" << writePasswordFile(m_dir.path(), password);
        args << extra;
        // An answering port is not enough: another process could own it while this Xvnc has
        // already exited, hence the last check.
        if (m_process.start(QStringLiteral("Xvnc"), args) && waitForPort(m_port) && m_process.running())
            return true;
        m_process.stop();
    }
    return false;
}

bool X11vncServer::start(const QString& rfbVersion, const QString& password, const QString& geometry)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_display = freeDisplay();
        m_port = freeTcpPort();
        const QString display = QStringLiteral(":%1").arg(m_display);
        if (!m_xvfb.start(QStringLiteral("Xvfb"), {display, "-screen", "0", geometry, "-nolisten", "tcp"}))
            continue;
        // Xvfb is ready once its socket exists.
        QDeadlineTimer ready(10000);
        while (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(m_display)) && !ready.hasExpired() && m_xvfb.running())
            QThread::msleep(20);
        // Only an Xvfb that has exited leads to a new attempt here. After a mere timeout x11vnc is
        // still tried, and its own checks decide.
        if (!m_xvfb.running()) {
            m_xvfb.stop();
            continue;
        }
        QStringList args{"-display", display, "-rfbport", QString::number(m_port), "-localhost", "-forever",
                         "-shared", "-quiet", "-nolookup", "-noxdamage", "-rfbversion", rfbVersion};
        if (password.isEmpty())
            args << "-nopw";
        else
            args << "-rfbauth" << writePasswordFile(m_dir.path(), password);
        if (m_vnc.start(QStringLiteral("x11vnc"), args) && waitForPort(m_port) && m_vnc.running())
            return true;
        // Ends x11vnc before the Xvfb display it is attached to, so the next attempt starts with
        // neither running.
        stop();
    }
    return false;
}

} // namespace velune::vnc::test
