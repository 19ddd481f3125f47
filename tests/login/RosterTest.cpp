/*
 * Checks how the roster in VLUserModule merges friends and per-company colleagues, and which
 * source wins when one id is known in several places. The fixture joins a user config, a
 * temporary-user module and the roster, and feeds the roster its account, state and own id through
 * callbacks. Tests push entities in with addMaintainOriginEntities, where no company means
 * friends, then read them back through the lookups. Ids missing from the roster may still come
 * from temporary users, robots, the login record or a remote request.
 */
#include "db/MTDatabaseUtil.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"

#include "LoginFixture.h"

#include <QJsonArray>

using namespace velune;

namespace {

// An empty name becomes "n" plus the id, so user("5") is called "n5". The default status 0 is one
// that neither the friend nor the colleague merge treats as a removal.
MTUserEntityPtr user(const QString& id, qint64 status = 0, const QString& name = QString(), const QString& dept = QString())
{
    auto u = MTUserEntity::create();
    u->setID(id);
    u->setStatus(status);
    u->setRealName(name.isEmpty() ? "n" + id : name);
    u->setDepartmentId(dept);
    return u;
}

// Sorting lets tests compare results without depending on the order the roster returns. Duplicates
// are kept, so a user listed twice shows up as a mismatch.
QStringList idsOf(const QList<MTUserEntityPtr>& users)
{
    QStringList ids;
    for (const auto& u : users)
        ids << u->ID();
    ids.sort();
    return ids;
}

class RosterTest : public test::LoginFixture {
protected:
    void SetUp() override
    {
        LoginFixture::SetUp();
        config = std::make_unique<VLUserConfig>(folder());
        // The temporary-user module learns which ids are robots from the config, so robot data
        // saved there during a test takes effect at the next check.
        temp.setIsRobot([this](const QString& id) { return config->getRobotInfoByImid(id).has_value(); });
        temp.setStore([](const QList<MTUserEntityPtr>&) {});
        roster = std::make_unique<VLUserModule>(temp, config.get());
        account.cUserId = "u1";
        // The middle entry has no companyId. The lookups below should pass over it and still reach
        // c2 behind it.
        account.companyList = {QVariantMap{{"companyId", "c1"}, {"companyName", "One"}},
                               QVariantMap{{"companyName", "no id"}},
                               QVariantMap{{"companyId", "c2"}, {"companyName", "Two"}}};
        // The account and state callbacks read the fixture's fields when called, so a test can
        // change account or state after SetUp and the roster follows.
        roster->setAccountProvider([this] { return account; });
        roster->setUserState([this] { return state; });
        roster->setOwnImId([] { return QStringLiteral("900"); });
    }

    // Members are destroyed in reverse order, so the roster goes before the temporary-user module
    // and the config it was given. Keep it declared after both.
    std::unique_ptr<VLUserConfig> config;
    VLTempUserModule temp;
    std::unique_ptr<VLUserModule> roster;
    RosterAccount account;
    quint64 state = 0;
};

} // namespace

// The removal status differs by list. Friend 1 goes with status 2 while friend 2 stays with status
// 1; in company c1 it is the other way round, so 5 stays with status 2 and 6 goes with status 1.
TEST_F(RosterTest, MergesDropFriendsWithStatusTwoAndColleaguesWithStatusOne)
{
    // An empty id and a null pointer may be in the input and are skipped.
    roster->addMaintainOriginEntities({user("1"), user("2"), user(""), nullptr});
    roster->addMaintainOriginEntities({user("1", 2), user("2", 1)});
    EXPECT_EQ(idsOf(roster->getAllFriends()), QStringList{"2"});

    roster->addMaintainOriginEntities({user("5"), user("6")}, "c1");
    roster->addMaintainOriginEntities({user("5", 2, "renamed"), user("6", 1)}, "c1");
    EXPECT_EQ(idsOf(*roster->getAllMaintanceUserWithCompany("c1")), QStringList{"5"});
    EXPECT_EQ(roster->getUserByImId("5", "c1")->realName(), "renamed");
    // An unknown company gives no value rather than an empty list, while an empty company id means
    // the friends.
    EXPECT_FALSE(roster->getAllMaintanceUserWithCompany("c9").has_value());
    EXPECT_EQ(idsOf(*roster->getAllMaintanceUserWithCompany("")), QStringList{"2"});
}

