/*
 * Checks the message requests byte by byte and through the scheduler. Sends go through exchange or
 * requestWithObject to a scripted peer, which acknowledges or drops them; pushes travel the other
 * way and are collected in a PushLog. The fixture signs in as user 1001 and installs a message
 * key, which both directions need because bodies are enciphered. Packets built directly carry a
 * 16-byte length and header before the body. Hex strings are protobuf wire data, except in the
 * last test, whose packets have a hand-laid layout.
 */
#include "MessageTestSupport.h"

#include "im/requests/message/MessageRequests.h"
#include "model/MTMessageEntity.h"
#include "proto/PbMessage.h"
#include "proto/message.pb.h"
#include "support/FakeClock.h"

#include <QRegularExpression>

using namespace velune;
using namespace velune::test;

namespace {

class MessageSendTest : public MessageRequestTest {};

// An unreadable body is recorded as a failure and replaced by an empty message, so the caller's
// field checks still run. ASSERT_TRUE can't be used here, as it needs a function returning void.
pb::IMMsgData sentData(const ImPacket& packet)
{
    const auto data = pb::parse<pb::IMMsgData>(packet.body);
    EXPECT_TRUE(data);
    return data ? *data : pb::IMMsgData();
}

} // namespace

TEST_F(MessageSendTest, SentMessageIsEncipheredAndAcknowledgedWithTheServerId)
{
    // Non-ASCII text shows that the content survives the round trip through UTF-8 and the cipher.
    const QString content = QStringLiteral(R"({"content":"你好 world"})");
    // The acknowledgement's id is 3000000000: above 2^31, it stays unsigned.
    auto ex = exchange(std::make_shared<GKSendMessageAPI>(),
                       QVariantList{QStringLiteral("1001"), QStringLiteral("3000000000"), 1, content},
                       hex("08 E9 07 10 AC 02 18 80 BC C1 96 0B 20 01"));
    // The reply holds sender 1001, session 300, message id 3000000000 and type 1; only the id in
    // field 3 becomes the result.
    EXPECT_EQ(ex.outcome->result, QVariant(3000000000u));
    const pb::IMMsgData data = sentData(ex.request);
    EXPECT_EQ(data.fromuserid(), 1001u);
    EXPECT_EQ(data.tosessionid(), 3000000000u);
    EXPECT_EQ(data.msgtype(), pb::MsgTypeSingleText);
    EXPECT_FALSE(data.has_attachdata());
    const QString body = QString::fromStdString(data.msgdata());
    // The enciphered body travels as Base64 text: whole groups of four characters from that
    // alphabet.
    EXPECT_EQ(body.size() % 4, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/=]+$")).match(body).hasMatch());
    EXPECT_EQ(UtilTools::getDecryptMsg(body), content);
    // msgId and createTime travel as 0: their keys are on the wire.
    EXPECT_TRUE(ex.request.body.contains(hex("18 00 20 00 28 01")));
}

TEST_F(MessageSendTest, SessionTypeAndAttachmentShapeThePacket)
{
    // The argument is sender, target, session type, content and an optional attachment. Session
    // type 1, as number or as text, gives a single-chat message; the other values tried, 2 and 3,
    // give a group message. An invalid QVariant as fifth element counts as no attachment, so the
    // field stays absent rather than empty.
    struct Case {
        const char* name;
        QVariantList argument;
        pb::MsgType type;
        const char* attach; // nullptr: no attachData
    } cases[] = {
        {"single", {1001, 1002, 1, "x"}, pb::MsgTypeSingleText, nullptr},
        {"group", {1001, 12, 2, "x"}, pb::MsgTypeGroupText, nullptr},
        {"type as text", {1001, 1002, QStringLiteral("1"), "x"}, pb::MsgTypeSingleText, nullptr},
        {"any other type", {1001, 1002, 3, "x"}, pb::MsgTypeGroupText, nullptr},
        {"forwarded record", {1001, 12, 2, "x", QStringLiteral(R"({"boundle_info":{"session_id":5}})")},
         pb::MsgTypeGroupText, R"({"boundle_info":{"session_id":5}})"},
        {"attachment without bytes", {1001, 12, 2, "x", QVariant()}, pb::MsgTypeGroupText, nullptr},
    };
    for (const auto& c : cases) {
        GKSendMessageAPI api;
        const auto packet = api.packageRequestObject(c.argument, 4);
        ASSERT_TRUE(packet) << c.name;
        const auto data = pb::parse<pb::IMMsgData>(packet->mid(16));
        ASSERT_TRUE(data) << c.name;
        EXPECT_EQ(data->msgtype(), c.type) << c.name;
        EXPECT_EQ(data->has_attachdata(), c.attach != nullptr) << c.name;
        if (c.attach) {
            EXPECT_EQ(data->attachdata(), std::string(c.attach)) << c.name;
        }
    }
}

