/*
 * Checks the IM client's group requests and pushes from both ends: the exact protobuf bytes an
 * argument turns into, and the value a reply or push body is read into. bodyOf builds a packet
 * without the network, while exchange and the peer run a request over the loopback link and show
 * both the body sent and the outcome. Edge cases go straight to analysisReturnData or
 * unrequestAnalysis. An invalid QVariant stands for no result, which several tests keep apart from
 * a valid but empty one. In the hex bodies a tag is the field number times 8 plus the wire type.
 */
#include "RequestTestSupport.h"

#include "core/GKClientState.h"
#include "im/requests/GroupRequests.h"
#include "model/MTGroupEntity.h"
#include "model/ModelServices.h"
#include "proto/PbMessage.h"
#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

using namespace velune;
using namespace velune::test;

namespace {

// Signs in user 1234 for each case. In the bodies below that id reads D2 09: the low seven bits of
// D2 give 82, and 9 * 128 gives 1152, together 1234.
class GroupRequestsTest : public RequestTest {
protected:
    void SetUp() override
    {
        // The base sets up first, so the user id written next is the one the case runs with.
        RequestTest::SetUp();
        GKClientState::shareInstance().setUserID(QStringLiteral("1234"));
    }
};

// The body of a packet built directly; empty when it could not be built.
QString bodyOf(GKSuperAPI& api, const QVariant& argument)
{
    // The body starts after the first 16 bytes of the packet. An argument that cannot be packed
    // gives no packet and so an empty string, which a test can compare like any other body.
    const auto packet = api.packageRequestObject(argument, 1);
    return packet ? hexOf(packet->mid(16)) : QString();
}

// A reply shared by the adding, removing and explicit change tests. Its change type is always the
// adding one, so the removal tests also show that their result does not hang on it; the result
// code, members and group are what vary.
QByteArray changeReply(quint32 resultCode, std::initializer_list<quint32> members, quint32 groupId = 7)
{
    pb::IMGroupChangeMemberRsp rsp;
    rsp.set_userid(0);
    rsp.set_changetype(pb::ChangeTypeAdd);
    rsp.set_resultcode(resultCode);
    rsp.set_groupid(groupId);
    for (quint32 m : members)
        rsp.add_curuseridlist(m);
    return pb::encode(rsp).value();
}

// An invalid value turns into an empty list here as well, so a test that must tell "no result"
// from "no members" checks isValid beside it.
QStringList ids(const QVariant& v) { return v.toStringList(); }

} // namespace

TEST_F(GroupRequestsTest, GroupListAsksWithShieldedGroupsAndKeepsItsVersionListOverTheJson)
{
    pb::IMNormalGroupListRsp rsp;
    rsp.set_userid(1234);
    // 3000000000 lies above 2^31 - 1, so a signed 32-bit step on the way would turn it negative;
    // the expected text further down keeps it whole.
    for (auto [id, version] : {std::pair{7u, 3u}, std::pair{3000000000u, 1u}}) {
        auto* v = rsp.add_groupversionlist();
        v->set_groupid(id);
        v->set_version(version);
    }
    // The attached JSON brings a groupVersionList of its own, which must lose to the list read
    // from the protobuf records. Its other keys pass through with their JSON types, here the
    // number 7 and the text "8".
    rsp.set_attachdata(R"({"shie":[7,"8"],"groupVersionList":"from the server"})");
    auto ex = exchange(std::make_shared<GKFixedGroupAPI>(), QVariantMap{{"reqUserId", "1234"}}, pb::encode(rsp).value());
    // A2 01 is the tag of field 20 with a length (20 * 8 + 2 = 162), and 13 is that length, the 19
    // characters of the text after it.
    EXPECT_EQ(ex.request.body, hex("08 D2 09 A2 01 13") + "with_shield_group=1");
    const QVariantMap result = ex.outcome->result.toMap();
    EXPECT_EQ(result.value("shie").toList(), (QVariantList{7, "8"}));
    const QVariantList versions = result.value("groupVersionList").toList();
    ASSERT_EQ(versions.size(), 2);
    // Ids and versions are numbers on the wire but text in the result, the form in which
    // versionsToFetch receives them in the version exchange test.
    EXPECT_EQ(versions[0].toMap(), (QVariantMap{{"groupId", "7"}, {"version", "3"}}));
    EXPECT_EQ(versions[1].toMap(), (QVariantMap{{"groupId", "3000000000"}, {"version", "1"}}));

    // Only a JSON object is merged.
    GKFixedGroupAPI api;
    // An array, broken text, nothing and a bare JSON string are each ignored without failing the
    // reply, so the version list is still the one key left.
    for (const char* attach : {"[1,2]", "not json", "", "\"text\""}) {
        rsp.set_attachdata(attach);
        const QVariantMap r = api.analysisReturnData(pb::encode(rsp).value()).toMap();
        EXPECT_EQ(r.keys(), QStringList{"groupVersionList"}) << attach;
    }
    // With neither attached data nor groups the key stays, holding an empty list, so a reader need
    // not tell a missing list from an empty one.
    rsp.clear_attachdata();
    rsp.clear_groupversionlist();
    EXPECT_EQ(api.analysisReturnData(pb::encode(rsp).value()).toMap(), (QVariantMap{{"groupVersionList", QVariantList{}}}));
}

