#include "GroupsFixture.h"

#include "sessions/GKSetting.h"
#include "support/StoreHold.h"

#include <atomic>
#include <future>
#include <thread>

namespace velune::test {
namespace {

namespace gt = grouptexts;
using Pairs = QList<QPair<quint32, quint32>>;

// Details are asked for new groups, stored groups of version 0 and changed versions, each
// with the version held; what the server no longer lists leaves store and database, and its
// session stays and is told.
TEST_F(GroupStoreTest, versionExchangeAsksForChangedGroupsAndDropsUnlisted)
{
    hold(group("41", "same", 2));
    hold(group("42", "zero", 0));
    hold(group("43", "changed", 3));
    hold(group("44", "gone", 5));
    const auto goneSession = groupSession("44");
    server[41] = {"same", 2, {1001, 1009}};
    server[42] = {"zero now", 0, {1001, 1009}};
    server[43] = {"changed now", 4, {1001, 1009}};
    server[45] = {"new", 1, {1001, 1009}};
    shie = QByteArrayLiteral(R"({"shie":[43]})");
    NoteLog changes(gt::kNotificationMessageGroupChange);
    NoteLog refresh(gt::kAddressBookRefresh);

    goOnline();
    // The tree hears of the stored groups, then of the exchange's.
    ASSERT_TRUE(waitUntil([&] { return refresh.count() > 1 && store().getOriginEntityWithOriginID("group_45"); }));
    ASSERT_EQ(detailsAsked.size(), 1);
    EXPECT_EQ(detailsAsked.first(), (Pairs{{42, 0}, {43, 3}, {45, 0}}));
    EXPECT_EQ(store().getOriginEntityWithOriginID("43")->name(), "changed now");
    EXPECT_EQ(store().getOriginEntityWithOriginID("group_45")->name(), "new");
    EXPECT_EQ(store().getOriginEntityWithOriginID("41")->name(), "same");
    EXPECT_FALSE(store().getOriginEntityWithOriginID("44"));
    EXPECT_EQ(storedIds(), (QStringList{"41", "42", "43", "45"}));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.object().value<MTSessionEntityPtr>(), goneSession);
    EXPECT_TRUE(sessions().getSessionBySessionID("group_44"));
    EXPECT_TRUE(GKSetting::instance().getShieldSessionIDs().contains("group_43"));
    EXPECT_TRUE(GKClientState::shareInstance().dataState() & GKClientState::DataLocalGroups);
}

// The group rows the list exchange and the member pushes write or delete go through the
// store's queue: with the store busy each is handled without waiting for it, and the store
// has what it did once free.
TEST_F(GroupStoreTest, groupRowsAreWrittenWithoutWaitingForABusyStore)
{
    hold(group("44", "gone", 5));
    hold(group("61", "项目组", 3));
    groupSession("61");
    hold(group("81", "老名字", 1));
    groupSession("81");
    server[44] = {"gone", 5, {1001, 1009}};
    server[61] = {"项目组", 3, {1001, 1009}};
    server[81] = {"老名字", 1, {1001, 1009}};
    goOnline(); // the stored groups loaded, the server's list matching them
    ASSERT_TRUE(peer.waitForPacket(4, 1025));
    ASSERT_TRUE(settle());
    for (const QString id : {"1009", "1011"})
        users.roster.insert(id, FakeUsers::user(id, "李四"));
    NoteLog refresh(gt::kAddressBookRefresh);
    NoteLog reload(gt::kRecentContactsReload);

    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool()> handled;
        QStringList stored; // the store's groups afterwards
        QString name;       // of the last group named, as stored
    } cases[] = {
        {"the list exchange",
         [&] {
             server.erase(44);
             server[45] = {"new", 1, {1001, 1009}};
             store().loadRemoteGroups();
         }, [&] { return bool(store().getOriginEntityWithOriginID("45")); },
         {"45", "61", "81"}, "new"},
        {"a push without the user", [&] { pushMembers(61, {1009}); },
         [&] { return !store().getOriginEntityWithOriginID("61"); }, {"45", "81"}, {}},
        {"a member change with the user",
         [&] {
             server[81] = {"新名字", 2, {1001, 1009, 1011}};
             pushMembers(81, {1001, 1009, 1011});
         },
         [&] { return reload.count() > 0; }, {"45", "81"}, "新名字"},
        {"a push adding the user",
         [&] {
             server[71] = {"回来了", 4, {1001, 1009}};
             pushMembers(71, {1001, 1009});
         },
         [&] { return bool(store().getOriginEntityWithOriginID("71")); }, {"45", "71", "81"}, "回来了"},
    };
    for (const Case& c : cases) {
        const int refreshes = refresh.count();
        reload.infos.clear();
        auto busy = holdStore();
        c.act();
        ASSERT_TRUE(waitUntil([&] { return c.handled() && refresh.count() > refreshes; })) << c.what;
        EXPECT_FALSE(*busy->outwaited) << c.what << " waited for the store's queue";
        busy->release();
        EXPECT_EQ(storedIds(), c.stored) << c.what;
        if (!c.name.isEmpty()) {
            const auto groups = MTDatabaseUtil::instance().queryGroups();
            const auto named = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g->name() == c.name; });
            EXPECT_NE(named, groups.end()) << c.what;
        }
    }
    const auto groups = MTDatabaseUtil::instance().queryGroups();
    for (const auto& g : groups)
        if (g->ID() == "81") {
            EXPECT_EQ(g->groupUserIds(), (QStringList{"1001", "1009", "1011"}));
        }
}

