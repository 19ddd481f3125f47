// The rules of the contacts that hold without a server: presence, the department cache's age,
// the organisation tree's counts, the card's layouts, the remark and greeting limits.

#include "contacts/ContactsInstall.h"
#include "contacts/ContactsWeb.h"
#include "contacts/GKUserDataModel.h"
#include "contacts/GKUserInfoManager.h"
#include "contacts/OrganisationTree.h"
#include "contacts/StateMaintenanceManager.h"
#include "core/MainQueue.h"
#include "contacts/UserCardLayout.h"
#include "contacts/VLDepartmentManager.h"
#include "contacts/VLSendFriendVerifyWinC.h"
#include "contacts/RemarkSync.h"
#include "contacts/UserDetailsViewController.h"
#include "core/GKClientState.h"
#include "db/MTDatabaseUtil.h"
#include "support/MainThreadWaitGuard.h"
#include "support/StoreHold.h"
#include "support/TestUtil.h"
#include "support/FakeClock.h"
#include "support/ShownText.h"
#include "web/MTSysConfigModule.h"
#include "web/UserData.h"
#include "model/MTUserEntity.h"

#include <gtest/gtest.h>

#include <atomic>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTextEdit>

using namespace velune;

namespace {

// departments is a comma-separated list of department ids, such as "10,12" for someone in two
// departments. Without a userId the id gets a "u" in front, so person("7", ...) has user id "u7",
// the same as ownUserId in CardFixture.
MTUserEntityPtr person(const QString& id, const QString& name, const QString& departments = {},
                       const QString& userId = {})
{
    auto u = MTUserEntity::create();
    u->setID(id);
    u->setRealName(name);
    u->setDepartmentId(departments);
    u->setUserId(userId.isEmpty() ? QStringLiteral("u") + id : userId);
    u->setGender(0);
    return u;
}

// Department answers come from here instead of the user centre.
struct FakeWeb {
    // The poster captures this, so the object has to stay where it was built for as long as the
    // poster is installed. The reply is called before the post returns, so a test can check the
    // outcome on the next line without running an event loop.
    FakeWeb()
    {
        ContactsWeb::setPoster([this](ContactsHost, const QString& path, const QVariantMap& params, ContactsWeb::Reply reply) {
            calls << path;
            lastParams = params;
            // With no answer set the request still gets a reply, a nullopt, and its path is still
            // recorded in calls.
            if (answer)
                reply(answer(path, params));
            else
                reply(std::nullopt);
        });
    }
    // The installed lambda points at this object, so the poster is replaced by an empty one before
    // the object goes.
    ~FakeWeb() { ContactsWeb::setPoster({}); }
    QStringList calls;
    QVariantMap lastParams;
    std::function<std::optional<QJsonObject>(const QString&, const QVariantMap&)> answer;
};

// The list has one top entry, the company itself with id "1", so a fetched list has size 1
// although four departments hang below it. The ids "12" and "112" are chosen so that a match on
// part of an id would put the people of 112 into 12 as well.
QJsonObject departmentsReply()
{
    // 10 ⊃ {12 ⊃ {345}}, 112: whole ids only.
    return QJsonDocument::fromJson(R"({"result":"true","departmentList":[{"id":"1","name":"公司","children":[
        {"id":"10","name":"研发","children":[{"id":"12","name":"客户端","children":[{"id":"345","name":"小组","children":[]}]}]},
        {"id":"112","name":"市场","children":[]}]}]})").object();
}

TEST(Presence, PushesAndRepliesFollowTheStatusRules)
{
    // The colleagues come from a function that returns another function: the outer one takes the
    // roster, the inner one lists the ids. Both are trivial here, since the states are put in by
    // hand through applyStatus.
    StateMaintenanceManager presence([] { return [] { return QStringList{}; }; });
    EXPECT_EQ(presence.getUserStateForUserID("20001"), 2u) << "never reported reads offline";
    presence.applyStatus(20001, 1);
    // 3000000000 lies above 2147483647, the largest signed 32-bit value. Held in a signed int it
    // would turn into -1294967296 and the lookup by "3000000000" would miss it.
    presence.applyStatus(3000000000u, 3);
    EXPECT_EQ(presence.getUserStateForUserID("20001"), 1u);
    EXPECT_EQ(presence.getUserStateForUserID("3000000000"), 3u) << "ids above 2^31 stay unsigned";
    presence.applyStatus(20001, 2);
    EXPECT_EQ(presence.getUserStateForUserID("20001"), 2u) << "a pushed offline removes the entry";
    // Of the two people reported, 20001 was removed by the offline push, which leaves 3000000000
    // with its status 3.
    EXPECT_EQ(presence.onlineCount(), 1);

    auto& state = GKClientState::shareInstance();
    // GKClientState is shared by the whole test program, so the user state is kept here and put
    // back at the end.
    const quint64 before = state.userState();
    // One's own state is numbered differently from a colleague's status: 3 means offline here,
    // while status 3 above left an entry in the table and status 2 was the one that removed it.
    state.setUserState(3);
    EXPECT_EQ(presence.onlineCount(), 0) << "going offline clears the table";
    state.setUserState(before);
}

