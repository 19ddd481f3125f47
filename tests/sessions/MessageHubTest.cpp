/*
 * Drives the message hub with packets from a scripted peer and checks what follows: the row in the
 * store, the session's last message, the unread counts and the notifications. Most tests push a
 * packet, wait for the notification it causes and then read the state; where nothing should
 * happen, they push a marker or drain the queues first, so that the absence means something. Tests
 * that hold the store show that arrivals are neither counted twice nor handled out of order, and
 * that the main thread does not wait. RecallTest starts each of its tests with one stored message,
 * id 20 from user 1002, and sends recalls against it.
 */
#include "SessionsFixture.h"

#include "im/requests/P2PRequests.h"
#include "im/requests/message/ExtendCommandRequests.h"
#include "proto/base_define.pb.h"
#include "proto/switch_service.pb.h"
#include "db/DbQueue.h"
#include "support/MainThreadWaitGuard.h"
#include "support/StoreHold.h"

#include <atomic>
#include <future>

using namespace velune;
using namespace velune::test;
namespace st = velune::sessiontexts;

namespace {

using MessageHubTest = SessionsTest;

// Follows one session through four pushes: a message from the peer, one of the user's own, one
// while muted and a read notice. The counts build on each other, so the steps cannot be reordered.
TEST_F(MessageHubTest, IncomingMessageIsStoredCountedAndAnnouncedOwnOnesAreNotCounted)
{
    users.roster.insert(QStringLiteral("1002"), FakeUsers::user("1002", "李四"));
    NoteLog received(st::kReceiveMessageNotification);
    NoteLog reload(st::kRecentContactsReloadNotification);
    QList<quint64> totals;
    QObject listening; // ends the connection with the test: the module outlives it
    // Keeps each new total from the signal's first argument; the tests below look at the last one.
    QObject::connect(&hub(), &MTMessageModule::unreadMessageCountChanged, &listening,
                     [&](quint64 now, quint64) { totals << now; });

    pushText(1002, 1001, 5, QStringLiteral("晚上一起吃饭"));
    ASSERT_TRUE(waitForAnnounced(received, 1));
    const auto message = received.object().value<MTMessageEntityPtr>();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->messageContent(), QStringLiteral("晚上一起吃饭"));
    // The announcement is the only thing waited for, so the row must be in the store by the time
    // it is made.
    ASSERT_TRUE(stored(5, QStringLiteral("1002")));
    const auto session = module().getSessionBySessionID(QStringLiteral("1002"));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->lastMsg(), QStringLiteral("晚上一起吃饭"));
    EXPECT_EQ(session->lastMsgID(), 5);
    EXPECT_EQ(session->latestMsgFromUserId(), 1002);
    EXPECT_EQ(hub().getLastMessageIDForSessionID(QStringLiteral("1002")), 5);
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("1002")), 1u);
    EXPECT_EQ(totals.last(), 1u);
    EXPECT_EQ(reload.object().toString(), QStringLiteral("1002"));
    // 1002 is in the roster, so its message needs no look-up.
    EXPECT_TRUE(users.fetched.isEmpty());

    // Sent by the user from another device: announced, stored, never counted.
    pushText(1001, 1002, 6, QStringLiteral("好的"));
    // The sender is the user, 1001, so the message belongs to the session of its receiver, 1002,
    // and the session moves on to id 6 while the count stays at 1.
    ASSERT_TRUE(waitForAnnounced(received, 2));
    EXPECT_TRUE(stored(6, QStringLiteral("1002")));
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("1002")), 1u);
    EXPECT_EQ(session->lastMsgID(), 6);

    // A muted session still counts its messages, but the total leaves it out.
    GKSetting::instance().addShieldSessionID(QStringLiteral("1002"));
    pushText(1002, 1001, 7, QStringLiteral("？"));
    ASSERT_TRUE(waitForAnnounced(received, 3));
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("1002")), 2u);
    // The session went from 1 to 2, but the muted session no longer adds to the total, which drops
    // to 0. The count that includes muted sessions gives 2.
    EXPECT_EQ(totals.last(), 0u);
    EXPECT_EQ(hub().getUnreadMessgeCountContainShield(), 2u);

    // Read on another login of the user: the count goes.
    pb::IMMsgDataReadNotify notify;
    notify.set_userid(1001);
    notify.set_sessionid(1002);
    notify.set_msgid(7);
    notify.set_sessiontype(pb::SessionTypeSingle);
    peer.push(3, 772, pb::encode(notify).value());
    // The notice names id 7, the newest message, so both unread messages are covered and the count
    // falls to 0.
    ASSERT_TRUE(waitUntil([&] { return hub().getUnreadMessageCountForSessionID(QStringLiteral("1002")) == 0; }));
}

