#include "VncHarness.h"
#include "VncServers.h"

#include "remote/vnc/VncStrings.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velune::vnc;
using namespace velune::vnc::test;

namespace {

// Only Raw (and the cursor): what the servers send back is then fully known.
QVariantMap rawProfile()
{
    QVariantMap p = PrefController::builtInDefaultProfile();
    p.insert("EnableCopyRect", false);
    p.insert("Encodings", QVariantList{QVariantMap{{"ID", 0}, {"Enabled", true}}});
    return p;
}

// A viewer connection to a real server on loopback, driven as the window would drive it.
class LiveViewer {
public:
    LiveViewer() : prefs(std::make_unique<PrefController>(dir.filePath("prefs.plist"))) {}
    ~LiveViewer()
    {
        if (connecting.joinable()) {
            cancel();
            connecting.join();
        }
        if (connection) {
            connection->connectionHasTerminated();
            connection->setController(nullptr);
        }
    }

    bool connect(int port, const QString& password = QString(), const QString& host = "127.0.0.1",
                 const QVariantMap& profile = rawProfile())
    {
        server = std::make_shared<ServerFromPrefs>(VncSessionEndpoint{host, port, password});
        connection = RFBConnection::create(server, std::make_shared<Profile>(profile, "t"),
                                           prefs.get());
        connection->setController(&controller);
        bool ok = false;
        // Connecting blocks until the first bytes: it runs on a thread of its own.
        std::thread t([&] { ok = connection->connectReturningError(&error); });
        t.join();
        return ok;
    }

    // Connecting on a thread of its own that the test cancels, as the window's cancel button.
    void startConnecting(int port)
    {
        server = std::make_shared<ServerFromPrefs>(VncSessionEndpoint{"127.0.0.1", port, QString()});
        connection = RFBConnection::create(server, std::make_shared<Profile>(rawProfile(), "t"), prefs.get());
        connection->setController(&controller);
        connecting = std::thread([this] {
            ok = connection->connectReturningError(&error);
            finished = true;
        });
    }
    void cancel()
    {
        connection->terminateConnection();
        connection->connectionHasTerminated();
    }
    void joinConnecting()
    {
        if (connecting.joinable())
            connecting.join();
    }

    bool waitForFirstUpdate(int timeoutMs = 15000)
    {
        return velune::test::waitUntil(
            [&] {
                return controller.terminating ||
                       std::find(controller.events.begin(), controller.events.end(), "flush") != controller.events.end();
            },
            timeoutMs) &&
               !controller.terminating;
    }

    bool waitForEnd(int timeoutMs = 15000)
    {
        return velune::test::waitUntil([&] { return controller.terminating; }, timeoutMs);
    }

    QTemporaryDir dir;
    std::unique_ptr<PrefController> prefs;
    std::shared_ptr<ServerFromPrefs> server;
    std::shared_ptr<RFBConnection> connection;
    RecordingController controller;
    ConnectError error;
    std::thread connecting;
    std::atomic<bool> ok{false}, finished{false};
};

// A TCP listener on IPv4 loopback with the given accept queue.
int listenOnLoopback(int backlog, int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(fd, backlog);
    *port = ntohs(addr.sin_port);
    return fd;
}

// Sockets of this process's host still dialling the port (state SYN_SENT).
int dialsUnderWay(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = remote.find(':');
        if (colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == port && state == "02")
            ++count;
    }
    return count;
}

#define REQUIRE_SERVERS()                                                                                             \
    if (!serversAvailable())                                                                                          \
    GTEST_SKIP() << "VNC servers are not installed (scripts/deps/vnc.txt)"

} // namespace

TEST(LiveServer, XvncWithoutSecurity)
{
    REQUIRE_SERVERS();
    XvncServer xvnc;
    ASSERT_TRUE(xvnc.start("None"));
    LiveViewer viewer;
    ASSERT_TRUE(viewer.connect(xvnc.port())) << viewer.error.failureReason.toStdString();
    ASSERT_TRUE(viewer.waitForFirstUpdate()) << viewer.connection->terminationReason().toStdString();
    EXPECT_EQ(viewer.connection->protocol()->serverVersion(), "RFB 003.008");
    auto fb = viewer.connection->frameBuffer();
    ASSERT_TRUE(fb);
    EXPECT_EQ(fb->size(), QSize(320, 240));
    EXPECT_EQ(viewer.controller.frameBuffer, fb);
    EXPECT_FALSE(viewer.controller.drawn.empty());
    EXPECT_GT(viewer.connection->metrics()->bytesReceived(), 0u);
    EXPECT_GT(viewer.connection->metrics()->totalRects(), 0u);

    // The client ends it: once, and tearing down twice is harmless.
    viewer.connection->terminateConnection("done here");
    viewer.connection->terminateConnection("again");
    ASSERT_TRUE(viewer.waitForEnd());
    EXPECT_EQ(viewer.controller.reason, "done here");
    viewer.connection->connectionHasTerminated();
    viewer.connection->connectionHasTerminated();
    // The shut socket ends the reader; the main thread does not wait for it.
    EXPECT_TRUE(velune::test::waitUntil([&] { return viewer.connection->readerThreadDidExit(); }));
    EXPECT_EQ(viewer.controller.terminations, 1);
}