TEST_F(GroupStoreTest, unchangedListAsksNothingAndAFailedListChangesNothing)
{
    hold(group("41", "same", 2));
    server[41] = {"same", 2, {1001, 1009}};
    goOnline();
    ASSERT_TRUE(peer.waitForPacket(4, 1025));
    ASSERT_TRUE(settle()); // the list's answer handled, a details request read
    EXPECT_TRUE(detailsAsked.isEmpty());

    // No answer at all: the stored groups stay as loaded.
    answerList = false;
    store().loadRemoteGroups();
    ASSERT_TRUE(peer.waitForPacket(4, 1025, 2));
    EXPECT_TRUE(store().getOriginEntityWithOriginID("41"));
}

TEST_F(GroupStoreTest, idsFindTheSameGroupBehindAnyPrefix)
{
    hold(group("77", "g", 1));
    for (const QString id : {"77", "group_77", "x_y_77"})
        EXPECT_TRUE(store().getOriginEntityWithOriginID(id)) << qPrintable(id);
    EXPECT_FALSE(store().getOriginEntityWithOriginID(QString()));
}

// The recent sessions' groups are refreshed and data state 0x08 follows, on failure too.
TEST_F(GroupStoreTest, temporaryGroupsSetTheirBitEvenWhenTheRequestFails)
{
    auto& state = GKClientState::shareInstance();
    store().updateTempGroupInfoFromSessions({});
    EXPECT_TRUE(state.dataState() & GKClientState::DataTemporaryGroups);

    state.setDataState(0);
    failDetails = true;
    hold(group("51", "held", 6));
    store().updateTempGroupInfoFromSessions({"51", "52"});
    EXPECT_FALSE(state.dataState() & GKClientState::DataTemporaryGroups);
    ASSERT_TRUE(waitUntil([&] { return bool(state.dataState() & GKClientState::DataTemporaryGroups); }));
    EXPECT_EQ(detailsAsked.first(), (Pairs{{51, 6}, {52, 0}}));
    EXPECT_EQ(store().getOriginEntityWithOriginID("51")->name(), "held");
}

TEST_F(GroupStoreTest, aPushWithoutTheUserMarksTheSessionLeftAndDropsTheGroup)
{
    struct Case {
        const char* id;
        const char* name;
        bool withSession;
        const char* shown; // the session's name afterwards
    };
    const Case cases[] = {
        {"61", "项目组", true, "项目组(已退出)"},
        {"62", "default_group_name", true, "群聊(已退出)"},
        {"63", "无会话", false, ""},
    };
    for (const Case& c : cases) {
        hold(group(c.id, c.name, 3));
        if (c.withSession)
            groupSession(c.id);
        NoteLog changes(gt::kNotificationMessageGroupChange);
        NoteLog refresh(gt::kAddressBookRefresh);
        pushMembers(QString(c.id).toUInt(), {1009, 1010});
        ASSERT_TRUE(waitUntil([&] { return refresh.count() > 0; })) << c.id;
        ASSERT_EQ(changes.count(), 1);
        EXPECT_EQ(changes.infos.last().value(gt::kTypeKey).toString(), gt::kTypeOutGroup);
        if (c.withSession)
            EXPECT_EQ(sessions().getSessionBySessionID(QStringLiteral("group_") + c.id)->name(), c.shown);
        else
            EXPECT_FALSE(changes.object().isValid());
        // With a recent session or without, the group leaves memory and the store at once.
        EXPECT_FALSE(store().getOriginEntityWithOriginID(c.id)) << c.id;
        EXPECT_FALSE(storedIds().contains(c.id)) << c.id;
    }
}

