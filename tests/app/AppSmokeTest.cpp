#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// A site's settings in the system's config folder are what the client runs on; a damaged copy
// stops it before it starts, with a message naming the file, instead of running on the rest.
TEST(AppSmoke, ReadsTheSiteSettingsAndRefusesToStartOnADamagedCopy)
{
    for (const bool damaged : {false, true}) {
        QTemporaryDir home;
        const QString appDir = home.filePath(QStringLiteral("Velune"));
        const QString site = home.filePath(QStringLiteral("xdg/velune/deployment.json"));
        QDir().mkpath(QFileInfo(site).path());
        QByteArray text = readFile(QStringLiteral(VELUNE_BUILT_IN_DEPLOYMENT));
        ASSERT_FALSE(text.isEmpty());
        if (damaged)
            text.chop(text.size() / 2);
        QFile out(site);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();

        QProcess app;
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("VELUNE_DEPLOYMENT_FILE"));
        env.insert(QStringLiteral("VELUNE_APP_DIR"), appDir);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), home.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VELUNE_APP_BINARY), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        const QString log = appDir + QStringLiteral("/velune_log.txt");
        if (damaged) {
            ASSERT_TRUE(app.waitForFinished(20000));
            EXPECT_EQ(app.exitCode(), 1);
            const QByteArray said = app.readAllStandardError();
            EXPECT_TRUE(said.contains(site.toUtf8())) << said.constData();
            EXPECT_FALSE(readFile(log).contains("applicationDidFinishLaunching"));
            continue;
        }
        ASSERT_TRUE(velune::test::waitUntil([&] { return readFile(log).contains("applicationDidFinishLaunching"); }, 20000))
            << app.readAllStandardError().constData();
        EXPECT_TRUE(readFile(log).contains("deployment settings: " + site.toUtf8())) << readFile(log).constData();
        ::kill(pid_t(app.processId()), SIGTERM);
        ASSERT_TRUE(app.waitForFinished(10000));
        EXPECT_EQ(app.exitCode(), 0);
    }
}
