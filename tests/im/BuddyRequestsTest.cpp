/*
 * Checks requests for sessions, online states, departments and avatars at byte level, together
 * with what their replies and one server push turn into. In most tests exchange() sends a request
 * to a scripted peer, which answers with the given body; the test then compares the bytes sent and
 * the result handed to the caller. Edge cases skip the peer and call packageRequestObject and
 * analysisReturnData directly. A packet made that way starts with a 16-byte header, which is cut
 * off before the body is compared. A reply that cannot be read shows up as an invalid QVariant.
 */
#include "RequestTestSupport.h"

#include "core/GKClientState.h"
#include "core/UtilTools.h"
#include "im/requests/BuddyRequests.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelServices.h"
#include "proto/PbMessage.h"

using namespace velune;
using namespace velune::test;

namespace {

class BuddyRequestsTest : public RequestTest {};

// Records the session rows written.
struct SessionStore : ModelStore {
    // Registers itself for as long as it lives, so it must be created before the exchange it
    // watches; the destructor clears the pointer so that no dangling store remains.
    SessionStore() { ModelServices::setStore(this); }
    ~SessionStore() override { ModelServices::setStore(nullptr); }
    void updateSessions(const QList<MTSessionEntityPtr>& sessions) override
    {
        // Guards the list because a write may come from another thread than the one on which the
        // test reads it.
        std::lock_guard lock(mutex);
        for (const auto& s : sessions)
            stored << s->sessionID();
    }
    std::mutex mutex;
    QStringList stored;
};

// Appends one session row to the reply. The message id is derived from the session id, 40 + id %
// 10, so 1002 gets 42 and 7 gets 47; the message type follows the session type.
void addSession(pb::IMRecentContactSessionRsp& rsp, quint32 id, pb::SessionType type, pb::SessionStatus status,
                quint32 time, const QString& body)
{
    auto* s = rsp.add_contactsessionlist();
    s->set_sessionid(id);
    s->set_sessiontype(type);
    s->set_sessionstatus(status);
    s->set_updatedtime(time);
    s->set_latestmsgid(40 + id % 10);
    s->set_latestmsgdata(body.toStdString());
    s->set_latestmsgtype(type == pb::SessionTypeGroup ? pb::MsgTypeGroupText : pb::MsgTypeSingleText);
    s->set_latestmsgfromuserid(1002);
}

// Keeps the order of the list, so a comparison checks order as well as content. A null entity in
// the list would crash here.
QStringList sessionIds(const QVariant& list)
{
    QStringList ids;
    for (const QVariant& v : list.toList())
        ids << v.value<MTSessionEntityPtr>()->sessionID();
    return ids;
}

} // namespace

