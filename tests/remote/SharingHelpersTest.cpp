// The helper programs for real: the tunnel through the development relay to a local echo
// port, and the sharing service running x11vnc on a display of its own behind a one-time
// password that appears only on its private pipe.

#include "devserver/TunnelRelay.h"
#include "remote/assist/SharingProcesses.h"
#include "remote/assist/VncSharing.h"
#include "remote/service/VncPasswordFile.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace sharing_helpers_test {

using namespace velune;
using namespace velune::assist;
using velune::test::waitUntil;
namespace test = velune::test;

namespace {

TEST(VncPasswordFile, MatchesWhatVncServersReadAndIsTheOwnersAlone)
{
    // As x11vnc -storepasswd writes "abcdefgh".
    EXPECT_EQ(vncPasswordFileBytes("abcdefgh").toHex(), QByteArray("db8ab02565e3b4c2"));
    EXPECT_EQ(vncPasswordFileBytes("abcdefghXYZ"), vncPasswordFileBytes("abcdefgh"));
    QTemporaryDir dir;
    const QString path = dir.filePath("passwd");
    ASSERT_TRUE(writeVncPasswordFile(path, "abcdefgh"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(writeVncPasswordFile(path, "again")) << "an existing file is never reused";

    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString p = makeSessionPassword();
        EXPECT_EQ(p.size(), 8);
        for (QChar ch : p)
            EXPECT_TRUE(ch.isLetterOrNumber() && ch.unicode() < 128) << qPrintable(p);
        seen.insert(p);
    }
    EXPECT_GT(seen.size(), 45);
}

// An echo server standing in for the local VNC port.
class Echo : public QObject {
public:
    Echo()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++accepted;
                connect(s, &QTcpSocket::readyRead, s, [s] { s->write("echo:" + s->readAll()); });
            }
        });
    }
    QTcpServer server;
    int accepted = 0;
};

TEST(TunnelProgram, PublishesTheLocalPortThroughTheRelayAndEndsWithIt)
{
    QTemporaryDir dir;
    Echo echo;
    auto relay = std::make_unique<devserver::TunnelRelay>();
    ASSERT_TRUE(relay->listen(QHostAddress::LocalHost, 0));
    const QString config = dir.filePath("test.cfg");
    const QString tunnels = dir.filePath("tunnels.tmp");
    {
        QSaveFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(VncSharing::tunnelConfiguration(QStringLiteral("127.0.0.1:%1").arg(relay->port()),
                                                QString::number(echo.server.serverPort()))
                    .toUtf8());
        ASSERT_TRUE(f.commit());
    }
    auto task = launchTunnelProcess(VELUNE_TUNNEL_PROGRAM, VncSharing::tunnelArguments(config, tunnels));
    ASSERT_TRUE(task);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(tunnels); }, 10000));
    QFile f(tunnels);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList fields = QString::fromUtf8(f.readAll()).split(',');
    ASSERT_EQ(fields.size(), 2);
    const auto address = parseHostPort(fields[1]);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->host, "127.0.0.1");
    EXPECT_EQ(relay->tunnelCount(), 1);

    // Two visitors at once, each with its own stream.
    QTcpSocket one, two;
    for (QTcpSocket* s : {&one, &two})
        s->connectToHost(address->host, quint16(address->port));
    ASSERT_TRUE(waitUntil([&] { return one.state() == QAbstractSocket::ConnectedState && two.state() == QAbstractSocket::ConnectedState; }, 5000));
    one.write("first");
    two.write("second");
    QByteArray gotOne, gotTwo;
    ASSERT_TRUE(waitUntil([&] {
        gotOne += one.readAll();
        gotTwo += two.readAll();
        return gotOne == "echo:first" && gotTwo == "echo:second";
    }, 5000)) << gotOne.constData() << " / " << gotTwo.constData();
    EXPECT_EQ(echo.accepted, 2);

    // The relay going away ends the tunnel program.
    relay.reset();
    EXPECT_TRUE(waitUntil([&] { return one.state() == QAbstractSocket::UnconnectedState; }, 5000));
    task->terminate();
}

TEST(TunnelProgram, WritesNothingWhenNoRelayAnswers)
{
    QTemporaryDir dir;
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 dead = closed.serverPort();
    closed.close();
    const QString config = dir.filePath("test.cfg");
    QSaveFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(VncSharing::tunnelConfiguration(QStringLiteral("127.0.0.1:%1").arg(dead), "5901").toUtf8());
    ASSERT_TRUE(f.commit());
    QProcess p;
    p.start(VELUNE_TUNNEL_PROGRAM, VncSharing::tunnelArguments(config, dir.filePath("tunnels.tmp")));
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("tunnels.tmp")));
}

// The launch answers at once: a program that is not there or not executable gets no task, and
// one whose exec fails only in the child is reported afterwards, on the main queue.
TEST(TunnelProgram, ALaunchThatCannotRunIsRefusedOrReportedWithoutWaiting)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("not-executable");
    const QString garbage = dir.filePath("not-a-program");
    for (const QString& name : {plain, garbage}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, '\x7f'));
    }
    QFile(garbage).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(launchTunnelProcess(dir.filePath("missing"), {}));
    EXPECT_FALSE(launchTunnelProcess(plain, {}));
    EXPECT_FALSE(launchTunnelProcess(dir.path(), {}));

    auto task = launchTunnelProcess(garbage, {});
    ASSERT_TRUE(task) << "the exec is not awaited";
    int failed = 0;
    task->onFailedToStart = [&] { ++failed; };
    ASSERT_TRUE(waitUntil([&] { return failed > 0; }, 10000));
    test::drainMainQueue();
    EXPECT_EQ(failed, 1);
    task->terminate();
    task.reset();
    test::drainMainQueue();
}