TEST_F(GroupStoreTest, aPushAddingTheUserFetchesTheGroupAndBringsItsSessionBack)
{
    // The session left earlier still carries the "(已退出)" name.
    const auto left = groupSession("71", "旧名(已退出)");
    server[71] = {"回来了", 4, {1001, 1009, 1010}};
    users.roster.insert("1009", FakeUsers::user("1009", "李四"));
    users.remote.insert("1010", FakeUsers::user("1010", "王五"));
    NoteLog reload(gt::kRecentContactsReload);
    pushMembers(71, {1001, 1009, 1010});
    ASSERT_TRUE(waitUntil([&] { return bool(store().getOriginEntityWithOriginID("71")); }));
    EXPECT_EQ(users.fetched, QStringList{"1010"}); // the unknown member first
    EXPECT_EQ(sessions().getSessionBySessionID("group_71")->name(), "回来了");
    EXPECT_TRUE(storedIds().contains("71"));
    EXPECT_TRUE(waitUntil([&] { return reload.count() > 0; }));

    // A group the user is not in, named by a push, is ignored.
    pushMembers(72, {1009});
    ASSERT_TRUE(settle());
    EXPECT_FALSE(store().getOriginEntityWithOriginID("72"));
    EXPECT_EQ(detailsAsked.size(), 1);
}

TEST_F(GroupStoreTest, aMemberChangeWithTheUserRefreshesMembersAndName)
{
    hold(group("81", "老名字", 1));
    groupSession("81");
    users.roster.insert("1009", FakeUsers::user("1009", "李四"));
    users.roster.insert("1011", FakeUsers::user("1011", "赵六"));
    server[81] = {"新名字", 2, {1001, 1009, 1011}};
    NoteLog reload(gt::kRecentContactsReload);
    pushMembers(81, {1001, 1009, 1011});
    ASSERT_TRUE(waitUntil([&] { return reload.count() > 0; }));
    const auto g = store().getOriginEntityWithOriginID("81");
    EXPECT_EQ(g->name(), "新名字");
    EXPECT_EQ(g->groupUserIds(), (QStringList{"1001", "1009", "1011"}));
    EXPECT_EQ(sessions().getSessionBySessionID("group_81")->name(), "新名字");
    EXPECT_EQ(detailsAsked.first(), (Pairs{{81, 0}}));
}

TEST_F(GroupStoreTest, twoMutePushesRestoreTheMuteState)
{
    hold(group("91", "g", 1));
    NoteLog note(gt::kReLoginReloadRemoteSessionData);
    pushShield(91);
    ASSERT_TRUE(waitUntil([&] { return note.count() == 1; }));
    EXPECT_TRUE(store().getOriginEntityWithOriginID("91")->isShield());
    EXPECT_TRUE(GKSetting::instance().getShieldSessionIDs().contains("group_91"));
    EXPECT_EQ(note.object().toString(), "group_91");
    pushShield(91);
    ASSERT_TRUE(waitUntil([&] { return note.count() == 2; }));
    EXPECT_FALSE(store().getOriginEntityWithOriginID("91")->isShield());
    EXPECT_FALSE(GKSetting::instance().getShieldSessionIDs().contains("group_91"));
}

TEST_F(GroupStoreTest, managersFromTheWebSurviveAnImRefresh)
{
    auto held = group("95", "g", 1);
    held->setGroupExtend(std::make_shared<VLGroupExtend>());
    held->groupExtend()->setManagerIds({"1009", "1001"});
    hold(held);
    store().addMaintainOriginEntities({group("95", "g2", 2)});
    const auto now = store().getOriginEntityWithOriginID("95");
    EXPECT_EQ(now->name(), "g2");
    ASSERT_TRUE(now->groupExtend());
    EXPECT_EQ(now->groupExtend()->managerIds(), (QStringList{"1009", "1001"}));
}