TEST_F(BuddyRequestsTest, RecentSessionsAreSplitIntoKeptAndRemovedWithThePinnedOnes)
{
    SessionStore store;
    pb::IMRecentContactSessionRsp rsp;
    rsp.set_userid(1001);
    rsp.set_attachdata(R"([{"sid":"group_7","top_time":1700000000}])");
    // Status decides the list: the two rows with status 0 are kept and the group with status 1 is
    // removed. The third id lies above 2^31, so it would turn negative in a signed 32-bit number.
    addSession(rsp, 1002, pb::SessionTypeSingle, pb::SessionStatus0, 1700000100, UtilTools::getEncryptMsg("你好"));
    addSession(rsp, 7, pb::SessionTypeGroup, pb::SessionStatus1, 1700000200, UtilTools::getEncryptMsg("gone"));
    addSession(rsp, 3000000000u, pb::SessionTypeSingle, pb::SessionStatus0, 1700000300, "not enciphered");

    // The stored sync time is written with decimals; its whole seconds are sent.
    auto ex = exchange(std::make_shared<GKRecentConactsAPI>(), QVariantList{"1700000000.250000"}, pb::encode(rsp).value());
    // Field 2 holds 1700000000 as the varint 80 E2 CF AA 06, the fraction .25 being dropped. A2 01
    // is the tag of field 20, and 12 (hex) is the 18 bytes of the text after it.
    EXPECT_EQ(ex.request.body, hex("08 00 10 80 E2 CF AA 06 A2 01 12") + "with_top_session=1");
    const QVariantMap result = ex.outcome->result.toMap();
    EXPECT_EQ(result.value("topSessions").toList(),
              (QVariantList{QVariantMap{{"sid", "group_7"}, {"top_time", 1700000000}}}));
    EXPECT_EQ(sessionIds(result.value("addSessions")), (QStringList{"1002", "3000000000"}));
    // The wire id is plain 7; the group session type adds the prefix, which makes it match the sid
    // used in the pinned list.
    EXPECT_EQ(sessionIds(result.value("delSessions")), QStringList{"group_7"});

    const auto first = result.value("addSessions").toList().at(0).value<MTSessionEntityPtr>();
    EXPECT_EQ(first->sessionType(), 1);
    EXPECT_EQ(first->lastMsg(), QStringLiteral("你好"));
    EXPECT_EQ(first->extendInfo(), QStringLiteral("你好"));
    EXPECT_EQ(first->lastMsgID(), 42);
    EXPECT_EQ(first->latestMsgFromUserId(), 1002);
    EXPECT_EQ(first->timeInterval(), 1700000100u);
    // A last message that does not decipher is empty; the session is kept all the same.
    EXPECT_EQ(result.value("addSessions").toList().at(1).value<MTSessionEntityPtr>()->lastMsg(), QStringLiteral(""));
    const auto removed = result.value("delSessions").toList().at(0).value<MTSessionEntityPtr>();
    EXPECT_EQ(removed->sessionType(), 2);
    EXPECT_EQ(removed->timeInterval(), 1700000200u);
    // The reading runs on the scheduler's queue and writes no rows: the session module does, on
    // the thread that owns the maps the store reads.
    std::lock_guard lock(store.mutex);
    EXPECT_TRUE(store.stored.isEmpty());
}

TEST_F(BuddyRequestsTest, RecentSessionsRequestAndRepliesWithoutSessionsOrJson)
{
    GKRecentConactsAPI api;
    const auto packet = api.packageRequestObject(QVariantList{0}, 1);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->mid(16), hex("08 00 10 00 A2 01 12") + "with_top_session=1");
    // The body is 25 bytes: 2 for each of the first two fields, 2 for the tag of field 20, 1 for
    // its length and 18 for the text.
    EXPECT_EQ(packet->size(), 16 + 25);

    // Tells a missing list from an empty one: only an attachment that parses as a JSON array
    // yields the key, even when the array has no entries.
    struct Case {
        const char* name;
        const char* attach; // nullptr: absent
        QVariant top;       // invalid: no "topSessions" key
    } cases[] = {
        {"no attachment", nullptr, QVariant()},
        {"empty attachment", "", QVariant()},
        {"not JSON", "with_top_session=1", QVariant()},
        {"an empty array", "[]", QVariantList{}},
    };
    for (const auto& c : cases) {
        pb::IMRecentContactSessionRsp rsp;
        rsp.set_userid(1001);
        if (c.attach)
            rsp.set_attachdata(c.attach);
        const QVariantMap result = api.analysisReturnData(pb::encode(rsp).value()).toMap();
        EXPECT_EQ(result.contains("topSessions"), c.top.isValid()) << c.name;
        // For a missing key value() returns an invalid QVariant, which equals the invalid one in
        // the table, so one comparison serves both kinds of case.
        EXPECT_EQ(result.value("topSessions"), c.top) << c.name;
        // Both lists are always there.
        ASSERT_TRUE(result.contains("addSessions")) << c.name;
        ASSERT_TRUE(result.contains("delSessions")) << c.name;
        EXPECT_TRUE(result.value("addSessions").toList().isEmpty()) << c.name;
    }
    // One entry whose message type is outside its set fails the whole reply.
    pb::IMRecentContactSessionRsp rsp;
    rsp.set_userid(1001);
    addSession(rsp, 1002, pb::SessionTypeSingle, pb::SessionStatus0, 1, "");
    QByteArray bytes = pb::encode(rsp).value();
    const int type = bytes.indexOf(hex("38 01")); // latestMsgType 1
    // indexOf gives -1 when the pattern is absent, and the write below would then hit the first
    // byte of the reply.
    ASSERT_GT(type, 0);
    // 19 still fits in one varint byte, so the enclosing lengths stay right and the type is the
    // only thing wrong.
    bytes[type + 1] = 19;
    EXPECT_FALSE(api.analysisReturnData(bytes).isValid());
}