TEST_F(MessageSendTest, ABodyTheCipherRefusesIsNotSentAndTheSendFails)
{
    struct Case {
        const char* name;
        QString key;
        QString content;
    } cases[] = {
        {"empty content", QStringLiteral("fixture-message-key-32-bytes-abc"), QString()},
        {"no usable key", QStringLiteral("short"), QStringLiteral("hello")},
    };
    for (const auto& c : cases) {
        // Overrides the fixture's key for one pass. Its destructor reloads the deployment
        // settings, not the fixture's key, so code after the loop can't count on that key.
        ScopedMessageKey key(c.key);
        // Limits the check for sent packets below to this case.
        peer.clearReceived();
        auto outcome = Outcome::make();
        std::make_shared<GKSendMessageAPI>()->requestWithObject(QVariantList{1001, 1002, 1, c.content},
                                                                recordInto(outcome));
        ASSERT_TRUE(waitUntil([&] { return outcome->calls == 1; })) << c.name;
        ASSERT_TRUE(outcome->error) << c.name;
        EXPECT_EQ(outcome->error->code, ImError::requestNotBuilt().code) << c.name;
        // The error may come before a wrongly queued packet would, so pending work runs before the
        // peer is checked.
        drainMainQueue();
        EXPECT_TRUE(peer.received(3, 769).isEmpty()) << c.name;
        // No entry may stay behind waiting for a reply to a packet that was never sent.
        EXPECT_EQ(schedule.filedRequestCount(), 0) << c.name;
    }
}

TEST_F(MessageSendTest, ATimedOutSendIsResentUnderItsFirstSequenceNumber)
{
    FakeClock clock;
    // Only the first send is dropped; the second gets the scripted reply, whose field 3 is 0x39,
    // message id 57.
    peer.dropRequests(3, 769, 1);
    peer.replyTo(3, 769, 3, 770, hex("08 E9 07 10 EA 07 18 39 20 01"));
    const QVariantList argument{1001, 1002, 1, QStringLiteral(R"({"content":"x"})")};
    auto api = std::make_shared<GKSendMessageAPI>();
    auto first = Outcome::make();
    api->requestWithObject(argument, recordInto(first));
    ASSERT_TRUE(peer.waitForPacket(3, 769, 1));
    // The send times out at 10 s: at 9999 ms nothing is reported, and one more millisecond brings
    // the error.
    clock.advance(9999);
    drainMainQueue();
    EXPECT_EQ(first->calls, 0);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return first->calls == 1; }));
    ASSERT_TRUE(first->error);
    EXPECT_EQ(first->error->code, 1001);
    // The timeout error carries the number the packet was sent under; the caller needs it to
    // resend the same message.
    const int seqNo = first->error->userInfo.value(QStringLiteral("seqNo")).toInt();

    auto second = Outcome::make();
    // The cast matches the two bytes the packet header has for the sequence number.
    api->requestWithObjectSendWithSeqNo(argument, quint16(seqNo), recordInto(second));
    ASSERT_TRUE(waitUntil([&] { return second->calls == 1; }));
    EXPECT_FALSE(second->error);
    EXPECT_EQ(second->result, QVariant(57u));
    const auto sent = peer.received(3, 769);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].seqNo, sent[1].seqNo);
    EXPECT_EQ(sent[1].seqNo, seqNo);
}

