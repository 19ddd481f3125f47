/*
 * Drives GroupChangeActions against a loopback IM peer and checks what a change leaves behind in
 * memory, database, recent session and on the wire. A test stores its group first, scripts the
 * peer's answer, starts the action and then pumps the main loop until the callback has been
 * counted. Packet 4/1031 carries the change request and 3/769 the message that tells the group.
 * The busy-store tests hold the store's queue around the action, so a callback or return that
 * comes before the release shows that the action did not wait for it.
 */
#include "GroupsFixture.h"

#include "groups/GroupChangeActions.h"
#include "proto/buddy.pb.h"
#include "proto/message.pb.h"
#include "support/MainThreadWaitGuard.h"
#include "support/StoreHold.h"

#include <QJsonDocument>

namespace velune::test {
namespace {

namespace gt = grouptexts;

class GroupChangeTest : public GroupStoreTest {
protected:
    // The server answers every change with this result code and the members.
    void answerChanges(quint32 code, QList<quint32> members = {1001, 1009})
    {
        // The handler runs long after this function has returned, so code and members are captured
        // by value. It echoes the request's change type and group id, which lets one script answer
        // for different groups and commands.
        peer.onRequest(4, 1031, [code, members](LoopbackImPeer& p, const ImPacket& request) {
            const auto req = pb::parse<pb::IMGroupChangeMemberReq>(request.body);
            pb::IMGroupChangeMemberRsp rsp;
            rsp.set_userid(1001);
            rsp.set_changetype(req->changetype());
            rsp.set_resultcode(code);
            rsp.set_groupid(req->groupid());
            for (auto m : members)
                rsp.add_curuseridlist(m);
            p.reply(request, 4, 1032, pb::encode(rsp).value());
        });
    }
    // ok is false both before an answer and after a refusal, so tests wait on calls and read ok
    // and failure only afterwards.
    struct Done {
        int calls = 0;
        bool ok = false;
        QString failure;
    };
    GroupChangeDone record(Done& d)
    {
        // The callback writes through a reference: the Done must outlive it, which is why the
        // tests wait for calls > 0 before the Done leaves its scope.
        return [&d](bool ok, const QString& failure) {
            ++d.calls;
            d.ok = ok;
            d.failure = failure;
        };
    }
};

// A change the server refuses changes nothing here and says why.
TEST_F(GroupChangeTest, aRefusedRenameChangesNothing)
{
    hold(group("101", "原名", 1));
    groupSession("101", "原名");
    // Result code 0 is an acceptance; this 2, like the 3 used for the refused removal, is a
    // refusal.
    answerChanges(2);
    NoteLog renamed(gt::kNotificationModifyGroupNameSuccessed);
    Done d;
    GroupChangeActions::renameGroup(store().getOriginEntityWithOriginID("101"), "新名", record(d));
    ASSERT_TRUE(waitUntil([&] { return d.calls > 0; }));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.failure, gt::kRenameRefused);
    EXPECT_EQ(store().getOriginEntityWithOriginID("101")->name(), "原名");
    EXPECT_EQ(MTDatabaseUtil::instance().queryGroups().first()->name(), "原名");
    EXPECT_EQ(sessions().getSessionBySessionID("group_101")->name(), "原名");
    // An absence can only be checked once pending work has run: without this, the two checks below
    // would also pass when a notification or packet was merely late.
    ASSERT_TRUE(settle());
    EXPECT_EQ(renamed.count(), 0);
    EXPECT_TRUE(peer.received(3, 769).isEmpty()); // no notice told the others

    // The request carried the command, as a change of type 1 without members.
    const auto req = pb::parse<pb::IMGroupChangeMemberReq>(peer.received(4, 1031).first().body);
    EXPECT_EQ(req->changetype(), pb::ChangeTypeAdd);
    // The attached text is parsed before comparing, so key order and spacing do not matter, but an
    // additional key fails.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(req->attachdata())).object(),
              (QJsonObject{{"command", "modify"}, {"name", "新名"}}));
}

TEST_F(GroupChangeTest, anAcceptedRenameRenamesEverywhereAndTellsTheGroup)
{
    hold(group("102", "原名", 1));
    groupSession("102", "原名");
    answerChanges(0);
    NoteLog renamed(gt::kNotificationModifyGroupNameSuccessed);
    Done d;
    GroupChangeActions::renameGroup(store().getOriginEntityWithOriginID("102"), "新名", record(d));
    ASSERT_TRUE(waitUntil([&] { return d.calls > 0; }));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(store().getOriginEntityWithOriginID("102")->name(), "新名");
    EXPECT_EQ(MTDatabaseUtil::instance().queryGroups().first()->name(), "新名");
    EXPECT_EQ(sessions().getSessionBySessionID("group_102")->name(), "新名");
    EXPECT_EQ(renamed.count(), 1);
    // The callback reports the server's answer, not the arrival of the notice at the peer, so the
    // packet needs a wait of its own.
    ASSERT_TRUE(peer.waitForPacket(3, 769));
    const auto msg = pb::parse<pb::IMMsgData>(peer.received(3, 769).first().body);
    // The message addresses the group by its bare number, 102, while the session is kept under
    // "group_102".
    EXPECT_EQ(msg->tosessionid(), 102u);
}

