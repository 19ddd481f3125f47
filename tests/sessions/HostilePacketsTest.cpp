// A server that sends what no sound server would: each packet is dropped, or the link is closed
// and the client logs in again; nothing stored is lost and later messages still arrive.

#include "SessionsFixture.h"

#include "im/GKClientStateMaintenanceManager.h"
#include "im/ImLoginSequence.h"
#include "im/ImTexts.h"
#include "proto/login.pb.h"
#include "support/ImPeerScripts.h"

#include <QDataStream>
#include <QIODevice>

using namespace velune;
using namespace velune::test;

namespace {

namespace st = sessiontexts;

// Protocol-buffer bytes written by hand, for values the generated setters refuse.
QByteArray varintField(int field, quint64 value)
{
    QByteArray out;
    out.append(char(field << 3));
    do {
        quint8 byte = value & 0x7f;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(char(byte));
    } while (value);
    return out;
}

QByteArray header(quint32 length, quint16 service, quint16 command)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << length << quint16(1) << quint16(0) << service << command << quint16(0) << quint16(0);
    return out;
}

class HostilePacketsTest : public SessionsTest {
protected:
    void SetUp() override
    {
        SessionsTest::SetUp();
        if (HasFatalFailure())
            return;
        ImPeerScripts::answerLogins(peer, {account}, [] { return quint32(1700000000); });
        auto& login = ImLoginSequence::instance();
        login.setServer(peer.host(), peer.port());
        login.setCredentials({account.userName, account.password, account.token, QStringLiteral("MAC/1.0-1,imversion=1")});
        // The upkeep logs in again when the link is closed.
        GKClientStateMaintenanceManager::shareInstance();
        users.roster.insert(QStringLiteral("1002"), FakeUsers::user("1002", "李四"));
        pushText(1002, 1001, 20, QStringLiteral("保存好的消息"));
        ASSERT_TRUE(waitForAnnounced(received, 1));
    }
    void TearDown() override
    {
        ImLoginSequence::instance().setCredentials({});
        SessionsTest::TearDown();
    }
    static quint64 userState() { return GKClientState::shareInstance().userState(); }

    NoteLog received{st::kReceiveMessageNotification};
    ImPeerScripts::Account account{1001, QStringLiteral("zhangsan"), QStringLiteral("secret"), QStringLiteral("tok-123"),
                                   QStringLiteral("张三")};
};

TEST_F(HostilePacketsTest, HostilePacketsAreDroppedOrTheClientLogsInAgainWithItsStoreIntact)
{
    struct Case {
        const char* name;
        std::function<void(LoopbackImPeer&)> send;
        bool closesLink;
    };
    const Case cases[] = {
        {"a message body that does not parse", [](LoopbackImPeer& p) { p.push(3, 769, QByteArray("\x0a\xff\xff\xff", 4)); }, false},
        {"a message missing its required fields", [](LoopbackImPeer& p) { p.push(3, 769, varintField(1, 1002)); }, false},
        {"a kick with an unknown reason",
         [](LoopbackImPeer& p) { p.push(1, 263, varintField(1, 1001) + varintField(2, 77)); }, false},
        {"a message of an unknown type",
         [](LoopbackImPeer& p) {
             p.push(3, 769, varintField(1, 1002) + varintField(2, 1001) + varintField(3, 21) + varintField(4, 1700000021) +
                                varintField(5, 99) + QByteArray("\x32\x00", 2));
         },
         false},
        {"a kick notice for another user", [](LoopbackImPeer& p) { p.push(1, 263, ImPeerScripts::kickNotice(1999, 1)); }, false},
        {"2 MiB of an unknown service", [](LoopbackImPeer& p) { p.push(77, 1, QByteArray(2 * 1024 * 1024, 'x')); }, false},
        {"a length word shorter than the header", [](LoopbackImPeer& p) { p.sendRaw(header(8, 3, 769) + "rest"); }, true},
    };
    quint32 nextId = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int connections = peer.connectionCount();
        c.send(peer);
        if (c.closesLink) {
            ASSERT_TRUE(peer.waitForConnection(connections + 1, 10000)) << "no new login";
            ASSERT_TRUE(waitUntil([] { return userState() == GKClientState::UserOnline; }, 10000));
        } else {
            // The marker comes after it on the same link: when it is in, the packet was handled.
            EXPECT_TRUE(PushMarker::pass(peer, 0, 10000));
            EXPECT_EQ(userState(), quint64(GKClientState::UserOnline));
            EXPECT_EQ(peer.connectionCount(), connections) << "the link stays";
        }
        // Not wedged: the next message arrives and is stored.
        const int before = received.count();
        pushText(1002, 1001, nextId, QStringLiteral("之后的消息 %1").arg(nextId));
        ASSERT_TRUE(waitForAnnounced(received, before + 1));
        EXPECT_TRUE(stored(nextId, QStringLiteral("1002")));
        ++nextId;
    }
    // Nothing of what was stored before is lost, and the unknown type added no row.
    const auto first = stored(20, QStringLiteral("1002"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->messageContent(), QStringLiteral("保存好的消息"));
    EXPECT_FALSE(stored(21, QStringLiteral("1002")));
    EXPECT_EQ(GKClientState::shareInstance().userID(), QStringLiteral("1001"));
}

} // namespace