TEST_F(BuddyRequestsTest, RemoveSessionSendsTypeAndIdAndHandsTheReplyOn)
{
    // The caller passes id then type, but the wire has type in field 2 and id in field 3. AC 02 is
    // 300: 0x2C + 2 * 128.
    auto ex = exchange(std::make_shared<GKRemoveSessionAPI>(), QVariantList{QStringLiteral("300"), 2},
                       hex("08 00 10 07 18 02 20 AC 02"));
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 00 10 02 18 AC 02"));
    // The result code is handed on, not judged.
    EXPECT_EQ(ex.outcome->result.toMap(), (QVariantMap{{"sessionType", 2u}, {"sessionId", 300u}, {"resultCode", 7u}}));
}

TEST_F(BuddyRequestsTest, RemoveSessionArgumentsAndReplies)
{
    // Ids and types may come as numbers or as text, and both forms must give the same encoding. A
    // type the protocol lacks yields no packet at all.
    struct Packing {
        const char* name;
        QVariantList argument;
        const char* body; // nullptr: the packet cannot be built
    } packings[] = {
        {"number id, single", {1002, 1}, "08 00 10 01 18 EA 07"},
        {"id of 2^31 and more keeps its value", {QStringLiteral("3000000000"), 1}, "08 00 10 01 18 80 BC C1 96 0B"},
        {"type as text", {300, QStringLiteral("2")}, "08 00 10 02 18 AC 02"},
        {"type outside the protocol's set", {300, 3}, nullptr},
    };
    for (const auto& c : packings) {
        GKRemoveSessionAPI api;
        const auto packet = api.packageRequestObject(c.argument, 9);
        if (!c.body) {
            EXPECT_FALSE(packet) << c.name;
            continue;
        }
        ASSERT_TRUE(packet) << c.name;
        EXPECT_EQ(hexOf(packet->mid(16)), QString::fromLatin1(c.body)) << c.name;
    }
    GKRemoveSessionAPI api;
    // A session type outside its set makes the whole reply incomplete.
    EXPECT_FALSE(api.analysisReturnData(hex("08 00 10 00 18 03 20 AC 02")).isValid());
    // Here the type is valid but field 4, the session id, is absent, which also makes the reply
    // unreadable.
    EXPECT_FALSE(api.analysisReturnData(hex("08 00 10 00 18 02")).isValid());
}