// The colleagues' states are asked for once the roster is in and the login's unread counts
// have come (the reply for a large company would hold them up); a push before that applies.
TEST(Presence, AskedForAfterTheRosterAndTheUnreadCountsPushesBeforeApply)
{
    test::FakeClock clock;
    // The fake clock is in place before the manager is built, and nothing below depends on real
    // time passing: the delay elapses when the test advances it.
    Clock::setInstance(&clock);
    auto& state = GKClientState::shareInstance();
    const quint64 before = state.dataState();
    const quint64 userBefore = state.userState();
    // The flags are cleared before the manager exists, so bits left by an earlier test cannot
    // count as a finished sync.
    state.setDataState(0);
    int asked = 0;
    // The outer function is what gets counted. It runs once for each time the states are asked
    // for, and the list it leads to stays empty.
    StateMaintenanceManager presence([&] {
        ++asked;
        return [] { return QStringList{}; };
    });
    // Moves the clock by the full delay and then reads the counter, so a result of 0 means that no
    // request was waiting, not that it was still to come. asked is read directly where no time
    // should pass.
    const auto askedAfterATurn = [&] {
        clock.advance(StateMaintenanceManager::kAfterRecentListMs);
        return asked;
    };
    presence.applyStatus(20001, 1);
    state.setDataState(GKClientState::DataServerUsers);
    EXPECT_EQ(askedAfterATurn(), 0) << "the recent list is still loading";
    state.setDataState(GKClientState::DataServerUsers | GKClientState::DataServerSessions);
    EXPECT_EQ(askedAfterATurn(), 0);
    state.setDataState(GKClientState::DataServerUsers | GKClientState::DataServerSessions |
                       GKClientState::DataServerUnread);
    EXPECT_EQ(asked, 0) << "the recent list shows its counts first";
    EXPECT_EQ(askedAfterATurn(), 1);
    EXPECT_EQ(presence.getUserStateForUserID("20001"), 1u) << "the earlier push still holds";
    // The three flags needed are still set and one more is added. This change of state must not
    // count as a new sync, so the counter stays at 1.
    state.setDataState(state.dataState() | GKClientState::DataLocalUsers);
    EXPECT_EQ(askedAfterATurn(), 1) << "once per sync";

    // Unread counts first, the roster later: asked for when the second arrives.
    state.setDataState(0);
    // Clearing the flags on the line before ended the first sync. The unread counts alone start
    // nothing, so the counter keeps its 1 until the roster flag joins them and makes it 2.
    state.setDataState(GKClientState::DataServerUnread);
    EXPECT_EQ(askedAfterATurn(), 1);
    state.setDataState(GKClientState::DataServerUnread | GKClientState::DataServerUsers);
    EXPECT_EQ(askedAfterATurn(), 2);

    // Gone offline before the turn: nothing is asked for that session.
    state.setDataState(0);
    state.setDataState(GKClientState::DataServerUnread | GKClientState::DataServerUsers);
    // Both flags are set, so the request is already waiting for its delay when the user state
    // changes. The clock moves only afterwards, and the count must stay at 2.
    state.setUserState(GKClientState::UserOffline);
    EXPECT_EQ(askedAfterATurn(), 2);
    state.setUserState(userBefore);
    state.setDataState(before);
    Clock::setInstance(nullptr);
}

// Listing a large company's colleagues holds a thread for a while: not the main thread.
TEST(Presence, TheColleaguesAreListedOffTheMainThread)
{
    // Written on the listing thread and polled from the test's thread, hence atomic. taken can be
    // a plain int because the roster is taken during the call, on the test's own thread.
    std::atomic<int> listedOn{0}; // 1: the main thread, 2: another
    int taken = 0;
    StateMaintenanceManager presence([&] {
        ++taken;
        // The work is split in two: the outer function runs at once on the caller's thread and
        // takes the roster, the returned one does the slow listing and may run elsewhere. Listing
        // inside the outer function would bring the work back to the main thread.
        return [&] {
            listedOn = MainQueue::isCurrent() ? 1 : 2;
            return QStringList{"20001", "20002"};
        };
    });
    presence.p_startMaintainUsersOnlineState();
    EXPECT_EQ(taken, 1) << "the roster is taken at once";
    ASSERT_TRUE(test::waitUntil([&] { return listedOn.load() != 0; }));
    EXPECT_EQ(listedOn.load(), 2);
    // What is queued for the main thread runs here, while the manager and the locals the lambdas
    // refer to still exist.
    test::drainMainQueue();
}