TEST_F(GroupRequestsTest, GroupDetailsSendTheHeldVersionsAndReturnEntities)
{
    // The second entry has no version and its id is a number rather than text. It is sent like a
    // held version of 0: 12 04 opens a four-byte record, 08 08 is group 8 and 10 00 the version.
    const QVariantMap argument{
        {"reqUserId", "1234"},
        {"groupVersionList", QVariantList{QVariantMap{{"groupId", "7"}, {"version", 0}}, QVariantMap{{"groupId", 8}}}},
    };
    pb::IMGroupInfoListRsp rsp;
    rsp.set_userid(1234);
    auto* info = rsp.add_groupinfolist();
    info->set_groupid(7);
    info->set_version(4);
    info->set_groupname("Team");
    info->set_groupavatar("");
    info->set_groupcreatorid(1234);
    info->set_grouptype(pb::GroupType2);
    info->set_shieldstatus(1);
    info->add_groupmemberlist(1234);
    info->add_groupmemberlist(5678);
    auto ex = exchange(std::make_shared<GKGroupInfoAPI>(), argument, pb::encode(rsp).value());
    // A version of 0 is written: it is a required field that was set.
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 D2 09 12 04 08 07 10 00 12 04 08 08 10 00"));
    const QVariantMap result = ex.outcome->result.toMap();
    // The user id in the result is unsigned, while the argument gave it as text.
    EXPECT_EQ(result.value("reqUserId"), QVariant(1234u));
    const QVariantList groups = result.value("groupList").toList();
    ASSERT_EQ(groups.size(), 1);
    const auto group = groups[0].value<MTGroupEntityPtr>();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->ID(), QStringLiteral("7"));
    EXPECT_EQ(group->name(), QStringLiteral("Team"));
    EXPECT_EQ(group->groupVersion(), 4);
    EXPECT_TRUE(group->isShield());
    EXPECT_EQ(group->groupUserIds(), (QStringList{"1234", "5678"}));

    GKGroupInfoAPI api;
    // A reply with only the user id is complete, and its group list is empty rather than an error.
    EXPECT_TRUE(api.analysisReturnData(hex("08 D2 09")).toMap().value("groupList").toList().isEmpty());
    // One incomplete group fails the whole reply.
    info->clear_groupname();
    // encodePartial steps in when encode gives nothing for the incomplete message, so the reader
    // gets bytes to reject either way.
    EXPECT_FALSE(api.analysisReturnData(pb::encode(rsp).value_or(pb::encodePartial(rsp))).isValid());
}

