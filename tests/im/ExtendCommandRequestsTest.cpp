/*
 * Checks the extend commands (recall, offline recall query, pin, notice, manager change) in both
 * directions against a fake peer. Outgoing requests are sent through exchange, and the protobuf
 * command the peer received is decoded and compared field by field, with its JSON body parsed
 * first where key order should not matter. Incoming commands are encoded here, pushed by the peer
 * and read back from a PushLog, whose entries are counted across a test. The trust rules and the
 * body builders are called directly, without the network. Expectations about own and foreign
 * commands rest on 1001 being the logged-in user.
 */
#include "MessageTestSupport.h"

#include "im/requests/message/ExtendCommandRequests.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "proto/PbMessage.h"
#include "support/FakeClock.h"

#include <QJsonArray>

using namespace velune;
using namespace velune::test;

namespace {

class ExtendCommandTest : public MessageRequestTest {};

// Records a failure for an unreadable body but returns an empty command, so the caller's field
// checks still run. EXPECT is used because ASSERT cannot stand in a function that returns a value.
pb::IMMsgExtendCommand commandOf(const QByteArray& body)
{
    const auto cmd = pb::parse<pb::IMMsgExtendCommand>(body);
    EXPECT_TRUE(cmd);
    return cmd ? *cmd : pb::IMMsgExtendCommand();
}

// Text that is not a JSON object gives an empty object, so a bad body shows up as a failed
// comparison.
QJsonObject jsonOf(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Encodes a command the way the peer would send it; used for pushes and as the answer to a pin.
// The body goes in as raw text, so that tests can pass malformed JSON too.
QByteArray extendCommand(quint32 from, quint32 to, pb::SessionType type, quint32 cmdType, const QString& body)
{
    pb::IMMsgExtendCommand cmd;
    cmd.set_fromuserid(from);
    cmd.set_tosessionid(to);
    cmd.set_sessiontype(type);
    cmd.set_cmdtype(cmdType);
    cmd.set_cmdbody(body.toStdString());
    return pb::encode(cmd).value();
}

} // namespace

// Sends a recall for several session and content types and reads back what went out. The rows show
// that both types may come as number or text, that content type 2 adds the voice mark, and that
// session type 3 is sent as one-to-one.
TEST_F(ExtendCommandTest, RecallCarriesTheEncipheredRecordAndMarksVoice)
{
    const QString record = extendbody::recallRecord(QStringLiteral("张三"), std::nullopt);
    struct Case {
        const char* name;
        QVariant sessionType;
        QVariant contentType;
        pb::SessionType sentType;
        bool voice;
    } cases[] = {
        {"text in a group", 2, 0, pb::SessionTypeGroup, false},
        {"voice one-to-one", 1, 2, pb::SessionTypeSingle, true},
        {"type as text", QStringLiteral("2"), QStringLiteral("2"), pb::SessionTypeGroup, true},
        {"session type 3 goes as one-to-one", 3, 1, pb::SessionTypeSingle, false},
    };
    for (const auto& c : cases) {
        // The arguments go by position: sender, session, record, session type, server message id,
        // content type. The id 3000000000 is above the signed 32-bit range, which is why it is
        // compared as a double further down.
        auto ex = exchange(std::make_shared<SendCancelMessageAPI>(),
                           QVariantList{QStringLiteral("1001"), 12, record, c.sessionType, 3000000000u, c.contentType});
        const auto cmd = commandOf(ex.request.body);
        EXPECT_EQ(cmd.fromuserid(), 1001u) << c.name;
        EXPECT_EQ(cmd.tosessionid(), 12u) << c.name;
        EXPECT_EQ(cmd.sessiontype(), c.sentType) << c.name;
        EXPECT_EQ(cmd.cmdtype(), 1u) << c.name;
        const QJsonObject body = jsonOf(cmd.cmdbody());
        EXPECT_EQ(body.value("msg_id").toDouble(), 3000000000.0) << c.name;
        // The record travels enciphered inside the body, so it is deciphered before it is compared
        // with the plain text handed in.
        EXPECT_EQ(UtilTools::getDecryptMsg(body.value("replace_msg").toString()), record) << c.name;
        // For messages other than voice the key must be missing altogether, not present with an
        // empty value.
        EXPECT_EQ(body.contains("audio_type"), c.voice) << c.name;
        if (c.voice) {
            EXPECT_EQ(body.value("audio_type"), QJsonValue("1")) << c.name;
        }
    }
    drainMainQueue();
    EXPECT_EQ(schedule.filedRequestCount(), 0); // no reply exists, so nothing waits for one
}

TEST_F(ExtendCommandTest, ARecallThatCannotBeMadeSendsNothingAndFails)
{
    const QString record = extendbody::recallRecord(QStringLiteral("张三"), std::nullopt);
    struct Case {
        const char* name;
        QString key;
        QVariant serverId;
    } cases[] = {
        {"no server id", QStringLiteral("fixture-message-key-32-bytes-abc"), 0},
        {"cipher refuses the record", QStringLiteral("short"), 40},
    };
    for (const auto& c : cases) {
        // Lives to the end of the loop body, so the key is still in place while the request is
        // built and its outcome awaited.
        ScopedMessageKey key(c.key);
        auto outcome = Outcome::make();
        std::make_shared<SendCancelMessageAPI>()->requestWithObject(QVariantList{1001, 12, record, 2, c.serverId, 0},
                                                                    recordInto(outcome));
        ASSERT_TRUE(waitUntil([&] { return outcome->calls == 1; })) << c.name;
        ASSERT_TRUE(outcome->error) << c.name;
        // Both causes report the same code, so a caller learns that nothing was built but not why.
        EXPECT_EQ(outcome->error->code, ImError::requestNotBuilt().code) << c.name;
    }
    drainMainQueue();
    // The error alone would not prove that nothing was sent, so the peer's record of command 783
    // is checked as well.
    EXPECT_TRUE(peer.received(3, 783).isEmpty());
}

// The record holds a display line in place of the message, and real_content stays empty so that
// the recalled text does not leave the client. A manager id as second argument changes the line
// and adds manager_withdraw.
TEST_F(ExtendCommandTest, RecallRecordKeepsTheRecalledTextAtHome)
{
    const QJsonObject own = jsonOf(extendbody::recallRecord(QStringLiteral("张三"), std::nullopt).toStdString());
    EXPECT_EQ(own, (QJsonObject{{"name", "张三"}, {"content", "张三撤回了一条消息"}, {"real_content", ""}}));
    const QJsonObject byManager =
        jsonOf(extendbody::recallRecord(QStringLiteral("李四"), QStringLiteral("1001")).toStdString());
    EXPECT_EQ(byManager, (QJsonObject{{"name", "李四"}, {"content", "管理员撤回了一条消息"}, {"real_content", ""},
                                      {"manager_withdraw", "1001"}}));
    // The text "null" still counts as a manager id being given, so the key is written, but its
    // value is emptied.
    EXPECT_EQ(jsonOf(extendbody::recallRecord("", QStringLiteral("null")).toStdString()).value("manager_withdraw"),
              QJsonValue(""));

    // Skips empty names and the literal text "null": of "", "null", 王五 and x it takes 王五. When no
    // name is left the result is the empty string.
    EXPECT_EQ(extendbody::firstName({"", "null", "王五", "x"}), QStringLiteral("王五"));
    EXPECT_EQ(extendbody::firstName({"null", ""}), QStringLiteral(""));
}

// The time sent is the larger of the recall window and 120 seconds: a window of 60 asks for 120,
// while 121 is sent as it is.
TEST_F(ExtendCommandTest, OfflineRecallQueryAsksForAtLeastTwoMinutes)
{
    struct Case {
        qint64 window;
        int time;
    } cases[] = {{60, 120}, {120, 120}, {121, 121}, {300, 300}};
    for (const auto& c : cases) {
        // The window is static, shared by all instances, so it must be set before the request is
        // made.
        SendOfflineMessageAPI::setRecallWindowSeconds(c.window);
        auto ex = exchange(std::make_shared<SendOfflineMessageAPI>(), QVariantList{1001, QStringLiteral("12"), 2, 57});
        const auto cmd = commandOf(ex.request.body);
        EXPECT_EQ(cmd.cmdtype(), 3u);
        EXPECT_EQ(cmd.tosessionid(), 12u);
        EXPECT_EQ(cmd.sessiontype(), pb::SessionTypeGroup);
        EXPECT_EQ(jsonOf(cmd.cmdbody()), (QJsonObject{{"msg_id", 57}, {"time", c.time}})) << c.window;
    }
    // Without this the last row's 300 seconds would stay in force for whatever runs later in the
    // process.
    SendOfflineMessageAPI::setRecallWindowSeconds(60);
}

// Unlike a recall, a pin has an answer to wait for, and it goes out with the reserved header word
// 100. The test covers the answered request first and then one whose answer never comes.
TEST_F(ExtendCommandTest, PinWaitsForItsAnswerUnderTheReservedWord)
{
    const QString body = extendbody::pinBody(QStringLiteral("group_12"), 1700000000);
    EXPECT_EQ(jsonOf(body.toStdString()), (QJsonObject{{"sid", "group_12"}, {"top_time", 1700000000}}));
    EXPECT_EQ(jsonOf(extendbody::pinBody("1002", 0).toStdString()).value("top_time"), QJsonValue(0));

    auto ex = exchange(std::make_shared<GKSendSessionTopNoticeExtendAPI>(), QVariantList{1001, 18, body},
                       extendCommand(0, 77, pb::SessionTypeSingle, 18, "{}"));
    EXPECT_EQ(ex.request.reserved, 100);
    const auto cmd = commandOf(ex.request.body);
    // A pin belongs to the user and not to a conversation, so the session is 0 and the pinned one
    // is named in the body's sid.
    EXPECT_EQ(cmd.tosessionid(), 0u);
    EXPECT_EQ(cmd.sessiontype(), pb::SessionTypeSingle);
    EXPECT_EQ(cmd.cmdtype(), 18u);
    EXPECT_EQ(QString::fromStdString(cmd.cmdbody()), body);
    // The result is taken from the session id of the answer, 77 here, and not from the request,
    // which sent 0.
    EXPECT_EQ(ex.outcome->result, QVariant(QVariantList{77u}));

    // Without an answer the pin fails after 3 s and is neither stored nor removed.
    FakeClock clock;
    peer.dropRequests(3, 784, 1);
    auto outcome = Outcome::make();
    std::make_shared<GKSendSessionTopNoticeExtendAPI>()->requestWithObject(QVariantList{1001, 18, body},
                                                                           recordInto(outcome));
    // The count is 2 because the exchange above already sent one 784 packet. Waiting for this one
    // makes sure the request is out before the clock is moved.
    ASSERT_TRUE(peer.waitForPacket(3, 784, 2));
    clock.advance(3000);
    ASSERT_TRUE(waitUntil([&] { return outcome->calls == 1; }));
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code, 1001);
}