// x11vnc's processes now (by command line), to see that none is left behind.
int x11vncCount(const QString& display)
{
    int n = 0;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmd("/proc/" + entry + "/cmdline");
        if (!cmd.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmd.readAll().split('\0');
        if (!args.isEmpty() && args[0].endsWith("x11vnc") && args.contains(display.toUtf8()))
            ++n;
    }
    return n;
}

// This process's children running a program, to see when an ended helper is gone: an exited
// child has no command line left, even before it is reaped.
int childrenRunning(const QString& program)
{
    int n = 0;
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        QFile cmd("/proc/" + entry + "/cmdline");
        if (!stat.open(QIODevice::ReadOnly) || !cmd.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The parent follows the command name in parentheses and the state.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.value(1) == self && cmd.readAll().split('\0').value(0) == QFile::encodeName(program))
            ++n;
    }
    return n;
}

// Helpers that ignore both their closed pipe and SIGTERM: ending them costs the GUI thread
// nothing, and they are killed after the grace times of the process clock.
TEST(HelperEnd, AHelperThatIgnoresTheEndIsKilledWithoutTheGuiThreadWaiting)
{
    test::FakeClock clock;
    QTemporaryDir dir;
    const QString program = dir.filePath("stubborn-service");
    const QString pidFile = dir.filePath("pid");
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntrap '' TERM\necho $$ > '" + pidFile.toUtf8() + "'\nexec tail -f /dev/null\n");
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    const auto alive = [](qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; };
    const auto pidOf = [&] {
        QFile f(pidFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    };

    auto service = startSharingServiceProcess(program);
    ASSERT_TRUE(service);
    service->startVncXpcService("session");
    ASSERT_TRUE(waitUntil([&] { return alive(pidOf()); }, 10000));
    const qint64 servicePid = pidOf();
    QElapsedTimer spent;
    spent.start();
    service->invalidate();
    service.reset();
    EXPECT_LT(spent.elapsed(), 100) << "the GUI thread did not wait";
    clock.advance(kServiceGraceMs);
    test::drainMainQueue();
    EXPECT_TRUE(alive(servicePid)) << "neither the closed pipe nor SIGTERM ended it";

    // A tunnel-like helper ended at once gets its SIGTERM now and its SIGKILL later.
    auto* helper = new QProcess;
    helper->start("/bin/sh", {"-c", "trap '' TERM; exec tail -f /dev/null"});
    ASSERT_TRUE(helper->waitForStarted());
    const qint64 helperPid = helper->processId();
    const QPointer<QProcess> watched(helper);
    spent.restart();
    endProcessLater(helper, 0, kKillAfterMs);
    EXPECT_LT(spent.elapsed(), 100);
    test::drainMainQueue();
    EXPECT_TRUE(alive(helperPid));

    clock.advance(kKillAfterMs);
    ASSERT_TRUE(waitUntil([&] { return !watched && !alive(servicePid) && !alive(helperPid); }, 10000))
        << "both killed, reaped and their objects deleted";
}

TEST(SharingService, SharesTheDisplayBehindAOneTimePasswordAndLeavesNothingRunning)
{
    if (QStandardPaths::findExecutable("x11vnc").isEmpty() || QStandardPaths::findExecutable("Xvfb").isEmpty())
        GTEST_SKIP() << "x11vnc and Xvfb are needed (scripts/install-deps.sh)";
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "320x200x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return xvfb.canReadLine(); }, 10000));
    const QString display = ":" + QString::fromLatin1(xvfb.readLine().trimmed());
    qputenv("DISPLAY", display.toLatin1());
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());

    for (const bool byEnd : {true, false}) {
        SCOPED_TRACE(byEnd ? "ended by the client" : "pipe closed");
        auto service = startSharingServiceProcess(VELUNE_SHARING_SERVICE);
        QString where;
        service->onWaiting = [&](const QString& w) { where = w; };
        service->startVncXpcService("vlVncService");
        ASSERT_TRUE(waitUntil([&] { return !where.isEmpty(); }, 20000));
        const QStringList parts = where.split(',');
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(parts[1].size(), 8);
        // The server answers on loopback with the RFB greeting, and the password is on no command line.
        QTcpSocket rfb;
        rfb.connectToHost(QHostAddress::LocalHost, quint16(parts[0].toUInt()));
        ASSERT_TRUE(waitUntil([&] { return rfb.bytesAvailable() >= 12; }, 5000));
        EXPECT_TRUE(rfb.readAll().startsWith("RFB 003."));
        rfb.abort();
        EXPECT_EQ(x11vncCount(display), 1);
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            QFile cmd("/proc/" + entry + "/cmdline");
            if (cmd.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(cmd.readAll().contains(parts[1].toUtf8())) << "pid " << entry.toStdString();
            }
        }
        if (byEnd)
            service->endVNCService();
        EXPECT_EQ(childrenRunning(VELUNE_SHARING_SERVICE), 1);
        service->invalidate();
        // The service ends without the caller waiting, and takes its server with it.
        EXPECT_TRUE(waitUntil([&] { return childrenRunning(VELUNE_SHARING_SERVICE) == 0; }, 15000));
        EXPECT_EQ(x11vncCount(display), 0);
        // The password file went with it.
        EXPECT_TRUE(QDir(runtime.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
    qunsetenv("DISPLAY");
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}

} // namespace
} // namespace sharing_helpers_test