TEST_F(GroupRequestsTest, VersionExchangeAsksForNewAndChangedGroupsWithTheHeldVersion)
{
    // Four listed groups cover the four answers of the comparison: same version, newer version,
    // held at 0, and not held.
    pb::IMNormalGroupListRsp list;
    list.set_userid(1234);
    for (auto [id, version] : {std::pair{7u, 3u}, std::pair{8u, 5u}, std::pair{9u, 2u}, std::pair{10u, 4u}}) {
        auto* v = list.add_groupversionlist();
        v->set_groupid(id);
        v->set_version(version);
    }
    // The list goes through the real list request, so the comparison below works on the text ids
    // and versions that request yields, not on a hand-made form.
    auto listed = exchange(std::make_shared<GKFixedGroupAPI>(), QVariantMap{{"reqUserId", "1234"}}, pb::encode(list).value());
    // Held: 7 at the listed version, 8 at an older one, 9 at version 0; 10 is unknown.
    const QHash<QString, qint64> held{{"7", 3}, {"8", 4}, {"9", 0}};
    // The lookup answers nullopt for a group not held, which keeps it apart from one held at
    // version 0.
    const QVariantList fetch = GKGroupInfoAPI::versionsToFetch(
        listed.outcome->result.toMap().value("groupVersionList").toList(),
        [&](const QString& id) { return held.contains(id) ? std::optional<qint64>(held.value(id)) : std::nullopt; });
    // Group 8 is asked for with the held 4, not the listed 5. Groups 9 and 10 both go out with 0,
    // group 7 is up to date and left out, and the order is that of the listing.
    EXPECT_EQ(fetch, (QVariantList{QVariantMap{{"groupId", "8"}, {"version", 4}}, QVariantMap{{"groupId", "9"}, {"version", 0}},
                                   QVariantMap{{"groupId", "10"}, {"version", 0}}}));

    auto details = exchange(std::make_shared<GKGroupInfoAPI>(), QVariantMap{{"reqUserId", "1234"}, {"groupVersionList", fetch}},
                            hex("08 D2 09"));
    EXPECT_EQ(hexOf(details.request.body), QStringLiteral("08 D2 09 12 04 08 08 10 04 12 04 08 09 10 00 12 04 08 0A 10 00"));
    EXPECT_TRUE(details.outcome->result.toMap().value("groupList").toList().isEmpty());
}

TEST_F(GroupRequestsTest, CreateSendsTypeTwoAndOnlyANamedGroupIsASuccess)
{
    GKCreateGroupAPI api;
    // Field 1 goes out as 0 although 1234 is signed in. The empty avatar is still written, as 22
    // 00, while an empty member list writes no field 5 at all.
    EXPECT_EQ(bodyOf(api, QVariantList{"Team", "", QVariantList{}}), QStringLiteral("08 00 10 02 1A 04 54 65 61 6D 22 00"));

    pb::IMGroupCreateRsp rsp;
    rsp.set_userid(1234);
    rsp.set_resultcode(0);
    rsp.set_groupid(3000000000u);
    rsp.set_groupname("Team");
    rsp.add_useridlist(5678);
    rsp.add_useridlist(1234);
    // Members may be text or numbers: "5678" and 1234 become 28 AE 2C and 28 D2 09, in the order
    // given.
    auto ex = exchange(std::make_shared<GKCreateGroupAPI>(),
                       QVariantList{"Team", "", QVariantList{"5678", 1234}}, pb::encode(rsp).value());
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 00 10 02 1A 04 54 65 61 6D 22 00 28 AE 2C 28 D2 09"));
    const auto group = ex.outcome->result.value<MTGroupEntityPtr>();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->ID(), QStringLiteral("3000000000"));
    // The reply built above sets no type, avatar, shield state or version, so these are the values
    // a newly created group starts with, here type 2 and version 1.
    EXPECT_EQ(group->groupType(), 2u);
    EXPECT_EQ(group->name(), QStringLiteral("Team"));
    EXPECT_EQ(group->avatar(), QStringLiteral(""));
    EXPECT_EQ(group->groupCreatorId(), QStringLiteral("1234"));
    EXPECT_FALSE(group->isShield());
    EXPECT_EQ(group->groupUserIds(), (QStringList{"5678", "1234"}));
    EXPECT_EQ(group->groupVersion(), 1);

    struct Refusal {
        const char* name;
        std::function<void(pb::IMGroupCreateRsp&)> change;
    } refusals[] = {
        {"refused", [](pb::IMGroupCreateRsp& r) { r.set_resultcode(1); }},
        {"success without a group id", [](pb::IMGroupCreateRsp& r) { r.clear_groupid(); }},
    };
    for (const auto& c : refusals) {
        // Each case changes its own copy, so the cleared group id is tested with a result code of
        // 0 and not on top of the refusal before it.
        pb::IMGroupCreateRsp refused = rsp;
        c.change(refused);
        EXPECT_FALSE(api.analysisReturnData(pb::encode(refused).value()).isValid()) << c.name;
    }
}

