// The heading of one chat's hits: a person outside the roster is named once the temporary user
// arrives, and a group's name shows as the text it is.

#include "core/GKClientState.h"
#include "login/VLTempUserModule.h"
#include "model/MTSessionEntity.h"
#include "search/VLChatHistoryShowMoreListVC.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>

namespace velune::test {
namespace {

class ShowMoreTitleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VLTempUserModule::shareInstance().setRequest(
            [this](const QString&, std::function<void(std::optional<QJsonObject>)> answer) { pending << std::move(answer); });
        GKClientState::shareInstance().setUserState(GKClientState::UserOnline);
    }
    void TearDown() override
    {
        VLTempUserModule::shareInstance().setRequest({});
        VLTempUserModule::shareInstance().clearAllTempUser();
        drainMainQueue();
    }
    QList<std::function<void(std::optional<QJsonObject>)>> pending;
};

TEST_F(ShowMoreTitleTest, AStrangersHitsAreHeadedWithTheTemporaryUser)
{
    auto session = MTSessionEntity::initWithOriginID(QStringLiteral("29001"), 1);
    auto more = std::make_unique<VLChatHistoryShowMoreListVC>(session, QStringLiteral("报告"));
    drainMainQueue();
    ASSERT_EQ(pending.size(), 1) << "the person is asked for";
    pending.takeFirst()(QJsonObject{{"result", "true"},
                                    {"userList", QJsonArray{QJsonObject{{"imid", "29001"}, {"name", "访客"}}}}});
    drainMainQueue();
    EXPECT_EQ(more->titleTF()->text(), QStringLiteral("访客（0条）"));

    // Known now: the next list is headed at once.
    more = std::make_unique<VLChatHistoryShowMoreListVC>(session, QStringLiteral("报告"));
    drainMainQueue();
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_EQ(more->titleTF()->text(), QStringLiteral("访客（0条）"));
}

TEST_F(ShowMoreTitleTest, AGroupNameWithMarkupShowsAsText)
{
    auto session = MTSessionEntity::initWithOriginID(QStringLiteral("9"), 2);
    session->setName(QStringLiteral("<b>x</b>%2"));
    VLChatHistoryShowMoreListVC more(session, QStringLiteral("报告"));
    drainMainQueue();
    EXPECT_EQ(more.titleTF()->text(), QStringLiteral("<b>x</b>%2（0条）"));
    EXPECT_EQ(more.titleTF()->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace velune::test