TEST_F(BuddyRequestsTest, OnlineUserListAsksInOrderAndReturnsTheServersList)
{
    // The ids go out as a repeated field, one 10 tag before each: AC 02 is 300, AD 02 is 301. The
    // reply lists 301 first, to show that the result follows the server's order and not that of
    // the request.
    auto ex = exchange(std::make_shared<GKOnlineUserListAPI>(), QVariantList{300, QStringLiteral("301")},
                       hex("08 00 12 05 08 AD 02 10 01 12 05 08 AC 02 10 02"));
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 00 10 AC 02 10 AD 02"));
    const auto stats = ex.outcome->result.value<QList<pb::UserStat>>();
    ASSERT_EQ(stats.size(), 2);
    EXPECT_EQ(stats[0].userid(), 301u);
    EXPECT_EQ(stats[0].status(), pb::OnlineStatus1);
    EXPECT_EQ(stats[1].userid(), 300u);
    EXPECT_EQ(stats[1].status(), pb::OnlineStatus2);

    // Nobody asked, nobody listed: no list at all.
    ex = exchange(std::make_shared<GKOnlineUserListAPI>(), QVariantList{}, hex("08 00"));
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 00"));
    // The caller still hears back exactly once, with an invalid result in place of an empty list.
    EXPECT_EQ(ex.outcome->calls, 1);
    EXPECT_FALSE(ex.outcome->result.isValid());
}

TEST_F(BuddyRequestsTest, UserOnlineStateAsksForTheFixedUserAndReturnsTheWholeReply)
{
    // The arguments 1, 2, 3 leave no trace in the request: the id sent is 90 05, which is 0x10 + 5
    // * 128 = 656. The reply's own user id, 9, shows that the whole message is returned and not
    // just its list.
    auto ex = exchange(std::make_shared<GKUserOnlineStateAPI>(), QVariantList{1, 2, 3},
                       hex("08 09 12 05 08 90 05 10 03"));
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 00 10 90 05"));
    const auto rsp = ex.outcome->result.value<pb::IMUsersStatRsp>();
    EXPECT_EQ(rsp.userid(), 9u);
    ASSERT_EQ(rsp.userstatlist_size(), 1);
    EXPECT_EQ(rsp.userstatlist(0).status(), pb::OnlineStatus3);
}

TEST_F(BuddyRequestsTest, DepartmentsCarryTheSignedInUserAndComeBackAsEntities)
{
    // The request takes its user id from the client state, not from the arguments, so this must be
    // set before the exchange. 1234 appears as D2 09: 0x52 + 9 * 128.
    GKClientState::shareInstance().setUserID(QStringLiteral("1234"));
    pb::IMDepartmentRsp rsp;
    rsp.set_userid(1234);
    rsp.set_latestupdatetime(1700000000);
    // Id 5 comes before 3 so that a result sorted by id would be noticed; the entities must keep
    // the reply's order.
    for (auto [id, name, parent] : {std::tuple{5u, "研发部", 1u}, std::tuple{3u, "Sales", 0u}}) {
        auto* d = rsp.add_deptlist();
        d->set_deptid(id);
        d->set_priority(1);
        d->set_deptname(name);
        d->set_parentdeptid(parent);
        d->set_deptstatus(pb::DeptStatus0);
    }
    auto ex = exchange(std::make_shared<GKDepartmentInfoAPI>(), QVariantList{QStringLiteral("77")},
                       pb::encode(rsp).value());
    // The time passed as the text "77" is sent as a number, 4D in hex.
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 D2 09 10 4D"));
    const QVariantMap result = ex.outcome->result.toMap();
    EXPECT_EQ(result.value("lastUpdateTime"), QVariant(1700000000u));
    const QVariantList departments = result.value("departments").toList();
    ASSERT_EQ(departments.size(), 2);
    const auto first = departments[0].value<std::shared_ptr<MTDepartmentEntity>>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ID(), 5);
    EXPECT_EQ(first->name(), QStringLiteral("研发部"));
    EXPECT_EQ(first->parentID(), 1);
    EXPECT_EQ(departments[1].value<std::shared_ptr<MTDepartmentEntity>>()->name(), QStringLiteral("Sales"));

    // No departments is still a complete reply.
    ex = exchange(std::make_shared<GKDepartmentInfoAPI>(), QVariantList{0}, hex("08 D2 09 10 00"));
    EXPECT_TRUE(ex.outcome->result.toMap().value("departments").toList().isEmpty());
}