TEST_F(GroupRequestsTest, MemberChangesPickTheirChangeTypeFromTheCommand)
{
    const QString dismiss = QStringLiteral(R"({"command":"delete"})");
    // The byte after 10 is the change type. Deleting the group and handing over ownership give 2;
    // renaming, an empty command, no command and text that is not JSON give 1. The command itself
    // follows as field 20, unparsed: A2 01 14 announces the 20 bytes of the delete command.
    struct Case {
        const char* name;
        QVariantList argument;
        QString body;
    } cases[] = {
        {"two elements: no command", {"7", QVariantList{"5678"}}, "08 00 10 01 18 07 20 AE 2C"},
        {"empty command is still sent", {"7", QVariantList{"5678"}, ""}, "08 00 10 01 18 07 20 AE 2C A2 01 00"},
        {"dismiss", {"7", QVariantList{"1234"}, dismiss}, "08 00 10 02 18 07 20 D2 09 A2 01 14 " + hexOf(dismiss.toUtf8())},
        {"rename", {"7", QVariantList{}, R"({"command":"modify","name":"x"})"}, "08 00 10 01 18 07 A2 01 1F " + hexOf(R"({"command":"modify","name":"x"})")},
        {"transfer of ownership", {"7", QVariantList{"1234"}, R"({"command":"modify","ownerId":"99"})"}, "08 00 10 02 18 07 20 D2 09 A2 01 23 " + hexOf(R"({"command":"modify","ownerId":"99"})")},
        {"not JSON", {"7", QVariantList{}, "not json"}, "08 00 10 01 18 07 A2 01 08 " + hexOf("not json")},
    };
    for (const auto& c : cases) {
        GKAddMemberToGroupAPI api;
        EXPECT_EQ(bodyOf(api, c.argument), c.body) << c.name;
    }
    // Commands that concern managers count as change type 1, with or without a "command" key.
    EXPECT_EQ(GKAddMemberToGroupAPI::changeTypeForCommand(R"({"manager":"1","InternelGroupId":""})"), 1);
    EXPECT_EQ(GKAddMemberToGroupAPI::changeTypeForCommand(R"({"command":"set_manager_invite","ManagerInvite":"1"})"), 1);
    // The ownerId key alone decides for 2; its value may even be null.
    EXPECT_EQ(GKAddMemberToGroupAPI::changeTypeForCommand(R"({"ownerId":null})"), 2);

    auto ex = exchange(std::make_shared<GKAddMemberToGroupAPI>(), QVariantList{"7", QVariantList{"5678"}, ""},
                       changeReply(0, {1234, 5678}));
    EXPECT_EQ(ids(ex.outcome->result), (QStringList{"1234", "5678"}));
    GKAddMemberToGroupAPI api;
    // A refusal is a valid result with no members, whereas a reply that cannot be read gives an
    // invalid one, as the last check of this test shows.
    const QVariant refused = api.analysisReturnData(changeReply(1, {1234}));
    EXPECT_TRUE(refused.isValid());
    EXPECT_TRUE(ids(refused).isEmpty());
    // A change type outside its set fails the reply.
    EXPECT_FALSE(api.analysisReturnData(hex("08 00 10 03 18 00 20 07")).isValid());
}