TEST_F(ExtendCommandTest, NoticeAndManagerCommandsGoToTheGroup)
{
    const QJsonObject notice{{"id", "n-9"}, {"groupId", "group_12"}, {"msgContent", "x"}};
    struct Case {
        extendbody::NoticeChange change;
        QJsonObject body;
    } cases[] = {
        {extendbody::NoticeChange::Deleted,
         {{"content", "删除了一条公告"}, {"creator_id", "1001"}, {"group_id", "group_12"}, {"name", "张三"},
          {"notice_id", "n-9"}, {"notice_type", 1}, {"type", 6}}},
        {extendbody::NoticeChange::Pinned,
         {{"content", "置顶了一条公告"}, {"creator_id", "1001"}, {"group_id", "group_12"}, {"name", "张三"},
          {"notice_id", "n-9"}, {"notice_type", 2}, {"type", 6}, {"updatetime", "1700000000"}}},
        {extendbody::NoticeChange::Unpinned,
         {{"content", "取消置顶了一条公告"}, {"creator_id", "1001"}, {"group_id", "group_12"}, {"name", "张三"},
          {"notice_id", "n-9"}, {"notice_type", 2}, {"type", 6}, {"updatetime", 0}}},
    };
    for (const auto& c : cases) {
        // The same time is passed for each change, so the rows also show that deleting and
        // unpinning ignore it.
        const QString body = extendbody::noticeBody(c.change, notice, "1001", "张三", QJsonValue("1700000000"));
        EXPECT_EQ(jsonOf(body.toStdString()), c.body);
        // The group id may come with its session prefix; only the prefix is cut.
        auto ex = exchange(std::make_shared<GKSendNoticeExtendMsgAPI>(),
                           QVariantList{1001, notice.value("groupId").toString(), 2, 6, body});
        const auto cmd = commandOf(ex.request.body);
        EXPECT_EQ(cmd.tosessionid(), 12u);
        EXPECT_EQ(cmd.sessiontype(), pb::SessionTypeGroup);
        EXPECT_EQ(cmd.cmdtype(), 6u);
        EXPECT_EQ(QString::fromStdString(cmd.cmdbody()), body);
    }

    const QString managers = extendbody::managerBody("张三", {"1002", "1003"});
    EXPECT_EQ(jsonOf(managers.toStdString()), (QJsonObject{{"name", "张三"}, {"new_manager", "1002,1003"}}));
    // Here the body comes before the session type, and the command type is not an argument: the
    // request sets 7 itself. The notice request above takes session type, command type and then
    // body. A bare "12" is accepted as well as the prefixed group id.
    auto ex = exchange(std::make_shared<PVManagerUpdateExtendMessage>(), QVariantList{1001, "12", managers, 2});
    const auto cmd = commandOf(ex.request.body);
    EXPECT_EQ(cmd.fromuserid(), 1001u);
    EXPECT_EQ(cmd.tosessionid(), 12u);
    EXPECT_EQ(cmd.sessiontype(), pb::SessionTypeGroup);
    EXPECT_EQ(cmd.cmdtype(), 7u);
    EXPECT_EQ(QString::fromStdString(cmd.cmdbody()), managers);
}