// The server's unread counts cover each session up to its latest message id. A message that
// reaches the client while the counts are asked for is counted once: not again when the answer
// covers it already, and on top of the answer when it is newer.
TEST_F(MessageHubTest, AMessageArrivingWhileTheCountsAreAskedForIsCountedOnce)
{
    // Both users and their sessions exist beforehand, so that the counts in the answer have a
    // session to go to and no look-up delays the arrivals.
    users.roster.insert(QStringLiteral("1002"), FakeUsers::user("1002", "李四"));
    users.roster.insert(QStringLiteral("1003"), FakeUsers::user("1003", "王五"));
    module().addSessionFromOriginEntity(users.roster.value("1002"), true);
    module().addSessionFromOriginEntity(users.roster.value("1003"), true);
    drainMainQueue();

    pb::IMUnreadMsgCntRsp rsp;
    rsp.set_userid(1001);
    // The sum of the two sessions added below, 3 and 1.
    rsp.set_totalcnt(4);
    const auto add = [&](quint32 id, quint32 count, quint32 latest) {
        auto* u = rsp.add_unreadinfolist();
        u->set_sessionid(id);
        u->set_sessiontype(pb::SessionTypeSingle);
        u->set_unreadcnt(count);
        u->set_latestmsgid(latest);
        u->set_latestmsgdata("");
        u->set_latestmsgtype(pb::MsgTypeSingleText);
        u->set_latestmsgfromuserid(id);
    };
    // Three unread up to id 12: the pushed message 12 is among them, so the count must stay at 3.
    add(1002, 3, 12);
    // One unread up to id 20: the pushed message 21 is newer, so the count must become 2.
    add(1003, 1, 20);
    peer.replyTo(3, 775, 3, 776, pb::encode(rsp).value());

    // The store is held, so both arrivals are counted only once the answer is in.
    const auto queue = MTDatabaseUtil::instance().currentQueue();
    ASSERT_TRUE(queue);
    std::promise<void> released;
    // Blocks the store's queue until the promise is fulfilled, or for 20 seconds at most, so that
    // a test gone wrong does not hold it for good. The future is shared because the block may have
    // to be copied.
    queue->inDatabaseAsync([until = released.get_future().share()](DbConnection&) { until.wait_for(std::chrono::seconds(20)); });
    NoteLog received(st::kReceiveMessageNotification);
    NoteLog reload(st::kRecentContactsReloadNotification);
    pushText(1002, 1001, 12, QStringLiteral("服务器已经数过这条"));
    pushText(1003, 1001, 21, QStringLiteral("这条比服务器的新"));
    hub().reloadUnreadMessgeCount();
    // With the store held, the arrivals cannot cause this reload; it shows that the counts from
    // the answer are in. The result is only kept here, so that the store is released before the
    // assertion can end the test.
    const bool answered = waitUntil([&] { return reload.count() >= 1; });
    released.set_value();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(waitForAnnounced(received, 2));
    drainMainQueue();
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("1002")), 3u);
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("1003")), 2u);

    // What comes after counts as always.
    pushText(1002, 1001, 13, QStringLiteral("新的一条"));
    ASSERT_TRUE(waitForAnnounced(received, 3));
    // Id 13 lies above the 12 the answer covered, so 3 becomes 4.
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("1002")), 4u);
}

