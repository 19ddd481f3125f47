/*
 * Checks the names shown for groups and sessions and the outline that sorts groups into sections.
 * Names are built from the roster filled in SetUp and from the groups held in the store, so a test
 * arranges both before it asks GKGroupVCModule. The outline combines a group's type, its avatar
 * text, its creator and its managers, or the server's list of administered groups once there is
 * one. The last test follows the outline from an unloaded store to the refresh notification.
 */
#include "GroupsFixture.h"

#include "groups/GKGroupVCModule.h"

#include "core/NotificationCenter.h"
#include "support/MainThreadWaitGuard.h"

namespace velune::test {
namespace {

namespace gt = grouptexts;

class GroupNamesTest : public GroupStoreTest {
protected:
    // Six known users, two more than a made-up group name takes, so the cut after the fourth can
    // be seen.
    void SetUp() override
    {
        GroupStoreTest::SetUp();
        for (const auto& [id, name] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"1001", "张三"}, {"1002", "李四"}, {"1003", "王五"}, {"1004", "赵六"}, {"1005", "钱七"}, {"1006", "孙八"}})
            users.roster.insert(id, FakeUsers::user(id, name));
    }
};

TEST_F(GroupNamesTest, anUnnamedGroupIsNamedAfterUpToFourMembers)
{
    auto g = group("11", gt::kDefaultGroupName, 1, {"1001", "1002", "1003", "1004", "1005", "1006"});
    EXPECT_EQ(GKGroupVCModule::groupNameByGroup(g), "张三、李四、王五、赵六");
    // A remark wins over the real name.
    users.roster.insert("1002", FakeUsers::user("1002", "李四", "四哥"));
    EXPECT_EQ(GKGroupVCModule::groupNameByGroup(g), "张三、四哥、王五、赵六");

    // Nobody known: "群聊", or nothing when the caller asks for no default.
    auto strangers = group("12", gt::kDefaultGroupName, 1, {"2001", "0"});
    EXPECT_EQ(GKGroupVCModule::groupNameByGroup(strangers), "群聊");
    EXPECT_EQ(GKGroupVCModule::usersNameByUserIds({"2001"}, "12", true), "");
    EXPECT_EQ(GKGroupVCModule::usersNameByUserIds({}, "12", true), "");
    EXPECT_EQ(GKGroupVCModule::usersNameByUserIds({}, "12"), "群聊");
    // Unknown members are fetched, "0" never.
    ASSERT_TRUE(waitUntil([&] { return !users.fetched.isEmpty(); }));
    EXPECT_FALSE(users.fetched.contains("0"));
    EXPECT_TRUE(users.fetched.contains("2001"));
}

TEST_F(GroupNamesTest, namesOfGroupsAndSessions)
{
    EXPECT_EQ(GKGroupVCModule::groupNameByGroup(nullptr), "群聊");
    EXPECT_EQ(GKGroupVCModule::groupNameByGroup(group("13", QString(), 1)), "群聊");
    // A null name and an empty one differ: QString() gives the default, while a name that is set
    // but empty is returned as it is.
    EXPECT_EQ(GKGroupVCModule::groupNameByGroup(group("13", QStringLiteral(""), 1)), "");
    EXPECT_EQ(GKGroupVCModule::groupNameByGroup(group("13", "周末", 1)), "周末");
    EXPECT_EQ(GKGroupVCModule::groupNameBySession(nullptr), QString());

    hold(group("14", gt::kDefaultGroupName, 1, {"1001", "1003"}));
    auto unnamed = MTSessionEntity::initWithOriginID("14", 2);
    unnamed->setName(gt::kDefaultGroupName);
    EXPECT_EQ(GKGroupVCModule::groupNameBySession(unnamed), "张三、王五");
    // No group 15 is held, so there are no members to name it after and the default is used;
    // session 14 above finds its group in the store.
    auto lost = MTSessionEntity::initWithOriginID("15", 2);
    lost->setName(gt::kDefaultGroupName);
    EXPECT_EQ(GKGroupVCModule::groupNameBySession(lost), "群聊");

    // One-to-one: the peer's name, except for service ids and the two fixed accounts.
    auto peerSession = MTSessionEntity::initWithOriginID("1002", 1);
    peerSession->setName("stored");
    EXPECT_EQ(GKGroupVCModule::groupNameBySession(peerSession), "李四");
    // 999 is in the roster on purpose: "stored" below then shows that the look-up was passed over,
    // not that it found nobody.
    users.roster.insert("999", FakeUsers::user("999", "服务号"));
    auto service = MTSessionEntity::initWithOriginID("999", 1);
    service->setName("stored");
    EXPECT_EQ(GKGroupVCModule::groupNameBySession(service), "stored");
}