TEST_F(ExtendCommandTest, ForwardedRecordsCarryTheirBundleInfo)
{
    // The stored content has the session id and type as text, while the attachment needs numbers:
    // "12" becomes 12 and "2" becomes 2. The ids keep their order, and the title is not carried
    // over.
    const auto attach = extendbody::forwardAttach(
        R"({"boundle_msgid_list":[7,9],"boundle_session_id":"12","boundle_session_type":"2","boundle_title":"t"})");
    ASSERT_TRUE(attach);
    EXPECT_EQ(jsonOf(attach->toStdString()),
              (QJsonObject{{"boundle_info", QJsonObject{{"session_id", 12}, {"session_type", 2},
                                                        {"msg_id_list", QJsonArray{7, 9}}}}}));
    // Content without bundle fields and content that is not JSON both give no attachment, so an
    // ordinary message can be passed in without a check beforehand.
    EXPECT_FALSE(extendbody::forwardAttach(R"({"content":"x"})"));
    EXPECT_FALSE(extendbody::forwardAttach("not json"));
}

// Reads one push per row and checks which form it is taken for. A body with result is the answer
// to a recall and gains outcome; otherwise msg_list gives a list, and a single msg_id a recall by
// someone. A row with both result and msg_list shows that result is looked at first.
TEST_F(ExtendCommandTest, RecallPushFormsAreReadInOrder)
{
    auto& log = PushLog<GKReceiveCancelMessageAPI>::forCase();
    ASSERT_TRUE(log.registered());
    // Enciphered once and placed in several bodies; the expected content is the plain text again,
    // which proves that the push is deciphered on the way in.
    const QString cipher = UtilTools::getEncryptMsg(QStringLiteral(R"({"content":"张三撤回了一条消息"})"));
    struct Case {
        const char* name;
        quint32 from, to;
        pb::SessionType type;
        quint32 cmdType;
        QString body;
        QVariantMap result;
    } cases[] = {
        {"deleted", 1001, 12, pb::SessionTypeGroup, 2, R"({"result":1,"msg_id":40,"delete":1})",
         {{"sessionid", "group_12"}, {"msg_id", 40}, {"result", "0"}, {"outcome", true}, {"fromUserId", 1001u},
          {"content", ""}, {"delete", 1}}},
        {"own recall without record", 1001, 12, pb::SessionTypeGroup, 2, R"({"result":1,"msg_id":40,"delete":0})",
         {{"sessionid", "group_12"}, {"msg_id", 40}, {"result", "0"}, {"outcome", true}, {"fromUserId", 1001u},
          {"content", "你撤回了一条消息"}}},
        {"result wins over msg_list", 1001, 1002, pb::SessionTypeSingle, 1,
         QStringLiteral(R"({"result":1,"msg_id":40,"msg_list":[1],"replace_msg":"%1"})").arg(cipher),
         {{"sessionid", "1002"}, {"msg_id", 40}, {"result", "0"}, {"outcome", true}, {"fromUserId", 1001u},
          {"content", R"({"content":"张三撤回了一条消息"})"}}},
        {"list", 5, 12, pb::SessionTypeGroup, 4, R"({"msg_list":[7,9]})",
         {{"sessionid", "group_12"}, {"msg_list", QVariantList{7, 9}}, {"result", "0"}, {"fromUserId", 5u}}},
        {"another user's recall", 1002, 1001, pb::SessionTypeSingle, 1,
         QStringLiteral(R"({"msg_id":41,"replace_msg":"%1"})").arg(cipher),
         {{"sessionid", "1002"}, {"msg_id", 41}, {"result", "0"}, {"fromUserId", 1002u},
          {"content", R"({"content":"张三撤回了一条消息"})"}}},
        {"own recall from another login", 1001, 1002, pb::SessionTypeSingle, 1,
         R"({"msg_id":41,"replace_msg":"not a cipher"})",
         {{"sessionid", "1002"}, {"msg_id", 41}, {"result", "0"}, {"fromUserId", 1001u}, {"content", ""}}},
        {"other command", 1002, 12, pb::SessionTypeGroup, 9, R"({"result":1})", {{"sessionid", "group_12"}}},
        {"body not JSON", 1002, 12, pb::SessionTypeGroup, 1, "[1]", {{"sessionid", "group_12"}, {"fromUserId", 1002u}}},
    };
    int seen = 0;
    for (const auto& c : cases) {
        peer.push(3, 783, extendCommand(c.from, c.to, c.type, c.cmdType, c.body));
        // The log keeps growing through the loop, so the wait is for one more entry than before;
        // only then does last() belong to this row.
        ASSERT_TRUE(log.waitFor(++seen)) << c.name;
        EXPECT_EQ(log.results().last().toMap(), c.result) << c.name;
    }
    // A session type outside the protocol's set yields no result.
    QByteArray bad = extendCommand(1, 12, pb::SessionTypeGroup, 1, "{}");
    // Tag 18 is protobuf field 3 as a varint, the session type, so this turns group (2) into 3 in
    // the encoded bytes. The length is unchanged and the rest of the message stays readable.
    bad.replace(hex("18 02"), hex("18 03"));
    peer.push(3, 783, bad);
    ASSERT_TRUE(log.waitFor(++seen));
    // The refused push still makes a log entry, an invalid one, which is why the wait above can
    // end.
    EXPECT_FALSE(log.results().last().isValid());
}

