/*
 * Drives the roster's synchronisation against a web back end that only records requests, so a test
 * decides when and in which order the replies arrive. A reply's records are turned into entities,
 * merged into the roster by their state, and the reply's marker is stored for the next request.
 * The fixture counts the notification that ends a login sync and keeps the markers in a hash. Two
 * tests replace the background hook to separate making the entities from taking them. Results that
 * travel through the main queue are checked only after it was drained or waited on.
 */
#include "core/DispatchQueue.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"
#include "web/ReplyJson.h"

#include "LoginFixture.h"
#include "support/TestUtil.h"

#include <QJsonArray>

#include <atomic>

using namespace velune;

namespace {

// A scripted web back end for the two roster calls; replies wait until the test sends them.
struct FakeRosterWeb {
    // One request that was made but not yet answered; calling its reply is what answers it.
    struct Call {
        QString kind;
        QVariantMap params;
        RosterRequests::Reply reply;
    };
    // Requests in the order they were sent, answered ones included, so an index stays valid for
    // the whole test.
    QList<Call> calls;

    RosterRequests requests()
    {
        // The lambdas hold this object's address, so it must stay in place for as long as a roster
        // may still send requests through them.
        return {[this](const QVariantMap& p, RosterRequests::Reply r) { calls << Call{"friends", p, r}; },
                [this](const QVariantMap& p, RosterRequests::Reply r) { calls << Call{"colleagues", p, r}; },
                /*background: the records become entities here, at once*/ {}};
    }
};

// The friends' marker travels as "dateStr" both in the request and in the reply.
QJsonObject friendsReply(const QString& marker, const QJsonArray& list)
{
    return {{"result", "true"}, {"dateStr", marker}, {"buddyList", list}};
}

// The marker's key in this reply is "updataTime", while the request sends it as "updateTime"; the
// two spellings must not be evened out.
QJsonObject colleaguesReply(const QString& company, const QString& marker, const QJsonArray& list)
{
    return {{"result", "true"}, {"companyId", company}, {"updataTime", marker}, {"userList", list}};
}

class RosterSyncTest : public test::LoginFixture {
protected:
    void SetUp() override
    {
        LoginFixture::SetUp();
        config = std::make_unique<VLUserConfig>(folder());
        temp.setStore([](const QList<MTUserEntityPtr>&) {});
        roster = std::make_unique<VLUserModule>(temp, config.get());
        account.cUserId = "u1";
        // The account is copied at each call, so a test can change the user id or the companies
        // after set-up and the next sync sees it.
        roster->setAccountProvider([this] { return account; });
        roster->setRequests(web.requests());
        // The friends' marker is kept under "friend", a company's under its company id. A name
        // never stored reads as an empty string.
        roster->setMarkers({[this](const QString& n) { return markers.value(n); },
                            [this](const QString& n, const QString& v) { markers.insert(n, v); }});
        NotificationCenter::defaultCenter().addObserver(&owner, VLUserModule::kLoginUsersLoaded,
                                                        [this](const Notification&) { ++loaded; });
        // The state is shared by the whole process; a data bit left by an earlier test would spoil
        // the checks that it is still clear.
        GKClientState::shareInstance().setDataState(0);
    }

    // Runs what waits on the main queue before reading the count, so that a 0 means nothing was
    // posted rather than not yet delivered.
    int loadedAfterDrain()
    {
        test::drainMainQueue();
        return loaded;
    }

    // Members are destroyed in reverse order: the roster goes before the temporary users, the
    // config and the web fake it works with.
    QObject owner;
    FakeRosterWeb web;
    std::unique_ptr<VLUserConfig> config;
    VLTempUserModule temp;
    std::unique_ptr<VLUserModule> roster;
    RosterAccount account;
    QHash<QString, QString> markers;
    int loaded = 0;
};

} // namespace

TEST_F(RosterSyncTest, LoginSyncWithoutCompaniesWaitsForTheFriendsReply)
{
    // A stored marker of "null" counts as none: the request below carries an empty dateStr.
    markers.insert("friend", "null");
    roster->getUsersWithLoginPage();
    ASSERT_EQ(web.calls.size(), 1);
    EXPECT_EQ(web.calls[0].params.value("dateStr").toString(), "");
    EXPECT_EQ(web.calls[0].params.value("c_uid").toString(), "u1");
    EXPECT_EQ(loadedAfterDrain(), 0);
    web.calls[0].reply(friendsReply("m1", {}));
    EXPECT_EQ(loadedAfterDrain(), 1);
    EXPECT_EQ(markers.value("friend"), "null"); // an empty list moves no marker

    // Without a user id the sync sends nothing, so the number of calls stays at 1.
    account.cUserId.clear();
    roster->getUsersWithLoginPage();
    EXPECT_EQ(web.calls.size(), 1);
}

