// The client on a machine without NetworkManager or logind (a server, a container, CI): each
// watch says once in the log that its service is absent and the client goes on without it.

#include "platform/LogindSleepMonitor.h"
#include "platform/NetworkManagerWifi.h"

#include "core/Logging.h"
#include "support/PrivateBus.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace velune;
using velune::test::PrivateBus;
using velune::test::waitUntil;

namespace {

// Runs each service monitor against a private message bus, once without and once with its service,
// and reads the log file to see whether the absence was reported. The table in watches() supplies
// the service name, the expected log line and a factory, so both monitors go through one test
// body. Each round logs into its own temporary directory, and the log is shut down before the
// final count.
QByteArray logOf(const QTemporaryDir& dir)
{
    QFile f(dir.filePath(QStringLiteral("velune_log.txt")));
    // A file that cannot be opened counts as empty, so the test can poll before the first line has
    // been written.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Watch {
    const char* name;
    QString service;
    QByteArray absentLine;
    // Hands the monitor back as a plain QObject, since the test only has to keep it alive while
    // the bus answers.
    std::function<std::unique_ptr<QObject>(const QDBusConnection&)> make;
};

const QList<Watch>& watches()
{
    static const QList<Watch> all{
        {"NetworkManager", NetworkManagerWifiBackend::kService, "NetworkManager is not running",
         [](const QDBusConnection& bus) { return std::make_unique<NetworkManagerWifiBackend>(bus); }},
        {"logind", LogindSleepMonitor::kService, "logind is not running",
         [](const QDBusConnection& bus) { return std::make_unique<LogindSleepMonitor>(bus); }},
    };
    return all;
}

} // namespace

TEST(SystemServices, AnAbsentServiceIsLoggedOnceAndAPresentOneNotAtAll)
{
    for (const Watch& watch : watches()) {
        SCOPED_TRACE(watch.name);
        for (const bool present : {false, true}) {
            SCOPED_TRACE(present ? "present" : "absent");
            QTemporaryDir dir;
            Log::setup(dir.path());
            PrivateBus daemon(QStringLiteral("services-") + QString::fromLatin1(watch.name));
            ASSERT_TRUE(daemon.start(present ? watch.service : QString())) << "dbus-daemon is needed for this test";
            const QString client = QStringLiteral("services-client");
            {
                // The connection object and the monitor live in this inner scope so that both are
                // gone before disconnectFromBus drops the named connection.
                QDBusConnection bus = QDBusConnection::connectToBus(daemon.address(), client);
                ASSERT_TRUE(bus.isConnected());
                auto monitor = watch.make(bus);
                // A call made after the watch's question is answered after it, on the same connection.
                ASSERT_TRUE(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
                // Runs what the bus answers have queued, so the check for a present service does
                // not pass merely because the watch had not heard yet.
                velune::test::drainMainQueue();
                if (present)
                    EXPECT_FALSE(logOf(dir).contains(watch.absentLine));
                else
                    EXPECT_TRUE(waitUntil([&] { return logOf(dir).contains(watch.absentLine); }, 5000));
            }
            QDBusConnection::disconnectFromBus(client);
            Log::shutdown();
            // Counted once logging has stopped: a watch that repeats its message gets through the
            // wait above but fails here.
            EXPECT_EQ(logOf(dir).count(watch.absentLine), present ? 0 : 1);
        }
    }
}
