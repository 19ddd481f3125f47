// Round trips per second of a small IM request against the loopback peer, beside a bare
// socket echo of the same bytes in the same run. Usage: im_round_trip_bench [seconds]
#include "core/GKClientState.h"
#include "im/GKSuperAPI.h"
#include "im/GKTcpClientManager.h"
#include "support/LoopbackImPeer.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

using namespace velune;

namespace {

constexpr quint16 kService = 7;
constexpr quint16 kCommand = 1800;
constexpr quint16 kReplyCommand = 1801;
const QByteArray kBody = "ping-123";

// The smallest possible request: the body goes out and comes back as raw bytes with no message
// parsing, so the figure reflects the request machinery and the connection.
class PingApi : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 5; }
    int requestServiceID() const override { return kService; }
    int responseServiceID() const override { return kService; }
    int requestCommendID() const override { return kCommand; }
    int responseCommendID() const override { return kReplyCommand; }
    QVariant analysisReturnData(const QByteArray& body) override { return body; }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override
    {
        return buildPacket(seqNo, object.toByteArray());
    }
};

// Sends one request at a time, each from the reply to the one before, and returns trips per
// second, or -1 if no connection came up or a request failed.
double imRoundTrips(double seconds)
{
    test::LoopbackImPeer peer;
    peer.listen();
    // Registered before the client connects, so the first request already finds its answer.
    peer.replyTo(kService, kCommand, kService, kReplyCommand, kBody);
    auto& client = GKTcpClientManager::instance();
    client.connect(peer.host(), peer.port());
    if (!peer.waitForConnection())
        return -1;

    QEventLoop loop;
    QElapsedTimer timer;
    long count = 0;
    bool failed = false;
    // Refers to itself and to the locals by reference, so it has to outlive the event loop below.
    std::function<void()> next = [&] {
        std::make_shared<PingApi>()->requestWithObject(kBody, [&](const QVariant&, const std::optional<ImError>& error) {
            if (error) {
                failed = true;
                loop.quit();
                return;
            }
            ++count;
            // The limit is tested only when a reply arrives. With 2 seconds, a reply at 1999 ms
            // starts one more trip, which is counted too; the rate therefore divides by the time
            // really elapsed.
            if (timer.elapsed() < seconds * 1000)
                next();
            else
                loop.quit();
        });
    };
    // Started after the connection is up, which keeps connecting out of the figure.
    timer.start();
    next();
    loop.exec();
    const double elapsed = timer.elapsed() / 1000.0;
    client.disconnect();
    return failed ? -1 : count / elapsed;
}

// The baseline: the same body in the same packet format, echoed by plain Qt sockets on the same
// event loop, without the request classes.
double bareEchoRoundTrips(double seconds)
{
    // Encoded once and sent again unchanged, so packet building is not part of this figure.
    const QByteArray packet = test::ImPacket{kService, kCommand, 1, 0, kBody}.encode();
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QTcpSocket* serverSide = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        serverSide = server.nextPendingConnection();
        QObject::connect(serverSide, &QTcpSocket::readyRead, [&] { serverSide->write(serverSide->readAll()); });
    });

    QTcpSocket client;
    QEventLoop loop;
    QElapsedTimer timer;
    long count = 0;
    qint64 got = 0;
    QObject::connect(&client, &QTcpSocket::connected, [&] {
        timer.start();
        client.write(packet);
    });
    QObject::connect(&client, &QTcpSocket::readyRead, [&] {
        // TCP may split or join packets, so bytes are counted, not signals. If a 20-byte packet
        // came back as 12 and then 8 bytes, got would reach 12, then 20, and only then count one
        // trip.
        got += client.readAll().size();
        while (got >= packet.size()) {
            got -= packet.size();
            ++count;
            if (timer.elapsed() >= seconds * 1000) {
                loop.quit();
                return;
            }
            client.write(packet);
        }
    });
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    loop.exec();
    return count / (timer.elapsed() / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and becomes the minimum of 0.05 seconds.
    const double seconds = argc > 1 ? std::max(0.05, atof(argv[1])) : 2.0;
    GKClientState::shareInstance().setNetworkState(GKClientState::NetworkWiFi);

    // Run one after the other, so that the two loops do not compete for the processor.
    const double im = imRoundTrips(seconds);
    const double bare = bareEchoRoundTrips(seconds);
    // Catches the -1 of a failed run and a count of zero, which also keeps the ratio from dividing
    // by zero.
    if (im <= 0 || bare <= 0) {
        std::fprintf(stderr, "benchmark failed (im %.0f, bare %.0f)\n", im, bare);
        return 1;
    }
    std::printf("im request round trips/s:  %10.0f\n", im);
    std::printf("bare socket echo trips/s:  %10.0f\n", bare);
    // 10,000 trips against 40,000 print 0.250; nearer to 1 means less overhead over the bare
    // socket.
    std::printf("ratio im/bare:             %10.3f\n", im / bare);
    return 0;
}
