/*
 * Runs the session list module against a scripted loopback peer and in-memory users and groups,
 * checking both what it keeps locally and what it sends. A case usually scripts the peer's answers
 * first, then calls the module or raises data-state bits, and waits for a packet, a bit or a
 * callback before it asserts. The module, the message hub, the settings, the client state and the
 * store are shared instances, so steps within a case build on each other and the fixture clears up
 * between cases. Checks that something did not happen drain the main queue or wait for a later
 * effect first, then compare counts with those taken before.
 */
#include "SessionsFixture.h"

#include "im/requests/RequestArgs.h"
#include "proto/base_define.pb.h"
#include "proto/buddy.pb.h"
#include "proto/group.pb.h"
#include "support/MainThreadWaitGuard.h"
#include "support/StoreHold.h"
#include "web/MTSysConfigModule.h"

#include <atomic>
#include <future>
#include <thread>

using namespace velune;
using namespace velune::test;

namespace {

using SessionModuleTest = SessionsTest;

// The session id is derived from origin and type: type 1 keeps the bare id ("1002"), type 2 gives
// "group_7" for origin "7". The time is the activity time that sorting compares.
MTSessionEntityPtr session(const QString& origin, qint32 type, quint64 time)
{
    auto s = MTSessionEntity::initWithOriginID(origin, type);
    s->setTimeInterval(time);
    return s;
}

TEST_F(SessionModuleTest, PinsComeFirstByTheLaterOfActivityAndPinTimeHiddenIdsOnlyWhenPinned)
{
    // 22 has the second latest activity (998), so its absence from the sorted list below can only
    // come from hiding, not from its rank.
    module().addSessions({session("1002", 1, 500), session("1003", 1, 900), session("7", 2, 100),
                          session("26", 1, 999), session("22", 1, 998), session("1004", 1, 700)},
                         false);
    auto& setting = GKSetting::instance();
    setting.addTopSessionID({{"sid", "group_7"}, {"top_time", 800}});
    setting.addTopSessionID({{"sid", "1002"}, {"top_time", 10}});
    setting.addTopSessionID({{"sid", "26"}, {"top_time", 50}});
    setting.addTopSessionID({{"sid", "1999"}, {"top_time", 5000}}); // no such session: ignored
    module().sortSessions();
    // group_7: max(100, 800); 26: max(999, 50); 1002: max(500, 10).
    EXPECT_EQ(module().sessions(), (QStringList{"26", "group_7", "1002", "1003", "1004"}));
    // Hiding affects the list, not the storage: 22 is still found by id although it has no index
    // among the shown sessions.
    EXPECT_TRUE(module().getSessionBySessionID(QStringLiteral("22")));
    // The pin brings 26 into sessions() only. These two queries leave it out just like the
    // unpinned 22.
    for (const auto& s : module().allSessions() + module().sessionsForSessionType(1))
        EXPECT_FALSE(s->sessionID() == QLatin1String("26") || s->sessionID() == QLatin1String("22"));
    EXPECT_EQ(module().indexForShowSessionID(QStringLiteral("22")), -1);

    // A replaced session keeps its place until the next sort; a new one stands last.
    module().addSessions({session("1004", 1, 9999), session("1005", 1, 1)}, false);
    EXPECT_EQ(module().sessions().mid(3), (QStringList{"1003", "1004", "1005"}));
    // 1004 now has 9999 and passes 1003 with 900, but stays behind the three pinned sessions,
    // although their keys are at most 999.
    module().sortSessions();
    EXPECT_EQ(module().sessions().mid(3), (QStringList{"1004", "1003", "1005"}));

    // The order is now 26, group_7, 1002, 1004, 1003, 1005. From 26 the jump goes to the following
    // entry; 1005 is the last, so the one before it, 1003, is returned. An id that is not shown
    // gives a null string.
    EXPECT_EQ(module().jumpToNextSessionFromSessionId(QStringLiteral("1005")), QStringLiteral("1003"));
    EXPECT_EQ(module().jumpToNextSessionFromSessionId(QStringLiteral("26")), QStringLiteral("group_7"));
    EXPECT_TRUE(module().jumpToNextSessionFromSessionId(QStringLiteral("22")).isNull());
}

TEST_F(SessionModuleTest, OriginsMakeSessionsOnlyForUsersGroupsAndServiceAccounts)
{
    // Neither 999 nor 1000 is in the fake roster: 999 gets a session all the same, while 1000
    // gives null, which callers must be ready for.
    EXPECT_EQ(module().addSessionFromOriginEntity(QStringLiteral("999"), false)->sessionID(), QStringLiteral("999"));
    EXPECT_FALSE(module().addSessionFromOriginEntity(QStringLiteral("1000"), false));
    EXPECT_EQ(module().addSessionFromOriginEntity(FakeGroups::group("12", "g"), false)->sessionID(),
              QStringLiteral("group_12"));
    EXPECT_EQ(module().addSessionFromOriginEntity(FakeUsers::user("1002", "李四"), false)->sessionType(), 1);
}

// The loads that each data-state change starts; the stored sessions are read on the store's
// queue, the GUI thread never waiting for it.
TEST_F(SessionModuleTest, DataStateMatrixStartsEachLoadOnce)
{
    const MainThreadWaitFails guard;
    // The stored last message id 41 has to reach the hub together with the session; the second
    // step checks both.
    auto stored = session("1002", 1, 300);
    stored->setLastMsgID(41);
    MTDatabaseUtil::instance().insertSessions({stored});
    // Answers: no recent sessions, no unread counts.
    pb::IMRecentContactSessionRsp none;
    none.set_userid(1001);
    // The empty list still counts as a successful load, so 0x40 rises in the third step without a
    // single session from the server.
    peer.replyTo(2, 513, 2, 514, pb::encode(none).value());
    auto& state = GKClientState::shareInstance();
    // The state is not reset between steps. The second step sets 0x05 and the module itself adds
    // 0x20 when the stored sessions are in, which makes 0x25; 0x27 then adds only 0x02, the bit
    // that starts the server load.
    struct Step {
        quint64 from, to;
        bool localSessions, remoteSessions, unread;
    } steps[] = {
        {0x00, 0x01, false, false, false},
        {0x01, 0x05, true, false, false},  // stored users and groups → stored sessions, 0x20
        {0x25, 0x27, false, true, false},  // remote users → the server's sessions, 0x40, then unread
    };
    for (const auto& step : steps) {
        // The peer's record grows over the whole case, so each step compares with the counts taken
        // just before its own change.
        const int unreadBefore = peer.received(3, 775).size();
        const int recentBefore = peer.received(2, 513).size();
        state.setDataState(step.to);
        // Runs what the change posted to the main queue, so that an unwanted request has had its
        // chance to go out before the counts are compared.
        drainMainQueue();
        if (step.localSessions) {
            ASSERT_TRUE(waitUntil([&] { return state.dataState() & 0x20; })) << step.to;
        }
        // 0x20 may be set for two reasons: this step loaded the stored sessions (0x05), or the
        // value just set already held the bit (0x27). For 0x01 neither holds and it must be clear.
        EXPECT_EQ(bool(state.dataState() & 0x20), step.localSessions || (step.to & 0x20)) << step.to;
        if (step.localSessions) {
            EXPECT_TRUE(module().getSessionBySessionID(QStringLiteral("1002")));
            EXPECT_EQ(hub().getLastMessageIDForSessionID(QStringLiteral("1002")), 41);
        }
        if (step.remoteSessions) {
            ASSERT_TRUE(peer.waitForPacket(2, 513, recentBefore + 1));
            ASSERT_TRUE(waitUntil([&] { return state.dataState() & 0x40; }));
            // 0x40 rising alone starts the unread load.
            ASSERT_TRUE(peer.waitForPacket(3, 775, unreadBefore + 1));
        } else {
            EXPECT_EQ(peer.received(2, 513).size(), recentBefore) << step.to;
            EXPECT_EQ(peer.received(3, 775).size(), unreadBefore) << step.to;
        }
    }
    // 0x20 and 0x40 rising together do not start it; 0x40 rising after 0x20 does.
    const int before = peer.received(3, 775).size();
    // From 0x67 this only clears bits, so the next call raises 0x20 and 0x40 in one change. Later
    // 0x27 clears 0x40 alone, and the last call then raises it with 0x20 already set.
    state.setDataState(0x07);
    state.setDataState(0x67);
    drainMainQueue();
    EXPECT_EQ(peer.received(3, 775).size(), before);
    state.setDataState(0x27);
    state.setDataState(0x67);
    EXPECT_TRUE(peer.waitForPacket(3, 775, before + 1));
}

TEST_F(SessionModuleTest, ServerLoadAppliesRemovalsPinsAndMentionsAndFailureLeavesTheBitClear)
{
    // The text mentions 1003 by the real name 王五. The remark 老王 is what the session must show, in
    // both places where the name stands.
    users.roster.insert(QStringLiteral("1003"), FakeUsers::user("1003", "王五", "老王"));
    // Present locally, saved and pinned, so that the server's answer has both a session and a pin
    // to take away.
    module().addSessions({session("1009", 1, 10)}, true);
    GKSetting::instance().addTopSessionID({{"sid", "1009"}, {"top_time", 5}});
    pb::IMRecentContactSessionRsp rsp;
    rsp.set_userid(1001);
    auto* added = rsp.add_contactsessionlist();
    added->set_sessionid(7);
    added->set_sessiontype(pb::SessionTypeGroup);
    added->set_sessionstatus(pb::SessionStatus0);
    added->set_updatedtime(1700000100);
    added->set_latestmsgid(33);
    added->set_latestmsgdata(UtilTools::getEncryptMsg(
        json({{"content", "@王五 @王五 看一下"}, {"at_imid", QJsonArray{"1003"}}})).toStdString());
    added->set_latestmsgfromuserid(1003);
    added->set_latestmsgtype(pb::MsgTypeGroupText);
    auto* removed = rsp.add_contactsessionlist();
    removed->set_sessionid(1009);
    removed->set_sessiontype(pb::SessionTypeSingle);
    // Status 1 makes the entry a removal, where status 0 above adds. The local session goes
    // although the entry has a newer time than its own 10.
    removed->set_sessionstatus(pb::SessionStatus1);
    removed->set_updatedtime(1700000100);
    removed->set_latestmsgid(1);
    removed->set_latestmsgdata("");
    removed->set_latestmsgfromuserid(1009);
    removed->set_latestmsgtype(pb::MsgTypeSingleText);
    // The pins travel as a JSON array beside the session list. After the load group_7 is the only
    // pin left; the local pin of 1009 is gone.
    rsp.set_attachdata(R"([{"sid":"group_7","top_time":77}])");
    const auto body = pb::encode(rsp);
    ASSERT_TRUE(body);
    peer.replyTo(2, 513, 2, 514, *body);

    auto& state = GKClientState::shareInstance();
    // 0x02 alone is enough for the server load; it does not need the stored sessions' bit 0x20.
    state.setDataState(0x02);
    ASSERT_TRUE(waitUntil([&] { return state.dataState() & 0x40; }));
    const auto group = module().getSessionBySessionID(QStringLiteral("group_7"));
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->lastMsg().contains(QStringLiteral("@老王 @老王 看一下")));
    EXPECT_EQ(hub().getLastMessageIDForSessionID(QStringLiteral("group_7")), 33);
    // The fake directory knows no groups here, and the module asks for this one's details once, by
    // the bare id 7 and not by the session id.
    EXPECT_EQ(groups.tempAsked, QStringList{QStringLiteral("7")});
    EXPECT_FALSE(module().getSessionBySessionID(QStringLiteral("1009")));
    EXPECT_EQ(GKSetting::instance().getTopSessionIDs(), QStringList{QStringLiteral("group_7")});
    EXPECT_EQ(module().sessions().first(), QStringLiteral("group_7"));