// The body's JSON entries are handed on as a map, and the command's own values are added after
// them. A pin sync, command 19, counts only when it comes from the user's own id.
TEST_F(ExtendCommandTest, CommandPushCarriesBodyAndSessionAndDropsForeignPinSyncs)
{
    auto& log = PushLog<PVMonitorNoticeExtendMsgAPI>::forCase();
    ASSERT_TRUE(log.registered());
    const QString pin = R"({"sid":"1002","top_time":0})";
    struct Case {
        const char* name;
        quint32 from, to;
        pb::SessionType type;
        quint32 cmdType;
        QString body;
        QVariant result; // invalid: no result
    } cases[] = {
        {"own pin sync", 1001, 0, pb::SessionTypeSingle, 19, pin,
         QVariantMap{{"sid", "1002"}, {"top_time", 0}, {"cmdType", 19u}, {"sessionid", "user_0"},
                     {"senderId", 1001u}, {"cmdBody", pin}}},
        {"forged pin sync", 1002, 1001, pb::SessionTypeSingle, 19, pin, QVariant()},
        {"managers", 1002, 12, pb::SessionTypeGroup, 7, R"({"name":"李四","new_manager":"1002,1003"})",
         QVariantMap{{"name", "李四"}, {"new_manager", "1002,1003"}, {"cmdType", 7u}, {"sessionid", "group_12"},
                     {"senderId", 1002u}, {"cmdBody", R"({"name":"李四","new_manager":"1002,1003"})"}}},
        {"monitor", 3000000000u, 1001, pb::SessionTypeSingle, 5, R"({"rtctype":2,"time":9,"x":1})",
         QVariantMap{{"rtctype", 2}, {"time", 9}, {"x", 1}, {"cmdType", 5u}, {"sessionid", "user_3000000000"},
                     {"senderId", 3000000000u}, {"fromUserId", "user_3000000000"}}},
        {"later entries replace the body's", 1002, 1001, pb::SessionTypeSingle, 0, R"({"cmdType":"x"})",
         QVariantMap{{"cmdType", 0u}, {"sessionid", "user_1002"}, {"senderId", 1002u}, {"cmdBody", R"({"cmdType":"x"})"}}},
    };
    int seen = 0;
    for (const auto& c : cases) {
        peer.push(3, 784, extendCommand(c.from, c.to, c.type, c.cmdType, c.body));
        // A dropped pin sync is logged as an invalid result, so the count rises for that row too.
        ASSERT_TRUE(log.waitFor(++seen)) << c.name;
        EXPECT_EQ(log.results().last(), c.result) << c.name;
    }
}