TEST_F(GroupChangeTest, namesOutsideOneToFifteenCharactersAreNotSent)
{
    hold(group("103", "原名", 1));
    // An empty name, the name the group already has, and one of 16 characters. The second is two
    // characters long, so it is turned down for being unchanged and not for its length.
    for (const QString& name : {QString(), QString("原名"), QString(16, QChar(u'长'))}) {
        Done d;
        GroupChangeActions::renameGroup(store().getOriginEntityWithOriginID("103"), name, record(d));
        // The callback still comes when nothing is sent, so a caller waiting for an answer is not
        // left hanging.
        ASSERT_TRUE(waitUntil([&] { return d.calls > 0; }));
        EXPECT_FALSE(d.ok);
    }
    EXPECT_TRUE(peer.received(4, 1031).isEmpty());
}

// The change type follows the command: "delete" and a new owner are changes of type 2.
TEST_F(GroupChangeTest, commandsChooseTheirChangeType)
{
    answerChanges(0);
    struct Case {
        QJsonObject command;
        pb::ChangeType type;
    };
    // The first and third case share the word "modify"; it is the ownerId key that turns the third
    // into a delete type. The command word alone therefore does not decide.
    const Case cases[] = {
        {{{"command", "modify"}, {"name", "x"}}, pb::ChangeTypeAdd},
        {{{"command", "delete"}}, pb::ChangeTypeDelete},
        {{{"command", "modify"}, {"ownerId", "1009"}}, pb::ChangeTypeDelete},
    };
    // The peer keeps the requests in order of arrival, so n picks the one sent in this round: 0
    // for the rename, 1 for the delete, 2 for the new owner.
    int n = 0;
    for (const Case& c : cases) {
        Done d;
        // sendEdit works from a bare group id: no group 104 is held here. Its callback receives
        // the parsed result instead of the bool and text that record() takes, hence the separate
        // lambda.
        GroupChangeActions::sendEdit("104", {"1001"}, c.command, [&](const GroupEditResult& r) { d.calls++; d.ok = r.accepted(); });
        ASSERT_TRUE(waitUntil([&] { return d.calls > 0; }));
        EXPECT_TRUE(d.ok);
        const auto req = pb::parse<pb::IMGroupChangeMemberReq>(peer.received(4, 1031).at(n++).body);
        EXPECT_EQ(req->changetype(), c.type);
    }
}

// Removing a member: the refused removal keeps the members; an accepted one stores the
// server's list and announces the removed ids.
TEST_F(GroupChangeTest, removalKeepsTheServersMembers)
{
    hold(group("105", "组", 1, {"1001", "1009", "1010"}));
    groupSession("105");
    answerChanges(3, {1001, 1009, 1010});
    Done refused;
    GroupChangeActions::removeMembers(store().getOriginEntityWithOriginID("105"), {"1010"}, record(refused));
    ASSERT_TRUE(waitUntil([&] { return refused.calls > 0; }));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.failure, gt::kRemoveMembersFailed);
    EXPECT_EQ(store().getOriginEntityWithOriginID("105")->groupUserIds().size(), 3);

    // Scripting again replaces the earlier answer for 4/1031. The numbers 1001 and 1009 come back
    // below as the strings "1001" and "1009", in the server's order.
    answerChanges(0, {1001, 1009});
    Done done;
    GroupChangeActions::removeMembers(store().getOriginEntityWithOriginID("105"), {"1010"}, record(done));
    ASSERT_TRUE(waitUntil([&] { return done.calls > 0; }));
    EXPECT_TRUE(done.ok);
    EXPECT_EQ(store().getOriginEntityWithOriginID("105")->groupUserIds(), (QStringList{"1001", "1009"}));
    ASSERT_TRUE(peer.waitForPacket(3, 769));
}

