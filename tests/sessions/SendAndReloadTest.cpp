#include "SessionsFixture.h"

#include "proto/base_define.pb.h"
#include "proto/buddy.pb.h"

using namespace velune;
using namespace velune::test;
namespace st = velune::sessiontexts;

namespace {

// A send manager that answers as the test says, on the main queue.
class ScriptedSender : public MessageSendService {
public:
    MTMessageEntityPtr sendMessage(const RichText& content, const MTSessionEntityPtr& session, const QVariantMap&,
                                   const QVariantMap&, Success success, Failure failure) override
    {
        sessions << session;
        auto m = MTMessageEntity::initWithServerMessageIDType(0, 1, 0, 1700000000, QStringLiteral("1002"),
                                                              QStringLiteral("1001"), QStringLiteral("1002"),
                                                              content.string(), 0);
        m->setJsonMsgContent(QStringLiteral(R"({"content":"%1"})").arg(content.string()));
        const bool ok = acknowledge;
        MainQueue::async([m, ok, success, failure] {
            if (ok) {
                m->setMessageServerID(77);
                success(m);
            } else {
                failure(m, ImError::requestTimeout(9));
            }
        });
        return m;
    }
    bool acknowledge = true;
    QList<MTSessionEntityPtr> sessions;
};

class SendAndReloadTest : public SessionsTest {
protected:
    void SetUp() override
    {
        SessionsTest::SetUp();
        SessionServices::setSender(&sender);
    }
    void TearDown() override
    {
        SessionServices::setSender(nullptr);
        SessionsTest::TearDown();
    }
    ScriptedSender sender;
};

TEST_F(SendAndReloadTest, AnAcknowledgedSendIsStoredAFailedOneTouchesNothing)
{
    auto session = MTSessionEntity::initWithOriginID(QStringLiteral("1002"), 1);
    session->setLastMsg(QStringLiteral("旧"));
    module().addSessions({session}, true);

    sender.acknowledge = false;
    std::optional<ImError> failed;
    const auto inFlight = hub().sendMessage(RichText(QStringLiteral("没发出去")), QStringLiteral("1002"),
                                            [&](const MTMessageEntityPtr&, const std::optional<ImError>& e) {
                                                failed = e.value_or(ImError{});
                                            });
    ASSERT_TRUE(inFlight);
    EXPECT_EQ(inFlight->sendState(), 0u);
    ASSERT_TRUE(waitUntil([&] { return failed.has_value(); }));
    EXPECT_EQ(failed->code, 1001);
    EXPECT_EQ(inFlight->sendState(), 2u);
    EXPECT_EQ(session->lastMsg(), QStringLiteral("旧"));
    EXPECT_FALSE(stored(0, QStringLiteral("1002")));
    EXPECT_EQ(sender.sessions.first(), session);

    sender.acknowledge = true;
    bool done = false;
    const auto sent = hub().sendMessage(RichText(QStringLiteral("到了")), QStringLiteral("1002"),
                                        [&](const MTMessageEntityPtr&, const std::optional<ImError>& e) { done = !e; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(sent->sendState(), 1u);
    EXPECT_TRUE(stored(77, QStringLiteral("1002")));
    EXPECT_EQ(session->lastMsgID(), 77);
    EXPECT_EQ(hub().getLastMessageIDForSessionID(QStringLiteral("1002")), 77);
    EXPECT_EQ(session->lastMsg(), QStringLiteral("到了"));
}

TEST_F(SendAndReloadTest, UnreadLoadMakesSessionsFromRosterAndFetchedGroupsAndDropsStrangers)
{
    users.roster.insert(QStringLiteral("1002"), FakeUsers::user("1002", "李四"));
    groups.remote.insert(QStringLiteral("7"), FakeGroups::group("7", "新群"));
    pb::IMUnreadMsgCntRsp rsp;
    rsp.set_userid(1001);
    rsp.set_totalcnt(9);
    const auto add = [&](quint32 id, pb::SessionType type, quint32 count) {
        auto* u = rsp.add_unreadinfolist();
        u->set_sessionid(id);
        u->set_sessiontype(type);
        u->set_unreadcnt(count);
        u->set_latestmsgid(1);
        u->set_latestmsgdata("");
        u->set_latestmsgtype(type == pb::SessionTypeGroup ? pb::MsgTypeGroupText : pb::MsgTypeSingleText);
        u->set_latestmsgfromuserid(1002);
    };
    add(1002, pb::SessionTypeSingle, 2);
    add(7, pb::SessionTypeGroup, 3);
    add(1777, pb::SessionTypeSingle, 4); // nobody the roster knows
    peer.replyTo(3, 775, 3, 776, pb::encode(rsp).value());
    NoteLog reload(st::kRecentContactsReloadNotification);
    hub().unreadTable().setUnreadMessageCounnt(5, QStringLiteral("1999")); // replaced by the server's
    hub().reloadUnreadMessgeCount();
    ASSERT_TRUE(waitUntil([&] { return reload.count() == 2; }));
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("1002")), 2u);
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("group_7")), 3u);
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("1777")), 0u);
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("1999")), 0u);
    EXPECT_TRUE(module().getSessionBySessionID(QStringLiteral("group_7")));
    EXPECT_EQ(hub().unreadMessageCount(), 5u);
    // A failed load leaves the table empty.
    peer.clearScript(3, 775);
    peer.dropRequests(3, 775, 1);
    FakeClock clock;
    hub().reloadUnreadMessgeCount();
    ASSERT_TRUE(peer.waitForPacket(3, 775, 2));
    clock.advance(11000);
    drainMainQueue();
    EXPECT_EQ(hub().getUnreadMessgeCountContainShield(), 0u);
}

