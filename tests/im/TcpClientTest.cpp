#include "ImTestSupport.h"

#include "im/DataOutputStream.h"
#include "im/GKAPISchedule.h"
#include "im/ImTexts.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <memory>

using namespace velune;
using namespace velune::test;

namespace {

QByteArray packetOf(int size, char fill, quint16 sid = 9, quint16 cid = 9)
{
    ImPacket p{sid, cid, 0, 0, QByteArray(size - 16, fill)};
    return p.encode();
}

// The shared client on a scripted stream, open and with nothing waiting to be written.
class WriteQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GKClientState::shareInstance().resetForTesting();
        auto& client = GKTcpClientManager::instance();
        client.setStreamFactory([this](const QString&, quint16) {
            auto s = std::make_unique<ScriptedStream>();
            stream = s.get();
            return s;
        });
        client.connect(QStringLiteral("example.invalid"), 1);
        ASSERT_TRUE(stream && stream->opened);
        stream->fire(ByteStream::Event::OpenCompleted);
    }
    void TearDown() override
    {
        GKTcpClientManager::instance().disconnect();
        GKTcpClientManager::instance().setStreamFactory({});
        drainMainQueue();
    }

    void space(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            stream->fire(ByteStream::Event::HasSpaceAvailable);
    }

    QPointer<ScriptedStream> stream;
    GKTcpClientManager& client = GKTcpClientManager::instance();
};

} // namespace

TEST_F(WriteQueueTest, PartialWriteQueuesTheRestAndSendsItInOrder)
{
    space(); // idle stream: the next packet goes straight out
    const QByteArray big = packetOf(5000, 'a');
    stream->accept = {1000};
    client.writeToSocket(big);
    EXPECT_EQ(stream->written, big.left(1000));

    space(10);
    EXPECT_EQ(stream->written, big);
    const std::vector<qint64> attempts = {5000, 1024, 1024, 1024, 928};
    EXPECT_EQ(stream->attempts, attempts);
}

TEST_F(WriteQueueTest, FailedWriteLosesNothing)
{
    space();
    const QByteArray p = packetOf(300, 'f');
    stream->accept = {-1, 0, 100};
    client.writeToSocket(p);
    EXPECT_TRUE(stream->written.isEmpty());
    space(3);
    EXPECT_EQ(stream->written, p);
}

TEST_F(WriteQueueTest, PacketsWhileBusyShareOneBuffer)
{
    // No space event yet: the stream counts as busy.
    const QByteArray a = packetOf(100, 'a'), b = packetOf(100, 'b'), c = packetOf(100, 'c');
    client.writeToSocket(a);
    client.writeToSocket(b);
    client.writeToSocket(c);
    EXPECT_TRUE(stream->attempts.empty());
    space();
    ASSERT_EQ(stream->attempts.size(), 1u);
    EXPECT_EQ(stream->attempts[0], 300);
    EXPECT_EQ(stream->written, a + b + c);
}

TEST_F(WriteQueueTest, LaterPacketsNeverOvertakeQueuedOnes)
{
    const QByteArray first = packetOf(1100, '1'); // too big to take more packets
    const QByteArray second = packetOf(200, '2');
    const QByteArray third = packetOf(50, '3');
    client.writeToSocket(first);
    client.writeToSocket(second);
    space();
    client.writeToSocket(third); // joins the second buffer
    space(5);
    EXPECT_EQ(stream->written, first + second + third);
    // Once drained, the stream is idle again and a packet goes straight out.
    const QByteArray fourth = packetOf(20, '4');
    client.writeToSocket(fourth);
    EXPECT_EQ(stream->written.right(20), fourth);
}

// A request made on the link's thread is written before that thread turns its event loop again:
// at login it is busy for a while right after asking (building the main window, filling the
// recent list), and the request would wait with it.
TEST_F(WriteQueueTest, RequestsOnTheLinksThreadAreWrittenAtOnceWhileTheStreamHasRoom)
{
    space();
    const QByteArray a = packetOf(40, 'a'), b = packetOf(40, 'b'), c = packetOf(40, 'c');
    GKAPISchedule::instance().sendData(a);
    EXPECT_EQ(stream->written, a) << "through the scheduler's queue and back to this thread's loop";
    // No space event since: a stream with room takes the next one too, one that has none does not.
    stream->roomy = true;
    GKAPISchedule::instance().sendData(b);
    EXPECT_EQ(stream->written, a + b);
    stream->roomy = false;
    GKAPISchedule::instance().sendData(c);
    EXPECT_EQ(stream->written, a + b);
    space();
    EXPECT_EQ(stream->written, a + b + c);
}

