// The contacts outline's group row: the group's avatar, the icon of its kind, the number of
// members this client knows and the name.

#include "contacts/GKGroupCell.h"
#include "core/GKClientState.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "support/ShownText.h"
#include "support/TestUtil.h"
#include "ui/AvatarViews.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace velune::test {
namespace {

MTUserEntityPtr person(const QString& id, const QString& name)
{
    auto u = MTUserEntity::create();
    u->setID(id);
    u->setRealName(name);
    return u;
}

class GroupRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
        VLUserModule::shareInstance().addMaintainOriginEntities({person("1001", "王晓明"), person("1002", "李静")});
    }
    void TearDown() override
    {
        VLUserModule::shareInstance().clearAllUser();
        VLTempUserModule::shareInstance().clearAllTempUser();
    }
    static MTGroupEntityPtr groupOf(quint64 rawType, const QString& avatar, const QString& name, const QStringList& members)
    {
        auto g = MTGroupEntity::initWithGroupID(QStringLiteral("60"), rawType, name, QString(), QStringLiteral("1001"), false,
                                                members, 1);
        g->setAvatar(avatar);
        return g;
    }
};

TEST_F(GroupRowTest, KindIconsFollowTheGroupsKind)
{
    struct Case {
        const char* what;
        quint64 rawType;
        QString avatar;
        QString icon; // empty: hidden
    };
    const QList<Case> cases{
        {"all staff", 1, QString(), "quanyuanqun"},
        {"ordinary", 2, QString(), QString()},
        {"enterprise", 2, "{\"tax_gid\":\"3_9\"}", "Group_typeEnterprise"},
        {"tax enterprise", 2, "{\"tax_gid\":\"4_9\"}", "Group_TaxEnterprise"},
        {"finance and tax", 2, "{\"tax_gid\":\"5_9\"}", "Group_typeTax"},
        {"internal", 2, "{\"InternelGroupId\":\"c1\"}", "Group_typeInternel"},
        {"unknown kind", 9, QString(), QString()},
    };
    GKGroupCell cell;
    for (const Case& c : cases) {
        cell.configWithGroup(groupOf(c.rawType, c.avatar, QStringLiteral("研发群"), {"1001", "1002"}));
        EXPECT_EQ(cell.groupType()->isVisibleTo(&cell), !c.icon.isEmpty()) << c.what;
        if (!c.icon.isEmpty()) {
            EXPECT_EQ(cell.groupTypeImage(), c.icon) << c.what;
        }
        EXPECT_FALSE(cell.stateLabel()->isVisibleTo(&cell)) << c.what;
        EXPECT_FALSE(cell.avatorImageView()->shownImage().isNull() && cell.avatorImageView()->shownName().isEmpty()) << c.what;
    }
}

// The count is of the members this client knows (the roster and outside users already here);
// an unnamed group is named after them.
TEST_F(GroupRowTest, CountAndNameComeFromTheKnownMembers)
{
    VLTempUserModule::shareInstance().addTempUser(person("88001", "外部张"));
    GKGroupCell cell;
    cell.configWithGroup(groupOf(2, QString(), QStringLiteral("研发群"), {"1001", "1002", "88001", "88002"}));
    EXPECT_EQ(cell.countLabel()->text(), QStringLiteral("3人"));
    EXPECT_EQ(cell.nameTextField()->text(), QStringLiteral("研发群"));
    EXPECT_EQ(cell.nameTextField()->textFormat(), Qt::PlainText);

    cell.configWithGroup(groupOf(2, QString(), QStringLiteral("default_group_name"), {"1001", "1002", "88001", "88002"}));
    EXPECT_EQ(cell.nameTextField()->text(), QStringLiteral("王晓明、李静、外部张"));

    cell.configWithGroup(groupOf(2, QString(), QStringLiteral("<b>x</b>"), {"99999"}));
    EXPECT_EQ(cell.countLabel()->text(), QStringLiteral("0人"));
    EXPECT_EQ(cell.nameTextField()->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(shownToolTip(cell.nameTextField()->toolTip()), QStringLiteral("<b>x</b>")) << "the tip of a cut name";
}

TEST_F(GroupRowTest, TheExpandCellHasItsParts)
{
    GKGroupExpendCell cell;
    EXPECT_TRUE(cell.iconImageV());
    EXPECT_TRUE(cell.countLabel());
    EXPECT_TRUE(cell.nameLabel());
    EXPECT_TRUE(cell.lineLabel());
}

} // namespace
} // namespace velune::test