TEST_F(RosterTest, LookupsPreferFriendsThenCompaniesInListOrder)
{
    roster->addMaintainOriginEntities({user("1", 0, "friend")});
    roster->addMaintainOriginEntities({user("1", 0, "colleague1"), user("3", 0, "c1-3")}, "c1");
    roster->addMaintainOriginEntities({user("3", 0, "c2-3"), user("4")}, "c2");

    EXPECT_EQ(roster->getOriginEntityWithOriginID("1")->realName(), "friend");
    // The colleague lookup passes over the friend list, so id 1 gives its c1 record here although
    // the general lookup prefers the friend.
    EXPECT_EQ(roster->isColleagueByOriginID("1")->realName(), "colleague1");
    EXPECT_EQ(roster->getOriginEntityWithOriginID("3")->realName(), "c1-3");
    EXPECT_EQ(roster->getOriginEntityWithOriginID("404"), nullptr);

    // A friend who is a colleague is listed twice; a colleague in two companies once.
    const auto all = roster->getAllOriginEntity();
    // Four entries: friend 1, colleague 1, user 3 from c1 and user 4 from c2. The second record of
    // user 3 is not added.
    EXPECT_EQ(all.size(), 4);
    for (const auto& u : all) {
        if (u->ID() == "3")
            { EXPECT_EQ(u->realName(), "c1-3"); }
    }
    // This list resolves the same duplicate the other way: the record from the later company, c2,
    // is expected for user 3.
    for (const auto& u : roster->getAllMaintanceUsers()) {
        if (u->ID() == "3")
            { EXPECT_EQ(u->realName(), "c2-3"); }
    }
    // Ids are counted once across friends and companies: 1, 3 and 4.
    EXPECT_EQ(roster->getAllUserId().size(), 3);

    const auto infos = roster->getUserCompanyInfoWithUserId("3");
    ASSERT_EQ(infos.size(), 2);
    EXPECT_EQ(infos[0].companyName, "One");
    EXPECT_EQ(infos[1].user->realName(), "c2-3");
    EXPECT_EQ(roster->getUserCompanyListWithUserId("4").size(), 1);

    // A company account looks only at its own company.
    account.cUserType = "2";
    // With user type "2" the search is limited to companyId, and the name comes from cCompanyName,
    // so "Own" replaces the list's "Two".
    account.companyId = "c2";
    account.cCompanyName = "Own";
    ASSERT_EQ(roster->getUserCompanyInfoWithUserId("3").size(), 1);
    EXPECT_EQ(roster->getUserCompanyInfoWithUserId("3")[0].companyName, "Own");
    EXPECT_TRUE(roster->getUserCompanyListWithUserId("1").isEmpty());
    // Friend 1 plus users 3 and 4 of c2; the colleagues in c1 no longer count.
    EXPECT_EQ(roster->getAllOriginEntity().size(), 3);

    roster->clearAllUser();
    EXPECT_EQ(roster->getOriginEntityWithOriginID("1"), nullptr);
}

// A department field is a comma-separated list compared item by item. Looking for 12 finds "12"
// and "7,12", but not "112" or "120,5", which a substring search would also return.
TEST_F(RosterTest, DepartmentsMatchWholeIds)
{
    roster->addMaintainOriginEntities({user("1", 0, "", "12"), user("2", 0, "", "112"), user("3", 0, "", "120,5"),
                                       user("4", 0, "", "7,12")},
                                      "c1");
    EXPECT_EQ(idsOf(*roster->getWorkUsersWithDeptId("12", "c1")), (QStringList{"1", "4"}));
    EXPECT_FALSE(roster->getWorkUsersWithDeptId("12", "").has_value());
}

TEST_F(RosterTest, DepartmentIndexAgreesWithTheSingleLookUp)
{
    // Repeated and empty items, case, and a user in no department.
    roster->addMaintainOriginEntities({user("1", 0, "", "12"), user("2", 0, "", "112"), user("3", 0, "", "12,12,5"),
                                       user("4", 0, "", "5,,Ab"), user("5", 0, "", "")},
                                      "c1");
    // The index must give the same users as asking for one department at a time. User 3 has 12
    // twice, and since idsOf keeps duplicates, listing that user twice on one side alone would
    // fail.
    const auto index = roster->getWorkUsersByDeptId("c1");
    for (const QString dept : {"12", "112", "5", "", "Ab", "ab", "9"}) {
        SCOPED_TRACE(dept.toStdString());
        EXPECT_EQ(idsOf(index.value(dept)), idsOf(*roster->getWorkUsersWithDeptId(dept, "c1")));
    }
    EXPECT_TRUE(roster->getWorkUsersByDeptId("").isEmpty());
}