TEST_F(WriteQueueTest, NothingIsWrittenAfterDisconnect)
{
    client.disconnect();
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->closed);
    EXPECT_FALSE(client.hasLink());
    client.writeToSocket(packetOf(20, 'x')); // dropped without a crash
}

TEST(TcpClientTest, CutsWhateverTheServerSendsIntoPackets)
{
    ImLink link;
    const QVariantList& pushes = CasePush::forCase(kTcpClientPushes, 1).results;
    NoteCounter beats(ImTexts::kServerHeartBeat);
    ASSERT_TRUE(link.connect());

    const QByteArray one = ImPacket{kTcpClientPushes, 1, 0, 0, "one"}.encode();
    const QByteArray empty = ImPacket{kTcpClientPushes, 1, 0, 0, {}}.encode();
    const QByteArray big = ImPacket{kTcpClientPushes, 1, 0, 0, QByteArray(5000, 'b')}.encode();

    link.peer.holdOutput(); // two packets in one write
    link.peer.sendRaw(one);
    link.peer.sendRaw(empty);
    link.peer.releaseOutput();
    ASSERT_TRUE(waitUntil([&] { return pushes.size() == 2; }));
    link.peer.setWriteChunkSize(7); // split anywhere, also inside headers
    link.peer.sendRaw(one + big);
    ASSERT_TRUE(waitUntil([&] { return pushes.size() == 4; }));

    const QVariantList expected = {QStringLiteral("one"), QStringLiteral(""), QStringLiteral("one"), QString(5000, u'b')};
    EXPECT_EQ(pushes, expected);
    EXPECT_TRUE(waitUntil([&] { return beats.count == 4; }));
    drainMainQueue();
    EXPECT_EQ(beats.count, 4);
}

TEST(TcpClientTest, LengthThatCannotBeFramedDropsTheLink)
{
    struct Case {
        const char* name;
        quint32 length;
    };
    const Case cases[] = {{"below the header", 15}, {"above the cap", 64 * 1024 + 1}};
    struct DefaultCap {
        ~DefaultCap() { GKTcpClientManager::instance().setMaxPacketLength(PacketCutter::kDefaultMaxPacketLength); }
    } restore;
    for (const auto& c : cases) {
        ImLink link;
        GKTcpClientManager::instance().setMaxPacketLength(64 * 1024);
        ASSERT_TRUE(link.connect()) << c.name;
        GKClientState::shareInstance().setUserState(GKClientState::UserOnline);
        NoteCounter disconnects(ImTexts::kTcpLinkDisconnect);

        QByteArray bad = ImPacket{2, 515, 0, 0, {}}.encode();
        bad[0] = char(c.length >> 24);
        bad[1] = char(c.length >> 16);
        bad[2] = char(c.length >> 8);
        bad[3] = char(c.length);
        link.peer.sendRaw(bad + QByteArray(32, 'x'));

        EXPECT_TRUE(link.peer.waitForDisconnection()) << c.name;
        EXPECT_TRUE(waitUntil([&] { return disconnects.count == 1; })) << c.name;
        EXPECT_FALSE(GKTcpClientManager::instance().hasLink()) << c.name;
        EXPECT_EQ(GKClientState::shareInstance().userState(), GKClientState::UserOffline) << c.name;
    }
}

TEST(TcpClientTest, ServerClosingTheLinkIsNoticedAtOnce)
{
    ImLink link;
    const QVariantList& pushes = CasePush::forCase(kTcpClientPushes, 1).results;
    NoteCounter connected(ImTexts::kTcpLinkConnectComplete);
    NoteCounter disconnects(ImTexts::kTcpLinkDisconnect);
    ASSERT_TRUE(link.connect());
    ASSERT_TRUE(waitUntil([&] { return connected.count == 1; }));
    GKClientState::shareInstance().setUserState(GKClientState::UserOnline);

    // A last packet just before the close still arrives.
    link.peer.push(kTcpClientPushes, 1, "last");
    link.peer.closeConnection();

    EXPECT_TRUE(waitUntil([&] { return disconnects.count == 1; }));
    EXPECT_EQ(GKClientState::shareInstance().userState(), GKClientState::UserOffline);
    EXPECT_FALSE(GKTcpClientManager::instance().hasLink());
    EXPECT_TRUE(waitUntil([&] { return pushes.size() == 1; }));
    EXPECT_EQ(connected.count, 1);
}

