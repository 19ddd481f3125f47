// Time-outs need a server that can stay silent: a scripted loopback IM peer on the fake clock.

#include "im/ImTestSupport.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "proto/PbMessage.h"
#include "proto/message.pb.h"
#include "sessions/GKMessageSendManager.h"
#include "web/UserData.h"

#include <gtest/gtest.h>

using namespace velune;
using namespace velune::test;

namespace {

// Answers the client's sends from a script: the handler installed in SetUp first uses up
// silentSends, then garbledAcks, and after that replies with a readable ack. A test sets those two
// before its first send and then counts the attempts through seqNos.
class MessageResend : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(im.login());
        UserData::instance().cRealName = QStringLiteral("张三");
        // Requests to drop: how many of the next sends go unanswered.
        im.peer.onRequest(3, 769, [this](LoopbackImPeer& peer, const ImPacket& request) {
            // Recorded before the reply is chosen, so dropped sends count as attempts too.
            seqNos << request.seqNo;
            if (silentSends > 0) {
                --silentSends;
                return;
            }
            if (!garbledAcks.isEmpty()) {
                peer.reply(request, 3, 770, garbledAcks.takeFirst());
                return;
            }
            pb::IMMsgDataAck ack;
            ack.set_userid(1001);
            ack.set_sessionid(2002);
            // The id tells which attempt was answered: seqNos already holds this send, so the
            // first gets 41, the second 42 and the third 43.
            ack.set_msgid(quint32(40 + seqNos.size()));
            ack.set_sessiontype(pb::SessionTypeSingle);
            peer.reply(request, 3, 770, pb::encodePartial(ack));
        });
    }
    // UserData is a shared instance, so the name set in SetUp must not reach later tests.
    void TearDown() override { UserData::instance().resetPropertiesToNil(); }

    struct Outcome {
        int successes = 0;
        int failures = 0;
        MessageSendError error;
    };
    // Holds the Outcome by reference, so the Outcome must live until the last callback has run.
    MessageSendSuccess onSuccess(Outcome& o)
    {
        return [&o](const MTMessageEntityPtr&) { ++o.successes; };
    }
    MessageSendFailure onFailure(Outcome& o)
    {
        return [&o](const MTMessageEntityPtr&, const MessageSendError& e) {
            ++o.failures;
            o.error = e;
        };
    }
    // Accepts more sends than asked for, so tests that forbid an extra one check the exact size of
    // seqNos afterwards.
    bool sends(int count) { return waitUntil([&] { return seqNos.size() >= count; }); }

    ImSession im;
    GKMessageSendManager manager;
    QList<quint16> seqNos;
    int silentSends = 0;
    // Bodies to answer the next sends with, in place of a readable ack.
    QList<QByteArray> garbledAcks;
    MTSessionEntityPtr chat = MTSessionEntity::initWithOriginID(QStringLiteral("2002"), 1);
};

// One time-out and one answered resend. The clock moves 9 s, then 1.5 s, which at 10.5 s is just
// past the limit. The second send is the answered one, so the id is 42 rather than 41.
TEST_F(MessageResend, ATimeOutIsResentOnceUnderTheSameNumber)
{
    silentSends = 1;
    Outcome outcome;
    auto m = manager.sendMessage(MessageInput::fromText(QStringLiteral("你好")), chat, onSuccess(outcome),
                                 onFailure(outcome));
    ASSERT_TRUE(sends(1));
    im.advance(9000);
    EXPECT_EQ(seqNos.size(), 1); // not before the 10 s are up
    im.advance(1500);
    ASSERT_TRUE(sends(2));
    ASSERT_TRUE(waitUntil([&] { return outcome.successes + outcome.failures > 0; }));
    // Longer than another time-out, so a timer still running after the ack would show up as a
    // third send.
    im.advance(11000);
    drainMainQueue();
    EXPECT_EQ(seqNos.size(), 2);
    EXPECT_EQ(seqNos[0], seqNos[1]);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(m->messageServerID(), 42u);
    EXPECT_FALSE(m->msgSeqNo());
}