    // A failed first load (no answer within the time-out) leaves 0x40 clear.
    state.setDataState(0);
    // The scripted answer from the first load has to go, or the second request would be answered
    // and could not time out.
    peer.clearScript(2, 513);
    peer.dropRequests(2, 513, 1);
    NoteLog reload(sessiontexts::kReLoginReloadRemoteSessionData);
    FakeClock clock;
    state.setDataState(0x02);
    // The count includes the first load's request, hence 2. The request must have arrived before
    // the clock is moved, because only a request under way can time out.
    ASSERT_TRUE(peer.waitForPacket(2, 513, 2));
    clock.advance(21000);
    drainMainQueue();
    EXPECT_FALSE(state.dataState() & 0x40);
    EXPECT_EQ(reload.count(), 0);
}

// The colleagues are written in parts at login while the sessions come; the sessions' mark is
// not a roster marker and does not wait for those parts.
TEST_F(SessionModuleTest, TheSessionsMarkDoesNotWaitForAWriteInParts)
{
    pb::IMRecentContactSessionRsp rsp;
    rsp.set_userid(1001);
    auto* one = rsp.add_contactsessionlist();
    one->set_sessionid(1002);
    one->set_sessiontype(pb::SessionTypeSingle);
    one->set_sessionstatus(pb::SessionStatus0);
    one->set_updatedtime(1700000100);
    one->set_latestmsgid(5);
    one->set_latestmsgdata(UtilTools::getEncryptMsg(QStringLiteral("hello")).toStdString());
    one->set_latestmsgfromuserid(1002);
    one->set_latestmsgtype(pb::MsgTypeSingleText);
    peer.replyTo(2, 513, 2, 514, pb::encode(rsp).value());

    // Parts that go on until released; a watchdog ends them if the test is stuck behind them.
    struct Parts {
        // Atomic because the test and the watchdog write it while the step function reads it on
        // the store's queue.
        std::atomic<bool> released{false};
        std::promise<void> stop;
        std::thread watchdog;
        // Stopping before joining wakes the watchdog at once instead of after its 15 seconds. The
        // join is required: destroying a std::thread that is still joinable ends the process.
        ~Parts()
        {
            stop.set_value();
            watchdog.join();
        }
    };
    auto parts = std::make_shared<Parts>();
    // The thread takes a plain pointer on purpose. A shared one would keep Parts alive until the
    // watchdog ended, and the destructor could then run on the watchdog and join itself. The plain
    // pointer stays valid because the destructor joins before the members go.
    parts->watchdog = std::thread([p = parts.get(), stopped = parts->stop.get_future()] {
        stopped.wait_for(std::chrono::seconds(15));
        p->released = true;
    });
    auto queue = MTDatabaseUtil::instance().currentQueue();
    ASSERT_TRUE(queue);
    // Returning true asks for another part, so the write stays unfinished until released is set.
    // The captured shared pointer keeps Parts alive for as long as the queue holds the function.
    queue->inDatabaseInSteps([parts](DbConnection&) { return !parts->released.load(); });

    auto& state = GKClientState::shareInstance();
    state.setDataState(0x02);
    // The limit is well above the watchdog's 15 seconds. If the mark did wait for the parts, it
    // would still arrive in time, and the next check would name the cause instead of a bare
    // time-out.
    ASSERT_TRUE(waitUntil([&] { return (state.dataState() & 0x40) != 0; }, 60000));
    EXPECT_FALSE(parts->released.load()) << "the sessions waited for the parts";
    // The mark can be read from the configuration in memory while its row is still waiting behind
    // the parts.
    const auto mark = MTSysConfigModule::shareInstance().getSysConfigEntity(QStringLiteral("sessionsTime"));
    ASSERT_TRUE(mark);
    // The parts have to end before the query below, which needs the store they are occupying.
    parts->released = true;
    // It reaches the file all the same.
    bool stored = false;
    for (const auto& config : MTDatabaseUtil::instance().querySysConfig())
        stored = stored || (config->sysConfigName() == QLatin1String("sessionsTime") &&
                            config->sysConfigValue() == mark->sysConfigValue());
    EXPECT_TRUE(stored);
}

