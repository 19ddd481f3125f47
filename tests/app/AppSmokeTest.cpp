#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The client starts in a fresh folder, logs its launch there, stays the only client of that
// folder and ends cleanly on a signal.
TEST(AppSmoke, StartsLogsAndEndsCleanlyOnSignals)
{
    for (int signal : {SIGTERM, SIGINT}) {
        QTemporaryDir home;
        const QString appDir = home.filePath(QStringLiteral("fresh/Velune"));
        QProcess app;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELUNE_APP_DIR"), appDir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VELUNE_APP_BINARY), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        const QString log = appDir + QStringLiteral("/velune_log.txt");
        ASSERT_TRUE(velune::test::waitUntil([&] { return readFile(log).contains("applicationDidFinishLaunching"); }, 20000))
            << app.readAllStandardError().constData();
        if (signal == SIGTERM) {
            // A second start in the same folder hands over to the running client and ends.
            QProcess second;
            second.setProcessEnvironment(env);
            second.start(QStringLiteral(VELUNE_APP_BINARY), {});
            ASSERT_TRUE(second.waitForFinished(20000));
            EXPECT_EQ(second.exitCode(), 0);
            EXPECT_EQ(app.state(), QProcess::Running);
            EXPECT_EQ(readFile(log).count("applicationDidFinishLaunching"), 1);
        }
        ::kill(pid_t(app.processId()), signal);
        ASSERT_TRUE(app.waitForFinished(10000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        const QByteArray text = readFile(log);
        EXPECT_TRUE(text.contains(" - INFO - applicationDidFinishLaunching\n")) << text.constData();
        // The termination line comes before the clean-up, which may log on its own.
        const auto ended = text.indexOf(" - INFO - applicationWillTerminate\n");
        EXPECT_GT(ended, text.indexOf(" - INFO - applicationDidFinishLaunching\n")) << text.constData();
    }
}
