/*
 * Turns pushed and fetched protocol records into MTMessageEntity objects and checks conversation,
 * sender, target and content. A pushed record names both ends, so the conversation is worked out
 * from them and the signed-in user 7; a fetched one names the sender alone, and the caller
 * supplies the conversation. Text bodies are enciphered with UtilTools before they enter the
 * record, while voice bodies go in raw and start a background decode.
 */
#include "ModelFakes.h"

#include "core/UtilTools.h"
#include "core/util/GKPathHelp.h"

#include "proto/base_define.pb.h"
#include "proto/message.pb.h"

using namespace velune;
using namespace velune::test;

namespace {

class MessageFromProtocolTest : public ModelTest {
protected:
    void TearDown() override
    {
        // Decodes started by voice bodies must end before the base fixture is torn down, since
        // they may still be writing to the voice cache.
        VoiceDecoder::waitForAll();
        ModelTest::TearDown();
    }
    static std::string enciphered(const QString& text) { return UtilTools::getEncryptMsg(text).toStdString(); }
};

TEST_F(MessageFromProtocolTest, PushRouting)
{
    // In a single chat the conversation is the other person: the sender for a received message,
    // the receiver for one sent by 7. For type 17 it is group_ plus the receiver id, while the
    // target stays the bare number. Ids above 2147483647 must not turn negative.
    struct Case {
        quint32 from, to;
        int type;
        QString session, sender, target;
    } cases[] = {
        {2001, 7, 1, "2001", "2001", "7"},
        {7, 2001, 1, "2001", "7", "2001"},
        {2001, 5, 17, "group_5", "2001", "5"},
        {4294967295u, 7, 1, "4294967295", "4294967295", "7"},
        {2001, 3000000000u, 17, "group_3000000000", "2001", "3000000000"},
    };
    for (const auto& c : cases) {
        pb::IMMsgData data;
        data.set_fromuserid(c.from);
        data.set_tosessionid(c.to);
        data.set_msgid(4000000000u);
        data.set_createtime(1700000000);
        data.set_msgtype(pb::MsgType(c.type));
        data.set_msgdata(enciphered(R"({"content":"hi"})"));
        const auto m = MTMessageEntity::initWithMessageData(data);
        EXPECT_EQ(m->sessionID(), c.session) << c.from << "->" << c.to;
        EXPECT_EQ(m->senderID(), c.sender);
        EXPECT_EQ(m->targetID(), c.target);
        EXPECT_EQ(m->messageServerID(), 4000000000u);
        // A received message has a server id but no local one yet, hence 0.
        EXPECT_EQ(m->messageID(), 0u);
        EXPECT_EQ(m->messageTime(), 1700000000u);
        EXPECT_EQ(m->sendState(), 1u);
        EXPECT_EQ(m->sessionType(), c.type == 17 ? 2 : 1);
        EXPECT_EQ(m->messageContent(), R"({"content":"hi"})");
        EXPECT_EQ(m->storedJsonMsgContent(), m->messageContent());
    }
}

TEST_F(MessageFromProtocolTest, HistoryRouting)
{
    // For a single chat the target is 7 when someone else wrote the message and the given
    // conversation when 7 did. A group is given as the bare 5 and gets its group_ prefix here.
    struct Case {
        quint32 from;
        int type;
        QString given, session, target;
    } cases[] = {
        {2001, 1, "2001", "2001", "7"},
        {7, 1, "2001", "2001", "2001"},
        {2001, 17, "5", "group_5", "5"},
        {2147483648u, 1, "2147483648", "2147483648", "7"},
    };
    for (const auto& c : cases) {
        pb::MsgInfo info;
        info.set_msgid(9);
        info.set_fromsessionid(c.from);
        info.set_createtime(5);
        info.set_msgtype(pb::MsgType(c.type));
        info.set_msgdata(enciphered("plain"));
        const auto m = MTMessageEntity::initWithMesssageInfoWithSessionID(info, c.given);
        EXPECT_EQ(m->sessionID(), c.session) << c.from << " in " << c.given.toStdString();
        EXPECT_EQ(m->senderID(), QString::number(c.from));
        EXPECT_EQ(m->targetID(), c.target);
        EXPECT_EQ(m->messageContent(), "plain");
    }
}

TEST_F(MessageFromProtocolTest, ContentTypeAndDecipherFailure)
{
    pb::IMMsgData data;
    data.set_fromuserid(2001);
    data.set_tosessionid(5);
    data.set_msgid(1);
    data.set_createtime(1);
    data.set_msgtype(pb::MsgType(17));
    data.set_msgdata(enciphered(R"({"type":3,"users":["2002"]})"));
    EXPECT_EQ(MTMessageEntity::initWithMessageData(data)->msgContentType(), 11u);
    // The same body is a group system text under type 17 but plain text in a single chat, so the
    // message type takes part in the classification.
    data.set_msgtype(pb::MsgType(1));
    EXPECT_EQ(MTMessageEntity::initWithMessageData(data)->msgContentType(), 0u);

    // Bodies that cannot be deciphered, and an empty one, give an empty but non-null string, so
    // callers can tell them from content that was never set.
    for (const std::string& body : {std::string("not base64 !"), std::string("QUJD"), std::string()}) {
        data.set_msgdata(body);
        const auto m = MTMessageEntity::initWithMessageData(data);
        EXPECT_EQ(m->messageContent(), "");
        EXPECT_FALSE(m->messageContent().isNull());
        EXPECT_EQ(m->msgContentType(), 0u);
    }
}

TEST_F(MessageFromProtocolTest, VoiceBodiesNameTheirFileByConversation)
{
    // The count 4 keeps the leading zero bytes. The word is a separate literal because a hex
    // escape would take the following a as another digit.
    const std::string body = std::string("\0\0\0\x07", 4) + "audio";
    pb::IMMsgData data;
    data.set_fromuserid(2001);
    data.set_tosessionid(5);
    data.set_msgid(31);
    data.set_createtime(1);
    data.set_msgtype(pb::MsgType(18));
    data.set_msgdata(body);
    const auto pushed = MTMessageEntity::initWithMessageData(data);
    const QJsonObject voice = modeljson::parseObject(pushed->messageContent());
    EXPECT_EQ(voice.value("length").toInt(), 7);
    EXPECT_EQ(voice.value("path").toString(), GKPathHelp::voiceCachePath() + "/group_5-31.wav");
    // The stored type stays 0 for a voice message; the 2 is worked out on request from message
    // type 18.
    EXPECT_EQ(pushed->msgContentType(), 0u);
    EXPECT_EQ(MTMessageEntity::msgContentTypeByMsg(pushed.get()), 2u);

    pb::MsgInfo info;
    info.set_msgid(32);
    info.set_fromsessionid(2001);
    info.set_createtime(1);
    info.set_msgtype(pb::MsgType(18));
    info.set_msgdata(body);
    // The voice file is named after the conversation as the caller gave it, so this path has 5-32
    // where the pushed one has group_5-31.
    const auto fetched = MTMessageEntity::initWithMesssageInfoWithSessionID(info, "5");
    EXPECT_EQ(modeljson::parseObject(fetched->messageContent()).value("path").toString(),
              GKPathHelp::voiceCachePath() + "/5-32.wav");
}

TEST_F(MessageFromProtocolTest, LastMessageOfARecentSession)
{
    EXPECT_EQ(MTSessionEntity::getLastDecryptMsg(UtilTools::getEncryptMsg("最后一条")), "最后一条");
    EXPECT_EQ(MTSessionEntity::getLastDecryptMsg(QString()), "");
    EXPECT_EQ(MTSessionEntity::getLastDecryptMsg("@@@"), "");
}

} // namespace