TEST_F(MessageHubTest, UnknownSendersAreAskedForOnceAndServiceAccountsNever)
{
    // Put in remote and not in the roster: the client does not know 1003 until it asks for the
    // user.
    users.remote.insert(QStringLiteral("1003"), FakeUsers::user("1003", "王五"));
    NoteLog received(st::kReceiveMessageNotification);
    NoteLog addressBook(st::kAddressBookRefreshNotification);
    pushText(1003, 1001, 1, QStringLiteral("你好"));
    ASSERT_TRUE(waitForAnnounced(received, 1));
    // The look-up comes before the announcement, so it can be checked at once.
    EXPECT_EQ(users.fetched, QStringList{QStringLiteral("1003")});
    EXPECT_TRUE(module().getSessionBySessionID(QStringLiteral("1003")));

    // A service account: its session is made from the id, named by the message, no look-up.
    pushMessage(999, 1001, 1, json({{"content", "请审批"}, {"name", "审批助手"}, {"pcurl", "https://oa.example/a"}}));
    ASSERT_TRUE(waitForAnnounced(received, 2));
    // Still the single look-up for 1003; the service account 999 added none.
    EXPECT_EQ(users.fetched, QStringList{QStringLiteral("1003")});
    const auto service = module().getSessionBySessionID(QStringLiteral("999"));
    ASSERT_TRUE(service);
    EXPECT_EQ(service->storedName(), QStringLiteral("审批助手"));
    EXPECT_EQ(service->appurl(), QStringLiteral("https://oa.example/a"));
    // Listed like an ordinary session, unlike the friend-request account below.
    EXPECT_TRUE(module().sessions().contains(QStringLiteral("999")));
    EXPECT_EQ(addressBook.count(), 0);

    // The friend-request account is counted, kept out of the list and refreshes the roster.
    pushText(26, 1001, 1, QStringLiteral("王五请求加你为好友"));
    ASSERT_TRUE(waitForAnnounced(received, 3));
    EXPECT_EQ(addressBook.count(), 1);
    EXPECT_TRUE(module().getSessionBySessionID(QStringLiteral("26")));
    // The session can be found by its id but is left out of the list, and its unread message
    // counts all the same.
    EXPECT_FALSE(module().sessions().contains(QStringLiteral("26")));
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("26")), 1u);
}

TEST_F(MessageHubTest, GroupMessagesMentionsAndAGroupThatCannotBeFetched)
{
    users.roster.insert(QStringLiteral("1002"), FakeUsers::user("1002", "李四"));
    users.roster.insert(QStringLiteral("1001"), FakeUsers::user("1001", "张三"));
    // Group 8 is known from the start, so the failing fetch set below does not touch the cases
    // that use it.
    groups.known.insert(QStringLiteral("8"), FakeGroups::group("8", "项目组"));
    NoteLog received(st::kReceiveMessageNotification);

    // The group is unknown and cannot be fetched: stored, not counted, not announced.
    groups.failFetch = true;
    pushText(1002, 7, 3, QStringLiteral("有人吗"), true);
    // Waits for the attempt to fetch group 7, the point at which the message's fate is decided; no
    // announcement will come to wait for.
    ASSERT_TRUE(waitUntil([&] { return groups.fetched.contains(QStringLiteral("7")); }));
    drainMainQueue();
    // The message is kept although its group is not known, so it is not lost to the history.
    EXPECT_TRUE(waitUntil([&] { return bool(stored(3, QStringLiteral("group_7"))); }));
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("group_7")), 0u);
    EXPECT_FALSE(module().getSessionBySessionID(QStringLiteral("group_7")));

    // atMe is the expected mention flag and unread the expected count after the case's one
    // message. The user's own "@all" sets neither. With an empty own name a bare "@" must not
    // match, or the address in the last case would pass as a mention.
    struct Case {
        const char* name;
        quint32 from;
        QString text;
        QString ownName;
        qint64 atMe;
        quint64 unread;
    } cases[] = {
        {"@all from a member", 1002, QStringLiteral("@所有人 开会"), QStringLiteral("张三"), 1, 1},
        {"@all from the user elsewhere", 1001, QStringLiteral("@所有人 开会"), QStringLiteral("张三"), 0, 0},
        {"@name", 1002, QStringLiteral("@张三 看下"), QStringLiteral("张三"), 1, 1},
        {"another name", 1002, QStringLiteral("@王五 看下"), QStringLiteral("张三"), 0, 1},
        {"no own name: an address is no mention", 1002, QStringLiteral("发到 a@b.example"), QString(), 0, 1},
    };
    quint32 id = 10;
    for (const auto& c : cases) {
        users.ownName = c.ownName;
        // The first case finds no session yet. Later ones find the flag their predecessor may have
        // set, and clear it so that it cannot stand in for their own result.
        const auto session = module().getSessionBySessionID(QStringLiteral("group_8"));
        if (session)
            session->setIsAtMy(0);
        // Starts each case at zero, so the expected counts are 0 or 1 and not a running sum.
        hub().clearUnreadMessagesForSessionID(QStringLiteral("group_8"));
        const int before = received.count();
        pushText(c.from, 8, ++id, c.text, true);
        ASSERT_TRUE(waitForAnnounced(received, before + 1)) << c.name;
        const auto s = module().getSessionBySessionID(QStringLiteral("group_8"));
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->isAtMy(), c.atMe) << c.name;
        EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("group_8")), c.unread) << c.name;
        // The last id moves on for the user's own message too, although that one is not counted.
        EXPECT_EQ(s->lastMsgID(), qint64(id)) << c.name;
    }
}