TEST(LiveServer, XvncVncAuthRightAndWrongPassword)
{
    REQUIRE_SERVERS();
    XvncServer xvnc;
    ASSERT_TRUE(xvnc.start("VncAuth", "sesame12"));
    {
        LiveViewer viewer;
        ASSERT_TRUE(viewer.connect(xvnc.port(), "sesame12"));
        ASSERT_TRUE(viewer.waitForFirstUpdate()) << viewer.connection->terminationReason().toStdString();
    }
    LiveViewer wrong;
    ASSERT_TRUE(wrong.connect(xvnc.port(), "nope"));
    ASSERT_TRUE(wrong.waitForEnd());
    // At 3.8 the server says why; its words follow our own.
    const QString prefix = QStringLiteral("%1 - %2:\n").arg(localizedString("AuthenticationFailed"), localizedString("ServerReports"));
    EXPECT_TRUE(wrong.controller.reason.startsWith(prefix)) << wrong.controller.reason.toStdString();
    EXPECT_GT(wrong.controller.reason.size(), prefix.size());
    EXPECT_FALSE(wrong.connection->frameBuffer());
}

TEST(LiveServer, X11vncAtEachProtocolVersion)
{
    REQUIRE_SERVERS();
    struct Case {
        QString version;
        QString password;
        QString announced;
    };
    const Case cases[] = {
        {"3.3", "pw123456", "RFB 003.003"},
        {"3.7", "", "RFB 003.007"},
        {"3.8", "pw123456", "RFB 003.008"},
    };
    for (const Case& c : cases) {
        X11vncServer server;
        ASSERT_TRUE(server.start(c.version, c.password)) << c.version.toStdString();
        LiveViewer viewer;
        ASSERT_TRUE(viewer.connect(server.port(), c.password)) << viewer.error.failureReason.toStdString();
        ASSERT_TRUE(viewer.waitForFirstUpdate()) << c.version.toStdString() << ": "
                                                 << viewer.connection->terminationReason().toStdString();
        EXPECT_EQ(viewer.connection->protocol()->serverVersion(), c.announced);
        EXPECT_EQ(viewer.connection->frameBuffer()->size(), QSize(320, 240));
    }
}

TEST(LiveServer, ServerGoingAwayEndsTheConnectionWithItsReason)
{
    REQUIRE_SERVERS();
    XvncServer xvnc;
    ASSERT_TRUE(xvnc.start("None"));
    LiveViewer viewer;
    ASSERT_TRUE(viewer.connect(xvnc.port()));
    ASSERT_TRUE(viewer.waitForFirstUpdate());
    xvnc.stop();
    ASSERT_TRUE(viewer.waitForEnd());
    EXPECT_EQ(viewer.controller.reason, localizedString("ServerClosed"));
}

TEST(LiveServer, RefusedPortReportsTheConnectError)
{
    LiveViewer viewer;
    EXPECT_FALSE(viewer.connect(freeTcpPort()));
    EXPECT_EQ(viewer.error.code, ECONNREFUSED);
    EXPECT_EQ(viewer.error.description, localizedString("NoConnection").arg("127.0.0.1"));
    EXPECT_TRUE(viewer.error.failureReason.startsWith("connect(): ")) << viewer.error.failureReason.toStdString();

    LiveViewer unnamed;
    EXPECT_FALSE(unnamed.connect(5900, QString(), "no-such-host.invalid"));
    EXPECT_TRUE(unnamed.error.failureReason.startsWith("getaddrinfo(): "));
}

TEST(LiveServer, AcceptThenCloseCountsAsConnectedThenEnds)
{
    // A listener of our own on IPv6 loopback that accepts and closes at once.
    int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(listener);
        GTEST_SKIP() << "no IPv6 loopback";
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(listener, 1);
    std::thread acceptor([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0)
            ::close(fd);
    });
    LiveViewer viewer;
    EXPECT_TRUE(viewer.connect(ntohs(addr.sin6_port), QString(), "::1"));
    acceptor.join();
    ::close(listener);
    ASSERT_TRUE(viewer.waitForEnd());
    EXPECT_EQ(viewer.controller.reason, localizedString("ServerClosed"));
}