TEST(TcpClientTest, RefusedConnectionIsReportedAsADisconnect)
{
    ImLink link;
    const quint16 port = link.peer.port();
    link.peer.stopListening();
    NoteCounter connected(ImTexts::kTcpLinkConnectComplete);
    NoteCounter disconnects(ImTexts::kTcpLinkDisconnect);
    GKTcpClientManager::instance().connect(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(waitUntil([&] { return disconnects.count == 1; }));
    EXPECT_EQ(connected.count, 0);
    // Not online, so the state stays where it was.
    EXPECT_EQ(GKClientState::shareInstance().userState(), GKClientState::UserOffline);
}

TEST(TcpClientTest, KickOrLogoutClosesTheLinkOnce)
{
    struct Case {
        quint64 state;
        bool closes;
    };
    const Case cases[] = {{1, true}, {2, true}, {4, true}, {0, false}, {3, false}, {5, false}};
    for (const auto& c : cases) {
        ImLink link;
        ASSERT_TRUE(link.connect());
        NoteCounter disconnects(ImTexts::kTcpLinkDisconnect);
        GKClientState::shareInstance().setUserState(c.state);
        drainMainQueue();
        EXPECT_EQ(GKTcpClientManager::instance().hasLink(), !c.closes) << c.state;
        EXPECT_EQ(disconnects.count, c.closes ? 1 : 0) << c.state;
        if (c.closes) {
            EXPECT_TRUE(link.peer.waitForDisconnection()) << c.state;
        }
    }
}

// A request leaves when it is written, not when the event loop next turns: the GUI thread may
// be busy for a while after it (building the main window at login), and the reply with it.
TEST(TcpClientTest, AWriteLeavesWhileTheThreadIsBusy)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    TcpByteStream stream(QStringLiteral("127.0.0.1"), server.serverPort());
    QList<ByteStream::Event> events;
    stream.setEventHandler([&](ByteStream&, ByteStream::Event e) { events << e; });
    stream.open();
    ASSERT_TRUE(waitUntil([&] { return events.contains(ByteStream::Event::OpenCompleted) && server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    drainMainQueue();
    events.clear();

    const QByteArray packet = packetOf(64, 'x');
    ASSERT_EQ(stream.write(packet.constData(), packet.size()), packet.size());
    // Waiting on the peer's socket alone: the client's side gets no turn of the loop.
    QByteArray got;
    while (got.size() < packet.size() && peer->waitForReadyRead(10000))
        got += peer->readAll();
    EXPECT_EQ(got, packet);
    EXPECT_TRUE(stream.hasSpaceAvailable());
    // The stream still offers room once the loop turns, as before.
    ASSERT_TRUE(waitUntil([&] { return events.contains(ByteStream::Event::HasSpaceAvailable); }));

    // A peer gone while the thread is busy: the failure is told once the loop turns, not inside
    // the write.
    peer->abort();
    peer.reset();
    server.close();
    bool ended = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended && std::chrono::steady_clock::now() < limit) {
        events.clear();
        if (stream.write(packet.constData(), packet.size()) < 0)
            break;
        ended = events.contains(ByteStream::Event::ErrorOccurred) || events.contains(ByteStream::Event::EndEncountered);
        EXPECT_FALSE(ended) << "told inside the write";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ended = events.contains(ByteStream::Event::ErrorOccurred) || events.contains(ByteStream::Event::EndEncountered);
    }
    EXPECT_TRUE(ended);
}

TEST(TcpClientTest, SlowStreamDeliversEveryByteInOrder)
{
    ImLink link;
    // The stream takes at most 1000 unsent bytes, so most writes are partial.
    ASSERT_TRUE(link.connect([](const QString& host, quint16 port) {
        return std::make_unique<TcpByteStream>(host, port, 1000);
    }));
    QList<QByteArray> sent;
    for (int i = 0; i < 20; ++i) {
        ImPacket p{9, 9, quint16(i), 0, QByteArray(4000 + i, char('a' + i))};
        sent.append(p.body);
        GKAPISchedule::instance().sendData(p.encode());
    }
    ASSERT_TRUE(link.peer.waitForPacket(9, 9, 20));
    const auto got = link.peer.received(9, 9);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(got[i].seqNo, i);
        EXPECT_EQ(got[i].body, sent[i]);
    }
}