// Checks who may change managers and who may recall, in a group with creator 1001 and manager
// 1003. The decision rests on the sender named in the push together with the group and message
// known locally.
TEST_F(ExtendCommandTest, ForgedManagerChangesAndRecallsAreRefused)
{
    auto group = MTGroupEntity::create();
    group->setGroupCreatorId("1001");
    auto extend = std::make_shared<VLGroupExtend>();
    extend->setManagerIds({"1003"});
    group->setGroupExtend(extend);

    struct ManagerCase {
        const char* name;
        QVariant sender;
        bool withGroup;
        bool trusted;
    } managers[] = {
        {"creator", 1001u, true, true},
        {"manager", 1003u, true, true},
        {"member", 1002u, true, false},
        {"unknown group", 1001u, false, false},
        {"no sender", QVariant(), true, false},
    };
    for (const auto& c : managers) {
        QVariantMap push{{"cmdType", 7u}, {"new_manager", "1002"}};
        if (c.sender.isValid())
            push.insert("senderId", c.sender);
        EXPECT_EQ(extendtrust::managerChangeTrusted(push, c.withGroup ? group.get() : nullptr), c.trusted) << c.name;
    }

    // Two messages by the same sender that differ in type. Manager 1003 may recall the one of type
    // 17 but not the one of type 1, since group roles count for group messages alone.
    MTMessageEntity memberMessage;
    memberMessage.setSenderID("1002");
    memberMessage.setMsgType(17);
    MTMessageEntity privateMessage;
    privateMessage.setSenderID("1002");
    privateMessage.setMsgType(1);
    struct RecallCase {
        const char* name;
        QVariant recaller;
        const MTMessageEntity* message;
        bool trusted;
        // The default lets rows leave this out when they describe a plain recall and not the
        // answer to one.
        bool outcome = false;
    } recalls[] = {
        {"sender", 1002u, &memberMessage, true},
        {"group manager", 1003u, &memberMessage, true},
        {"group creator", 1001u, &memberMessage, true},
        {"another member", 1004u, &memberMessage, false},
        {"manager outside the group", 1003u, &privateMessage, false},
        {"no recaller", QVariant(), &memberMessage, false},
        // The answer about one's own recall: the user's logins or the server only.
        {"outcome from the server", 0u, &memberMessage, true, true},
        {"outcome of the user's own recall as creator", 1001u, &memberMessage, true, true},
        {"outcome sent by the message's sender", 1002u, &memberMessage, false, true},
        {"outcome sent by a manager", 1003u, &memberMessage, false, true},
    };
    for (const auto& c : recalls) {
        QVariantMap push{{"msg_id", 40}, {"content", "x"}};
        // An absent recaller leaves the key out of the push, which must be refused; it differs
        // from id 0, which stands for the server.
        if (c.recaller.isValid())
            push.insert("fromUserId", c.recaller);
        if (c.outcome)
            push.insert("outcome", true);
        EXPECT_EQ(extendtrust::recallTrusted(push, *c.message, group.get()), c.trusted) << c.name;
    }
}

TEST_F(ExtendCommandTest, NoticePushHandsOnTheBareCommand)
{
    GKReceiveNoticeAPI api;
    // Calls the parser directly, without peer or scheduler; the result is the protobuf command
    // itself and not a map.
    const auto cmd = api.unrequestAnalysis(extendCommand(5, 12, pb::SessionTypeGroup, 6, "{}"))
                         .value<pb::IMMsgExtendCommand>();
    EXPECT_EQ(cmd.fromuserid(), 5u);
    EXPECT_EQ(cmd.cmdtype(), 6u);
    // The same command as above (5, 12, group, 6) but without its body field. A command lacking
    // the body is not accepted, whereas the body "{}" is.
    EXPECT_FALSE(api.unrequestAnalysis(hex("08 05 10 0C 18 02 20 06")).isValid());
}