TEST(Departments, CacheGoesStaleOnlyAfterTwelveHours)
{
    FakeWeb web;
    web.answer = [](const QString&, const QVariantMap&) { return departmentsReply(); };
    VLDepartmentManager departments;
    // The manager reads this variable through the lambda below, so the test moves time by
    // assigning to it. The unit is seconds.
    qint64 now = 1000;
    departments.setNow([&] { return now; });
    // The list decides which companies may be fetched, and it supplies the employee id: the
    // request for "c1" is later seen to carry "e1".
    departments.setCompanyList([] { return QVariantList{QVariantMap{{"companyId", "c1"}, {"employeeId", "e1"}}}; });

    int answered = 0;
    departments.getCompanyDepartmentsWithComId("other", [&](std::optional<QJsonArray> list, bool) {
        EXPECT_FALSE(list);
        ++answered;
    });
    EXPECT_TRUE(web.calls.isEmpty()) << "a company outside the list is not fetched";
    departments.getCompanyDepartmentsWithComId("c1", [&](std::optional<QJsonArray> list, bool) {
        EXPECT_TRUE(list && list->size() == 1);
        ++answered;
    });
    // Both callbacks have run by now: the refused company got an empty optional and the listed one
    // got the departments, each within its own call.
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(web.lastParams.value("employeeId").toString(), "e1");
    EXPECT_EQ(departments.updateTime(), 1000);
    now += 100;
    // This fetch happens at 1100, yet the cache keeps the time 1000. The age therefore counts from
    // the oldest data held, and repeated fetches for single companies do not prolong it.
    departments.getWorkDepts("e1", "c1", {});
    EXPECT_EQ(departments.updateTime(), 1000) << "the first fetch since a clear is kept";
    // The cache was filled at 1000, so the time is now 1000 + 43200 = 44200 and the age equals the
    // limit. One second more, 44201, is needed to go past it.
    now = 1000 + VLDepartmentManager::kStaleSeconds;
    EXPECT_FALSE(departments.isStale()) << "exactly 43200 s is not stale";
    now += 1;
    EXPECT_TRUE(departments.isStale());
    departments.removeDepartments();
    // Clearing puts the time back to 0 together with the data, which lets the next fetch set a new
    // time.
    EXPECT_EQ(departments.updateTime(), 0);
    EXPECT_TRUE(departments.departments().isEmpty());
}

TEST(Departments, CompanyListRowsAreTheCompaniesInOrderThenTheFriendsAndEachLoadAppends)
{
    // "c2" stands before "c1" on purpose: a module that sorted by id would swap the first two
    // rows. The second company has no employee id and must still get its row.
    const QVariantList companies{QVariantMap{{"companyId", "c2"}, {"companyName", "乙"}, {"employeeId", "e2"}},
                                 QVariantMap{{"companyId", "c1"}, {"companyName", "甲"}}};
    GKIntranetModule module([&] { return companies; }, [] { return QList<MTUserEntityPtr>{person("9", "朋友")}; });
    bool completed = false;
    module.loadIntranetsCompletion([&] { completed = true; });
    EXPECT_TRUE(completed);
    const auto& rows = module.intranets();
    ASSERT_EQ(rows.size(), 3);
    ASSERT_TRUE(rows[0].company && rows[1].company);
    EXPECT_EQ(rows[0].company->companyId(), "c2");
    EXPECT_EQ(rows[0].company->employeeId(), "e2");
    EXPECT_EQ(rows[1].company->companyName(), "甲");
    ASSERT_TRUE(rows[2].user);
    EXPECT_EQ(rows[2].user->realName(), "朋友");
    module.loadIntranetsCompletion();
    // Two companies and one friend make 3 rows a load, so 3 + 3 = 6. A caller that wants a fresh
    // list has to empty it first, as the next line does.
    EXPECT_EQ(module.intranets().size(), 6) << "a second load appends again";
    module.setIntranets({});
    EXPECT_TRUE(module.intranets().isEmpty());
}

// The tree asks its sources once per department or, with the batch source, once per company:
// both give the same rows.
class OrganisationTreeRows : public ::testing::TestWithParam<bool> {};

