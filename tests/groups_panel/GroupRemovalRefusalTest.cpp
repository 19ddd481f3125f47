// Removing managers from a web-managed group against the development back end: what the user is
// told when the removal cannot go ahead, and that nothing is removed then.

#include "core/GKClientState.h"
#include "core/util/UtilHooks.h"
#include "groups/GroupChangeActions.h"
#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "model/MTGroupEntity.h"
#include "support/TestUtil.h"
#include "web/WebFixture.h"

namespace velune::test {
namespace {

namespace gt = grouptexts;

// Fixture for removals that must stop early. It keeps the calls made to the member and manager
// endpoints apart, and collects short notices and alerts in separate lists, so a test can tell
// which request went out and through which channel the user was told.
class GroupRemovalRefusalTest : public WebClientTest {
protected:
    void SetUp() override
    {
        WebClientTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // checked here before building on a half-ready client.
        if (HasFatalFailure())
            return;
        GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
        ModelServices::setGroups(&MTGroupModule::shareInsatnce());
        record(WebHost::Business, QStringLiteral("velune/allow/group/mem/update.do"), memberCalls);
        // The reply is read from adminReply when the call arrives, so a test may replace it after
        // SetUp has run.
        record(WebHost::Business, QStringLiteral("velune/allow/group/admin/update.do"), adminCalls, {},
               [this](int) { return adminReply; });
        UtilTools::setHudPresenter([this](const QString& text, QObject*) { huds << text; });
        UtilTools::setAlertPresenter([this](const QString&, const QString& text, const QString&) { alerts << text; });
    }
    void TearDown() override
    {
        // Both presenters capture this fixture; they are replaced before it is destroyed, or a
        // later notice would write to a dead object.
        UtilTools::setHudPresenter({});
        UtilTools::setAlertPresenter({});
        // The group module is shared by the whole process, so group 72 would otherwise still be
        // there for the next test.
        MTGroupModule::shareInsatnce().clearGroup();
        WebClientTest::TearDown();
    }
    // A web-managed group of four that 1001 owns.
    static MTGroupEntityPtr groupManagedBy(const QStringList& managers)
    {
        auto g = MTGroupEntity::initWithGroupID(QStringLiteral("72"), 2, QStringLiteral("测试群"), QString(), QStringLiteral("1001"),
                                                false, {"1001", "1002", "1003", "1004"}, 1);
        g->setAvatar(QStringLiteral("{\"tax_gid\":\"3_72\"}"));
        auto extend = std::make_shared<VLGroupExtend>();
        extend->setManagerIds(managers);
        g->setGroupExtend(extend);
        MTGroupModule::shareInsatnce().addMaintainOriginEntities({g});
        // Hands back the entity looked up in the module, not the local one, so the removal works
        // on what the module holds.
        return MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(QStringLiteral("72"));
    }

    // The result is the text "true" or "false", not a JSON boolean.
    QJsonObject adminReply{{"result", "true"}};
    QList<SeenCall> memberCalls, adminCalls;
    QStringList huds, alerts;
};

// Managers 1002 and 1003 are both to go, which would leave none, so the refusal comes before
// either endpoint is called.
TEST_F(GroupRemovalRefusalTest, RemovingEveryManagerIsRefusedWithItsReasonAndSendsNothing)
{
    int calls = 0;
    QString failure;
    GroupChangeActions::removeMembers(groupManagedBy({"1002", "1003"}), {"1002", "1003"}, [&](bool ok, const QString& text) {
        ++calls;
        EXPECT_FALSE(ok);
        failure = text;
    });
    // The callback is awaited by draining the main queue between checks; without that, work queued
    // there would not run while the test waits.
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return calls > 0;
    }));
    EXPECT_EQ(failure, gt::kKeepOneManager);
    // Comparing with a one-element list also proves that the notice is shown once.
    EXPECT_EQ(huds, QStringList{gt::kKeepOneManager});
    EXPECT_TRUE(adminCalls.isEmpty());
    EXPECT_TRUE(memberCalls.isEmpty());
    EXPECT_EQ(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID("72")->groupUserIds().size(), 4);
}

// The back end refuses the new manager list: the user reads its message, the caller hears of
// the refusal, and no member is removed.
TEST_F(GroupRemovalRefusalTest, ARefusedManagerUpdateIsToldAndStopsTheRemoval)
{
    adminReply = {{"result", "false"}, {"message", "无权修改管理员"}};
    int calls = 0;
    QString failure;
    // Removing 1002 leaves 1003 as manager, so the keep-one rule is met and the manager update
    // goes out. Its refusal has to end the chain before the member call.
    GroupChangeActions::removeMembers(groupManagedBy({"1002", "1003"}), {"1002"}, [&](bool ok, const QString& text) {
        ++calls;
        EXPECT_FALSE(ok);
        failure = text;
    });
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return calls > 0;
    }));
    EXPECT_EQ(adminCalls.size(), 1);
    EXPECT_EQ(failure, QStringLiteral("无权修改管理员"));
    EXPECT_EQ(alerts, QStringList{"无权修改管理员"});
    EXPECT_TRUE(huds.isEmpty()) << "the alert says it once";
    EXPECT_TRUE(memberCalls.isEmpty());
    EXPECT_EQ(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID("72")->groupUserIds().size(), 4);
}

} // namespace
} // namespace velune::test
