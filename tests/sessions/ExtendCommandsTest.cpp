/*
 * Runs the send manager's extend commands (recalls, pins, notices, manager changes, group mutes
 * and missed-recall queries) against the test server and checks what comes out at other signed-in
 * clients. A case acts through `manager`, then reads a watcher: messages arrive there under 3/769,
 * recalls under 3/783, pins, notices and manager changes under 3/784. Cases that recall or query
 * first send a message and wait for its ack, because those commands refer to the server's message
 * id. Client state, server replies and recall settings are switched within a case and put back
 * before it ends.
 */
#include "SendManagerFixture.h"

#include "im/ImTestSupport.h"

#include "im/requests/message/ExtendCommandRequests.h"
#include "model/ModelTexts.h"
#include "web/ServerSettings.h"

using namespace velune;
using namespace velune::test;

namespace {

using ExtendCommands = SendManagerServerTest;

// The command body travels as JSON text inside the protobuf message. Parsing it lets a case check
// single keys, or compare whole objects, without depending on the order of the keys.
QJsonObject bodyOf(const pb::IMMsgExtendCommand& cmd)
{
    return jsonObject(QString::fromStdString(cmd.cmdbody()));
}

// A message of the session acknowledged by the server.
MTMessageEntityPtr sent(GKMessageSendManager& manager, const MTSessionEntityPtr& session, const QString& text)
{
    SendOutcome outcome;
    auto m = manager.sendMessage(MessageInput::fromText(text), session, outcome.onSuccess(), outcome.onFailure());
    // The entity has a usable server id only after the ack, and callers read messageServerID()
    // straight away, so the wait comes before the return. The checks are EXPECTs, as a function
    // returning a value cannot use ASSERT; a failed send therefore still hands back the entity.
    EXPECT_TRUE(waitUntil([&] { return outcome.done(); }, 10000));
    EXPECT_EQ(outcome.successes, 1);
    return m;
}

// Three messages go through p_cancelMessage: the user's own, another member's, and one with server
// id 0. The first two reach the group with different replacement records, the third produces
// nothing.
TEST_F(ExtendCommands, RecallsGoOutForAcknowledgedMessagesOnly)
{
    auto& lijing = watcher("lijing");
    const auto chat = session("30002", 2);
    auto own = sent(manager, chat, "说错了");
    ASSERT_TRUE(lijing.next<pb::IMMsgData>(3, 769));

    manager.p_cancelMessage(own, chat);
    const auto recall = lijing.next<pb::IMMsgExtendCommand>(3, 783);
    ASSERT_TRUE(recall);
    EXPECT_EQ(recall->cmdtype(), 1u);
    const QJsonObject cmd = bodyOf(*recall);
    // Going through QVariant reads the id whether the body holds it as a number or as a string;
    // toInteger() or toString() alone would accept one form.
    EXPECT_EQ(cmd.value("msg_id").toVariant().toULongLong(), own->messageServerID());
    // The replacement record is enciphered within the already parsed body, so it takes a second
    // step: decipher the string, then parse the result as JSON.
    const QJsonObject record =
        jsonObject(UtilTools::getDecryptMsg(cmd.value("replace_msg").toString()));
    EXPECT_EQ(record.value("content").toString(), texts::kRecalledBy.arg("王晓明"));
    EXPECT_EQ(record.value("name").toString(), "王晓明");
    // This key tells the two kinds of recall apart: absent when the sender recalls, and holding
    // the recalling user's id, 20001, when a manager does.
    EXPECT_FALSE(record.contains("manager_withdraw"));
    EXPECT_TRUE(record.contains("real_content"));

    // Another member's message, recalled by the user as a manager.
    auto theirs = MTMessageEntity::initWithServerMessageIDType(own->messageServerID(), 17, 0, 5, "group_30002", "20002",
                                                               "30002", "x", 1);
    // The entity borrows the server id of `own`, so it counts as acknowledged. Its sender 20002
    // differs from the signed-in 20001, and that selects the manager's wording.
    manager.p_cancelMessage(theirs, chat);
    const auto managerRecall = lijing.next<pb::IMMsgExtendCommand>(3, 783);
    ASSERT_TRUE(managerRecall);
    const QJsonObject byManager =
        jsonObject(UtilTools::getDecryptMsg(bodyOf(*managerRecall).value("replace_msg").toString()));
    EXPECT_EQ(byManager.value("content").toString(), texts::kManagerRecalled);
    EXPECT_EQ(byManager.value("manager_withdraw").toString(), "20001");

    // A message the server never acknowledged cannot be recalled.
    auto unsent = MTMessageEntity::initWithServerMessageIDType(0, 17, 0, 5, "group_30002", "20001", "30002", "y", 2);
    manager.p_cancelMessage(unsent, chat);
    EXPECT_TRUE(nothingSent(lijing, 3, 783));
}

TEST_F(ExtendCommands, NothingButTheMuteRequestGoesOutWhileNotOnline)
{
    auto& lijing = watcher("lijing");
    auto& phone = watcher("wangxiaoming"); // the user's own other client hears pins
    const auto chat = session("30002", 2);
    auto own = sent(manager, chat, "在吗");
    ASSERT_TRUE(lijing.next<pb::IMMsgData>(3, 769));

    // The message above had to be acknowledged while still online, otherwise its missing server id
    // alone would stop the recall and the case would prove nothing about the state. The watchers
    // are not disconnected here, so silence at them means that nothing was sent.
    GKClientState::shareInstance().setUserState(GKClientState::UserOffline);
    int calls = 0;
    manager.p_cancelMessage(own, chat);
    manager.offlineCancelMessage(own, chat);
    manager.p_sendNoticeExtendMessageByDic({{"msgContent", "公告"}, {"groupId", "group_30002"}, {"id", "1"},
                                            {"notice_type", "1"}});
    manager.updateManagerSendExtendMessage(compactJson({{"name", "王晓明"}, {"new_manager", "20002"}}), "30002", 2);
    manager.p_sendNoticeExtendMessageWithSessionID("20002", true, [&](const QVariantMap&) { ++calls; },
                                                   [&](const ImError&) { ++calls; });
    bool muteAnswered = false;
    manager.p_sendGroupShieldWithSessionID("group_30002", true,
                                           [&](bool, const std::optional<ImError>&) { muteAnswered = true; });
    // Sent even now: it was filed and times out, as nothing carries it while offline.
    processClock().advance(3500);
    EXPECT_TRUE(waitUntil([&] { return muteAnswered; }, 10000));
    // Each command is looked for where it would arrive: recalls and group commands at `lijing`,
    // pins at the user's own second client.
    EXPECT_TRUE(nothingSent(lijing, 3, 783));
    EXPECT_TRUE(nothingSent(lijing, 3, 784));
    EXPECT_TRUE(nothingSent(phone, 3, 784));
    // Both callbacks of the pin raise this counter, so 0 means a pin asked for while offline is
    // dropped without success or failure. A caller must not wait for an answer.
    EXPECT_EQ(calls, 0);
    // The client state is a process-wide singleton and would otherwise stay offline after this
    // case.
    GKClientState::shareInstance().setUserState(GKClientState::UserOnline);
}

// The success callback receives the command's body, and the user's other client receives the same
// command as a push. Pin and unpin differ in top_time: the current second for a pin, 0 for an
// unpin.
TEST_F(ExtendCommands, PinsAreEchoedAndUnpinsSendTimeZero)
{
    auto& phone = watcher("wangxiaoming");
    std::optional<QVariantMap> pinned;
    manager.p_sendNoticeExtendMessageWithSessionID("group_30002", true, [&](const QVariantMap& b) { pinned = b; },
                                                   [](const ImError&) { ADD_FAILURE(); });
    ASSERT_TRUE(waitUntil([&] { return pinned.has_value(); }, 10000));
    EXPECT_EQ(pinned->value("sid").toString(), "group_30002");
    // top_time is in whole seconds, so the clock's milliseconds are cut by integer division:
    // 1700000000999 gives 1700000000. The comparison needs both readings to fall in the same
    // second.
    EXPECT_EQ(pinned->value("top_time").toLongLong(), Clock::instance().nowMs() / 1000);
    const auto sync = phone.next<pb::IMMsgExtendCommand>(3, 784);
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->cmdtype(), 19u);
    EXPECT_EQ(bodyOf(*sync).value("sid").toString(), "group_30002");