TEST_F(RosterSyncTest, LoginSyncPostsOnceAfterTheLastOfSeveralReplies)
{
    // The entry without a companyId is skipped, which leaves three calls: friends at 0, c1 at 1
    // and c2 at 2.
    account.companyList = {QVariantMap{{"companyId", "c1"}, {"employeeId", "e1"}}, QVariantMap{{"companyName", "x"}},
                           QVariantMap{{"companyId", "c2"}, {"employeeId", "e2"}}};
    markers.insert("c2", "t-old");
    roster->getUsersWithLoginPage();
    ASSERT_EQ(web.calls.size(), 3);
    EXPECT_EQ(web.calls[2].params.value("updateTime").toString(), "t-old");
    EXPECT_EQ(web.calls[1].params.value("employeeId").toString(), "e1");
    // A missing reply and a refused one both count as finished, so after these two the sync waits
    // for c1 alone and then posts once.
    web.calls[0].reply(std::nullopt);
    web.calls[2].reply(QJsonObject{{"result", "false"}});
    EXPECT_EQ(loadedAfterDrain(), 0);
    web.calls[1].reply(colleaguesReply("c1", "t1", QJsonArray{QJsonObject{{"imId", "5"}, {"state", 0}}}));
    EXPECT_EQ(loadedAfterDrain(), 1);
    EXPECT_EQ(markers.value("c1"), "t1");
    // The refused reply left the marker alone, so c2 can be asked again from the same point.
    EXPECT_EQ(markers.value("c2"), "t-old");
    EXPECT_NE(roster->getUserByImId("5", "c1"), nullptr);
}

TEST_F(RosterSyncTest, RepliesMergeByStatusAndAdvanceMarkers)
{
    int refreshed = 0;
    NotificationCenter::defaultCenter().addObserver(&owner, "Notification_addressBook_refreshData",
                                                    [&](const Notification&) { ++refreshed; });
    int ok = 0, failed = 0;
    roster->getFriends({}, [&] { ++ok; }, [&] { ++failed; });
    // For friends, state 0 joins and state 2 leaves: 1 and 2 join with d1, then 1 leaves with d2,
    // so only 2 remains.
    web.calls.last().reply(friendsReply("d1", QJsonArray{QJsonObject{{"c_imid", "1"}, {"state", 0}},
                                                        QJsonObject{{"c_imid", "2"}, {"state", 0}}}));
    roster->getFriends({}, [&] { ++ok; }, [&] { ++failed; });
    web.calls.last().reply(friendsReply("d2", QJsonArray{QJsonObject{{"c_imid", "1"}, {"state", 2}, {"c_id", "f1"}}}));
    // Each list joins once the store has given its remarks, in the order the replies came.
    ASSERT_TRUE(test::waitUntil([&] { return ok == 2; }));
    EXPECT_EQ(refreshed, 2);
    EXPECT_EQ(markers.value("friend"), "d2");
    EXPECT_EQ(roster->getUserByImId("1"), nullptr);
    EXPECT_NE(roster->getUserByImId("2"), nullptr);

    // Colleagues use the numbers differently from friends: state 2 keeps 7 in the roster, and it
    // is state 1 that removes 8. The reply with the empty marker still reports success, which is
    // why ok reaches 5, two friends' replies and three colleagues' replies.
    roster->getWorkUsers({{"companyId", "c1"}}, [&] { ++ok; }, [&] { ++failed; });
    web.calls.last().reply(colleaguesReply("c1", "t1", QJsonArray{QJsonObject{{"imId", "7"}, {"state", 2}},
                                                                 QJsonObject{{"imId", "8"}, {"state", 0}}}));
    roster->getWorkUsers({{"companyId", "c1"}}, [&] { ++ok; }, [&] { ++failed; });
    web.calls.last().reply(colleaguesReply("c1", "", QJsonArray{QJsonObject{{"imId", "7"}, {"state", 1}}}));
    roster->getWorkUsers({{"companyId", "c1"}}, [&] { ++ok; }, [&] { ++failed; });
    web.calls.last().reply(colleaguesReply("c1", "t2", QJsonArray{QJsonObject{{"imId", "8"}, {"state", 1}}}));
    ASSERT_TRUE(test::waitUntil([&] { return ok == 5; }));
    EXPECT_EQ(failed, 0);
    EXPECT_NE(roster->getUserByImId("7", "c1"), nullptr); // the empty-marker reply changed nothing
    EXPECT_EQ(roster->getUserByImId("8", "c1"), nullptr);
    EXPECT_EQ(markers.value("c1"), "t2");
}

