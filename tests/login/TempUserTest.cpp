/*
 * Checks how VLTempUserModule fetches, caches and gives up on users outside the roster. A fake
 * user centre records requests and answers when told to, so tests can reverse the order of replies
 * or let one fail. Ids pass through filters for robots, cached users, ids already being asked for
 * and ids known to be missing, and what remains goes out in comma-separated batches. Users found
 * reach the cache, the store callback and the caller's completion.
 */
#include "login/LoginTexts.h"
#include "login/VLTempUserModule.h"
#include "model/MTUserEntity.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace velune;

namespace {

// A scripted user centre: requests wait until answered, so tests choose the order.
struct FakeUserCentre {
    // One unanswered request: the joined ids as sent, and the callback that takes the reply, where
    // no value means a transport failure.
    struct Pending {
        QString imids;
        std::function<void(std::optional<QJsonObject>)> reply;
    };
    QList<Pending> requests;

    VLTempUserModule::Request request()
    {
        // The function keeps a pointer to this object, so requests land in its list for as long as
        // the module uses it.
        return [this](const QString& imids, std::function<void(std::optional<QJsonObject>)> reply) {
            requests << Pending{imids, std::move(reply)};
        };
    }
    // Answers request i with users named after their ids.
    void answer(int i, const QStringList& found)
    {
        QJsonArray list;
        for (const auto& id : found)
            list << QJsonObject{{"imid", id}, {"name", "name-" + id}, {"uid", "u" + id}};
        requests[i].reply(QJsonObject{{"result", "true"}, {"userList", list}});
    }
};

QStringList ids(int from, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::number(from + i);
    return list;
}

class TempUserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module.setRequest(centre.request());
        module.setIsRobot([](const QString& id) { return id == "robot"; });
        module.setStore([this](const QList<MTUserEntityPtr>& users) { stored << users; });
    }
    // Declared before the module so that it is destroyed after it, as the module's request
    // function points here.
    FakeUserCentre centre;
    VLTempUserModule module;
    QList<MTUserEntityPtr> stored;
};

} // namespace

TEST_F(TempUserTest, IdsGoOutInBatchesOfFiveHundredWithoutTheUserPrefix)
{
    // Pairs of id count and expected batch sizes around the limit: 500 still fits in one batch,
    // 501 needs a second one holding a single id.
    const std::vector<std::pair<int, std::vector<int>>> cases = {{1, {1}}, {500, {500}}, {501, {500, 1}}, {1000, {500, 500}}};
    for (const auto& [count, sizes] : cases) {
        const QStringList batches = VLTempUserModule::batchParameters(ids(1, count));
        ASSERT_EQ(batches.size(), qsizetype(sizes.size())) << count;
        for (size_t i = 0; i < sizes.size(); ++i)
            EXPECT_EQ(batches[i].split(',').size(), sizes[i]) << count;
    }
    // A leading "user_" is removed, and an id without it passes unchanged.
    EXPECT_EQ(VLTempUserModule::batchParameters({"user_1001", "1002"}), QStringList{"1001,1002"});
}