TEST_F(MessageSendTest, APushedMessageArrivesDecipheredAsAnEntity)
{
    auto& log = PushLog<GKReceiveMessageAPI>::forCase();
    ASSERT_TRUE(log.registered());
    const QString content = QStringLiteral(R"({"content":"晚上好"})");
    // sessionId names the conversation as the client sees it. A single message belongs to the
    // other party: the sender, or the target if user 1001 sent it from elsewhere. A group message
    // belongs to its target, prefixed with "group_".
    struct Case {
        const char* name;
        quint32 from, to;
        pb::MsgType type;
        QString sessionId;
    } cases[] = {
        {"from a peer", 1002, 1001, pb::MsgTypeSingleText, QStringLiteral("1002")},
        {"own message from another login", 1001, 1002, pb::MsgTypeSingleText, QStringLiteral("1002")},
        {"group", 1002, 3000000000u, pb::MsgTypeGroupText, QStringLiteral("group_3000000000")},
    };
    int seen = 0;
    for (const auto& c : cases) {
        pb::IMMsgData data;
        data.set_fromuserid(c.from);
        data.set_tosessionid(c.to);
        data.set_msgid(88);
        data.set_createtime(1700000000);
        data.set_msgtype(c.type);
        data.set_msgdata(UtilTools::getEncryptMsg(content).toStdString());
        peer.push(3, 769, pb::encode(data).value());
        // The log keeps earlier results, so the expected count grows with each push and last() is
        // the one just sent.
        ASSERT_TRUE(log.waitFor(++seen)) << c.name;
        const auto message = log.results().last().value<MTMessageEntityPtr>();
        ASSERT_TRUE(message) << c.name;
        EXPECT_EQ(message->sessionID(), c.sessionId) << c.name;
        EXPECT_EQ(message->senderID(), QString::number(c.from)) << c.name;
        EXPECT_EQ(message->messageServerID(), 88u) << c.name;
        EXPECT_EQ(message->messageContent(), content) << c.name;
    }
    // A message type outside the protocol's set makes no entity.
    peer.push(3, 769, hex("08 E9 07 10 AC 02 18 09 20 80 E2 CF AA 06 28 13 32 00"));
    // Same bytes as the push before except for the type, 1 instead of 0x13 (19), so only the type
    // can explain the missing entity.
    peer.push(3, 769, hex("08 E9 07 10 AC 02 18 09 20 80 E2 CF AA 06 28 01 32 00"));
    seen += 2;
    ASSERT_TRUE(log.waitFor(seen));
    // The rejected push still adds a log entry, holding a null entity, which is why two results
    // are awaited.
    EXPECT_FALSE(log.results().at(seen - 2).value<MTMessageEntityPtr>());
    const auto valid = log.results().at(seen - 1).value<MTMessageEntityPtr>();
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->messageServerID(), 9u);
}

TEST_F(MessageSendTest, ReadAcknowledgementGoesOutUnfiledAndTheNotifyIsRead)
{
    auto ex = exchange(std::make_shared<GKMsgReadACKAPI>(), QVariantList{QStringLiteral("1001"), 57, 1});
    // The user id in field 1 goes out as 0 although 1001 is signed in. Session 1001, message 57
    // (0x39) and session type 1 follow.
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 00 10 E9 07 18 39 20 01"));
    ex = exchange(std::make_shared<GKMsgReadACKAPI>(), QVariantList{5, 77, 2});
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 00 10 05 18 4D 20 02"));
    drainMainQueue();
    EXPECT_EQ(schedule.filedRequestCount(), 0);
    // No reply is expected for this request, so its callback doesn't run.
    EXPECT_EQ(ex.outcome->calls, 0);

    auto& log = PushLog<GKReceiveMsgDataReadNotifyAPI>::forCase();
    ASSERT_TRUE(log.registered());
    peer.push(3, 772, hex("08 05 10 E9 07 18 09 20 01"));
    peer.push(3, 772, hex("08 80 BC C1 96 0B 10 0C 18 80 BC C1 96 0B 20 02"));
    ASSERT_TRUE(log.waitFor(2));
    // User and session ids come out as text, message id and session type as unsigned numbers.
    EXPECT_EQ(log.results()[0].toMap(),
              (QVariantMap{{"userId", "5"}, {"sessionId", "1001"}, {"msgId", 9u}, {"sessionType", 1u}}));
    EXPECT_EQ(log.results()[1].toMap(), (QVariantMap{{"userId", "3000000000"}, {"sessionId", "12"},
                                                     {"msgId", 3000000000u}, {"sessionType", 2u}}));
}

TEST_F(MessageSendTest, OlderAcknowledgementsCountTheirOwnLength)
{
    GKGroupMsgReadACKAPI group;
    auto packet = group.packageRequestObject(QStringLiteral("12"), 0x0A0B);
    ASSERT_TRUE(packet);
    // The leading 0x16 is 22: 16 bytes up to the end of the header, 4 for the text length and 2
    // for "12". The length counts itself.
    EXPECT_EQ(hexOf(*packet), QStringLiteral("00 00 00 16 00 01 00 00 00 52 00 0B 0A 0B 00 00 00 00 00 02 31 32"));

    GKUserMsgReceivedACKAPI user;
    packet = user.packageRequestObject(QVariantList{QStringLiteral("用户"), 7}, 3);
    ASSERT_TRUE(packet);
    // The number takes 4 bytes, the text length 4, and the two characters 3 bytes each in UTF-8,
    // so 30 or 0x1E in all. On the wire the number comes before the text, the reverse of the
    // argument order.
    EXPECT_EQ(packet->size(), 16 + 4 + 4 + 6);
    EXPECT_EQ(hexOf(packet->left(4)), QStringLiteral("00 00 00 1E"));
    EXPECT_EQ(hexOf(packet->mid(8, 4)), QStringLiteral("00 02 03 02"));
    EXPECT_EQ(hexOf(packet->mid(16, 8)), QStringLiteral("00 00 00 07 00 00 00 06"));
    EXPECT_FALSE(user.expectsReply());
    EXPECT_FALSE(group.expectsReply());
}