TEST_F(SendAndReloadTest, AReloadAfterReloginPostsTheSessionsAndCountsAgainEvenAfterAnError)
{
    pb::IMRecentContactSessionRsp rsp;
    rsp.set_userid(1001);
    auto* info = rsp.add_contactsessionlist();
    info->set_sessionid(1002);
    info->set_sessiontype(pb::SessionTypeSingle);
    info->set_sessionstatus(pb::SessionStatus0);
    info->set_updatedtime(1700000100);
    info->set_latestmsgid(12);
    info->set_latestmsgdata(UtilTools::getEncryptMsg(QStringLiteral(R"({"content":"在吗"})")).toStdString());
    info->set_latestmsgtype(pb::MsgTypeSingleText);
    info->set_latestmsgfromuserid(1002);
    peer.replyTo(2, 513, 2, 514, pb::encode(rsp).value());
    NoteLog reloaded(st::kReLoginReloadRemoteSessionData);
    const quint64 bits = GKClientState::shareInstance().dataState();
    module().reloadRemoteSessionData();
    ASSERT_TRUE(waitUntil([&] { return reloaded.count() == 1; }));
    const auto list = reloaded.object().toList();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().value<MTSessionEntityPtr>()->sessionID(), QStringLiteral("1002"));
    EXPECT_EQ(GKClientState::shareInstance().dataState(), bits);
    ASSERT_TRUE(peer.waitForPacket(3, 775, 1));

    peer.clearScript(2, 513);
    peer.dropRequests(2, 513, 1);
    FakeClock clock;
    module().reloadRemoteSessionData();
    ASSERT_TRUE(peer.waitForPacket(2, 513, 2));
    clock.advance(21000);
    EXPECT_TRUE(peer.waitForPacket(3, 775, 2));
    EXPECT_EQ(reloaded.count(), 1);
}

// The server keeps whole seconds and answers with the sessions changed after the mark the
// client sends; a change it stores after composing a reply, in that second or while the reply
// is on its way, must come with the next reload.
TEST_F(SendAndReloadTest, TheSyncMarkNeverPassesAChangeTheServerMadeAfterItsReply)
{
    FakeClock clock(1'700'000'200'300);
    NoteLog reloaded(st::kReLoginReloadRemoteSessionData);
    for (const qint64 replyTakesMs : {qint64(0), qint64(4000)}) {
        SCOPED_TRACE(replyTakesMs);
        pb::IMRecentContactSessionRsp rsp;
        rsp.set_userid(1001);
        auto* info = rsp.add_contactsessionlist();
        info->set_sessionid(1002);
        info->set_sessiontype(pb::SessionTypeSingle);
        info->set_sessionstatus(pb::SessionStatus0);
        info->set_updatedtime(quint32(clock.nowMs() / 1000));
        info->set_latestmsgid(12);
        info->set_latestmsgdata(UtilTools::getEncryptMsg(QStringLiteral(R"({"content":"在吗"})")).toStdString());
        info->set_latestmsgtype(pb::MsgTypeSingleText);
        info->set_latestmsgfromuserid(1002);
        const QByteArray body = pb::encode(rsp).value();
        qint64 answeredIn = 0;
        peer.clearScript(2, 513);
        peer.onRequest(2, 513, [&](LoopbackImPeer& p, const ImPacket& request) {
            answeredIn = clock.nowMs() / 1000;
            p.reply(request, 2, 514, body);
            clock.advance(replyTakesMs);
        });
        const int before = reloaded.count();
        module().reloadRemoteSessionData();
        ASSERT_TRUE(waitUntil([&] { return reloaded.count() == before + 1; }));

        peer.clearScript(2, 513);
        peer.dropRequests(2, 513, 1);
        const int asked = peer.received(2, 513).size();
        module().reloadRemoteSessionData();
        ASSERT_TRUE(peer.waitForPacket(2, 513, asked + 1));
        const auto next = pb::parse<pb::IMRecentContactSessionReq>(peer.received(2, 513).last().body);
        ASSERT_TRUE(next);
        EXPECT_LT(qint64(next->latestupdatetime()), answeredIn);
        clock.advance(21000); // the unanswered reload ends
        clock.advance(1000);
    }
}

} // namespace