TEST_F(RosterTest, FallsBackToTemporaryUsersRobotsAndTheLoginRecord)
{
    auto t = user("50", 0, "temp");
    temp.addTempUser(t);
    config->saveRobotDataConfigByArr({QVariantMap{{"imId", "60"}, {"name", "Bot"}, {"image", "http://bot"}}});
    // This compares pointers: the lookup returns the very object that was added as a temporary
    // user.
    EXPECT_EQ(roster->getLocalAllUserByOriginID("50"), t);
    const auto robot = roster->getLocalAllUserByOriginID("60");
    ASSERT_NE(robot, nullptr);
    EXPECT_TRUE(robot->isRobot());
    EXPECT_EQ(robot->avatar(), "http://bot");
    EXPECT_EQ(robot->status(), 1);
    EXPECT_EQ(roster->getLocalAllUserByOriginID("70"), nullptr);
    // The flag decides whether robots are searched; with false the same id gives no robot.
    EXPECT_EQ(roster->getOriginEntityWithOriginID("60", true).robot->value("name").toString(), "Bot");
    EXPECT_FALSE(roster->getOriginEntityWithOriginID("60", false).robot.has_value());

    account.cRealName = "Me";
    // M maps to 0, both W and F to 1, and an empty or unknown letter to -1.
    const std::vector<std::pair<QString, qint64>> sexes = {{"M", 0}, {"W", 1}, {"F", 1}, {"", -1}, {"X", -1}};
    for (const auto& [sex, gender] : sexes) {
        account.cEmpSex = sex;
        // No roster entry has id 900 yet, so the entity is built from the login record and the own
        // id callback.
        const auto me = roster->myUserEntity();
        EXPECT_EQ(me->ID(), "900");
        EXPECT_EQ(me->realName(), "Me");
        EXPECT_EQ(me->status(), 1);
        EXPECT_EQ(me->gender(), gender) << sex.toStdString();
    }
    // Once a company lists id 900, that entry wins over the login record.
    roster->addMaintainOriginEntities({user("900", 0, "Listed")}, "c2");
    EXPECT_EQ(roster->myUserEntity()->realName(), "Listed");
}

TEST_F(RosterTest, RemoteLookupReturnsEveryUserFoundAndNothingWhileOffline)
{
    QList<std::function<void(std::optional<QJsonObject>)>> replies;
    temp.setRequest([&](const QString&, std::function<void(std::optional<QJsonObject>)> reply) { replies << reply; });
    QList<MTUserEntityPtr> got;
    int calls = 0;
    auto completion = [&](QList<MTUserEntityPtr> users, bool failed) {
        ++calls;
        got = users;
        EXPECT_FALSE(failed);
    };
    // Three ids go out in a single request. Id 2 is absent from the answer, which shortens the
    // result but does not count as a failure.
    roster->getOriginEntityWithOriginIDsFromRemoteCompletion({"1", "2", "3"}, completion);
    ASSERT_EQ(replies.size(), 1);
    replies[0](QJsonObject{{"result", "true"},
                           {"userList", QJsonArray{QJsonObject{{"imid", "3"}}, QJsonObject{{"imid", "1"}}}}});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(idsOf(got), (QStringList{"1", "3"}));

    // In state 2 the completion still runs, with an empty list and failed false, and no request is
    // sent.
    state = 2;
    roster->getOriginEntityWithOriginIDsFromRemoteCompletion({"8"}, completion);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(replies.size(), 1);
}

TEST_F(RosterTest, StoredListsMergeUnderTheirCompany)
{
    // The list with a null company goes to the friends and the other to c2, under the usual merge
    // rules: colleague 3 has status 1 and is dropped.
    roster->mergeStoredLists({MTUserList{QString(), {user("1")}}, MTUserList{"c2", {user("2"), user("3", 1)}}});
    EXPECT_EQ(idsOf(roster->getAllFriends()), QStringList{"1"});
    EXPECT_EQ(idsOf(*roster->getAllMaintanceUserWithCompany("c2")), QStringList{"2"});
    // Parsing keeps a friend whose state is 2; dropping is left to the merge.
    const auto friends = VLUserModule::getFriendEntityArray(QJsonArray{QJsonObject{{"c_imid", "11"}, {"state", 2}}});
    ASSERT_EQ(friends.size(), 1);
    EXPECT_EQ(friends[0]->status(), 2);
}