TEST_F(GroupRequestsTest, RemovingMembersUpdatesTheGroupModulesEntity)
{
    // The group module's table belongs to the main thread: a lookup from elsewhere is counted.
    struct Groups : GroupDirectory {
        MTGroupEntityPtr group = MTGroupEntity::initWithGroupID("7", 2, "Team", "", "1234", false, {"1234", "5678", "9"}, 3);
        // Mutable because the lookup is const, and atomic because a lookup may come from another
        // thread than the one that reads the count at the end.
        mutable std::atomic<int> offMainThread{0};
        MTGroupEntityPtr getOriginEntityWithOriginID(const QString& id) const override
        {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++offMainThread;
            return id == "7" ? group : nullptr;
        }
        QString groupMemberNicknameByGroupId(const QString&, const MTUserEntity&) const override { return {}; }
    } groups;
    ModelServices::setGroups(&groups);

    // The second element is either one id as text or a list of ids. A bare number is neither, so
    // the request goes out without field 4. Unlike the adding request, field 1 carries the
    // signed-in user.
    struct Case {
        const char* name;
        QVariantList argument;
        const char* body;
    } cases[] = {
        {"quit: the own id as a text", {"7", "1234"}, "08 D2 09 10 02 18 07 20 D2 09"},
        {"a list of members", {"7", QVariantList{"5678", 9}}, "08 D2 09 10 02 18 07 20 AE 2C 20 09"},
        {"a number is neither text nor list", {"7", 5678}, "08 D2 09 10 02 18 07"},
    };
    for (const auto& c : cases) {
        GKDeleteMemberFromGroupAPI api;
        EXPECT_EQ(bodyOf(api, c.argument), QString::fromLatin1(c.body)) << c.name;
    }

    MTGroupEntityPtr seen;
    QStringList membersSeen;
    auto api = std::make_shared<GKDeleteMemberFromGroupAPI>();
    // A request on service 4, command 1031, is answered with command 1032 and a reply that leaves
    // 1234 as the sole member.
    peer.replyTo(4, 1031, 4, 1032, changeReply(0, {1234}));
    bool done = false;
    // The members are copied inside the completion, because the entity is shared: looking at it
    // later could not tell whether it was updated before or after the completion ran.
    api->requestWithObject(QVariantList{"7", QVariantList{"5678", "9"}}, [&](const QVariant& r, const std::optional<ImError>&) {
        seen = r.value<MTGroupEntityPtr>();
        membersSeen = seen ? seen->groupUserIds() : QStringList();
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The result is the module's own object, changed in place, and not a new entity with the same
    // id.
    EXPECT_EQ(seen, groups.group);
    EXPECT_EQ(membersSeen, QStringList{"1234"}); // already replaced when the completion runs

    GKDeleteMemberFromGroupAPI direct;
    // Here a refusal gives an invalid result, while the adding request answers a refusal with a
    // valid empty list.
    EXPECT_FALSE(direct.analysisReturnData(changeReply(1, {1234})).isValid());

    // A group the module does not hold gets no result.
    peer.replyTo(4, 1031, 4, 1032, changeReply(0, {1234}, 8));
    done = false;
    // Starts out valid, so finding it invalid afterwards proves that the completion ran and was
    // given no result.
    QVariant unknown = QStringLiteral("not called");
    std::make_shared<GKDeleteMemberFromGroupAPI>()->requestWithObject(
        QVariantList{"8", QVariantList{"5678"}}, [&](const QVariant& r, const std::optional<ImError>&) {
            unknown = r;
            done = true;
        });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(unknown.isValid());
    EXPECT_EQ(groups.offMainThread, 0) << "the replies were read without the group table";
    ModelServices::setGroups(nullptr);
}

TEST_F(GroupRequestsTest, ExplicitChangeTypeRequestAndItsResult)
{
    MTGroupChangeMemberAPI api;
    // The elements are group, members, change type and user. The type is taken as a number or as
    // text, and so is the user, as this line and the next show between them.
    EXPECT_EQ(bodyOf(api, QVariantList{"7", QVariantList{"5"}, 2, "1234"}), QStringLiteral("08 D2 09 10 02 18 07 20 05"));
    EXPECT_EQ(bodyOf(api, QVariantList{"7", QVariantList{"5"}, "1", 1234}), QStringLiteral("08 D2 09 10 01 18 07 20 05"));
    EXPECT_EQ(bodyOf(api, QVariantList{"7", QVariantList{"5"}, 3, 1234}), QString()); // not a change type

    auto ex = exchange(std::make_shared<MTGroupChangeMemberAPI>(), QVariantList{"7", QVariantList{"5"}, 2, "1234"},
                       changeReply(0, {1234, 6}));
    EXPECT_EQ(ex.outcome->result.toMap(), (QVariantMap{{"groupID", "7"}, {"userIDs", QStringList{"1234", "6"}}}));
    // A refusal is a valid but empty map, so it has no groupID key either.
    const QVariant refused = api.analysisReturnData(changeReply(2, {}));
    EXPECT_TRUE(refused.isValid());
    EXPECT_TRUE(refused.toMap().isEmpty());
}

TEST_F(GroupRequestsTest, ShieldReplyAndShieldPushAreToldApart)
{
    GKShieldGroupMessageAPI direct;
    // The "group_" prefix is dropped, leaving 123, which is 7B. A plain number and plain digits
    // lead to the same field in the two lines below.
    EXPECT_EQ(bodyOf(direct, QVariantList{"group_123", 1}), QStringLiteral("08 00 10 7B 18 01"));
    EXPECT_EQ(bodyOf(direct, QVariantList{123, 0}), QStringLiteral("08 00 10 7B 18 00"));
    EXPECT_EQ(bodyOf(direct, QVariantList{"123", "1"}), QStringLiteral("08 00 10 7B 18 01"));
    // Success is a result code of 0, never an absent result.
    EXPECT_EQ(direct.analysisReturnData(hex("08 00 10 7B 18 00")), QVariant(0u));
    EXPECT_EQ(direct.analysisReturnData(hex("08 00 10 7B 18 02")), QVariant(2u));
    // Without the result code the reply has no result at all, so it cannot pass for a success.
    EXPECT_FALSE(direct.analysisReturnData(hex("08 00 10 7B")).isValid());

    auto& pushes = PushLog<GKReceiveGroupShieldNotifiyAPI>::forCase();
    ASSERT_TRUE(pushes.registered());
    // The peer leaves this request unanswered, so it is still waiting when the two packets below
    // arrive under the same service and command.
    peer.dropRequests(4, 1033, 1);
    auto ex = exchange(std::make_shared<GKShieldGroupMessageAPI>(), QVariantList{"group_123", 1});
    const quint16 seq = ex.request.seqNo;
    // The next sequence number belongs to no waiting request, so the packet counts as a push. The
    // cast keeps the sum within 16 bits: 65535 is followed by 0.
    peer.push(4, 1034, hex("08 00 10 B9 60 18 00"), quint16(seq + 1)); // group 12345, elsewhere
    ASSERT_TRUE(pushes.waitFor(1));
    EXPECT_EQ(ex.outcome->calls, 0);
    // The same ids with the waiting request's number are its reply.
    peer.push(4, 1034, hex("08 00 10 7B 18 00"), seq);
    ASSERT_TRUE(waitUntil([&] { return ex.outcome->calls == 1; }));
    EXPECT_EQ(ex.outcome->result, QVariant(0u));
    // Lets a late push delivery happen before the log is read, so its single entry proves that the
    // reply did not reach the push receiver too.
    drainMainQueue();
    EXPECT_EQ(pushes.results(), QVariantList{"12345"});
}

TEST_F(GroupRequestsTest, MemberChangeNoticesListTheMembersAfterTheChange)
{
    auto& log = PushLog<GKReceiveGroupMemberChangedAPI>::forCase();
    ASSERT_TRUE(log.registered());
    // Field 4 lists the members after the change and field 5 those who changed. In the first body
    // 5678 stands in both, and only field 4 reaches the result. The packed form puts the same two
    // ids into one field 4 of four bytes, tag 22.
    struct Case {
        const char* name;
        QByteArray body;
        QVariant result;
    } cases[] = {
        {"unpacked members", hex("08 00 10 01 18 07 20 D2 09 20 AE 2C 28 AE 2C"),
         QVariantMap{{"groupID", "7"}, {"userIDs", QStringList{"1234", "5678"}}}},
        // Packed members are still the members: an empty list would read as "I left".
        {"packed members", hex("08 00 10 01 18 07 22 04 D2 09 AE 2C"),
         QVariantMap{{"groupID", "7"}, {"userIDs", QStringList{"1234", "5678"}}}},
        {"group id of 2^31 and more", hex("08 00 10 02 18 80 BC C1 96 0B"),
         QVariantMap{{"groupID", "3000000000"}, {"userIDs", QStringList{}}}},
        {"change type outside its set", hex("08 00 10 03 18 07 20 D2 09"), QVariant()},
    };
    // The bodies are pushed in one go and matched by position, so the results must arrive in
    // sending order. The unreadable one has to be logged too, as an invalid result, or the wait
    // for all of them would fail.
    for (const auto& c : cases)
        peer.push(4, 1035, c.body);
    ASSERT_TRUE(log.waitFor(int(std::size(cases))));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(log.results().at(int(i)), cases[i].result) << cases[i].name;

    ReceiveGroupChangeAPI full;
    // This reader keeps both lists apart: field 4 becomes userCntList and field 5 userChgList.
    // Change type 2 reads as "del".
    EXPECT_EQ(full.unrequestAnalysis(hex("08 D2 09 10 02 18 07 20 AE 2C 28 09")),
              QVariant(QVariantMap{{"changeType", "del"}, {"groupid", "7"}, {"userid", "1234"},
                                   {"userCntList", QStringList{"5678"}}, {"userChgList", QStringList{"9"}}}));
    // A notice without either list can still be read, and change type 1 reads as "add".
    EXPECT_EQ(full.unrequestAnalysis(hex("08 00 10 01 18 07")).toMap().value("changeType"), QVariant("add"));
}