TEST_F(BuddyRequestsTest, AvatarPacketIsCountedUpFrontAndItsReplyIsAYesOrNo)
{
    GKModifyUserAvatarAPI api;
    const auto packet = api.packageRequestObject(QVariantList{QStringLiteral("1234"), QStringLiteral("u")}, 0x0102);
    ASSERT_TRUE(packet);
    // The first four bytes are the total length, 0x1D = 29: 16 of header, then 4 + 4 for the user
    // id and 4 + 1 for the avatar. The sequence number 0x0102 is high byte first, as are the
    // lengths.
    EXPECT_EQ(hexOf(*packet), QStringLiteral("00 00 00 1D 00 01 00 00 00 02 00 14 01 02 00 00 "
                                             "00 00 00 04 31 32 33 34 00 00 00 01 75"));
    // Lengths are UTF-8 byte counts.
    const auto wide = api.packageRequestObject(QVariantList{QStringLiteral("1"), QStringLiteral("头像")}, 1);
    ASSERT_TRUE(wide);
    // 24 is the header plus two 4-byte lengths. "1" adds one byte and the two Chinese characters
    // three each, so the total is 31, or 0x1F; counting characters would give 27.
    EXPECT_EQ(wide->size(), 24 + 1 + 6);
    EXPECT_EQ(hexOf(wide->left(4)), QStringLiteral("00 00 00 1F"));

    // The reply is a plain four-byte code, not protobuf: zero means true, another value false.
    // Fewer than four bytes give an invalid result, which is distinct from false.
    struct Reply {
        const char* body;
        QVariant result;
    } replies[] = {
        {"00 00 00 00", true},
        {"00 00 00 00 FF FF", true}, // what follows the code is ignored
        {"00 00 00 01", false},
        {"FF FF FF FF", false},
        {"00 00", QVariant()}, // too short to read: no result
    };
    for (const auto& r : replies)
        EXPECT_EQ(api.analysisReturnData(hex(r.body)), r.result) << r.body;

    auto ex = exchange(std::make_shared<GKModifyUserAvatarAPI>(),
                       QVariantList{QStringLiteral("1234"), QStringLiteral("http://a/b.png")}, hex("00 00 00 00"));
    EXPECT_EQ(ex.request.body, hex("00 00 00 04") + "1234" + hex("00 00 00 0E") + "http://a/b.png");
    EXPECT_EQ(ex.outcome->result, QVariant(true));
}

TEST_F(BuddyRequestsTest, PresencePushDeliversTheUserStat)
{
    auto& log = PushLog<GKReceiveStateChangedAPI>::forCase();
    // The log must be registered before the first push, or that push would have no listener.
    ASSERT_TRUE(log.registered());
    peer.push(2, 515, hex("0A 05 08 AC 02 10 02"));
    peer.push(2, 515, hex("0A 05 08 AC 02 10 04")); // status outside the set: incomplete
    peer.push(2, 515, hex("0A 03 08 AC 02"));       // no status: incomplete
    // Field 1 occurs twice, once with only the id and once with only the status. Protobuf merges
    // repeated occurrences of a single embedded message, so together they are complete.
    peer.push(2, 515, hex("0A 03 08 AC 02 0A 02 10 03")); // twice: merged
    // Unreadable pushes are delivered too, as invalid results, so four pushes give four entries
    // and their positions match the order sent.
    ASSERT_TRUE(log.waitFor(4));
    const QVariantList got = log.results();
    const auto first = got[0].value<pb::UserStat>();
    EXPECT_EQ(first.userid(), 300u);
    EXPECT_EQ(first.status(), pb::OnlineStatus2);
    EXPECT_FALSE(got[1].isValid());
    EXPECT_FALSE(got[2].isValid());
    const auto merged = got[3].value<pb::UserStat>();
    EXPECT_EQ(merged.userid(), 300u);
    EXPECT_EQ(merged.status(), pb::OnlineStatus3);
}