// A rename, a removal and the clean-up after leaving write or delete the group's row on the
// store's queue: with the store busy none of them waits for it, and the store has the change
// once free.
TEST_F(GroupChangeTest, changesDoNotWaitForABusyStore)
{
    // Two groups are stored in this test, so rows are looked up by id below and not with first()
    // as in the tests above.
    hold(group("106", "原名", 1, {"1001", "1009", "1010"}));
    groupSession("106", "原名");
    hold(group("107", "要走", 1));
    answerChanges(0, {1001, 1009});
    // Reads the database and not the store's memory. Null means that the row is gone, which is the
    // outcome the clean-up at the end expects.
    const auto storedGroup = [](const QString& id) -> MTGroupEntityPtr {
        for (const auto& g : MTDatabaseUtil::instance().queryGroups())
            if (g->ID() == id)
                return g;
        return nullptr;
    };

    Done renamed;
    // The hold has to be in place before the action starts, or the write could slip through the
    // queue before it is blocked.
    auto busy = holdStore();
    GroupChangeActions::renameGroup(store().getOriginEntityWithOriginID("106"), "新名", record(renamed));
    ASSERT_TRUE(waitUntil([&] { return renamed.calls > 0; }));
    // Checked before the release: at this point the callback has arrived although the store's
    // queue was still held.
    EXPECT_FALSE(*busy->outwaited) << "the rename waited for the store's queue";
    // The row is read only after the release, since the write queued by the rename cannot run
    // while the queue is held.
    busy->release();
    EXPECT_TRUE(renamed.ok);
    ASSERT_TRUE(storedGroup("106"));
    EXPECT_EQ(storedGroup("106")->name(), "新名");

    Done removed;
    // holdStore() runs before the assignment lets go of the previous hold, so that one must
    // already have been released by hand.
    busy = holdStore();
    GroupChangeActions::removeMembers(store().getOriginEntityWithOriginID("106"), {"1010"}, record(removed));
    ASSERT_TRUE(waitUntil([&] { return removed.calls > 0; }));
    EXPECT_FALSE(*busy->outwaited) << "the removal waited for the store's queue";
    busy->release();
    EXPECT_TRUE(removed.ok);
    EXPECT_EQ(storedGroup("106")->groupUserIds(), (QStringList{"1001", "1009"}));

    busy = holdStore();
    // This call takes no callback, so there is nothing to wait for: the flag is read as soon as it
    // returns. After the release both the row and the group in memory must be gone.
    GroupChangeActions::cleanUpAfterLeaving(store().getOriginEntityWithOriginID("107"), false);
    EXPECT_FALSE(*busy->outwaited) << "the clean-up waited for the store's queue";
    busy->release();
    EXPECT_FALSE(storedGroup("107"));
    EXPECT_FALSE(store().getOriginEntityWithOriginID("107"));
}

// Leaving drops the group's stored history once the server has removed its session, on the
// store's queue: a long history never holds the window.
TEST_F(GroupChangeTest, leavingDropsTheHistoryWithoutTheMainThreadWaiting)
{
    hold(group("109", "要走", 1));
    groupSession("109", "要走");
    auto& db = MTDatabaseUtil::instance();
    QList<MTMessageEntityPtr> history;
    for (quint64 id = 1; id <= 20; ++id)
        history << MTMessageEntity::initWithServerMessageIDType(id, 2, MsgContentText, 1700000000 + id, "group_109",
                                                                "1009", "109", "旧消息", 1);
    ASSERT_TRUE(db.insertMessages(history));
    // The history goes only after the server has confirmed the session's removal, so this reply
    // with result code 0 must be scripted before the clean-up starts.
    pb::IMRemoveSessionRsp removed;
    removed.set_userid(1001);
    removed.set_resultcode(0);
    removed.set_sessiontype(pb::SessionTypeGroup);
    removed.set_sessionid(109);
    peer.replyTo(2, 518, 2, 519, pb::encode(removed).value());

    {
        // The guard covers only this block. The setup above stays outside, so that just the
        // clean-up and the work it sets off are judged.
        const MainThreadWaitFails guard;
        GroupChangeActions::cleanUpAfterLeaving(store().getOriginEntityWithOriginID("109"), false);
        ASSERT_TRUE(peer.waitForPacket(2, 518));
        ASSERT_TRUE(waitUntil([&] { return db.getMessagesCountForSessionID("group_109") == 0; }));
        // Still inside the guard, so that work which follows the deletion is judged as well.
        ASSERT_TRUE(settle());
    }
}

// A line the group's notice or settings page sent is stored on the store's queue: with the
// store busy the page goes on, and the stored copy is there once the store is free.
TEST_F(GroupChangeTest, aSentLineIsStoredWithoutWaitingForABusyStore)
{
    const auto session = groupSession("108");
    const auto sent = MTMessageEntity::initWithServerMessageIDType(88, 2, MsgContentText, 1700000000, "group_108",
                                                                   "1001", "108", "公告已更新", 0);
    sent->setJsonMsgContent(json({{"content", "公告已更新"}}));
    auto busy = holdStore();
    GroupChangeActions::recordSentLine(sent, session);
    EXPECT_FALSE(*busy->outwaited) << "the sent line waited for the store's queue";
    busy->release();
    // Recording marks the caller's own message object as sent and moves the session's last message
    // id to 88; the stored copy must carry the same state.
    EXPECT_EQ(sent->sendState(), 1u);
    EXPECT_EQ(session->lastMsgID(), 88);
    const auto copy = stored(88, "group_108");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->sendState(), 1u);
}

TEST_F(GroupChangeTest, noticesCarryTheirTypeUsersAndName)
{
    using A = GroupChangeActions;
    // Whole objects are compared, so a key too many fails: an empty user list and a null name
    // leave out "users" and "name" instead of writing empty values.
    EXPECT_EQ(A::noticeContent(A::NameChanged, {}, "新"), (QJsonObject{{"type", 2}, {"name", "新"}}));
    EXPECT_EQ(A::noticeContent(A::MembersRemoved, {"1009"}, {}), (QJsonObject{{"type", 0}, {"users", QJsonArray{"1009"}}}));
    EXPECT_EQ(A::noticeContent(A::MemberQuit, {}, {}), (QJsonObject{{"type", 4}}));
}

} // namespace
} // namespace velune::test