// At login the store's queue is busy with the colleagues' rows while the server's sessions come:
// adding sessions with saving does not hold the caller until their rows are written, and the
// rows reach the file all the same, after what was queued before them.
TEST_F(SessionModuleTest, SavedSessionsDoNotWaitForTheStoresQueue)
{
    auto hold = holdStore();

    auto single = session("1002", 1, 300);
    single->setLastMsgID(41);
    module().addSessions({single, session("7", 2, 200)}, true);
    // Checked before the release, as are the two lookups: the sessions must be in memory while the
    // store is still held.
    EXPECT_FALSE(*hold->outwaited) << "adding the sessions waited for the store";
    EXPECT_TRUE(module().getSessionBySessionID(QStringLiteral("1002")));
    EXPECT_TRUE(module().getSessionBySessionID(QStringLiteral("group_7")));
    // From here on the queued rows can be written; the query that follows then has to find them.
    hold->release();

    QStringList stored;
    for (const auto& s : MTDatabaseUtil::instance().querySessions())
        stored << s->sessionID();
    // The order of the rows is not part of the promise, so they are sorted before comparing.
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"1002", "group_7"}));
}

TEST_F(SessionModuleTest, PinMuteRemoveAndReadAcknowledgementRequests)
{
    module().addSessions({session("1002", 1, 10), session("7", 2, 20)}, true);
    // Gives 1002 the last message id 58, which the read acknowledgement further down must carry.
    hub().setLasteMessageContent(QString(), 58, QStringLiteral("1002"));
    // The server echoes a pin command; it refuses the group mute and accepts the removal.
    peer.onRequest(3, 784, [](LoopbackImPeer& p, const ImPacket& request) { p.reply(request, 3, 784, request.body); });
    pb::IMGroupShieldRsp refused;
    refused.set_userid(1001);
    refused.set_groupid(7);
    refused.set_resultcode(1);
    peer.replyTo(4, 1033, 4, 1034, pb::encode(refused).value());
    pb::IMRemoveSessionRsp removedRsp;
    removedRsp.set_userid(1001);
    removedRsp.set_resultcode(0);
    removedRsp.set_sessiontype(pb::SessionTypeSingle);
    removedRsp.set_sessionid(1002);
    peer.replyTo(2, 518, 2, 519, pb::encode(removedRsp).value());

    // An empty optional means not answered yet, which a plain bool could not tell from a refusal.
    // The callbacks hold references to these variables.
    std::optional<bool> pinned, muted, single, removed;
    module().moveSessionIDToTop(QStringLiteral("1002"), [&](bool ok) { pinned = ok; });
    ASSERT_TRUE(waitUntil([&] { return pinned.has_value(); }));
    EXPECT_TRUE(*pinned);
    EXPECT_TRUE(GKSetting::instance().getTopSessionIDs().contains(QStringLiteral("1002")));
    EXPECT_EQ(peer.received(3, 784).first().reserved, 100);

    // The group mute depends on the server: result code 1 gives false, and the local mute list
    // must stay unchanged.
    module().shieldSessionID(QStringLiteral("group_7"), true, [&](bool ok) { muted = ok; });
    ASSERT_TRUE(waitUntil([&] { return muted.has_value(); }));
    EXPECT_FALSE(*muted);
    EXPECT_FALSE(GKSetting::instance().getShieldSessionIDs().contains(QStringLiteral("group_7")));
    // There is no waiting here: for a single session the callback has already run when the call
    // returns, and the mute is readable on the session itself.
    module().shieldSessionID(QStringLiteral("1002"), true, [&](bool ok) { single = ok; });
    EXPECT_TRUE(single.value_or(false));
    EXPECT_TRUE(module().getSessionBySessionID(QStringLiteral("1002"))->shield());

    module().deleteSessionID(QStringLiteral("1002"), 1, [&](bool ok) { removed = ok; });
    ASSERT_TRUE(waitUntil([&] { return removed.has_value(); }));
    EXPECT_TRUE(*removed);

    // The accepted removal does not by itself take the session out of the module, so the lookup
    // still finds it. The mention flag is set here to show that the acknowledgement clears it.
    module().getSessionBySessionID(QStringLiteral("1002"))->setIsAtMy(1);
    module().sendSessionReadACK(QStringLiteral("1002"));
    ASSERT_TRUE(peer.waitForPacket(3, 771, 1));
    const auto ack = pb::parse<pb::IMMsgDataReadAck>(peer.received(3, 771).first().body);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->sessionid(), 1002u);
    EXPECT_EQ(ack->msgid(), 58u);
    EXPECT_EQ(module().getSessionBySessionID(QStringLiteral("1002"))->isAtMy(), 0);

    // Offline: no pin command and no answer at all.
    GKClientState::shareInstance().setUserState(GKClientState::UserOffline);
    bool called = false;
    module().moveSessionIDToTop(QStringLiteral("group_7"), [&](bool) { called = true; });
    drainMainQueue();
    EXPECT_FALSE(called);
    EXPECT_EQ(peer.received(3, 784).size(), 1);
}