TEST_F(MessageHubTest, GroupNoticesRenameAndDissolve)
{
    users.roster.insert(QStringLiteral("1009"), FakeUsers::user("1009", "管理员"));
    groups.known.insert(QStringLiteral("9"), FakeGroups::group("9", st::kDefaultGroupName));
    // Known under the old name while the server has the new one, so the rename can be seen to come
    // from a fetch and not from the notice's text.
    groups.known.insert(QStringLiteral("10"), FakeGroups::group("10", "旧名"));
    groups.remote.insert(QStringLiteral("10"), FakeGroups::group("10", "新名"));
    NoteLog received(st::kReceiveMessageNotification);
    NoteLog changed(st::kMessageGroupChangeNotification);
    NoteLog addressBook(st::kAddressBookRefreshNotification);

    // Type 2 is the rename notice: the group is fetched again and the change announced without a
    // type key.
    pushMessage(1009, 10, 1, json({{"type", 2}, {"content", "群名改为新名"}}), true);
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    EXPECT_EQ(received.count(), 1);
    EXPECT_EQ(module().getSessionBySessionID(QStringLiteral("group_10"))->name(), QStringLiteral("新名"));
    EXPECT_FALSE(changed.infos.last().contains(st::kTypeKey));
    EXPECT_EQ(addressBook.count(), 1);

    // The session must exist before the notice, since the test looks at what the dissolve does to
    // it.
    module().addSessions({MTSessionEntity::initWithOriginID(QStringLiteral("9"), 2)}, true);
    // Type 3 is the dissolve notice. Group 9 is known locally but not in remote, so the server no
    // longer lists it and the notice takes effect.
    pushMessage(1009, 9, 1, json({{"type", 3}, {"content", "群已解散"}}), true);
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));
    EXPECT_EQ(changed.infos.last().value(st::kTypeKey).toString(), st::kTypeDismissGroup);
    const auto left = module().getSessionBySessionID(QStringLiteral("group_9"));
    // The session stays, with its name marked as left, while the group itself goes from the known
    // ones.
    EXPECT_EQ(left->name(), QStringLiteral("群聊(已退出)"));
    EXPECT_FALSE(groups.known.contains(QStringLiteral("9")));
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("group_9")), 0u);
    // Besides clearing the count, the client acknowledges the notice as read to the server.
    EXPECT_TRUE(peer.waitForPacket(3, 771, 1));

    // Dissolved once more, for a group already gone: nothing is announced.
    pushMessage(1009, 9, 2, json({{"type", 3}, {"content", "群已解散"}}), true);
    // No announcement will come, so the stored row is the sign that the second notice was handled.
    ASSERT_TRUE(waitUntil([&] { return bool(stored(2, QStringLiteral("group_9"))); }));
    drainMainQueue();
    // The rename and the first dissolve make two; the repeated one adds none.
    EXPECT_EQ(received.count(), 2);
}

// Any member may send a "dissolved" notice: the group stays while the server still lists it.
TEST_F(MessageHubTest, ADissolveNoticeForAGroupTheServerStillListsKeepsIt)
{
    groups.known.insert(QStringLiteral("11"), FakeGroups::group("11", "还在"));
    // The group is in remote as well, which is the difference from group 9 in the test above.
    groups.remote.insert(QStringLiteral("11"), FakeGroups::group("11", "还在"));
    module().addSessions({MTSessionEntity::initWithOriginID(QStringLiteral("11"), 2)}, true);
    NoteLog changed(st::kMessageGroupChangeNotification);
    pushMessage(1009, 11, 1, json({{"type", 3}, {"content", "群已解散"}}), true);
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    // The notice still causes a change announcement, but without the type key that would mark the
    // group as dissolved.
    EXPECT_FALSE(changed.infos.last().contains(st::kTypeKey));
    EXPECT_TRUE(groups.known.contains(QStringLiteral("11")));
    EXPECT_EQ(module().getSessionBySessionID(QStringLiteral("group_11"))->name(), QStringLiteral("还在"));
}

