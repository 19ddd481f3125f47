// The lists the business host keeps for the client: service accounts (robots) and the groups
// the user administers, and what the client keeps of the replies.

#include "core/GKClientState.h"
#include "core/util/UtilHooks.h"
#include "groups/GroupTexts.h"
#include "model/MTGroupEntity.h"
#include "groups/GKGroupHttp.h"
#include "login/VLUserConfig.h"
#include "support/TestUtil.h"
#include "web/WebFixture.h"

using namespace velune;
using namespace velune::test;

namespace {

class GroupHttpListsTest : public WebClientTest {
protected:
    // The robot lists share this path prefix; a test adds only the last part.
    static QString robots(const QString& path) { return QStringLiteral("velune/allow/groupServiceAccount/") + path; }

    // Runs the call and waits until its reply was handled.
    static bool load(const QString& groupId = QString())
    {
        // A null id asks for the company's list, a group's id for that group's list.
        GKGroupHttp::loadRobotDataByGroupId(groupId);
        // Draining comes first in each round, so that handlers waiting on the main queue have run
        // before the live calls are counted. A failed request also brings the count to 0, so true
        // means finished and not successful.
        return waitUntil([] {
            drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        });
    }
    static QString nameOf(const QString& imId) { return VLUserConfig::sharedInstance().getRobotNameByImid(imId); }
};

TEST_F(GroupHttpListsTest, TheCompanysListGoesWithoutParametersAGroupsWithItsIdUnchanged)
{
    QList<SeenCall> company, group;
    // This host sends imId as a number and the group list below sends it as text; both must be
    // found under the text form, "60101" and "60102".
    record(WebHost::Business, robots("list.do"), company,
           {{"result", "true"}, {"data", QJsonArray{QJsonObject{{"imId", 60101}, {"name", "通知"}, {"image", "http://i/1"}}}}});
    record(WebHost::Business, robots("groupServiceAccountList.do"), group,
           {{"result", "true"}, {"data", QJsonArray{QJsonObject{{"imId", "60102"}, {"name", "构建"}}}}});

    ASSERT_TRUE(load());
    ASSERT_EQ(company.size(), 1);
    EXPECT_TRUE(group.isEmpty());
    EXPECT_FALSE(company.first().body.contains("c_data"));
    EXPECT_FALSE(company.first().params.contains("groupId"));
    EXPECT_EQ(nameOf("60101"), QStringLiteral("通知"));
    EXPECT_EQ(VLUserConfig::sharedInstance().getRobotIconByImid("60101"), QStringLiteral("http://i/1"));

    ASSERT_TRUE(load(QStringLiteral("group_30002")));
    ASSERT_EQ(group.size(), 1);
    EXPECT_TRUE(group.first().body.contains("c_data"));
    EXPECT_EQ(group.first().params.value("groupId"), QStringLiteral("group_30002"));
    EXPECT_EQ(nameOf("60102"), QStringLiteral("构建"));
    // The company's robot stays known beside the group's.
    EXPECT_EQ(nameOf("60101"), QStringLiteral("通知"));
}

TEST_F(GroupHttpListsTest, ARefusedReplyAFailedRequestOrAReplyWithoutAListChangeNothing)
{
    // The old name is the witness: had a reply below been taken over, 60201 would carry the new
    // name.
    VLUserConfig::sharedInstance().saveRobotDataConfigByArr({QVariantMap{{"imId", "60201"}, {"name", "旧名"}}});
    const QJsonArray renamed{QJsonObject{{"imId", "60201"}, {"name", "新名"}}};
    struct Case {
        const char* what;
        QJsonObject reply;
    };
    // Three ways to be unusable: a proper list under result "false", an accepted reply whose data
    // is an object and not an array, and a reply without any result key.
    for (const Case& c : {Case{"refused", {{"result", "false"}, {"data", renamed}}},
                          Case{"no list", {{"result", "true"}, {"data", QJsonObject{{"imId", "60201"}}}}},
                          Case{"not an answer", {{"code", "500"}}}}) {
        QList<SeenCall> seen;
        record(WebHost::Business, robots("list.do"), seen, c.reply);
        ASSERT_TRUE(load()) << c.what;
        // Shows that the request did go out, so the name stayed because the reply was dropped and
        // not because nothing was asked.
        EXPECT_EQ(seen.size(), 1) << c.what;
        EXPECT_EQ(nameOf("60201"), QStringLiteral("旧名")) << c.what;
    }
    server.stop();
    ASSERT_TRUE(load());
    EXPECT_EQ(nameOf("60201"), QStringLiteral("旧名"));
}

TEST_F(GroupHttpListsTest, TheAdministeredGroupsAnswerOnlyAnAcceptedReplyInTheirOrder)
{
    QList<SeenCall> seen;
    // 38 stands before 31, so an answer that had been sorted would not match.
    QJsonObject reply{{"result", "true"},
                      {"data", QJsonArray{QJsonObject{{"id", "group_38"}}, QJsonObject{{"id", "group_31"}}}}};
    // The reply is fetched by reference for each request, so assigning to it later changes the
    // next answer without registering the path again.
    record(WebHost::Business, QStringLiteral("velune/allow/group/info/queryByAdmin.do"), seen, {}, [&reply](int) { return reply; });
    // The request takes its imid from the client state, so the id must be set before the first
    // ask.
    GKClientState::shareInstance().setUserID(QStringLiteral("20002"));
    QList<QStringList> answers;
    const auto ask = [&answers] {
        GKGroupHttp::getMyManageGroupsSuccess([&answers](const QStringList& ids) { answers << ids; });
        return waitUntil([] {
            drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        });
    };
    ASSERT_TRUE(ask());
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first().params.value("imid"), QStringLiteral("20002"));
    EXPECT_EQ(answers, (QList<QStringList>{{"group_38", "group_31"}}));