// Both attempts go unanswered, each for 10.5 s, and the failure is reported after the second. The
// sequence number stays on the failed message and is used again by the user's resend.
TEST_F(MessageResend, ASecondTimeOutFailsOnceAndTheUsersResendKeepsTheNumber)
{
    silentSends = 2;
    Outcome outcome;
    auto m = manager.sendMessage(MessageInput::fromText(QStringLiteral("在吗")), chat, onSuccess(outcome),
                                 onFailure(outcome));
    ASSERT_TRUE(sends(1));
    im.advance(10500);
    ASSERT_TRUE(sends(2));
    im.advance(10500);
    ASSERT_TRUE(waitUntil([&] { return outcome.failures > 0; }));
    im.advance(21000); // nothing more goes out by itself
    drainMainQueue();
    EXPECT_EQ(seqNos.size(), 2);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.error.code, 1001);
    ASSERT_TRUE(m->msgSeqNo());
    EXPECT_EQ(quint16(*m->msgSeqNo()), seqNos[0]);

    // The user's resend goes out under the same number and is answered.
    m->setSendState(2);
    Outcome again;
    auto resent = manager.sendByMsgEntity(m, chat, onSuccess(again), onFailure(again));
    // silentSends was used up by the two drops, so this third send gets an ack, with id 40 + 3 =
    // 43.
    ASSERT_TRUE(sends(3));
    ASSERT_TRUE(waitUntil([&] { return again.successes + again.failures > 0; }));
    EXPECT_EQ(seqNos[2], seqNos[0]);
    EXPECT_EQ(again.successes, 1);
    EXPECT_EQ(resent->messageServerID(), 43u);
    EXPECT_EQ(resent->messageContent(), m->messageContent());
}

// Acks the client cannot take a server id from: a session type outside the enum, a cut-off
// field, and a readable ack naming message 0.
QList<std::pair<const char*, QByteArray>> unreadableAcks()
{
    // Same user, session and type as the handler's regular ack, so the zero id is what makes this
    // one unusable.
    pb::IMMsgDataAck zero;
    zero.set_userid(1001);
    zero.set_sessionid(2002);
    zero.set_msgid(0);
    zero.set_sessiontype(pb::SessionTypeSingle);
    return {{"session type 3", QByteArray::fromHex("0800100018052003")},
            {"cut off", QByteArray::fromHex("0880")},
            {"message id 0", pb::encodePartial(zero)}};
}

TEST_F(MessageResend, AnAckThatCannotBeReadIsNoAckAndTheSecondFailsTheSend)
{
    for (const auto& [name, body] : unreadableAcks()) {
        SCOPED_TRACE(name);
        // The rounds share one fixture: clearing restarts the attempt count on which sends() and
        // the ack ids are based.
        seqNos.clear();
        garbledAcks = {body, body};
        Outcome outcome;
        auto m = manager.sendMessage(MessageInput::fromText(QStringLiteral("收到请回复")), chat, onSuccess(outcome),
                                     onFailure(outcome));
        // The clock has not been moved in this round, so the second send is caused by the bad ack
        // and not by a time-out.
        ASSERT_TRUE(sends(2)) << "sent again under its number at once";
        ASSERT_TRUE(waitUntil([&] { return outcome.successes + outcome.failures > 0; }));
        im.advance(21000); // nothing more goes out by itself, and nothing is reported twice
        drainMainQueue();
        EXPECT_EQ(seqNos.size(), 2);
        EXPECT_EQ(seqNos[0], seqNos[1]);
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.error.code, 1001);
        EXPECT_EQ(m->messageServerID(), 0u);
        ASSERT_TRUE(m->msgSeqNo());
        EXPECT_EQ(quint16(*m->msgSeqNo()), seqNos[0]) << "the user's resend keeps the number";
    }
}

TEST_F(MessageResend, AReadableAckToTheSecondAttemptAfterAnUnreadableOneIsSuccess)
{
    for (const auto& [name, body] : unreadableAcks()) {
        SCOPED_TRACE(name);
        seqNos.clear();
        // One bad body for the first attempt; the list is then empty, so the resend gets the
        // regular ack, with id 42.
        garbledAcks = {body};
        Outcome outcome;
        auto m = manager.sendMessage(MessageInput::fromText(QStringLiteral("好的")), chat, onSuccess(outcome),
                                     onFailure(outcome));
        ASSERT_TRUE(sends(2));
        ASSERT_TRUE(waitUntil([&] { return outcome.successes + outcome.failures > 0; }));
        drainMainQueue();
        EXPECT_EQ(seqNos[0], seqNos[1]);
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_EQ(outcome.failures, 0);
        EXPECT_EQ(m->messageServerID(), 42u);
    }
}

} // namespace