TEST_F(TempUserTest, FetchCompletesOnceAfterEveryBatchAndStoresWhatCame)
{
    int calls = 0;
    QList<MTUserEntityPtr> got;
    // Of 502 ids the robot is dropped, which leaves 501 and therefore two requests, the second
    // holding just 501.
    module.getUserInfoWithImid(ids(1, 501) << "robot", [&](QList<MTUserEntityPtr> users, bool failed) {
        ++calls;
        got = users;
        EXPECT_FALSE(failed);
    });
    ASSERT_EQ(centre.requests.size(), 2);
    EXPECT_FALSE(centre.requests[1].imids.contains("robot"));
    // The second batch is answered first, and the completion must still wait for the other one.
    centre.answer(1, {"501"});
    EXPECT_EQ(calls, 0);
    centre.requests[0].reply(std::nullopt); // a transport failure only counts
    ASSERT_EQ(calls, 1);
    // The user from the good batch is delivered although the other batch failed, and the failed
    // flag stays false.
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(module.getTempUserNameByObjId("501"), "name-501");
    EXPECT_EQ(stored.size(), 1);

    // Nothing found and nothing left to ask: completion with none.
    calls = 0;
    module.getUserInfoWithImid({"robot"}, [&](QList<MTUserEntityPtr> users, bool) {
        ++calls;
        EXPECT_TRUE(users.isEmpty());
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(centre.requests.size(), 2);
}

TEST_F(TempUserTest, OneFetchPerIdAtATimeAndAFailedFetchCanBeRetried)
{
    int first = 0, second = 0;
    // Adds one per call plus the number of users, so a total of 1 means exactly one call with an
    // empty map.
    module.getTempUserForImid("7", [&](QHash<QString, MTUserEntityPtr> map, bool) { first += int(map.size()) + 1; });
    // Id 7 is already on its way, so this caller gets an empty map at once and does not wait for
    // the first answer.
    module.getTempUserForImid("7", [&](QHash<QString, MTUserEntityPtr> map, bool) {
        EXPECT_TRUE(map.isEmpty());
        ++second;
    });
    EXPECT_EQ(second, 1);
    ASSERT_EQ(centre.requests.size(), 1);
    // A reply whose result is "false" ends the fetch without marking the id as missing, so the
    // next call sends a request again.
    centre.requests[0].reply(QJsonObject{{"result", "false"}});
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(module.isQuerying("7"));

    module.getTempUserForImid("7", [&](QHash<QString, MTUserEntityPtr> map, bool) {
        EXPECT_TRUE(map.contains("7"));
    });
    ASSERT_EQ(centre.requests.size(), 2);
    centre.answer(1, {"7"});
    EXPECT_FALSE(module.isQuerying("7"));
}

TEST_F(TempUserTest, UnknownIdsAreNotAskedAgainUntilLogoutAndCompaniesGetAPlaceholder)
{
    bool company = true;
    module.setIsCompanyAccount([&] { return company; });
    module.getTempUserNameForImids({"404", "405"}, [](QHash<QString, QString>, bool) {});
    ASSERT_EQ(centre.requests.size(), 1);
    // A successful but empty answer marks both ids as not found. For a company account their name
    // then reads as the placeholder.
    centre.answer(0, {});
    EXPECT_TRUE(module.isNotFound("404"));
    EXPECT_EQ(module.getTempUserNameByObjId("405"), LoginTexts::tempUserPlaceholderName);

    int calls = 0;
    // An id known to be missing is answered with an empty list straight away, without a new
    // request.
    module.getUserInfoWithImid({"404"}, [&](QList<MTUserEntityPtr> users, bool) {
        ++calls;
        EXPECT_TRUE(users.isEmpty());
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(centre.requests.size(), 1);

    module.clearAllTempUser();
    EXPECT_FALSE(module.isNotFound("404"));
    // The account is still a company, yet the name is null: the placeholder came from the cleared
    // data and is not made up at each lookup.
    EXPECT_TRUE(module.getTempUserNameByObjId("405").isNull());
}

TEST_F(TempUserTest, CachedAndRobotIdsNeedNoRequest)
{
    auto cached = MTUserEntity::create();
    cached->setID("1");
    cached->setRealName("One");
    module.addTempUser(cached);
    // A null user is ignored rather than stored.
    module.addTempUser(nullptr);

    QHash<QString, MTUserEntityPtr> result;
    module.getTempUsersForImids({"1", "robot"}, [&](QHash<QString, MTUserEntityPtr> map, bool) { result = map; });
    // The robot is left out of the result and causes no request either.
    EXPECT_EQ(result.keys(), QStringList{"1"});
    QHash<QString, QString> names;
    module.getTempUserNameForImids({"1", "robot"}, [&](QHash<QString, QString> map, bool) { names = map; });
    EXPECT_EQ(names.value("1"), "One");
    EXPECT_FALSE(names.contains("robot"));
    EXPECT_TRUE(centre.requests.isEmpty());

    // The local form answers from the cache and fetches the rest in the background.
    const auto local = module.getTempUsersForLocalWirhImids({"2", "1"});
    ASSERT_EQ(local.size(), 1);
    ASSERT_EQ(centre.requests.size(), 1);
    EXPECT_EQ(centre.requests[0].imids, "2");
    centre.answer(0, {"2"});
    // The background answer fills the cache although no completion was passed.
    EXPECT_EQ(module.getTempUserByImId("2")->realName(), "name-2");
}

// The contacts tree asks for a group's members outside the roster at every redraw: a member
// already asked for is not asked again while the answer is on its way, nor once the user
// centre answered without it.
TEST_F(TempUserTest, AMemberIsAskedForOnceWhileInFlightAndNotAgainOnceAnsweredWithout)
{
    const QStringList group{"30001", "30002"};
    // The first pass sends the request; the other four find both ids in flight.
    for (int redraw = 0; redraw < 5; ++redraw)
        module.getTempUsersForLocalWirhImids(group);
    ASSERT_EQ(centre.requests.size(), 1);
    EXPECT_EQ(centre.requests[0].imids, "30001,30002");

    // A partial answer: 30002 is known from now on, 30001 is not asked for again.
    centre.answer(0, {"30002"});
    // The one user returned is 30002. Id 30001 is remembered as missing, so the request count
    // stays at 1.
    for (int redraw = 0; redraw < 5; ++redraw)
        EXPECT_EQ(module.getTempUsersForLocalWirhImids(group).size(), 1);
    EXPECT_EQ(centre.requests.size(), 1);
    EXPECT_TRUE(module.isNotFound("30001"));

    // A transport failure is not an answer: the ids may be asked for again.
    module.getTempUsersForLocalWirhImids({"30003"});
    ASSERT_EQ(centre.requests.size(), 2);
    centre.requests[1].reply(std::nullopt);
    module.getTempUsersForLocalWirhImids({"30003"});
    EXPECT_EQ(centre.requests.size(), 3);
    EXPECT_FALSE(module.isNotFound("30003"));
}