TEST_F(MessageHubTest, NormalisingRepairsRawLineBreaksAndCopiesMentionsIntoInfo)
{
    // The content holds a raw carriage return inside a JSON string, which JSON does not allow, so
    // it could not be parsed as it stands.
    auto m = MTMessageEntity::initWithServerMessageIDType(1, 17, 0, 1, QStringLiteral("group_8"), QStringLiteral("1002"),
                                                          QStringLiteral("8"),
                                                          QStringLiteral("{\"content\":\"a\rb\",\"at_imid\":[\"1001\"]}"), 1);
    hub().analysisMTMessageEntity(m);
    EXPECT_EQ(m->sessionType(), 2);
    EXPECT_EQ(m->messageContent(), QStringLiteral("a\nb"));
    // The stored JSON now has the escaped form, a backslash and an n, which is why the parsed
    // content above shows a real line break.
    EXPECT_TRUE(m->jsonMsgContent().contains(QStringLiteral("a\\nb")));
    EXPECT_EQ(m->info().value(QStringLiteral("at_imid")).toArray().size(), 1);

    auto escaped = MTMessageEntity::initWithServerMessageIDType(
        2, 1, 0, 1, QStringLiteral("1002"), QStringLiteral("1002"), QStringLiteral("1001"),
        QStringLiteral("{\"content\":\"x\\ry\r\"}"), 1);
    // This content has an escaped return as well as a raw one, and it is left unrepaired:
    // character 13 is still in it.
    hub().analysisMTMessageEntity(escaped);
    EXPECT_TRUE(escaped->jsonMsgContent().contains(QChar(13)));
}

// ---- recalls

class RecallTest : public SessionsTest {
protected:
    // Message 20 is the one the tests recall. It is already in the received log, so a further
    // message makes the count 2, not 1.
    void SetUp() override
    {
        SessionsTest::SetUp();
        users.roster.insert(QStringLiteral("1002"), FakeUsers::user("1002", "李四"));
        pushText(1002, 1001, 20, QStringLiteral("发错了"));
        ASSERT_TRUE(waitForAnnounced(received, 1));
    }
    // Sends a recall as the server would relay it, with the body as JSON text. Type 1 is the
    // recall command. The defaults fit a one-to-one chat; group tests pass the session type.
    void pushRecall(quint32 from, quint32 to, const QJsonObject& body, quint32 type = 1,
                    pb::SessionType sessionType = pb::SessionTypeSingle)
    {
        pb::IMMsgExtendCommand cmd;
        cmd.set_fromuserid(from);
        cmd.set_tosessionid(to);
        cmd.set_sessiontype(sessionType);
        cmd.set_cmdtype(type);
        cmd.set_cmdbody(json(body).toStdString());
        peer.push(3, 783, pb::encode(cmd).value());
    }
    // The pushes before it handled, and the stored messages they read and rewrote.
    bool recallsSettled() { return PushMarker::pass(peer) && settle(); }
    // Members and not locals, so that they listen before SetUp() pushes message 20.
    NoteLog received{st::kReceiveMessageNotification};
    NoteLog updated{st::kRecentContactsMessageUpdate};
};

TEST_F(RecallTest, TheSendersRecallRewritesMessageAndSessionAForgedOneNothing)
{
    // Someone else claims to recall 1002's message: nothing changes.
    pushRecall(1666, 1001, {{"msg_id", 20}, {"replace_msg", UtilTools::getEncryptMsg(extendbody::recallRecord(
                                                              QStringLiteral("冒充"), std::nullopt))}});
    // A forged recall causes no notification to wait for, so the test waits until the push and the
    // store's work are done before it checks that nothing changed.
    ASSERT_TRUE(recallsSettled());
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(stored(20, QStringLiteral("1002"))->messageContent(), QStringLiteral("发错了"));
    // Taken after the forged recall and before the real one, as the preview the real one must
    // replace.
    const QString before = module().getSessionBySessionID(QStringLiteral("1002"))->lastMsg();

    pushRecall(1002, 1001, {{"msg_id", 20}, {"replace_msg", UtilTools::getEncryptMsg(extendbody::recallRecord(
                                                              QStringLiteral("李四"), std::nullopt))}});
    ASSERT_TRUE(waitUntil([&] { return updated.count() == 1; }));
    const auto message = updated.infos.last().value(st::kRecallMessageKey).value<MTMessageEntityPtr>();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->msgContentType(), quint64(MsgContentRecalled));
    // Read again from the store: the notification could carry a changed message whose row was
    // still the old one.
    const auto again = stored(20, QStringLiteral("1002"));
    EXPECT_EQ(again->msgContentType(), quint64(MsgContentRecalled));
    EXPECT_NE(module().getSessionBySessionID(QStringLiteral("1002"))->lastMsg(), before);
    EXPECT_TRUE(module().getSessionBySessionID(QStringLiteral("1002"))->extendInfo().contains(QStringLiteral("fromUserId")));

    // The same recall again brings nothing new.
    pushRecall(1002, 1001, {{"msg_id", 20}, {"replace_msg", UtilTools::getEncryptMsg(extendbody::recallRecord(
                                                              QStringLiteral("李四"), std::nullopt))}});
    // The message is already recalled, so the repeat must not announce it a second time.
    ASSERT_TRUE(recallsSettled());
    EXPECT_EQ(updated.count(), 1);
}