// Commands pushed by the server: pins from the user's own logins, managers from leaders.
TEST_F(SessionModuleTest, PushedPinAndManagerCommandsAndForgedOnesChangeNothing)
{
    module().addSessions({session("1002", 1, 10), session("7", 2, 20)}, false);
    // 1009 is the creator, which decides below whose manager command is taken.
    auto group = FakeGroups::group("7", "组", "1009");
    groups.known.insert(QStringLiteral("7"), group);
    // Both logs must be listening before the first push, or an early notification would be missed.
    NoteLog reload(sessiontexts::kReLoginReloadRemoteSessionData);
    NoteLog managers(sessiontexts::kMonitorExtendMsgAPI);
    const auto command = [&](quint32 from, quint32 to, quint32 type, pb::SessionType sessionType, const QJsonObject& body) {
        pb::IMMsgExtendCommand cmd;
        cmd.set_fromuserid(from);
        cmd.set_tosessionid(to);
        cmd.set_sessiontype(sessionType);
        cmd.set_cmdtype(type);
        cmd.set_cmdbody(json(body).toStdString());
        peer.push(3, 784, pb::encode(cmd).value());
    };
    // A pin sync from another user's client is dropped; the user's own is applied.
    command(1666, 0, 19, pb::SessionTypeSingle, {{"sid", "1002"}, {"top_time", 90}});
    // Both commands go over the same link in order. Once the second has taken effect the first has
    // been dealt with, so a single reload and a single pin show that it was dropped.
    command(1001, 0, 19, pb::SessionTypeSingle, {{"sid", "group_7"}, {"top_time", 90}});
    ASSERT_TRUE(waitUntil([&] { return reload.count() == 1; }));
    EXPECT_EQ(reload.object().toString(), QStringLiteral("group_7"));
    EXPECT_EQ(GKSetting::instance().getTopSessionIDs(), QStringList{QStringLiteral("group_7")});
    EXPECT_EQ(module().sessions().first(), QStringLiteral("group_7"));
    // A pin time of 0 is how a sync takes a pin away; it announces a reload just as pinning does.
    command(1001, 0, 19, pb::SessionTypeSingle, {{"sid", "group_7"}, {"top_time", 0}});
    ASSERT_TRUE(waitUntil([&] { return reload.count() == 2; }));
    EXPECT_TRUE(GKSetting::instance().getTopSessionIDs().isEmpty());

    // Managers named by a plain member change nothing: the managers are asked of the web back
    // end again (an IM refresh carries none). By the creator they are taken.
    command(1055, 7, 7, pb::SessionTypeGroup, {{"new_manager", "1055,1056"}});
    // Waiting for this question shows that the command has been handled, which gives the checks
    // for no change below their meaning.
    ASSERT_TRUE(waitUntil([&] { return groups.managersAsked.contains(QStringLiteral("7")); }));
    EXPECT_FALSE(groups.fetched.contains(QStringLiteral("7")));
    EXPECT_TRUE(!group->groupExtend() || group->groupExtend()->managerIds().isEmpty());
    EXPECT_EQ(managers.count(), 0);
    // The same body now comes from 1009, the creator. The comma-separated text becomes two manager
    // ids, and the group object inserted above is updated in place.
    command(1009, 7, 7, pb::SessionTypeGroup, {{"new_manager", "1055,1056"}});
    ASSERT_TRUE(waitUntil([&] { return managers.count() == 1; }));
    EXPECT_EQ(group->groupExtend()->managerIds(), (QStringList{"1055", "1056"}));
}