TEST_P(OrganisationTreeRows, CompaniesDepartmentsAndDistinctMemberCounts)
{
    FakeWeb web;
    web.answer = [](const QString&, const QVariantMap&) { return departmentsReply(); };
    VLDepartmentManager departments;
    departments.setNow([] { return 5000; });
    // The second company has no companyId and must get no row. It is the reason why the root holds
    // 3 + 1 rows and not five.
    const QVariantList companies{QVariantMap{{"companyId", "c1"}, {"companyName", "甲公司"}, {"employeeId", "e1"}},
                                 QVariantMap{{"companyName", "无编号"}}};
    departments.setCompanyList([companies] { return companies; });
    // 李 sits in 10 and 12: the count of 10 holds him once; 王 in 112 is not in 12.
    const QList<MTUserEntityPtr> staff{person("1", "李", "10,12"), person("2", "张", "345"), person("3", "王", "112")};
    // The ids are split at the commas before comparing, so "10,12" is in 10 and in 12, while "112"
    // does not match "12". A person is returned for a department named in his own list, not for
    // the ones above it; adding up the levels is left to the tree.
    auto members = [staff](const QString&, const QString& dept) {
        QList<MTUserEntityPtr> out;
        for (const auto& u : staff)
            if (u->departmentId().split(',').contains(dept))
                out << u;
        return out;
    };
    OrganisationSources sources;
    sources.friends = [] { return QList<MTUserEntityPtr>{person("9", "朋友")}; };
    sources.companies = [companies] { return companies; };
    sources.defaultCompanyId = [] { return QStringLiteral("c1"); };
    sources.colleagues = members;
    // Rows and counts draw on the same people here, so a difference between the two runs can come
    // only from the way the tree asks.
    sources.storedColleagues = members;
    int batches = 0;
    // Without the batch source the tree falls back on the two functions above. That is the
    // "PerDepartment" run.
    if (GetParam())
        sources.departmentColleagues = [members, &batches](const QString& companyId) {
            ++batches;
            DepartmentColleagues d;
            // Both functions copy members and the company id, so the returned object can be used
            // after this source has returned.
            d.colleagues = [members, companyId](const QString& dept) { return members(companyId, dept); };
            d.countedIds = [members, companyId](const QString& dept) {
                QStringList ids;
                for (const auto& u : members(companyId, dept))
                    ids << u->ID();
                return ids;
            };
            return d;
        };
    OrganisationTree tree(sources, departments);
    tree.refreshData();

    // Rows are addressed by position from here on: the fixed ones take 0 to 2, with the friends at
    // 1, so the first company is at 3.
    const auto root = tree.root();
    ASSERT_EQ(root->array.size(), 4) << "three fixed rows and the one company with an id";
    EXPECT_EQ(root->array[0]->iD, "1");
    EXPECT_EQ(root->array[1]->array.size(), 1);
    EXPECT_EQ(root->array[1]->array[0]->type, quint64(OutlineviewData::Friend));
    const auto company = root->array[3];
    EXPECT_EQ(company->iD, "-1");
    ASSERT_EQ(company->array.size(), 2) << "the default company is filled at once";
    const auto rd = company->array[0];
    // Department 10 covers 10, 12 and 345. 李 is found in 10 and again in 12, 张 in 345: three finds
    // but two different ids, hence 2.
    EXPECT_EQ(rd->name, QStringLiteral("研发(2)")) << "李 counts once, 张 below counts too";
    ASSERT_GE(rd->array.size(), 2);
    EXPECT_EQ(rd->array[0]->name, QStringLiteral("客户端(2)")) << "sub-departments come first";
    EXPECT_EQ(rd->array.last()->user->ID(), "1") << "then the department's own colleagues";
    EXPECT_EQ(company->array[1]->name, QStringLiteral("市场(1)"));
    EXPECT_EQ(tree.queryUserNumberWithDepartId("999", "c1"), 0u);
    // 12 covers itself with 李 and 345 with 张, which makes 2. 王 of 112 would make it 3 if ids were
    // matched by part.
    EXPECT_EQ(tree.queryUserNumberWithDepartId("12", "c1"), 2u);
    if (GetParam()) {
        // refreshData asked once for the whole company, and the two queryUserNumberWithDepartId
        // calls above asked once each, the unknown department "999" included.
        EXPECT_EQ(batches, 3) << "one for filling the company, one for each single count";
    }
    EXPECT_TRUE(OrganisationTree::isExpandable(*OutlineviewData::make("x", "-1", OutlineviewData::TopRow)));

    // A refresh with a cache still fresh does not fetch the departments again.
    EXPECT_EQ(web.calls.count(ContactsWeb::kDepartments), 1);
    // The manager's time stands still at 5000, so the cache has age 0 and the second refresh must
    // rebuild the company's rows without a further call.
    tree.refreshData();
    EXPECT_EQ(web.calls.count(ContactsWeb::kDepartments), 1);
    EXPECT_EQ(tree.root()->array[3]->array.size(), 2) << "filled from the cache";
}

