// The local sharing service: on "start" it shares this user's X display with x11vnc on a free
// loopback port, with a one-time password that only the client learns, over this process's
// standard output. It says "waiting PORT,PASSWORD" once the server listens, "disconnected"
// when the server's one connection has ended, "failed REASON" when it cannot share. "end", or
// its standard input closing, stops the server and removes the password file.

#include "remote/service/VncPasswordFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace velune::assist;

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

class Service : public QObject {
public:
    Service() : m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_input, &QSocketNotifier::activated, this, [this] { readInput(); });
        connect(&m_server, &QProcess::readyReadStandardOutput, this, [this] { readServer(); });
        connect(&m_server, &QProcess::finished, this, [this] { serverEnded(); });
        m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server.setStandardErrorFile(QProcess::nullDevice());
    }
    ~Service() override { stop(); }

private:
    void readInput()
    {
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            m_input.setEnabled(false);
            return quit();
        }
        m_buffer.append(chunk, n);
        for (qsizetype at = m_buffer.indexOf('\n'); at >= 0; at = m_buffer.indexOf('\n')) {
            const QByteArray line = m_buffer.left(at).trimmed();
            m_buffer.remove(0, at + 1);
            if (line.startsWith("start"))
                start();
            else if (line == "end")
                return quit();
        }
    }

    void start()
    {
        if (m_server.state() != QProcess::NotRunning) {
            if (m_ready)
                announce();
            return;
        }
        const QString display = qEnvironmentVariable("DISPLAY");
        const QString program = QStandardPaths::findExecutable(QStringLiteral("x11vnc"));
        if (display.isEmpty())
            return fail("no X display to share");
        if (program.isEmpty())
            return fail("x11vnc is not installed");
        const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath());
        m_folder = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("velune-share-XXXXXX")));
        if (!m_folder->isValid())
            return fail("no private folder");
        m_password = makeSessionPassword();
        const QString passwordFile = m_folder->filePath(QStringLiteral("passwd"));
        if (!writeVncPasswordFile(passwordFile, m_password))
            return fail("password file not written");
        m_port = freeLoopbackPort();
        if (m_port == 0)
            return fail("no free port");
        // One viewer, on loopback only, and no way for it to run commands here.
        m_server.start(program, {QStringLiteral("-display"), display, QStringLiteral("-localhost"),
                                 QStringLiteral("-rfbport"), QString::number(m_port), QStringLiteral("-rfbauth"),
                                 passwordFile, QStringLiteral("-once"), QStringLiteral("-quiet"),
                                 QStringLiteral("-nolookup"), QStringLiteral("-noxdamage"), QStringLiteral("-norc"),
                                 QStringLiteral("-nocmds"), QStringLiteral("-noremote")});
    }

    void readServer()
    {
        m_serverOut += m_server.readAllStandardOutput();
        if (!m_ready && m_serverOut.contains("PORT=")) {
            m_ready = true;
            announce();
        }
    }

    void announce() { say("waiting " + QByteArray::number(m_port) + ',' + m_password.toLatin1()); }

    void serverEnded()
    {
        m_folder.reset();
        if (m_stopping)
            return;
        if (m_ready)
            say("disconnected");
        else
            say("failed the VNC server did not start");
        m_ready = false;
    }

    void fail(const char* why)
    {
        m_folder.reset();
        say(QByteArray("failed ") + why);
    }

    void stop()
    {
        m_stopping = true;
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000)) {
                m_server.kill();
                m_server.waitForFinished(2000);
            }
        }
        m_folder.reset();
    }

    void quit()
    {
        stop();
        QCoreApplication::quit();
    }

    QSocketNotifier m_input;
    QByteArray m_buffer;
    QProcess m_server;
    QByteArray m_serverOut;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_password;
    quint16 m_port = 0;
    bool m_ready = false;
    bool m_stopping = false;
};

} // namespace

int main(int argc, char** argv)
{
    // The client's end is this service's end too.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // A terminated service still stops its server and removes the password: the signal only
    // wakes the event loop, which quits.
    static int wake[2] = {-1, -1};
    if (::pipe(wake) != 0)
        return 1;
    std::signal(SIGTERM, [](int) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);
    });
    QSocketNotifier terminated(wake[0], QSocketNotifier::Read);
    QObject::connect(&terminated, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    Service service;
    const int code = QCoreApplication::exec();
    return code;
}