TEST_F(SessionModuleTest, RenamingAndMentionRewriting)
{
    module().addSessions({session("7", 2, 20)}, false);
    NoteLog renamed(sessiontexts::kUpdateNameSessionName);
    // Only group_7 has a session. Renaming group_8 announces nothing, so exactly one notification
    // is left, and it carries the new name.
    module().updateSessionUpdateName(QStringLiteral("group_7"), QStringLiteral("新名"));
    module().updateSessionUpdateName(QStringLiteral("group_8"), QStringLiteral("无"));
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed.object().toString(), QStringLiteral("新名"));

    const auto plain = FakeUsers::user("1003", "王五");
    groups.nicknames.insert(QStringLiteral("1003"), QStringLiteral("小五"));
    // The order of preference is remark, then nickname in the group, then real name. The nickname
    // 小五 is registered for each case, yet the remark 老王 beats it, and without a group id it is not
    // used.
    struct Case {
        MTUserEntityPtr user;
        QString group;
        QString expected;
    } cases[] = {
        {FakeUsers::user("1003", "王五", "老王"), QStringLiteral("group_7"), QStringLiteral("@老王 好")},
        {plain, QStringLiteral("group_7"), QStringLiteral("@小五 好")},
        {plain, QString(), QStringLiteral("@王五 好")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MTSessionModule::changeMsgContentName(QStringLiteral("@王五 好"), QStringLiteral("1003"), c.user, c.group),
                  c.expected);
    // The id 0 names no user, so the text comes back as it was although a matching user is passed
    // in.
    EXPECT_EQ(MTSessionModule::changeMsgContentName(QStringLiteral("@王五 好"), QStringLiteral("0"), plain, {}),
              QStringLiteral("@王五 好"));
}

} // namespace