    std::optional<QVariantMap> unpinned;
    manager.p_sendNoticeExtendMessageWithSessionID("group_30002", false, [&](const QVariantMap& b) { unpinned = b; },
                                                   [](const ImError&) { ADD_FAILURE(); });
    ASSERT_TRUE(waitUntil([&] { return unpinned.has_value(); }, 10000));
    EXPECT_EQ(unpinned->value("top_time").toLongLong(), 0);
    const auto unsync = phone.next<pb::IMMsgExtendCommand>(3, 784);
    ASSERT_TRUE(unsync);
    EXPECT_EQ(bodyOf(*unsync).value("top_time").toInt(), 0);
}

TEST_F(ExtendCommands, AGarbledAnswerFailsThePinAndASendAsTheAckWouldHaveTimedOut)
{
    auto& lijing = watcher("lijing");
    // Only the answers to requests become unreadable; the push to `lijing` further down still
    // parses. That separates a lost ack from a lost message.
    server.im().setGarbledReplies(true);
    int pins = 0;
    std::optional<ImError> refused;
    manager.p_sendNoticeExtendMessageWithSessionID("group_30002", true, [&](const QVariantMap&) { ++pins; },
                                                   [&](const ImError& e) { refused = e; });
    ASSERT_TRUE(waitUntil([&] { return pins > 0 || refused.has_value(); }, 10000));
    EXPECT_EQ(pins, 0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 1001);

    // The message reaches Lijing once, though neither attempt's ack could be read.
    SendOutcome outcome;
    auto m = manager.sendMessage(MessageInput::fromText(QStringLiteral("回执读不出来")), session("20002", 1),
                                 outcome.onSuccess(), outcome.onFailure());
    ASSERT_TRUE(wait(outcome));
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error.code, 1001);
    // Without a readable ack the entity keeps server id 0, although the server has filed the
    // message. The sequence number is present all the same.
    EXPECT_EQ(m->messageServerID(), 0u);
    ASSERT_TRUE(m->msgSeqNo());
    pb::IMMsgData delivered;
    ASSERT_TRUE(nextMessage(lijing, &delivered));
    EXPECT_TRUE(nothingSent(lijing, 3, 769));

    // Once acks read again, the user's resend is answered with the id the server filed it under.
    server.im().setGarbledReplies(false);
    m->setSendState(2);
    SendOutcome again;
    // Resending passes the same entity back in, where sendMessage would start a new message. The
    // ack then carries the id of the copy already delivered, and `lijing` gets no second one.
    auto resent = manager.sendByMsgEntity(m, session("20002", 1), again.onSuccess(), again.onFailure());
    ASSERT_TRUE(wait(again));
    EXPECT_EQ(again.successes, 1);
    EXPECT_EQ(resent->messageServerID(), delivered.msgid());
    EXPECT_TRUE(nothingSent(lijing, 3, 769));
}