TEST_F(RosterSyncTest, OnlineSyncRaisesTheDataBitOnlyOnSuccess)
{
    // One company makes two calls, the friends at 0 and the colleagues at 1.
    account.companyList = {QVariantMap{{"companyId", "c1"}}};
    auto& state = GKClientState::shareInstance();
    roster->allUserReq();
    ASSERT_EQ(web.calls.size(), 2);
    web.calls[0].reply(std::nullopt);
    EXPECT_EQ(state.dataState() & 0x02, 0u);
    // A successful reply raises the bit even with no marker and no colleagues, and although the
    // friends' call failed before it.
    web.calls[1].reply(colleaguesReply("c1", "", {}));
    EXPECT_EQ(state.dataState() & 0x02, 0x02u);
}

// The colleagues' records become entities on another thread; the roster takes them on the main
// thread in the order the replies came, and not after the session ended.
TEST_F(RosterSyncTest, ColleaguesAreParsedOffTheMainThreadInReplyOrder)
{
    DispatchQueue worker(QStringLiteral("roster-test"));
    // Atomic because the worker raises it while the test's thread reads it.
    std::atomic<int> offMain{0};
    auto requests = web.requests();
    requests.background = [&](std::function<void()> work, std::function<void()> done) {
        worker.async([&offMain, work = std::move(work), done = std::move(done)]() mutable {
            if (!MainQueue::isCurrent())
                ++offMain;
            // The work has to be complete before its follow-up is queued, since the follow-up
            // hands its result to the roster on the main thread.
            work();
            MainQueue::async(std::move(done));
        });
    };
    roster->setRequests(requests);
    int ok = 0;
    roster->getWorkUsers({{"companyId", "c1"}}, [&] { ++ok; }, [] {});
    roster->getWorkUsers({{"companyId", "c1"}}, [&] { ++ok; }, [] {});
    web.calls[0].reply(colleaguesReply("c1", "t1", QJsonArray{QJsonObject{{"imId", "7"}, {"state", 0}, {"realName", "李静"}},
                                                              QJsonObject{{"imId", "8"}, {"state", 0}}}));
    web.calls[1].reply(colleaguesReply("c1", "t2", QJsonArray{QJsonObject{{"imId", "8"}, {"state", 1}}}));
    EXPECT_EQ(roster->getUserByImId("7", "c1"), nullptr) << "nothing is taken before the main thread's turn";
    EXPECT_EQ(ok, 0);
    // The empty job returns once the two earlier ones have run, and by then both follow-ups are on
    // the main queue. Draining before this could find the queue still empty.
    worker.sync([] {});
    test::drainMainQueue();
    EXPECT_EQ(offMain.load(), 2);
    EXPECT_EQ(ok, 2);
    ASSERT_NE(roster->getUserByImId("7", "c1"), nullptr);
    EXPECT_EQ(roster->getUserByImId("7", "c1")->realName(), QStringLiteral("李静"));
    EXPECT_EQ(roster->getUserByImId("8", "c1"), nullptr) << "the later reply, who left, wins";
    EXPECT_EQ(markers.value("c1"), "t2");

    // A reply whose entities are made while the user signs out is dropped.
    roster->getWorkUsers({{"companyId", "c1"}}, [&] { ++ok; }, [] {});
    web.calls.last().reply(colleaguesReply("c1", "t3", QJsonArray{QJsonObject{{"imId", "9"}, {"state", 0}}}));
    // The session is cleared while the reply is still between the worker and the main thread. Its
    // follow-up then changes nothing: ok stays 2, 9 does not appear, and the marker stays t2, as a
    // move to t3 would claim records that were never taken.
    roster->clearAllUser();
    worker.sync([] {});
    test::drainMainQueue();
    EXPECT_EQ(ok, 2);
    EXPECT_EQ(roster->getUserByImId("9", "c1"), nullptr);
    EXPECT_EQ(markers.value("c1"), "t2");
}

