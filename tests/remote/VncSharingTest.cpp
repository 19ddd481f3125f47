// The sharing side's service and tunnel over recording doubles and a test clock: the tunnel's
// configuration and command line, the polls of its file, the relay choice and the one switch
// to the backup, what is remembered, the teardown order, and every failure ending the session.

#include "AssistBus.h"

#include "remote/assist/AssistTexts.h"
#include "remote/assist/VncSharing.h"
#include "support/FakeClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vnc_sharing_test {

using namespace velune;
using namespace velune::assist;
using namespace velune::assist::test;
namespace T = velune::assist::texts;

namespace {

// Runs the controllers of a sharer and a viewer over one bus, with doubles for the sharer's
// service and tunnel program. A test opens a session, has the service announce its port and
// password, writes the file the tunnel program would leave, then moves the clock so that polls and
// delays run. Both doubles write to one log, which lets a test compare the order of calls across
// them. The fixture keeps plain pointers to the doubles to fire their callbacks, while ownership
// passes to the code under test.
class FakeConnection : public ServiceConnection {
public:
    explicit FakeConnection(QStringList& log) : m_log(log) {}
    void startVncXpcService(const QString& name) override { m_log << "service start " + name; }
    void endVNCService() override { m_log << "endVNCService"; }
    void invalidate() override { m_log << "invalidate"; }

private:
    QStringList& m_log;
};

// Records terminate() and does nothing more: no end of the program is reported back, and a failed
// start happens when a test calls onFailedToStart itself.
class FakeTunnel : public TunnelTask {
public:
    explicit FakeTunnel(QStringList& log) : m_log(log) {}
    void terminate() override { m_log << "terminate"; }

private:
    QStringList& m_log;
};

const RelayAddress kPrimary{"relay1.test", 8080};
const RelayAddress kBackup{"relay2.test", 80};

class VncSharingTest : public ::testing::Test {
protected:
    VncSharingTest() : sharer(bus.add("1001")), viewer(bus.add("1002"))
    {
        for (Side* s : {&sharer, &viewer}) {
            s->know("1001", "李静");
            s->know("1002", "王晓明");
        }
        sharer.panes = {"1002"};
        VncSharing::Setup setup;
        setup.folder = dir.path();
        setup.tunnelProgram = "/opt/velune/pvproxy";
        setup.primary = kPrimary;
        setup.backup = kBackup;
        // The plain pointer is taken before ownership leaves with the return value. It points at
        // the newest connection and is usable as long as the receiver keeps that object.
        setup.makeConnection = [this] {
            auto c = std::make_unique<FakeConnection>(log);
            connection = c.get();
            ++connections;
            return c;
        };
        // The return type is spelled out because the two returns, nullptr and a FakeTunnel
        // pointer, would not deduce to one type. The launch is recorded before tunnelStarts is
        // looked at, so a refused launch counts too.
        setup.launchTunnel = [this](const QString& program, const QStringList& args) -> std::unique_ptr<TunnelTask> {
            log << "launch " + program;
            launches << args;
            // Read at launch time because a switch of relay rewrites test.cfg. An unreadable file
            // adds an empty string, so configs[i] still belongs to launches[i].
            configs << readFile("test.cfg");
            if (!tunnelStarts)
                return nullptr;
            auto t = std::make_unique<FakeTunnel>(log);
            tunnel = t.get();
            return t;
        };
        auto owned = std::make_unique<VncSharing>(sharer.controller, std::move(setup));
        // Taken before the move, which leaves owned empty.
        sharing = owned.get();
        sharer.controller.setSharing(std::move(owned));
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QString readFile(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Replaces earlier content. The file is closed when f goes out of scope, so the bytes are on
    // disk before the test moves the clock to the next poll.
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The viewer asked; the sharer accepted and got the start request: sharing starts.
    void startSession()
    {
        viewer.controller.requestToControlWithImid("1001");
        bus.flush();
        clock.advance(200);
        sharer.controller.acceptInvitOrAssistance();
        bus.flush();
        bus.flush();
        ASSERT_EQ(sharer.state(), 5u);
    }
    // The object is "port,password": the default gives local port 5901 and password k3Jt9QzP.
    // Advancing by zero runs the work that is due now without using up any of the time before the
    // first poll.
    void announce(const QString& object = "5901,k3Jt9QzP")
    {
        ASSERT_TRUE(connection);
        connection->onWaiting(object);
        clock.advance(0);
    }
    // Looks through all that was sent since the fixture was built, so it stays true once the
    // sharer has answered. Commands from the viewer do not count.
    bool startResponseSent() const
    {
        for (const SentCommand& c : bus.sent)
            if (c.from == "1001" && c.id() == kStartResponse)
                return true;
        return false;
    }
    // Flushes first so that the viewer hears of the end too. Both sides must be back in state 0,
    // and the sharer's latest notice about its peer must be the network error; the isEmpty() test
    // guards last(), which needs a non-empty list.
    bool endedWithNetworkError()
    {
        bus.flush();
        return sharer.state() == 0 && !sharer.notices["1002"].isEmpty() &&
               sharer.notices["1002"].last() == T::kNetworkError.arg("王晓明") && viewer.state() == 0;
    }

    // Declared first, so it is built before the bus and the sharing object and destroyed after
    // them.
    velune::test::FakeClock clock;
    QTemporaryDir dir;
    // Before the bus: the sides' teardown still writes to them.
    QStringList log;
    QList<QStringList> launches;
    QStringList configs;
    AssistBus bus;
    // References to what bus.add() returns, so the bus must be declared above them: members are
    // initialised in the order of declaration.
    Side& sharer;
    Side& viewer;
    VncSharing* sharing = nullptr;
    FakeConnection* connection = nullptr;
    FakeTunnel* tunnel = nullptr;
    int connections = 0;
    // Set to false, it makes the launch return no task, as for a program that cannot be started.
    bool tunnelStarts = true;
};

TEST(VncSharingFormats, TheTunnelGetsItsExactConfigurationAndCommandLine)
{
    EXPECT_EQ(VncSharing::tunnelConfiguration("relay1.test:8080", "5901"),
              QStringLiteral("server_addr: relay1.test:8080\ntrust_host_root_certs: false\n\ntunnels:\n"
                             "    rdp:\n      proto:\n            tcp: 5901"));
    // The name after "start" has to match the entry under "tunnels:" in the configuration, here
    // rdp in both.
    EXPECT_EQ(VncSharing::tunnelArguments("/d/test.cfg", "/d/tunnels.tmp"),
              (QStringList{"-config", "/d/test.cfg", "-shmem_sid=/d/tunnels.tmp", "-log", "stdout", "-log-level",
                           "ERROR", "start", "rdp"}));
}

TEST(VncSharingFormats, HostsAreTakenWholeAndIPv6IsAccepted)
{
    // A null host marks text that must be refused; its port is then not compared.
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    // The last colon separates the port, so "::1:5001" gives host ::1 and port 5001. A stray "]"
    // after the port and blanks around the text are dropped. Ports outside 1 to 65535 are refused,
    // as are a missing host and a missing port.
    const Case cases[] = {
        {"relay-host:5001]", "relay-host", 5001}, {"relay-host:5001", "relay-host", 5001},
        {"[::1]:5001]", "::1", 5001},             {"[fd00::7]:80", "fd00::7", 80},
        {"::1:5001", "::1", 5001},                {" 10.0.0.2:7000 ", "10.0.0.2", 7000},
        {"relay-host", nullptr, 0},               {"relay-host:", nullptr, 0},
        {":5001", nullptr, 0},                    {"relay-host:0", nullptr, 0},
        {"relay-host:70000", nullptr, 0},         {"relay-host:abc", nullptr, 0},
        {"[::1]", nullptr, 0},                    {"", nullptr, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const auto parsed = parseHostPort(QString::fromLatin1(k.text));
        ASSERT_EQ(bool(parsed), k.host != nullptr);
        if (parsed) {
            EXPECT_EQ(parsed->host, QString::fromLatin1(k.host));
            EXPECT_EQ(parsed->port, k.port);
        }
    }
    // A host that contains colons is put in brackets so that its end can be told from the port.
    EXPECT_EQ((RelayAddress{"::1", 9}).text(), "[::1]:9");
    EXPECT_EQ((RelayAddress{"relay", 9}).text(), "relay:9");
}

TEST_F(VncSharingTest, AFileWrittenLateIsFoundByTheFourthPollAndThePrimaryIsRemembered)
{
    startSession();
    EXPECT_EQ(log, QStringList{"service start vlVncService"});
    announce();
    EXPECT_EQ(sharer.controller.controlModel().localPort, "5901");
    EXPECT_EQ(sharer.controller.controlModel().passWord, "k3Jt9QzP");
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0], VncSharing::tunnelArguments(path("test.cfg"), path("tunnels.tmp")));
    EXPECT_EQ(configs[0], VncSharing::tunnelConfiguration("relay1.test:8080", "5901"));

    // Polls at 1, 3 and 6 s find nothing; the file written at 8 s is read at 10 s.
    clock.advance(8000);
    EXPECT_FALSE(startResponseSent());
    writeFile("tunnels.tmp", "rdp,relay-host:5001]");
    // The waits grow by a second, 1, 2, 3 and 4, which puts the fourth poll at 10 s. This step
    // stops at 9999 ms and the next one reaches the poll.
    clock.advance(1999);
    EXPECT_FALSE(startResponseSent());
    clock.advance(1);
    ASSERT_TRUE(startResponseSent());
    EXPECT_EQ(sharer.controller.controlModel().serviceHost, "relay-host");
    EXPECT_EQ(sharer.controller.controlModel().servicePort, 5001);
    // The relay that worked is stored as host:port, the form in which a later session reads it.
    EXPECT_EQ(readFile("ptoxyConfig.tmp"), "relay1.test:8080");
    bus.flush();
    EXPECT_EQ(viewer.state(), 5u);
    EXPECT_EQ(viewer.controller.controlModel().passWord, "k3Jt9QzP");
    // A second announcement in the same session is not heard.
    connection->onWaiting("6000,other");
    clock.advance(0);
    EXPECT_EQ(launches.size(), 1);
}

TEST_F(VncSharingTest, ARememberedRelayIsUsedFirstAndItsFailureEndsTheSession)
{
    // Both passes share one fixture, so the recorded launches are cleared to count from zero
    // again.
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "backup remembered" : "primary remembered");
        launches.clear();
        configs.clear();
        writeFile("ptoxyConfig.tmp", (backup ? kBackup : kPrimary).text().toUtf8());
        startSession();
        announce();
        ASSERT_EQ(configs.size(), 1);
        EXPECT_TRUE(configs[0].startsWith("server_addr: " + (backup ? kBackup : kPrimary).text() + "\n"));
        EXPECT_EQ(sharing->rememberedRelay(), (backup ? kBackup : kPrimary).text());
        clock.advance(10'000);
        EXPECT_EQ(launches.size(), 1) << "no switch from a remembered relay";
        EXPECT_TRUE(endedWithNetworkError());
        // Lets the delayed teardown finish before the next pass opens a session.
        clock.advance(1000);
    }
}

TEST_F(VncSharingTest, ThePrimaryIsReplacedByTheBackupOnceThenTheSessionEnds)
{
    startSession();
    announce();
    clock.advance(10'000); // poll 4: nothing
    EXPECT_TRUE(log.contains("terminate"));
    // The first tunnel is already stopped, but the backup waits for the switch delay.
    EXPECT_EQ(launches.size(), 1);
    clock.advance(VncSharing::kSwitchDelayMs);
    ASSERT_EQ(launches.size(), 2);
    EXPECT_TRUE(configs[1].startsWith("server_addr: relay2.test:80\n"));
    EXPECT_EQ(sharer.state(), 5u);
    // The backup gets four polls of its own, counted from its launch.
    clock.advance(10'000);
    EXPECT_EQ(launches.size(), 2);
    EXPECT_TRUE(endedWithNetworkError());
    EXPECT_FALSE(startResponseSent());
    // Neither relay gave an address, so none is remembered for the next session.
    EXPECT_TRUE(readFile("ptoxyConfig.tmp").isEmpty());
}

TEST_F(VncSharingTest, AnUnusableAddressSwitchesAtOnceAndEndsOnTheBackup)
{
    startSession();
    announce();
    writeFile("tunnels.tmp", "rdp,no-port-here");
    clock.advance(1000);
    // The file is complete but its address has no port, so waiting longer would not help: the
    // second launch falls in the same step as the first poll, at 1 s.
    ASSERT_EQ(launches.size(), 2) << "switched without delay";
    EXPECT_TRUE(configs[1].startsWith("server_addr: relay2.test:80\n"));
    writeFile("tunnels.tmp", "rdp,still-no-port");
    clock.advance(1000);
    EXPECT_TRUE(endedWithNetworkError());
}

TEST_F(VncSharingTest, AnEmptyTunnelFileFailsAtTheFirstPollThatFindsIt)
{
    startSession();
    announce();
    // An existing file of zero bytes is a failure, unlike a missing one, which is polled for
    // again. The tunnel stops at 1 s instead of 10 s, and the backup follows after the switch
    // delay.
    writeFile("tunnels.tmp", "");
    clock.advance(1000);
    EXPECT_TRUE(log.contains("terminate"));
    clock.advance(VncSharing::kSwitchDelayMs);
    EXPECT_EQ(launches.size(), 2);
    // The backup works: it is the relay remembered.
    writeFile("tunnels.tmp", "rdp,[::1]:5002]");
    clock.advance(1000);
    ASSERT_TRUE(startResponseSent());
    EXPECT_EQ(sharer.controller.controlModel().serviceHost, "::1");
    EXPECT_EQ(readFile("ptoxyConfig.tmp"), "relay2.test:80");
}

TEST_F(VncSharingTest, EndingPostsTheEndAtOnceThenStopsTheTunnelBeforeTheService)
{
    startSession();
    announce();
    writeFile("tunnels.tmp", "rdp,relay-host:5001");
    clock.advance(1000);
    ASSERT_TRUE(startResponseSent());
    // Drops the calls made while starting, so the comparisons below see the teardown alone.
    log.clear();
    sharer.controller.cancleInviteOrRequest();
    EXPECT_EQ(log, QStringList{"endVNCService"});
    clock.advance(VncSharing::kTeardownDelayMs);
    EXPECT_EQ(log, (QStringList{"endVNCService", "terminate", "invalidate"}));
    EXPECT_FALSE(sharing->hasConnection());
    EXPECT_FALSE(sharing->hasTask());
    // The next session makes a new connection.
    bus.flush();
    startSession();
    // Two calls of the factory: the invalidated connection is not used again.
    EXPECT_EQ(connections, 2);
}

TEST_F(VncSharingTest, StepsLeftFromAnEndedSessionSendNothing)
{
    startSession();
    announce();
    sharer.controller.cancleInviteOrRequest();
    bus.flush();
    writeFile("tunnels.tmp", "rdp,relay-host:5001");
    // Long enough for all four polls and a switch to the backup, had they still been pending; the
    // file even holds a usable address.
    clock.advance(20'000);
    EXPECT_FALSE(startResponseSent());
    EXPECT_EQ(launches.size(), 1);
}

TEST_F(VncSharingTest, EveryFailureBeforeTheStartResponseEndsTheSession)
{
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"the service never says where it listens", [&] { clock.advance(VncSharing::kStartTimeoutMs); }},
        {"the service fails", [&] {
             // The service's own message is not what the user reads: the notice checked below is
             // the general network error.
             connection->onError("x11vnc is not installed");
             clock.advance(0);
         }},
        {"the service gives no port and password", [&] { announce("nocomma"); }},
        {"the configuration cannot be written", [&] {
             // A directory in the file's place makes writing the configuration fail.
             QDir().mkpath(path("test.cfg"));
             announce();
         }},
        {"the tunnel program does not start", [&] {
             tunnelStarts = false;
             announce();
         }},
        {"the tunnel program turns out not to run after its launch", [&] {
             announce();
             ASSERT_TRUE(tunnel && tunnel->onFailedToStart);
             // The launch did return a task, and the failure arrives later through its callback.
             // It ends the session without trying the backup.
             tunnel->onFailedToStart();
             clock.advance(0);
         }},
        {"the service disconnects before the viewer knows where", [&] {
             announce();
             connection->onDisconnected();
             clock.advance(0);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Removes the directory left by the case that blocks the configuration, so that later
        // cases can write the file.
        QDir(path("test.cfg")).removeRecursively();
        tunnelStarts = true;
        startSession();
        k.act();
        EXPECT_TRUE(endedWithNetworkError());
        EXPECT_FALSE(startResponseSent());
        clock.advance(1000);
        EXPECT_FALSE(sharing->hasTask());
        EXPECT_FALSE(sharing->hasConnection());
    }
}

TEST_F(VncSharingTest, ARelayThatCannotBeRememberedStillServesTheSession)
{
    // A directory under this name makes storing the relay fail. That costs the next session its
    // shortcut, not this one its tunnel.
    QDir().mkpath(path("ptoxyConfig.tmp"));
    startSession();
    announce();
    writeFile("tunnels.tmp", "rdp,relay-host:5001");
    clock.advance(1000);
    EXPECT_TRUE(startResponseSent());
    EXPECT_EQ(sharer.state(), 5u);
    EXPECT_TRUE(sharing->hasTask());
}

} // namespace
} // namespace vnc_sharing_test