TEST_F(GroupStoreTest, oneGroupNeedsAnIdAndIsAnsweredFromTheStoreFirst)
{
    int calls = 0;
    std::optional<ImError> error;
    store().getGroupInfogroupID(QString(), [&](QList<MTGroupEntityPtr> groups, std::optional<ImError> e) {
        ++calls;
        error = e;
        EXPECT_TRUE(groups.isEmpty());
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(error);

    hold(group("96", "here", 1));
    QList<MTGroupEntityPtr> found;
    store().getGroupInfogroupID("group_96", [&](QList<MTGroupEntityPtr> groups, std::optional<ImError>) { found = groups; });
    ASSERT_EQ(found.size(), 1); // synchronously, no request
    EXPECT_TRUE(detailsAsked.isEmpty());
}

// The nickname look-up never waits: empty first, the stored nickname once read; one read per
// group, an empty answer kept too.
TEST_F(GroupStoreTest, nicknamesAreReadOncePerGroup)
{
    MTDatabaseUtil::instance().insertGroupMembersNickName(
        {QVariantMap{{"imid", "1009"}, {"nickName", "小李"}}}, "group_97", {});
    auto user = FakeUsers::user("1009", "李四");
    EXPECT_EQ(store().groupMemberNicknameByGroupId("97", *user), "");
    ASSERT_TRUE(waitUntil([&] { return store().groupMemberNicknameByGroupId("group_97", *user) == "小李"; }));
    EXPECT_EQ(user->showNickNameBySessionId("group_97"), "小李");

    auto remarked = FakeUsers::user("1009", "李四", "老李");
    EXPECT_EQ(store().groupMemberNicknameByGroupId(QString(), *remarked), "老李");
    EXPECT_EQ(store().groupMemberNicknameByGroupId(QString(), *user), "");

    // A group without nicknames is not read again when some appear later.
    EXPECT_EQ(store().groupMemberNicknameByGroupId("98", *user), "");
    ASSERT_TRUE(waitUntil([] { return store().membersNickname("98").has_value(); })); // read, found empty
    MTDatabaseUtil::instance().insertGroupMembersNickName(
        {QVariantMap{{"imid", "1009"}, {"nickName", "后来"}}}, "group_98", {});
    EXPECT_EQ(store().groupMemberNicknameByGroupId("98", *user), "");
    // A read started by that look-up would be answered before this one.
    QVariantMap stored;
    MTDatabaseUtil::instance().getMemersNickWithGroup("98", [&](QVariantMap found) { stored = found; });
    ASSERT_TRUE(waitUntil([&] { return !stored.isEmpty(); }));
    EXPECT_EQ(store().groupMemberNicknameByGroupId("98", *user), "");
}

// The recent list asks for a group's nicknames while it draws, at login behind the colleagues'
// rows: the read is answered later and does not hold the caller until the store's queue is free.
TEST_F(GroupStoreTest, aNicknameReadDoesNotWaitForTheStoresQueue)
{
    MTDatabaseUtil::instance().insertGroupMembersNickName({QVariantMap{{"imid", "1009"}, {"nickName", "小九"}}},
                                                          "group_98", {});
    auto hold = holdStore();

    std::optional<QVariantMap> stored;
    MTDatabaseUtil::instance().getMemersNickWithGroup("98", [&](QVariantMap found) { stored = found; });
    EXPECT_FALSE(*hold->outwaited) << "the read waited for the store";
    EXPECT_FALSE(stored.has_value());
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return stored.has_value(); }, 60000));
    EXPECT_EQ(*stored, (QVariantMap{{"1009", "小九"}}));
}

// The nickname look-ups (each visible group row and member row makes one) read on the store's
// queue: with the store busy they answer at once and fill in once it is free.
TEST_F(GroupStoreTest, nicknameLookUpsDoNotWaitForABusyStore)
{
    MTDatabaseUtil::instance().insertGroupMembersNickName({QVariantMap{{"imid", "1009"}, {"nickName", "小王"}}},
                                                          "group_99", {});
    MTDatabaseUtil::instance().insertGroupMembersNickNameUpdate("1700000001", "group_99");
    const auto user = FakeUsers::user("1009", "李四");
    QVariantMap nicknames;
    QString stamp;

    auto busy = holdStore();
    EXPECT_EQ(store().groupMemberNicknameByGroupId("99", *user), "");
    MTDatabaseUtil::instance().getMemersNickWithGroup("99", [&](QVariantMap found) { nicknames = found; });
    MTDatabaseUtil::instance().getGroupUsersNickTimeWithGroupid("group_99", [&](QString time) { stamp = time; });
    EXPECT_FALSE(*busy->outwaited) << "a nickname look-up waited for the store's queue";
    busy->release();
    ASSERT_TRUE(waitUntil([&] { return !stamp.isEmpty() && !nicknames.isEmpty(); }));
    EXPECT_EQ(nicknames, (QVariantMap{{"1009", "小王"}}));
    EXPECT_EQ(stamp, "1700000001");
    ASSERT_TRUE(waitUntil([&] { return store().groupMemberNicknameByGroupId("group_99", *user) == "小王"; }));
}

} // namespace
} // namespace velune::test