TEST_F(GroupNamesTest, outlineSectionsComeInTheirOrderWithManagedFirst)
{
    // The id doubles as the name. The user, 1001, is a member throughout but creator only where
    // that is passed, so by default a group is not managed.
    const auto make = [](const char* id, quint64 type, const char* avatar, const char* creator = "1009") {
        hold(MTGroupEntity::initWithGroupID(id, type, id, avatar, creator, false, {"1001"}, 1));
    };
    make("31", 1, "");
    make("32", 2, "");
    make("33", 2, R"({"tax_gid":"3_a"})");
    make("34", 2, R"({"tax_gid":"4_a"})");
    make("35", 2, R"({"tax_gid":"5_a"})");
    make("36", 2, R"({"InternelGroupId":"c1"})");
    make("37", 9, ""); // an unknown kind is ordinary
    make("38", 2, "", "1001");
    // Group 33 was created by 1009 and counts as managed only through this manager id; 38 counts
    // through its creator.
    auto byManager = store().getOriginEntityWithOriginID("33");
    byManager->setGroupExtend(std::make_shared<VLGroupExtend>());
    byManager->groupExtend()->setManagerIds({"1001"});

    const auto names = [](const QList<GroupOutlineSection>& sections) {
        QStringList out;
        for (const auto& s : sections)
            out << s.name;
        return out;
    };
    GKGroupVCModule module;
    // Managed groups appear twice, at the front and under their own kind. The six later sections
    // add up to 1+3+1+1+1+1 = 8, all groups made above, and the ordinary three are 32, 37 and 38.
    EXPECT_EQ(names(module.getAllOutLineGroups()),
              (QStringList{"我管理的群(2)", "全员群(1)", "普通群(3)", "企业群(1)", "财税群(1)", "税企群(1)", "内部群(1)"}));

    // Once the web back end has listed the administered groups, a manager id alone no longer
    // counts; the creator still does, listed once in the managed section.
    module.myServerGroups = QStringList{"group_31", "group_38"};
    // The count stays at 2 but the groups change: 31 comes in through the server's list, 33 drops
    // out, and 38 qualifies by both list and creator yet appears once.
    const auto listed = module.getAllOutLineGroups();
    QStringList managed;
    for (const auto& g : listed.first().groups)
        managed << g->ID();
    // Only membership is checked here, not the order within the section.
    managed.sort();
    EXPECT_EQ(listed.first().name, "我管理的群(2)");
    EXPECT_EQ(managed, (QStringList{"31", "38"}));
}

// The outline reads the groups in memory only: before the stored ones are loaded it is empty
// rather than waiting for the store, and the contacts tree hears when they arrive.
TEST_F(GroupNamesTest, theOutlineNeverWaitsForTheStoreAndTheTreeHearsWhenTheStoredGroupsArrive)
{
    // Written straight to the database, past the store, so the group exists on disk while the
    // memory is still empty.
    MTDatabaseUtil::instance().insertGroups({group("41", "周会", 1)});
    ASSERT_TRUE(store().getAllOriginEntity().isEmpty());
    const auto count = [](const QList<GroupOutlineSection>& sections) {
        qsizetype n = 0;
        for (const auto& s : sections)
            n += s.groups.size();
        return n;
    };
    struct Heard : QObject {
        int refreshes = 0;
    } heard;
    // The observer writes to a local object, so it must be removed before that object goes out of
    // scope.
    NotificationCenter::defaultCenter().addObserver(&heard, gt::kAddressBookRefresh,
                                                    [&](const Notification&) { ++heard.refreshes; });
    GKGroupVCModule module;
    {
        MainThreadWaitFails guard;
        EXPECT_EQ(count(module.getAllOutLineGroups()), 0);
        // Only starts the loading: the groups arrive later, and the refresh notification is the
        // sign that the outline can be read again.
        store().loadLocalGroups();
        ASSERT_TRUE(waitUntil([&] { return heard.refreshes > 0; }));
        EXPECT_EQ(count(module.getAllOutLineGroups()), 1);
    }
    NotificationCenter::defaultCenter().removeObserver(&heard);
}

} // namespace
} // namespace velune::test