// Bool() runs each test of the suite with false and with true; the function turns these into
// readable test names.
INSTANTIATE_TEST_SUITE_P(Sources, OrganisationTreeRows, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Batch" : "PerDepartment"; });

// While the contacts tab is hidden the roster's changes only mark the tree out of date; the
// first showing builds it from the roster as it is then, and asks made on screen within one
// turn of the event loop make one rebuild.
TEST(OrganisationTreeShown, HiddenChangesWaitForTheFirstShowingAndAsksCoalesce)
{
    FakeWeb web;
    web.answer = [](const QString&, const QVariantMap&) { return departmentsReply(); };
    VLDepartmentManager departments;
    departments.setNow([] { return 5000; });
    const QVariantList companies{QVariantMap{{"companyId", "c1"}, {"companyName", "甲公司"}, {"employeeId", "e1"}}};
    departments.setCompanyList([companies] { return companies; });
    // Held through a shared pointer so that people appended later in the test are seen by the
    // lambdas that captured it.
    auto staff = std::make_shared<QList<MTUserEntityPtr>>(QList<MTUserEntityPtr>{person("1", "李", "10")});
    int builds = 0;
    OrganisationSources sources;
    // Serves as the rebuild counter, which works as long as a rebuild reads the friends exactly
    // once.
    sources.friends = [&builds] {
        ++builds; // read once per rebuild
        return QList<MTUserEntityPtr>();
    };
    sources.companies = [companies] { return companies; };
    sources.defaultCompanyId = [] { return QStringLiteral("c1"); };
    auto members = [staff](const QString&, const QString& dept) {
        QList<MTUserEntityPtr> out;
        for (const auto& u : *staff)
            if (u->departmentId().split(',').contains(dept))
                out << u;
        return out;
    };
    sources.colleagues = members;
    sources.storedColleagues = members;
    OrganisationTree tree(sources, departments);
    int reloads = 0;
    QObject::connect(&tree, &OrganisationTree::reloaded, [&reloads] { ++reloads; });
    // Looks the row up anew at each call, because a rebuild replaces the nodes and a kept pointer
    // would show the old name. It searches just the level below the root's rows, which is enough
    // for department 10.
    const auto departmentRow = [&tree](const QString& id) -> OutlineviewDataPtr {
        for (const auto& row : tree.root() ? tree.root()->array : QList<OutlineviewDataPtr>())
            for (const auto& dept : row->array)
                if (dept->iD == id)
                    return dept;
        return nullptr;
    };

    tree.refreshWhenShown();
    staff->append(person("2", "张", "10"));
    tree.refreshWhenShown();
    // Gives a rebuild that was queued by mistake the chance to run, so that the zero below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(builds, 0) << "nothing is built for a hidden tab";
    EXPECT_EQ(tree.root(), nullptr);
    EXPECT_TRUE(tree.isStale());
    EXPECT_EQ(web.calls.count(ContactsWeb::kDepartments), 1) << "the departments are fetched for other views";
    EXPECT_EQ(departments.departments().size(), 1);

    // The rebuild happens inside setShown: the count is checked without running the event loop, so
    // the user does not see an empty tree first.
    tree.setShown(true);
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(tree.isStale());
    ASSERT_NE(departmentRow("10"), nullptr) << "the first showing holds the company's departments";
    EXPECT_EQ(departmentRow("10")->name, QStringLiteral("研发(2)")) << "with the colleague added while hidden";
    tree.setShown(false);
    tree.setShown(true);
    EXPECT_EQ(builds, 1) << "shown again unchanged: no rebuild";

    // The roster changes before the three asks, so the one rebuild that follows has to show 王 as
    // the third member of 10.
    staff->append(person("3", "王", "10"));
    reloads = 0;
    tree.refreshWhenShown();
    tree.refreshWhenShown();
    tree.refreshWhenShown();
    EXPECT_EQ(builds, 1) << "on screen the rebuild waits for the event loop";
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(builds, 2) << "three asks, one rebuild";
    EXPECT_GE(reloads, 1);
    EXPECT_EQ(departmentRow("10")->name, QStringLiteral("研发(3)"));

    // A direct rebuild (a click on the tab) takes the queued one's place.
    tree.refreshWhenShown();
    // The direct call raises the count from 2 to 3 at once. If the queued rebuild were still
    // alive, processEvents would make it 4.
    tree.refreshData();
    QCoreApplication::processEvents();
    EXPECT_EQ(builds, 3);

    // Signed out while hidden and out of date: showing the empty tab builds nothing.
    tree.setShown(false);
    tree.refreshWhenShown();
    // Signing out has to drop the out-of-date mark along with the rows. With the mark left on, the
    // next showing would build again and the count would reach 4.
    tree.removeDataAndReloadView();
    tree.setShown(true);
    EXPECT_EQ(builds, 3);
    EXPECT_EQ(tree.root(), nullptr);
}

// The client's tree counts a department's members from the store, read on the store's queue:
// filling the tree never waits for it, and the counts follow once the read is back.
TEST(OrganisationTreeStoredCounts, TheClientsCountsAreReadWithoutWaitingAndShownWhenTheyArrive)
{
    // Comes before the store is touched, so that the rows inserted below belong to this test's own
    // account and company.
    test::OwnStore own(QStringLiteral("100062"), QStringLiteral("20062"), {QVariantMap{{"companyId", "c1"}}});
    MTDatabaseUtil& store = MTDatabaseUtil::instance();
    // Only the store knows the colleagues: the roster of this run is empty.
    store.insertAllUser({person("1", "李", "10,12"), person("2", "张", "345"), person("3", "王", "112")}, "c1", {});

    FakeWeb web;
    web.answer = [](const QString&, const QVariantMap&) { return departmentsReply(); };
    VLDepartmentManager departments;
    departments.setNow([] { return 5000; });
    const QVariantList companies{QVariantMap{{"companyId", "c1"}, {"companyName", "甲公司"}, {"employeeId", "e1"}}};
    departments.setCompanyList([companies] { return companies; });
    // Starts from the sources the client itself uses, so the counting under test is the real one.
    // Just the companies, the default company and the own user id are replaced.
    OrganisationSources sources = contactsTreeSources();
    sources.companies = [companies] { return companies; };
    sources.defaultCompanyId = [] { return QStringLiteral("c1"); };
    sources.cUserId = [] { return QString(); };
    OrganisationTree tree(sources, departments);
    const auto departmentRow = [&tree](const QString& id) -> OutlineviewDataPtr {
        // The function calls itself to reach nested departments such as 345, which lies below 10
        // and 12. A lambda cannot name its own type, hence the std::function captured by
        // reference.
        std::function<OutlineviewDataPtr(const QList<OutlineviewDataPtr>&)> find = [&](const QList<OutlineviewDataPtr>& nodes) {
            for (const auto& node : nodes) {
                // The type is checked as well as the id, because rows of other kinds have ids of
                // their own: the first fixed row of the root also has the id "1".
                if (node->type == OutlineviewData::Department && node->iD == id)
                    return node;
                if (auto below = find(node->array))
                    return below;
            }
            return OutlineviewDataPtr();
        };
        return tree.root() ? find(tree.root()->array) : nullptr;
    };

    test::MainThreadWaitFails guard;
    // Keeps the store from answering until release is called, so the state before the counts
    // arrive can be examined at leisure.
    auto hold = test::holdStore();
    int reloads = 0;
    QObject::connect(&tree, &OrganisationTree::reloaded, [&reloads] { ++reloads; });
    tree.refreshData();
    ASSERT_NE(departmentRow("10"), nullptr);
    EXPECT_EQ(departmentRow("10")->name, QStringLiteral("研发(0)")) << "the stored members cannot be known yet";
    // Taken after the first fill, so that a higher number later proves a separate reload when the
    // counts came in.
    const int filled = reloads;
    hold->release();
    // The row is looked up again in every round, since the tree may have replaced its nodes when
    // the counts arrived.
    ASSERT_TRUE(test::waitUntil([&] { return departmentRow("10")->name == QStringLiteral("研发(2)"); }));
    EXPECT_FALSE(hold->outwaited->load()) << "the GUI thread waited for the store";
    EXPECT_GT(reloads, filled);
    EXPECT_EQ(departmentRow("12")->name, QStringLiteral("客户端(2)"));
    EXPECT_EQ(departmentRow("345")->name, QStringLiteral("小组(1)"));
    EXPECT_EQ(departmentRow("112")->name, QStringLiteral("市场(1)"));
    // The answer has to come from counts already read. The wait guard is still in force, so going
    // back to the store and waiting would fail the test.
    EXPECT_EQ(tree.queryUserNumberWithDepartId("12", "c1"), 2u) << "a single count reads what was read";
}

// Stands in for the client's data around a card. Whether someone is oneself, a friend, a colleague
// or a stranger follows from which of the maps hold the id, so a test fills the maps first and
// then calls show.
struct CardFixture : ::testing::Test {
    CardContext ctx;
    QHash<QString, MTUserEntityPtr> friends, roster;
    QHash<QString, QList<UserCompanyInfo>> companies;
    void SetUp() override
    {
        ctx.ownImId = "7";
        ctx.ownUserId = "u7";
        // The lookups go through this at the time of the call, so entries added after SetUp are
        // found. An unknown id gives a null pointer, or an empty list for the companies.
        ctx.friendOf = [this](const QString& id) { return friends.value(id); };
        ctx.companiesOf = [this](const QString& id) { return companies.value(id); };
        ctx.inRoster = [this](const QString& id) { return roster.value(id); };
        // The same lookup serves both, so no one in these tests is known merely as a temporary
        // contact.
        ctx.rosterOrTemporary = ctx.inRoster;
    }
    CardState show(const MTUserEntityPtr& u, bool personCard = false)
    {
        auto node = OutlineviewData::create();
        node->user = u;
        return usercard::layout(*node, ctx, personCard);
    }
};

TEST_F(CardFixture, LayoutPerPersonKind)
{
    // Oneself with a company: no send button, the company rows with a 1-point remark row.
    auto me = person("7", "我");
    roster.insert("7", me);
    companies.insert("7", {UserCompanyInfo{"甲", me}});
    CardState s = show(me);
    EXPECT_FALSE(s.sendButton);
    EXPECT_TRUE(s.companyTable);
    EXPECT_TRUE(s.ownCard);
    EXPECT_FALSE(s.addFriendBtn);

    // A stranger: only the phone, a single space when empty.
    s = show(person("50", "陌生人"));
    // This person is in none of the three maps, which is what makes him a stranger to the layout.
    EXPECT_FALSE(s.sendButton);
    EXPECT_FALSE(s.companyTable);
    EXPECT_EQ(s.markText, " ");
    EXPECT_FALSE(s.markEditable);

    // The file-transfer contact: no delete button, no rows.
    auto helper = person("60", "文件传输助手");
    // The type 1 has to set this contact apart, since he is in the friends and the roster just
    // like the ordinary friend tested next.
    helper->setCType(1);
    friends.insert("60", helper);
    roster.insert("60", helper);
    s = show(helper, true);
    EXPECT_FALSE(s.deleteFriend);
    EXPECT_FALSE(s.companyTable);
    EXPECT_EQ(s.buttonTop, 15);

    // A friend who is no colleague: the editable remark and the phone; 170 in the pane.
    auto pal = person("61", "好友");
    pal->setRemarkName("老友");
    friends.insert("61", pal);
    roster.insert("61", pal);
    s = show(pal);
    EXPECT_TRUE(s.deleteFriend);
    EXPECT_TRUE(s.markEditable);
    EXPECT_EQ(s.markText, "老友");
    EXPECT_EQ(s.buttonTop, 170);
    EXPECT_TRUE(s.sendButton);

    // A colleague of three companies: 21 rows, separators "0" at 7 and 14; addable.
    auto c = person("62", "同事");
    roster.insert("62", c);
    // Row 0 is the remark, and each company takes six rows with a separator between two companies:
    // 1 to 6, 8 to 13 and 15 to 20. That is 1 + 18 + 2 = 21, and the third company's name is at
    // 15.
    companies.insert("62", {UserCompanyInfo{"甲", c}, UserCompanyInfo{"乙", c}, UserCompanyInfo{"丙", c}});
    s = show(c);
    ASSERT_TRUE(s.titleArray);
    EXPECT_EQ(s.titleArray->size(), 21);
    EXPECT_EQ(s.titleArray->at(0), QStringLiteral("备注名"));
    EXPECT_EQ(s.titleArray->at(7), "0");
    EXPECT_EQ(s.stringArray->at(15), QStringLiteral("丙"));
    // He is in the roster but not in friends, so the card offers to add him.
    EXPECT_TRUE(s.addFriendBtn);
    EXPECT_FALSE(s.ownCard);
}

TEST_F(CardFixture, FriendRequestLinesByEarlierMessages)
{
    struct Case {
        int earlier;
        int top;
        bool second, third;
    };
    // The cases stand for no earlier message, exactly two and more than three. The button moves
    // down as lines appear, and five messages still fill no more than three lines.
    for (const Case& c : {Case{0, -40, false, false}, Case{2, 0, true, false}, Case{5, 20, true, true}}) {
        auto m = std::make_shared<OBXFriendRqModel>();
        m->c_imid = "70";
        // Eleven characters, one above the limit for a name: the line keeps ten and adds "…". The
        // greeting contains a line break, which must vanish so that it fits on one line.
        m->c_name = QStringLiteral("一二三四五六七八九十壹");
        m->c_apply_remark = QStringLiteral("你好\n呀");
        m->state = 3;
        for (int i = 0; i < c.earlier; ++i)
            m->c_remark << QStringLiteral("第%1条").arg(i);
        auto node = OutlineviewData::create();
        node->model = m;
        const CardState s = usercard::layout(*node, ctx, false);
        EXPECT_EQ(s.verityBtnTop, c.top) << c.earlier;
        EXPECT_EQ(s.sRemark, c.second) << c.earlier;
        EXPECT_EQ(s.tRemark, c.third) << c.earlier;
        EXPECT_EQ(s.verifyImage, QStringLiteral("tongGuoYanZhengNormal"));
        if (c.earlier == 0) {
            EXPECT_EQ(s.fRemarkText, QStringLiteral("一二三四五六七八九十…：你好呀"));
        }
    }
    // Ten characters are just within the limit, so the name comes back whole and without the "…".
    EXPECT_EQ(usercard::shortName(QStringLiteral("一二三四五六七八九十")), QStringLiteral("一二三四五六七八九十"));
}

// A stranger writes the name and every greeting line of a request: the card shows them as typed,
// the first request's greeting and the earlier ones alike.
TEST(UserCard, ARequestersNameAndGreetingsShowAsWritten)
{
    // The first round has no earlier greetings, so the line is made from c_apply_remark. The
    // second has two, which take its place. Both paths put a stranger's text into labels.
    for (const QStringList& earlier :
         {QStringList{}, QStringList{QStringLiteral("<font size=7>早</font>"), QStringLiteral("<img src=\"/tmp/x.png\">")}}) {
        auto m = std::make_shared<OBXFriendRqModel>();
        m->c_imid = "70";
        m->c_name = QStringLiteral("<i>y</i>");
        m->c_apply_remark = QStringLiteral("<b>x</b> & <");
        m->state = 3;
        m->c_remark = earlier;
        auto node = OutlineviewData::create();
        node->model = m;
        UserDetailsViewController card;
        card.setUserData(node);
        // Compares what the label displays, not the string it was given. A label that took the
        // text as markup would show a bare y. The name has 8 characters, so it is not shortened
        // either.
        EXPECT_EQ(test::shownText(card.nameTextField()), QStringLiteral("<i>y</i>"));
        EXPECT_EQ(test::shownToolTip(card.nameTextField()->toolTip()), QStringLiteral("<i>y</i>"));
        QStringList shown;
        // The labels are private to the card and are found by object name, so renaming them there
        // has to be followed here.
        for (const char* name : {"FremarkLabel", "SremarkLabel", "TremarkLabel"}) {
            auto* line = card.findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_TRUE(line) << name;
            if (!line->text().isEmpty())
                shown << test::shownText(line);
        }
        // Mirrors the card's choice of lines: the request's own greeting if there are no earlier
        // ones, otherwise the earlier ones.
        QStringList written{QStringLiteral("<b>x</b> & <")};
        if (!earlier.isEmpty())
            written = earlier;
        for (const QString& greeting : written)
            EXPECT_TRUE(shown.join(u'|').contains(QStringLiteral("<i>y</i>：") + greeting)) << shown.join(u'|').toStdString();
    }
}

TEST(Remark, TenUnitsAreSentElevenRefusedUnchangedNotSent)
{
    auto p = person("1", "张三");
    p->setRemarkName(QStringLiteral("旧"));
    // Ten characters are the longest remark that is sent; the next line adds one more and is
    // refused.
    EXPECT_EQ(usercard::remarkEdit(QStringLiteral("一二三四五六七八九十"), p), usercard::RemarkEdit::Send);
    EXPECT_EQ(usercard::remarkEdit(QStringLiteral("一二三四五六七八九十壹"), p), usercard::RemarkEdit::TooLong);
    EXPECT_EQ(usercard::remarkEdit(QStringLiteral("旧"), p), usercard::RemarkEdit::NoChange);
    // An empty text differs from the present remark, so it counts as a change and not as missing
    // input.
    EXPECT_EQ(usercard::remarkEdit(QString(), p), usercard::RemarkEdit::Send) << "emptying clears the remark";
}

TEST(Greeting, DefaultAndLimitHoldOnPaste)
{
    EXPECT_EQ(greeting::defaultGreeting(QStringLiteral("孙浩")), QStringLiteral("我是孙浩"));
    EXPECT_EQ(greeting::defaultGreeting(QString()), QStringLiteral("我是"));
    // 2 + 40 = 42 characters, to be cut to 30.
    const QString pasted = QStringLiteral("我是") + QString(40, QChar(u'字'));
    EXPECT_EQ(greeting::limited(pasted, false).size(), 30);
    // The second argument says that an input method is still composing. Cutting then would disturb
    // the unfinished input, so all 42 characters stay for the moment.
    EXPECT_EQ(greeting::limited(pasted, true), pasted) << "a composition is cut once committed";

    VLSendFriendVerifyWinC window;
    window.setUser(person("1", "王"));
    // The 40 characters exceed the limit by themselves, so 30 must come out whatever greeting the
    // window already holds.
    window.contentTextView()->insertPlainText(QString(40, QChar(u'字')));
    EXPECT_EQ(window.contentTextView()->toPlainText().size(), 30) << "the window cuts a paste at once";
}

TEST(ServiceAccount, ShakeActionIsRecognisedExactly)
{
    auto& module = GKServiceAccountModule::shareInstance();
    EXPECT_TRUE(module.isServiceAccount("11m2ec4"));
    EXPECT_FALSE(module.isServiceAccount("999"));
    EXPECT_TRUE(GKServiceAccountModule::regcognizeTheAction(R"({"VL_Action":"Bang","VL_Content":"20001"})"));
    // The action differs only in the case of its first letter, so the comparison has to respect
    // case. The next line has the right word but no JSON object around it.
    EXPECT_FALSE(GKServiceAccountModule::regcognizeTheAction(R"({"VL_Action":"bang"})"));
    EXPECT_FALSE(GKServiceAccountModule::regcognizeTheAction("Bang"));
    EXPECT_EQ(GKServiceAccountModule::recognizeTheContent(R"({"VL_Action":"Bang","VL_Content":"20001"})"), "20001");
}

TEST(OwnAvatar, MarkersAreStrippedBeforeTheServerSeesTheAddress)
{
    EXPECT_EQ(avatarchange::addressForServer("http://m/a.jpg"), "http://m/a.jpg");
    // The marks before and after the address are both removed. An address without them, as in the
    // line above, passes through unchanged.
    EXPECT_EQ(avatarchange::addressForServer("&$#@~^@[{:http://m/a.jpg:}]&$~@#@"), "http://m/a.jpg");
}

TEST(Remark, ReplyWithoutDataKeepsTheSentRemarkAndAFailedStoreKeepsTheMarker)
{
    FakeWeb web;
    // Two kinds of reply: the remark list comes with one row and the new marker "9", and other
    // paths succeed without any data, as when a remark is saved.
    web.answer = [](const QString& path, const QVariantMap&) -> std::optional<QJsonObject> {
        if (path == ContactsWeb::kRemarkList)
            return QJsonDocument::fromJson(R"({"result":"true","dateStr":"9","data":[{"status":1,"fuid":"u1","remark":"甲","imid":"1"}]})").object();
        return QJsonDocument::fromJson(R"({"result":"true"})").object();
    };
    const QString before = UserData::instance().cUserId;
    // The signed-in user is shared state too; the earlier value is put back in the last line of
    // the test.
    UserData::instance().cUserId = QStringLiteral("u7");

    UserDetailsViewController card;
    auto node = OutlineviewData::create();
    node->user = person("1", "张三");
    card.setUserData(node);
    card.getUserRemark(QStringLiteral("新备注"));
    EXPECT_EQ(web.lastParams.value("remark").toString(), QStringLiteral("新备注"));
    // The reply brought no remark back, so the value on the person must be the one that was sent.
    EXPECT_EQ(node->user->remarkName(), QStringLiteral("新备注"));

    // No database is open here, so the rows cannot be stored: the marker must not move.
    remarksync::getUserRemark();
    // The marker may be missing or hold a value from before; it just must not be the "9" of this
    // reply. Had it moved, the next sync would start after rows that were never stored.
    const auto marker = MTSysConfigModule::shareInstance().getSysConfigEntity(remarksync::kMarker);
    EXPECT_TRUE(!marker || marker->sysConfigValue() != "9");
    UserData::instance().cUserId = before;
}

} // namespace
