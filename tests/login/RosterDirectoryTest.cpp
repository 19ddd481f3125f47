/*
 * Puts one colleague, one temporary user and one robot each where their kind is kept, then looks
 * them up through the model layer's shared user service. Before the directory is installed the
 * colleague's id finds nothing; afterwards the one service reaches all three.
 */
#include "login/RosterUserDirectory.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"

#include "LoginFixture.h"

using namespace velune;

namespace {
class RosterDirectoryTest : public test::LoginFixture {};
} // namespace

TEST_F(RosterDirectoryTest, EntitiesReachTheRosterTemporaryUsersAndRobotsOnceInstalled)
{
    VLUserConfig config(folder());
    VLTempUserModule temp;
    // The callback denies every id, so the robot mark checked for 7 can't come from it.
    temp.setIsRobot([](const QString&) { return false; });
    VLUserModule roster(temp, &config);
    RosterUserDirectory directory(roster, temp, config);

    auto colleague = MTUserEntity::create();
    colleague->setID("5");
    roster.setAccountProvider([] {
        RosterAccount account;
        account.companyList = {QVariantMap{{"companyId", "c1"}}};
        return account;
    });
    roster.addMaintainOriginEntities({colleague}, "c1");
    auto stranger = MTUserEntity::create();
    stranger->setID("6");
    stranger->setRealName("Stranger");
    temp.addTempUser(stranger);
    config.saveRobotDataConfigByArr({QVariantMap{{"imId", "7"}, {"name", "Bot"}}});

    EXPECT_EQ(ModelServices::users().getLocalAllUserByOriginID("5"), nullptr);
    ModelServices::setUsers(&directory);
    EXPECT_EQ(ModelServices::users().getOriginEntityWithOriginID("5"), colleague);
    EXPECT_EQ(ModelServices::users().getLocalAllUserByOriginID("6"), stranger);
    EXPECT_EQ(ModelServices::users().getTempUserNameByObjId("6"), "Stranger");
    EXPECT_EQ(ModelServices::users().getRobotNameByImid("7"), "Bot");
    EXPECT_TRUE(ModelServices::users().getLocalAllUserByOriginID("7")->isRobot());
    // The directory is a local of this test, so the shared service has to drop its address before
    // the test returns and destroys it.
    ModelServices::setUsers(nullptr);
}