// The recall record carries no content; the user's own recalled text is kept in the local
// copy so that it can be edited again, a peer's is not.
TEST_F(RecallTest, TheOwnRecalledContentIsKeptLocallyForReEditing)
{
    // The user's own message goes to 1002 and so lands in the same session as message 20.
    pushText(1001, 1002, 30, QStringLiteral("会议改到四点"));
    ASSERT_TRUE(waitForAnnounced(received, 2));
    const QString record = extendbody::recallRecord(QStringLiteral("张三"), std::nullopt);
    ASSERT_TRUE(record.contains(QStringLiteral(R"("real_content":"")")));
    // The outcome of the user's own recall, and a peer's recall of message 20.
    pushRecall(1001, 1002, {{"result", 0}, {"msg_id", 30}, {"replace_msg", UtilTools::getEncryptMsg(record)}});
    pushRecall(1002, 1001, {{"msg_id", 20}, {"replace_msg", UtilTools::getEncryptMsg(extendbody::recallRecord(
                                                              QStringLiteral("李四"), std::nullopt))}});
    ASSERT_TRUE(waitUntil([&] { return updated.count() == 2; }));

    const auto own = stored(30, QStringLiteral("1002"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->msgContentType(), quint64(MsgContentRecalled));
    const QJsonObject kept = QJsonDocument::fromJson(own->jsonMsgContent().toUtf8()).object();
    // The kept text sits inside real_content as a string that is itself JSON, so it takes a second
    // parse to reach the content field.
    EXPECT_EQ(QJsonDocument::fromJson(kept.value("real_content").toString().toUtf8()).object().value("content").toString(),
              QStringLiteral("会议改到四点"));
    const QJsonObject peers = QJsonDocument::fromJson(stored(20, QStringLiteral("1002"))->jsonMsgContent().toUtf8()).object();
    EXPECT_EQ(peers.value("real_content").toString(), QStringLiteral(""));
}

// The "result" form is the server's answer to the user's own recall: it carries no recaller of
// its own, so only the user's own logins (or the server) may send it. A member relaying one
// through a server that does not check must not rewrite anybody's message.
TEST_F(RecallTest, AResultRecallCountsOnlyFromTheUsersOwnLogins)
{
    groups.known.insert(QStringLiteral("30"), FakeGroups::group("30", "项目组"));
    // Id 20 is also the id of the message from SetUp() in session 1002. Ids are counted per
    // session, so the cases below name the session along with the id.
    pushText(1002, 30, 20, QStringLiteral("群里的原话"), true);
    pushText(1001, 30, 21, QStringLiteral("我发错了"), true);
    // One message from SetUp() and the two for the group.
    ASSERT_TRUE(waitForAnnounced(received, 3));
    const auto record = [](const char* name) {
        return UtilTools::getEncryptMsg(extendbody::recallRecord(QString::fromUtf8(name), std::nullopt));
    };
    // applies tells whether the recall may change the message. Being a member, or even the
    // message's sender, is not enough for the "result" form; in the last case the packet comes
    // from 1001, the user.
    struct Case {
        const char* name;
        quint32 from;
        quint32 to;
        pb::SessionType type;
        quint64 msgId;
        QString session;
        bool applies;
    } cases[] = {
        {"a plain member, in the group", 1666, 30, pb::SessionTypeGroup, 20, "group_30", false},
        {"the message's sender, who did not recall here", 1002, 30, pb::SessionTypeGroup, 20, "group_30", false},
        {"a stranger, one-to-one", 1666, 1002, pb::SessionTypeSingle, 20, "1002", false},
        {"the user's own recall", 1001, 30, pb::SessionTypeGroup, 21, "group_30", true},
    };
    // The log of updates is not cleared between cases, so the expected number is a running total:
    // 0, 0, 0, then 1.
    int applied = 0;
    for (const auto& c : cases) {
        const QString before = stored(c.msgId, c.session)->messageContent();
        pushRecall(c.from, c.to, {{"result", 0}, {"msg_id", qint64(c.msgId)}, {"replace_msg", record("冒充")}}, 1, c.type);
        ASSERT_TRUE(recallsSettled()) << c.name;
        if (c.applies)
            ++applied;
        EXPECT_EQ(updated.count(), applied) << c.name;
        // True on both sides when a refused recall left the text alone, and false on both when an
        // accepted one rewrote it.
        EXPECT_EQ(stored(c.msgId, c.session)->messageContent() == before, !c.applies) << c.name;
    }
    EXPECT_EQ(stored(21, QStringLiteral("group_30"))->msgContentType(), quint64(MsgContentRecalled));
}

TEST_F(RecallTest, DeleteAndListRoadsFetchTheMessagesAgain)
{
    // The server's answer to the messages asked by id.
    peer.onRequest(3, 781, [](LoopbackImPeer& p, const ImPacket& request) {
        pb::IMGetMsgByIdRsp rsp;
        rsp.set_userid(1001);
        rsp.set_sessiontype(pb::SessionTypeSingle);
        rsp.set_sessionid(1002);
        auto* info = rsp.add_msglist();
        info->set_msgid(20);
        info->set_fromsessionid(1002);
        info->set_createtime(1700000020);
        info->set_msgtype(pb::MsgTypeSingleText);
        // The content that replaces message 20; its delete mark is what the checks below look for.
        info->set_msgdata(UtilTools::getEncryptMsg(R"({"real_content":"","delete":1})").toStdString());
        p.reply(request, 3, 782, pb::encode(rsp).value());
    });
    // The body has an id but no replace_msg, so the client cannot rewrite the message from the
    // command and has to ask for it with command 781.
    pushRecall(1002, 1002, {{"msg_id", 20}, {"result", 0}, {"delete", 1}});
    ASSERT_TRUE(waitUntil([&] { return updated.count() == 1; }));
    const auto request = pb::parse<pb::IMGetMsgByIdReq>(peer.received(3, 781).first().body);
    ASSERT_TRUE(request);
    // Only the message named by the command is asked for.
    EXPECT_EQ(request->msgidlist_size(), 1);
    const auto message = stored(20, QStringLiteral("1002"));
    // The delete mark gives a state of its own, apart from the plain recalled one.
    EXPECT_EQ(message->msgContentType(), quint64(MsgContentRecalledRemoved));
    EXPECT_EQ(message->messageContent(), QStringLiteral(""));
    EXPECT_EQ(module().getSessionBySessionID(QStringLiteral("1002"))->lastMsg(),
              QStringLiteral(R"({"real_content":"","delete":1})"));
}

TEST_F(RecallTest, APlainRecallTextNamesTheSenderByPhoneWhenTheNameIsEmpty)
{
    // Takes the place of the roster entry for 1002 from SetUp(), this time with an empty name and
    // a phone number to fall back on.
    auto nameless = FakeUsers::user("1002", "");
    nameless->setTel(QStringLiteral("13800000002"));
    users.roster.insert(QStringLiteral("1002"), nameless);
    // Calls the hub directly with a plain text in place of a recall record, so the hub has to put
    // the sender in front of it.
    hub().upCancelMessage({{"msg_id", 20}, {"sessionid", "1002"}, {"content", st::kRecalled}});
    ASSERT_TRUE(waitUntil([&] { return updated.count() == 1; }));
    EXPECT_EQ(stored(20, QStringLiteral("1002"))->messageContent(), QStringLiteral("13800000002撤回了一条消息"));
    // The notification carries the same finished text as the stored row, so a listener need not
    // build it again.
    EXPECT_EQ(updated.infos.last().value(QStringLiteral("content")).toString(),
              QStringLiteral("13800000002撤回了一条消息"));
    // An id that is not stored is ignored.
    hub().upCancelMessage({{"msg_id", 21}, {"sessionid", "1002"}, {"content", st::kRecalled}});
    // An unknown id causes no notification, so the test settles before it checks that the count is
    // still 1.
    ASSERT_TRUE(recallsSettled());
    EXPECT_EQ(updated.count(), 1);
}

// A recall reads and rewrites the stored message on the store's queue: the window goes on
// meanwhile, and the pushes after it wait for it, so that a repeated recall finds the message
// already recalled and a message after it is announced after it.
TEST_F(RecallTest, ARecallDoesNotWaitForTheStoreAndTheArrivalsAfterItWaitForTheRecall)
{
    QObject observer;
    // One list for both kinds of notification, since two separate logs could not show which came
    // first. The observers are added after SetUp(), so message 20 is not in it.
    QStringList seen;
    NotificationCenter::defaultCenter().addObserver(&observer, st::kRecentContactsMessageUpdate,
                                                    [&](const Notification&) { seen << "recall"; });
    NotificationCenter::defaultCenter().addObserver(&observer, st::kReceiveMessageNotification,
                                                    [&](const Notification&) { seen << "message"; });
    const auto record = UtilTools::getEncryptMsg(extendbody::recallRecord(QStringLiteral("李四"), std::nullopt));

    MainThreadWaitFails guard;
    // Held before the pushes, so neither recall can read message 20 until release() and the second
    // cannot rely on the first being done.
    auto hold = holdStore();
    pushRecall(1002, 1001, {{"msg_id", 20}, {"replace_msg", record}});
    pushRecall(1002, 1001, {{"msg_id", 20}, {"replace_msg", record}});
    pushText(1002, 1001, 21, QStringLiteral("撤回之后"));
    // The marker shows that the packets before it have been taken in although the store is still
    // held, so the zero below is not just a matter of being early.
    ASSERT_TRUE(PushMarker::pass(peer));
    EXPECT_EQ(updated.count(), 0) << "nothing is decided before the store answers";
    hold->release();
    // Message 21 is the second one received, after message 20 from SetUp(); it is the last of the
    // three pushes to take effect.
    ASSERT_TRUE(waitForAnnounced(received, 2));
    ASSERT_TRUE(recallsSettled());
    EXPECT_FALSE(hold->outwaited->load()) << "the main thread waited for the store";
    // Two recalls were pushed but one entry is expected: the second finds the message already
    // recalled and stays silent, and the text waits behind both.
    EXPECT_EQ(seen, (QStringList{"recall", "message"}));
    EXPECT_EQ(stored(20, QStringLiteral("1002"))->msgContentType(), quint64(MsgContentRecalled));
}

// ---- peer commands

TEST_F(MessageHubTest, PeerCommandsShakeReloadTheRosterOrAreIgnored)
{
    NoteLog shakes(st::kShakeNotification);
    // Wraps the text as a command from one user to another. The text goes out as given, so a test
    // can send content that is not JSON.
    const auto command = [&](quint32 from, const QString& text) {
        pb::IMP2PCmdMsg msg;
        msg.set_fromuserid(from);
        msg.set_touserid(1001);
        msg.set_cmdmsgdata(text.toStdString());
        peer.push(6, 1537, pb::encode(msg).value());
    };
    // The first command must shake the window and the second reload the roster; the two after them
    // must do nothing.
    command(1002, GKSendP2PCmdAPI::contentFor(1, 65537, QStringLiteral("shakewindow")));
    command(1002, GKSendP2PCmdAPI::contentFor(6, 1, QString()));
    command(1002, QStringLiteral("not json"));
    command(1002, GKSendP2PCmdAPI::contentFor(4, 0x40001, QStringLiteral("x"))); // nobody accepted
    ASSERT_TRUE(waitUntil([&] { return shakes.count() == 1 && users.rosterReloads == 1; }));
    // The listener gets the command's parts and its sender, as they went in: service 1, command
    // 65537, the text, and 1002.
    const QVariantMap shake = shakes.infos.first();
    EXPECT_EQ(shake.value(QStringLiteral("cmd_id")).toInt(), 65537);
    EXPECT_EQ(shake.value(QStringLiteral("content")).toString(), QStringLiteral("shakewindow"));
    EXPECT_EQ(shake.value(QStringLiteral("service_id")).toInt(), 1);
    EXPECT_EQ(shake.value(QStringLiteral("fromid")).toString(), QStringLiteral("1002"));
    // The effects waited for above could come before the last two commands are read. The marker
    // follows them on the same link, so the counts are checked once those have been handled.
    ASSERT_TRUE(PushMarker::pass(peer));
    EXPECT_EQ(shakes.count(), 1);
    EXPECT_EQ(users.rosterReloads, 1);
}

} // namespace