namespace {

// A relay link that stalls: the peer greets, then never reads again. Writing client messages
// must not hold the writing thread, and the send timeout ends the connection.
TEST(LiveServer, AStalledPeerNeverHoldsTheWriterAndTheSendTimeoutEndsIt)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(listener, 1);
    std::atomic<int> peer{-1};
    std::thread acceptor([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0)
            (void)::write(fd, "RFB 003.008\n", 12);
        peer = fd;
    });
    LiveViewer viewer;
    ASSERT_TRUE(viewer.connect(ntohs(addr.sin_port)));
    acceptor.join();
    viewer.connection->setSendTimeoutMs(300);

    // Pointer events, far more than the socket buffers hold, as fast as input comes.
    std::atomic<bool> done{false};
    std::thread input([&] {
        const uint8_t pointer[6] = {5, 0, 0, 10, 0, 10};
        for (int i = 0; i < 1'000'000 && !viewer.connection->isTerminating(); ++i)
            viewer.connection->writeMessage(pointer, sizeof pointer);
        done = true;
    });
    const bool returned = velune::test::waitUntil([&] { return done.load(); }, 5000);
    if (!returned)
        ::shutdown(peer, SHUT_RDWR); // today's blocking write: free it so the test can end
    input.join();
    EXPECT_TRUE(returned) << "a write waited for the stalled peer";
    ASSERT_TRUE(viewer.waitForEnd(10000));
    EXPECT_EQ(viewer.controller.reason, localizedString("WriteLockTimeout"));
    ::close(peer);
    ::close(listener);
}

} // namespace

TEST(LiveServer, CancellingADialStillUnderWayEndsItAtOnceAndClosesItsSocket)
{
    // The listener's accept queue is full, so the viewer's handshake gets no answer and its
    // dial stays under way until it is cancelled.
    int port = 0;
    const int listener = listenOnLoopback(0, &port);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    LiveViewer viewer;
    viewer.startConnecting(port);
    ASSERT_TRUE(velune::test::waitUntil([&] { return dialsUnderWay(port) == 1; }, 5000));
    viewer.cancel();
    const bool returned = velune::test::waitUntil([&] { return viewer.finished.load(); }, 3000);
    EXPECT_TRUE(returned) << "the dial went on after the cancel";
    EXPECT_EQ(dialsUnderWay(port), 0);
    ::close(listener); // a dial still waiting is refused now, and its thread can end
    viewer.joinConnecting();
    EXPECT_FALSE(viewer.ok);
    EXPECT_EQ(viewer.error.code, 0) << "a cancel is no error to show";
    EXPECT_FALSE(viewer.connection->isConnected());
    ::close(filler);
}

TEST(LiveServer, CancellingAtAnyMomentOfConnectingLeavesNoSocketOpen)
{
    // A server that accepts and stays silent, as a relay that never forwards: the viewer
    // waits for its first bytes until it is cancelled. The cancel comes at a different
    // moment each round: before the dial, during it, or while waiting for the greeting; every
    // fourth round surely in the wait.
    int port = 0;
    const int listener = listenOnLoopback(256, &port);
    std::mutex acceptedMutex;
    std::vector<int> accepted;
    std::atomic<bool> stop{false};
    std::thread acceptor([&] {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard lock(acceptedMutex);
                accepted.push_back(fd);
            }
        }
    });
    // The viewers stay alive to the end: what their teardown left open stays open.
    std::vector<std::unique_ptr<LiveViewer>> viewers;
    for (int round = 0; round < 200; ++round) {
        auto viewer = std::make_unique<LiveViewer>();
        viewer->startConnecting(port);
        if (round % 4 == 3) {
            EXPECT_TRUE(velune::test::waitUntil([&] { return viewer->connection->isConnected(); }, 10000))
                << "round " << round;
        } else {
            // Up to a millisecond in, by the clock: a count of yields lasted seconds a round on
            // a busy machine, each yield handing the core to another process.
            const auto moment = std::chrono::steady_clock::now() + std::chrono::microseconds((round % 25) * 40);
            while (std::chrono::steady_clock::now() < moment) {
            }
        }
        viewer->cancel();
        viewer->joinConnecting();
        EXPECT_FALSE(viewer->ok) << "round " << round;
        EXPECT_FALSE(viewer->connection->isConnected()) << "round " << round;
        // The reader ends on its own: the main thread does not wait for it.
        EXPECT_TRUE(velune::test::waitUntil([&] { return viewer->connection->readerThreadDidExit(); }, 10000))
            << "round " << round;
        viewers.push_back(std::move(viewer));
    }
    // Every connection the server took has been closed by the viewer.
    auto openPeers = [&] {
        std::lock_guard lock(acceptedMutex);
        int open = 0;
        for (int fd : accepted) {
            pollfd p{fd, POLLIN, 0};
            char byte;
            if (::poll(&p, 1, 0) != 1 || ::recv(fd, &byte, 1, MSG_PEEK) > 0)
                ++open;
        }
        return open;
    };
    EXPECT_TRUE(velune::test::waitUntil([&] { return openPeers() == 0; }, 5000)) << openPeers() << " left open";
    stop = true;
    acceptor.join();
    for (int fd : accepted)
        ::close(fd);
    ::close(listener);
}