// The callback's flag and error follow the code in the server's answer: code 0 gives true and no
// error, code 1 gives false and an error carrying that 1.
TEST_F(ExtendCommands, TheMuteResultCodeDecides)
{
    struct Case {
        const char* session;
        bool ok;
        int code;
    };
    // Xiaoming is in 30002; 30099 is no group of his, which the server refuses with code 1.
    const Case cases[] = {{"group_30002", true, 0}, {"group_30099", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.session);
        int calls = 0;
        // Starts as the opposite of the expected value, so the check below passes only if the
        // callback really set it.
        bool ok = !c.ok;
        std::optional<ImError> error;
        manager.p_sendGroupShieldWithSessionID(c.session, true, [&](bool o, const std::optional<ImError>& e) {
            ++calls;
            ok = o;
            error = e;
        });
        ASSERT_TRUE(waitUntil([&] { return calls > 0; }, 10000));
        // The wait ends at the first call. Draining the queue gives a second, unwanted call the
        // chance to run before the count is compared with 1.
        drainMainQueue();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(error.has_value(), !c.ok);
        if (error) {
            EXPECT_EQ(error->code, c.code);
        }
    }
}

TEST_F(ExtendCommands, NoticeAndManagerCommandsReachTheGroup)
{
    auto& lijing = watcher("lijing");
    manager.p_sendNoticeExtendMessageByDic({{"msgContent", "周五开会"}, {"groupId", "group_30002"}, {"id", "77"},
                                            {"notice_type", "2"}, {"updatetime", 1700000000}});
    auto notice = lijing.next<pb::IMMsgExtendCommand>(3, 784);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->cmdtype(), 6u);
    // The session id is the number behind the prefix: "group_30002" becomes 30002, while the body
    // keeps the full form.
    EXPECT_EQ(notice->tosessionid(), 30002u);
    // Comparing the whole object also rules out extra keys. creator_id and name are not in the map
    // passed in; they come from the signed-in user.
    EXPECT_EQ(bodyOf(*notice), (QJsonObject{{"content", "周五开会"}, {"creator_id", "20001"}, {"group_id", "group_30002"},
                                            {"name", "王晓明"}, {"notice_id", "77"}, {"notice_type", "2"},
                                            {"type", 6}, {"updatetime", 1700000000}}));

    // "updatetime" only for type 2; a group id of another form sends nothing.
    manager.p_sendNoticeExtendMessageByDic({{"msgContent", "删了"}, {"groupId", "group_30002"}, {"id", "78"},
                                            {"notice_type", 1}, {"updatetime", 5}});
    notice = lijing.next<pb::IMMsgExtendCommand>(3, 784);
    ASSERT_TRUE(notice);
    EXPECT_FALSE(bodyOf(*notice).contains("updatetime"));
    manager.p_sendNoticeExtendMessageByDic({{"msgContent", "x"}, {"groupId", "30002"}, {"id", "79"}, {"notice_type", 1}});
    EXPECT_TRUE(nothingSent(lijing, 3, 784));

    const QString managers = compactJson({{"name", "王晓明"}, {"new_manager", "20001,20002"}});
    // This command takes the group id without the prefix, unlike the notice above, and sends the
    // given text unchanged as its body, hence the plain string comparison.
    manager.updateManagerSendExtendMessage(managers, "30002", 2);
    const auto change = lijing.next<pb::IMMsgExtendCommand>(3, 784);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->cmdtype(), 7u);
    EXPECT_EQ(QString::fromStdString(change->cmdbody()), managers);
}