    reply = {{"result", "false"}};
    ASSERT_TRUE(ask());
    server.stop();
    ASSERT_TRUE(ask());
    // Three asks, one answer: neither the refusal nor the stopped server calls the success
    // callback, not even with an empty list.
    EXPECT_EQ(answers.size(), 1) << "a refusal or a failure answers nothing";
    // The client state is a singleton; without the reset user 20002 would stay set for later
    // tests.
    GKClientState::shareInstance().resetForTesting();
}

} // namespace

namespace {

// A refused change of the administrators: the caller hears first, then an alert with the
// server's text stays until the user closes it.
TEST_F(GroupHttpListsTest, ARefusedAdministratorChangeAnswersTheCallerThenShowsAnAlert)
{
    QStringList journal;
    // The presenter stands in for the real alert and writes to the local journal by reference, so
    // it is taken out again at the end of the test.
    UtilTools::setAlertPresenter([&](const QString& title, const QString& text, const QString& button) {
        journal << QStringLiteral("alert:%1|%2|%3").arg(title, text, button);
    });
    QList<SeenCall> seen;
    record(WebHost::Business, QStringLiteral("velune/allow/group/admin/update.do"), seen,
           {{"result", "false"}, {"message", QStringLiteral("只有群主可以设置管理员")}});
    auto group = MTGroupEntity::create();
    group->setID(QStringLiteral("30002"));
    QStringList admins{QStringLiteral("20003")};
    bool answered = false;
    // The success callback also receives a refused reply, so a caller has to look at result
    // itself. The failure callback is left empty.
    GKGroupHttp::updateGroupAdminByGroup(group, admins, [&](const QJsonObject& reply) {
        answered = true;
        journal << QStringLiteral("success:") + reply.value("result").toString();
    }, {});
    // Being answered is not enough to stop: the alert follows the callback, so the call must also
    // have ended before the journal is read.
    EXPECT_TRUE(waitUntil([&] {
        drainMainQueue();
        return answered && GKHttpModule::liveCalls() == 0;
    }));
    ASSERT_EQ(seen.size(), 1);
    // One journal for both events makes their order visible. The middle part of the alert is the
    // server's message; the title and the button text are the client's.
    EXPECT_EQ(journal, (QStringList{QStringLiteral("success:false"),
                                    QStringLiteral("alert:温馨提示|只有群主可以设置管理员|好的")}));
    UtilTools::setAlertPresenter({});
}

} // namespace