// Companies are made in parallel, so their entities may be ready in any order: another
// company's reply is taken when it is ready, one company's replies in the order they came.
TEST_F(RosterSyncTest, ACompanysRepliesAreTakenInOrderWhateverFinishesFirst)
{
    QList<std::function<void()>> finished;
    auto requests = web.requests();
    requests.background = [&](std::function<void()> work, std::function<void()> done) {
        // The entities are made at once; only the follow-up is held back, so the test alone
        // decides the order of finishing.
        work();
        finished.prepend(std::move(done)); // the last made is the first finished
    };
    roster->setRequests(requests);
    QStringList taken;
    roster->getWorkUsers({{"companyId", "c1"}}, [&] { taken << "c1 first"; }, [] {});
    roster->getWorkUsers({{"companyId", "c1"}}, [&] { taken << "c1 second"; }, [] {});
    roster->getWorkUsers({{"companyId", "c2"}}, [&] { taken << "c2"; }, [] {});
    web.calls[0].reply(colleaguesReply("c1", "t1", QJsonArray{QJsonObject{{"imId", "7"}, {"state", 0}}}));
    web.calls[1].reply(colleaguesReply("c1", "t2", QJsonArray{QJsonObject{{"imId", "7"}, {"state", 1}}}));
    web.calls[2].reply(colleaguesReply("c2", "t9", QJsonArray{QJsonObject{{"imId", "9"}, {"state", 0}}}));
    ASSERT_EQ(finished.size(), 3);
    finished[0](); // c2
    // This result is ready but has to be kept: taken now, 7 would leave first and then be put back
    // by the older reply.
    finished[1](); // c1's second: waits for its first
    ASSERT_TRUE(test::waitUntil([&] { return !taken.isEmpty(); }));
    test::drainMainQueue();
    EXPECT_EQ(taken, QStringList{"c2"});
    EXPECT_NE(roster->getUserByImId("9", "c2"), nullptr);
    // Finishing c1's first reply releases the second as well: 7 joins with t1, then leaves with
    // t2.
    finished[2]();
    ASSERT_TRUE(test::waitUntil([&] { return taken.size() == 3; }));
    EXPECT_EQ(taken, (QStringList{"c2", "c1 first", "c1 second"}));
    EXPECT_EQ(roster->getUserByImId("7", "c1"), nullptr) << "the later reply, who left, wins";
    EXPECT_EQ(markers.value("c1"), "t2");
}

// A large staff list handed over as the records of the parsed reply: its colleagues are those
// its object's "userList" gives, the last of a repeated key winning, and a later reply still wins.
TEST_F(RosterSyncTest, ColleaguesReadFromTheParsedReplyAreThoseOfItsObject)
{
    // The list holds a repeated key, a number too large for a double, a colleague who left and a
    // bare 5 that is no record. 9007199254740993 is 2^53 + 1, which a double can't hold, so it is
    // read as 9007199254740992.
    const QByteArray bytes = R"({"result":"true","companyId":"c1","updataTime":"t1","userList":[
        {"imId":"7","realName":"李","realName":"李静","state":0,"departmentList":[{"departmentId":3,"departmentName":"研发"}]},
        {"imId":9007199254740993,"state":0},{"imId":"8","state":1},5]})";
    const auto document = ReplyDocument::parse(bytes);
    ASSERT_TRUE(document);
    int ok = 0;
    roster->getWorkUsers({{"companyId", "c1"}}, [&] { ++ok; }, [] {});
    roster->getWorkUsers({{"companyId", "c1"}}, [&] { ++ok; }, [] {});
    ASSERT_EQ(web.calls.size(), 2);
    web.calls[0].reply(RosterReply(document->object({"userList"}), document->list("userList")));
    // The same company's next reply, from Qt's values: applied after the first.
    web.calls[1].reply(colleaguesReply("c1", "t2", QJsonArray{QJsonObject{{"imId", "8"}, {"state", 0}}}));
    test::drainMainQueue();
    EXPECT_EQ(ok, 2);
    const auto li = roster->getUserByImId("7", "c1");
    ASSERT_NE(li, nullptr);
    EXPECT_EQ(li->realName(), QStringLiteral("李静"));
    EXPECT_EQ(li->departmentName(), QStringLiteral("研发"));
    // The department's id is the number 3 in the reply and comes out as text.
    EXPECT_EQ(li->departmentId(), "3");
    EXPECT_NE(roster->getUserByImId("9007199254740992", "c1"), nullptr) << "ids read as Qt's doubles, as before";
    // The first reply says 8 left and the second says 8 is there; applied the other way round, 8
    // would be missing.
    EXPECT_NE(roster->getUserByImId("8", "c1"), nullptr);
    EXPECT_EQ(markers.value("c1"), "t2");
}
