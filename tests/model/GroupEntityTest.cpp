/*
 * Builds MTGroupEntity objects from a protocol record, from separate fields and from group-detail
 * JSON, then checks what the entity derives from them. The avatar string doubles as a small JSON
 * store: kind, block mark, picture address and company id are read out of it, so many cases vary
 * little but that text. The fake group module's groups map decides whether a detail entry updates
 * an existing entity or creates a new one.
 */
#include "ModelFakes.h"

#include "proto/base_define.pb.h"

using namespace velune;
using namespace velune::test;

namespace {

class GroupEntityTest : public ModelTest {};

TEST_F(GroupEntityTest, FromProtocolRecord)
{
    pb::GroupInfo info;
    // This id and the creator id 2147483650 exceed the signed 32-bit maximum of 2147483647, so a
    // signed conversion would show up as a negative string. Among the members, 0 is dropped and
    // 4294967295 is kept.
    info.set_groupid(4000000000u);
    info.set_version(9);
    info.set_groupname("研发群");
    info.set_groupavatar(R"({"block":1,"picture_url":"http://g/p.png","InternelGroupId":"12"})");
    info.set_groupcreatorid(2147483650u);
    info.set_grouptype(pb::GroupType(2));
    info.set_shieldstatus(3);
    for (quint32 id : {5u, 0u, 7u, 4294967295u})
        info.add_groupmemberlist(id);
    const auto g = MTGroupEntity::initWithGroupInfo(info);
    EXPECT_EQ(g->ID(), "4000000000");
    EXPECT_EQ(g->groupCreatorId(), "2147483650");
    EXPECT_EQ(g->groupUserIds(), QStringList({"5", "7", "4294967295"}));
    EXPECT_EQ(g->groupVersion(), 9);
    EXPECT_EQ(g->groupType(), 2u);
    EXPECT_TRUE(g->isShield());
    EXPECT_TRUE(g->isGroupBlock());
    EXPECT_EQ(g->avatarUrl(), "http://g/p.png");
    EXPECT_EQ(g->vlGroupType(), 6u);
    EXPECT_TRUE(g->groupExtend());
}

TEST_F(GroupEntityTest, KindFromTypeAndAvatarJson)
{
    // Type 1 keeps kind 1 and ignores the company id and invite mark. For type 2 a tax_gid wins
    // over InternelGroupId: prefix 3_ gives 3, 4_ gives 4, and the other values, such as the
    // number 88 or "5_1", give 5. Without it a non-empty InternelGroupId gives 6; otherwise the
    // kind stays 2.
    struct Case {
        quint64 type;
        const char* avatar;
        quint64 kind;
        QString companyId;
        bool managerInvite;
    } cases[] = {
        {2, R"({"tax_gid":"3_88"})", 3, "", false},
        {2, R"({"tax_gid":"4_88"})", 4, "", false},
        {2, R"({"tax_gid":"88"})", 5, "", false},
        {2, R"({"tax_gid":88})", 5, "", false},
        {2, R"({"tax_gid":"5_1","InternelGroupId":"12"})", 5, "12", false},
        {2, R"({"InternelGroupId":"12"})", 6, "12", false},
        {2, R"({"InternelGroupId":""})", 2, "", false},
        {2, R"({"ManagerInvite":true})", 2, "", true},
        {2, R"({"ManagerInvite":false})", 2, "", false},
        {2, "http://x/a.png", 2, "", false},
        {2, "", 2, "", false},
        {2, "[1,2]", 2, "", false},
        {1, R"({"InternelGroupId":"12","ManagerInvite":true})", 1, "", false},
        {1, R"({"tax_gid":"3_88"})", 1, "", false},
    };
    for (const auto& c : cases) {
        auto g = MTGroupEntity::initWithGroupID("9", c.type, "n", QString::fromUtf8(c.avatar), "7", false, {}, 1);
        EXPECT_EQ(g->vlGroupType(), c.kind) << c.avatar;
        EXPECT_EQ(g->internelGroupCompanyId(), c.companyId) << c.avatar;
        EXPECT_EQ(g->managerInviteStatus(), c.managerInvite) << c.avatar;
    }
}

TEST_F(GroupEntityTest, AvatarMarksForEveryType)
{
    struct Case {
        quint64 type;
        const char* avatar;
        bool blocked;
        QString url;
    } cases[] = {
        {2, R"({"block":1,"picture_url":"http://p"})", true, "http://p"},
        {1, R"({"block":"1"})", true, QString()},
        {2, R"({"block":2})", false, QString()},
        {2, "not json", false, QString()},
    };
    for (const auto& c : cases) {
        auto g = MTGroupEntity::initWithGroupID("9", c.type, "n", QString::fromUtf8(c.avatar), "7", false, {}, 1);
        // The mark is set beforehand so that the false cases prove updateAvatarMarks clears a
        // stale value.
        g->setIsGroupBlock(true);
        g->updateAvatarMarks();
        EXPECT_EQ(g->isGroupBlock(), c.blocked) << c.avatar;
        EXPECT_EQ(g->avatarUrl(), c.url) << c.avatar;
    }
}

TEST_F(GroupEntityTest, ExtensionFromGroupDetail)
{
    // A limit that is missing, zero or negative becomes 500, and a numeric string counts as a
    // number.
    struct Case {
        const char* json;
        qint32 maxNum;
    } cases[] = {
        {R"({"maxNum":0})", 500}, {R"({"maxNum":-3})", 500}, {R"({"maxNum":200})", 200},
        {R"({"maxNum":"300"})", 300}, {R"({})", 500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VLGroupExtend::initGroupExtend(obj(c.json))->maxNum(), c.maxNum) << c.json;

    auto e = VLGroupExtend::initGroupExtend(obj(R"({"admins":[{"id":5},{"id":"6"},{"id":5}],
        "updatetime":"170","gdescribe":"d","audit":1,"url":"u","gaudit":2,"gauditQuestion":"q?"})"));
    EXPECT_EQ(e->managerIds(), QStringList({"5", "6"}));
    EXPECT_EQ(e->updatetime(), 170);
    EXPECT_EQ(e->gaudit(), 2);
    EXPECT_EQ(e->gauditQuestion(), "q?");
    EXPECT_EQ(e->gdescribe(), "d");

    // JSON that is not an object gets no such default: the limit stays 0.
    auto empty = VLGroupExtend::initGroupExtend(QJsonValue("text"));
    EXPECT_EQ(empty->maxNum(), 0);
    EXPECT_TRUE(empty->managerIds().isEmpty());
}

TEST_F(GroupEntityTest, NewTaxGroupFromDetailEntry)
{
    // The tax id joins the uuid's prefix to the number in groupId, here 4_ and 77; a uuid without
    // a prefix leaves the bare number. Status 2 removes a member, a missing status does not, and
    // id 5 is listed once although it occurs twice.
    auto g = MTGroupEntity::taxGroupInfoDic(obj(R"({
        "groupId":"group_77","uuid":"4_abc","groupType":2,"gname":"税务\n群\r名","maxNum":0,
        "memberList":[{"id":5,"status":0},{"id":6,"status":2},{"id":8},{"id":5,"status":1},{"id":9,"status":"1"}]})"));
    EXPECT_EQ(g->ID(), "77");
    EXPECT_EQ(g->groupType(), 2u);
    EXPECT_EQ(modeljson::parseObject(g->avatar()), obj(R"({"head":"","tax_gid":"4_77"})"));
    EXPECT_EQ(g->vlGroupType(), 4u);
    EXPECT_EQ(g->groupUserIds(), QStringList({"user_5", "user_8", "user_9"}));
    EXPECT_EQ(g->name(), "税务 群 名");
    EXPECT_EQ(g->groupExtend()->maxNum(), 500);
    EXPECT_EQ(g->groupDetailInfo().value("uuid").toString(), "4_abc");

    struct Case {
        const char* uuid;
        int groupType;
        QString taxGid;
        quint64 kind;
    } cases[] = {{"3_x", 2, "3_12", 3}, {"x", 2, "12", 5}, {"3_x", 1, "3_12", 1}};
    for (const auto& c : cases) {
        QJsonObject entry{{"groupId", "group_12"}, {"uuid", c.uuid}, {"groupType", c.groupType}};
        auto t = MTGroupEntity::taxGroupInfoDic(entry);
        EXPECT_EQ(modeljson::parseObject(t->avatar()).value("tax_gid").toString(), c.taxGid) << c.uuid;
        EXPECT_EQ(t->vlGroupType(), c.kind) << c.uuid;
    }
}

TEST_F(GroupEntityTest, KnownTaxGroupKeepsIdentityAndMembers)
{
    // An entry for a group already in the module updates that same object. Name and managers
    // follow the entry, but members and the avatar's 3_77 stay, so the kind remains 3 despite the
    // uuid 4_x.
    auto kept = MTGroupEntity::initWithGroupID("77", 2, "old", R"({"tax_gid":"3_77"})", "7", false, {"user_1"}, 3);
    groups.groups.insert("77", kept);
    auto g = MTGroupEntity::taxGroupInfoDic(obj(R"({"groupId":"group_77","uuid":"4_x","gname":"new",
        "memberList":[{"id":2}],"admins":[{"id":"9"}]})"));
    EXPECT_EQ(g, kept);
    EXPECT_EQ(g->name(), "new");
    EXPECT_EQ(g->groupUserIds(), QStringList({"user_1"}));
    EXPECT_EQ(g->vlGroupType(), 3u);
    EXPECT_EQ(g->groupExtend()->managerIds(), QStringList({"9"}));
}

TEST_F(GroupEntityTest, SelfIsManagerAsksTheModulesCopy)
{
    // Having 7, the signed-in user, in its own manager list is not enough: the answer comes from
    // the module's entity with the same id and is false when there is none.
    auto mine = MTGroupEntity::initWithGroupID("5", 2, "g", "", "1", false, {}, 1);
    mine->groupExtend()->setManagerIds({"7"});
    EXPECT_FALSE(mine->selfIsManager());

    auto kept = MTGroupEntity::initWithGroupID("5", 2, "g", "", "1", false, {}, 1);
    groups.groups.insert("5", kept);
    EXPECT_FALSE(mine->selfIsManager());
    kept->groupExtend()->setManagerIds({"3", "7"});
    EXPECT_TRUE(mine->selfIsManager());
}

TEST_F(GroupEntityTest, MembersEqualityAndHash)
{
    auto a = MTGroupEntity::initWithGroupID("5", 2, "g", "", "1", true, {"5", "7"}, 4);
    EXPECT_EQ(a->getMemberList(), "5,7");
    EXPECT_TRUE(a->isShield());
    EXPECT_TRUE(a->groupExtend());
    // Equality holds despite a different avatar, creator, shield state, member list and version,
    // but not with a different name. The hash ignores the name, so unequal groups may share one.
    auto b = MTGroupEntity::initWithGroupID("5", 2, "g", "other", "2", false, {}, 1);
    auto c = MTGroupEntity::initWithGroupID("5", 2, "h", "", "1", true, {}, 4);
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(c.get()));
    EXPECT_EQ(a->hash(), c->hash());
}

} // namespace