TEST_F(ExtendCommands, AwayRecallsAreAskedFromTheNewestStoredMessage)
{
    auto& lijing = watcher("lijing");
    const auto chat = session("20002", 1);
    auto first = sent(manager, chat, "一");
    auto second = sent(manager, chat, "二");
    ASSERT_TRUE(lijing.next<pb::IMMsgData>(3, 769));
    ASSERT_TRUE(lijing.next<pb::IMMsgData>(3, 769));
    manager.p_cancelMessage(first, chat);
    // Waiting until the recall has reached the other side ensures the server has filed it before
    // the query asks for it.
    ASSERT_TRUE(lijing.next<pb::IMMsgExtendCommand>(3, 783));

    // One query, from the given message; the server answers with the recalls up to it. The
    // answer goes to the hub's receiver, which an earlier login in this process may have made.
    manager.offlineCancelMessage(nullptr, chat); // both are needed
    manager.offlineCancelMessage(second, nullptr);
    manager.offlineCancelMessage(second, chat);
    ASSERT_TRUE(waitUntil([&] { return !server.im().missedRecallQueries().isEmpty(); }, 10000));
    ASSERT_TRUE(serverRoundTrip()); // a query of the first two would be in by now
    const auto queries = server.im().missedRecallQueries();
    ASSERT_EQ(queries.size(), 1);
    EXPECT_EQ(queries[0].upTo, second->messageServerID());
    // `first` was recalled and is older than `second`, so a query up to `second` is answered with
    // exactly that one id.
    EXPECT_EQ(queries[0].answered, QList<qint64>{qint64(first->messageServerID())});
    EXPECT_TRUE(nothingSent(lijing, 3, 783));
}

TEST_F(ExtendCommands, TheAwayRecallWindowGoesBackToSixtySecondsAtLogout)
{
    const auto chat = session("20002", 1);
    auto m = sent(manager, chat, "撤回窗口");
    // What the signed-in user's settings reply sets for value13 = 5 minutes.
    ServerSettings::setManagerRecallTimeLimit(300);
    // Both limits are static and outlive a login, so without a reset the next user would query
    // with this user's 300 seconds.
    SendOfflineMessageAPI::setRecallWindowSeconds(300);
    manager.offlineCancelMessage(m, chat);
    ASSERT_TRUE(waitUntil([&] { return server.im().lastMissedRecallWindow() == 300; }, 10000));

    ServerSettings::reset(); // the logout clean-up; the next user's reply may carry no value13
    EXPECT_EQ(SendOfflineMessageAPI::recallWindowSeconds(), 60);
    manager.offlineCancelMessage(m, chat);
    // The window sent is not simply recallWindowSeconds(): with both limits at 300 the query
    // carries 300, but after the reset the getter reads 60 and the query carries 120.
    EXPECT_TRUE(waitUntil([&] { return server.im().lastMissedRecallWindow() == 120; }, 10000))
        << server.im().lastMissedRecallWindow();
    ServerSettings::reset();
}

} // namespace
