// The information panel's lists, grid, rows and heights per kind and role, and the cuts that
// never split a character.

#include "groups/panel/GroupPanelLayout.h"
#include "groups/panel/GroupPanelTexts.h"
#include "model/MTUserEntity.h"

#include <gtest/gtest.h>

namespace velune::test {
namespace {

MTUserEntityPtr user(const QString& id)
{
    auto u = MTUserEntity::create();
    u->setID(id);
    u->setRealName(QStringLiteral("成员") + id);
    return u;
}

QList<MTUserEntityPtr> users(int count)
{
    QList<MTUserEntityPtr> list;
    for (int i = 0; i < count; ++i)
        list << user(QString::number(2000 + i));
    return list;
}

GroupPanelRole group(quint64 type, bool manager, int managers = 1, bool isPrivate = false, bool managerInvite = false)
{
    GroupPanelRole role;
    role.isGroup = true;
    role.type = type;
    role.manager = manager;
    role.managerCount = managers;
    role.privacyGroup = isPrivate;
    role.managerInvite = managerInvite;
    return role;
}

using Rows = QList<QPair<PanelRow::Kind, int>>;
Rows rowsOf(const GroupPanelLayout& layout)
{
    Rows rows;
    for (const PanelRow& row : layout.rows())
        rows.append({row.kind, row.height});
    return rows;
}

struct RowCase {
    const char* name;
    GroupPanelRole role;
    int members;
    bool expanded;
    Rows rows;
    int operations;
};

TEST(GroupPanelLayoutTest, RowsAndHeightsFollowTheKindTheRoleAndTheNumberOfTiles)
{
    using K = PanelRow;
    const QList<RowCase> cases = {
        // Pin, mute and clear history only; the own user, the peer and the add tile.
        {"one-to-one", GroupPanelRole::forSingle(), 2, false, {{K::Spacer, 20}, {K::Grid, 90}, {K::Settings, 256}}, 1},
        // 2 operations + 8 members = 10 tiles: no more row; privacy, review and quit hidden.
        {"manager of an ordinary group, 10 tiles", group(2, true), 8, false,
         {{K::Name, 130}, {K::Grid, 90}, {K::Grid, 90}, {K::Settings, 486 - 3 * 46}}, 2},
        {"manager of an ordinary group, 11 tiles", group(2, true), 9, false,
         {{K::Name, 130}, {K::Grid, 90}, {K::Grid, 90}, {K::More, 43}, {K::Settings, 486 - 3 * 46}}, 2},
        {"the same, expanded", group(2, true), 9, true,
         {{K::Name, 130}, {K::Grid, 90}, {K::Grid, 90}, {K::Grid, 90}, {K::More, 43}, {K::Settings, 486 - 3 * 46}}, 2},
        // Members may invite: the add tile only; no invite row.
        {"member of an ordinary group", group(2, false), 3, false, {{K::Name, 130}, {K::Grid, 90}, {K::Settings, 486 - 4 * 46}}, 1},
        {"member where only managers invite", group(2, false, 1, false, true), 3, false,
         {{K::Name, 130}, {K::Grid, 90}, {K::Settings, 486 - 4 * 46}}, 0},
        {"member of an enterprise group", group(3, false), 3, false, {{K::Name, 130}, {K::Grid, 90}, {K::Settings, 486 - 3 * 46}}, 0},
        // A private group hides the members from its members: name row and settings only.
        {"member of a private enterprise group", group(3, false, 1, true), 3, false, {{K::Name, 80}, {K::Settings, 440 - 2 * 46}}, 0},
        // Two managers: the manager-quit row; the privacy row for an enterprise group.
        {"one of two managers of an enterprise group", group(3, true, 2, true), 3, false,
         {{K::Name, 130}, {K::Grid, 90}, {K::Settings, 486 - 46}}, 2},
        {"all-staff group", group(1, true), 4, false, {{K::Name, 130}, {K::Grid, 90}, {K::Settings, 486 - 5 * 46}}, 0},
    };
    for (const RowCase& c : cases) {
        GroupPanelLayout layout;
        layout.setRole(c.role);
        layout.setMembers(users(c.members));
        if (c.expanded)
            layout.setLookMore(true);
        EXPECT_EQ(rowsOf(layout), c.rows) << c.name;
        EXPECT_EQ(layout.operateNum(), c.operations) << c.name;
    }
}

TEST(GroupPanelLayoutTest, RoleDecidesTheQuitButtonTheNameFieldAndTheClearHistoryRow)
{
    // The all-staff group is left by nobody, whatever the role.
    EXPECT_FALSE(group(1, true).quitEnabled());
    EXPECT_EQ(group(1, true).quitText(), paneltexts::kDismissGroup);
    EXPECT_EQ(group(2, false).quitText(), paneltexts::kQuitGroup);
    EXPECT_EQ(group(4, true).quitText(), paneltexts::kQuitGroup);
    EXPECT_TRUE(group(2, false).nameEditable());
    EXPECT_FALSE(group(3, false).nameEditable());
    EXPECT_TRUE(group(5, true).nameEditable());
    EXPECT_FALSE(group(4, true).nameEditable());
    EXPECT_FALSE(group(1, true).nameEditable());
    EXPECT_FALSE(group(2, true, 1).showQuitGroupView());
    EXPECT_TRUE(group(2, true, 2).showQuitGroupView());
    EXPECT_FALSE(group(4, true, 2).showQuitGroupView());

    GroupPanelLayout layout;
    layout.setRole(group(3, true));
    EXPECT_EQ(layout.clearHistoryOffset(), 90); // privacy row only
    layout.setRole(group(2, true));
    EXPECT_EQ(layout.clearHistoryOffset(), 90); // invite row only
    layout.setRole(group(2, false));
    EXPECT_EQ(layout.clearHistoryOffset(), 46);
}

TEST(GroupPanelLayoutTest, MembersPutManagersFirstInReverseWhileTheManagersListKeepsTheStoredOrder)
{
    QHash<QString, MTUserEntityPtr> roster, temporary;
    for (const char* id : {"1", "2", "3", "4"})
        roster.insert(QString::fromLatin1(id), user(QString::fromLatin1(id)));
    for (const char* id : {"7", "8"})
        temporary.insert(QString::fromLatin1(id), user(QString::fromLatin1(id)));
    const auto fromRoster = [&](const QString& id) { return roster.value(id); };
    const auto fromTemporary = [&](const QString& id) { return temporary.value(id); };
    const QStringList members = {"1", "7", "2", "9", "3", "8", "4"};
    const QStringList managers = {"2", "8", "3"};

    QStringList ids;
    for (const auto& u : GroupPanelLayout::orderMembers(members, managers, fromRoster, fromTemporary))
        ids << u->ID();
    // Temporary managers before everybody, temporary others last, unknown ids left out.
    EXPECT_EQ(ids, (QStringList{"8", "3", "2", "1", "4", "7"}));

    ids.clear();
    for (const auto& u : GroupPanelLayout::orderManagers(managers, fromRoster, fromTemporary))
        ids << u->ID();
    EXPECT_EQ(ids, (QStringList{"2", "3", "8"}));
}

TEST(GroupPanelLayoutTest, RemovedMembersLeaveTheGridBehindTheOperationTiles)
{
    GroupPanelLayout layout;
    layout.setRole(group(2, true));
    const auto members = users(10); // 12 tiles: collapsed to 10 with the more row
    layout.setMembers(members);
    ASSERT_EQ(layout.rows().size(), 5);
    layout.removeMembers({members.at(0)->ID(), members.at(5)->ID(), QStringLiteral("unknown")});
    EXPECT_EQ(layout.allMembersTemp().size(), 8);
    ASSERT_EQ(layout.allMembers().size(), 10);
    EXPECT_EQ(layout.allMembers().at(0).kind, PanelTile::Add);
    EXPECT_EQ(layout.allMembers().at(1).kind, PanelTile::Delete);
    EXPECT_EQ(layout.allMembers().at(2).user, members.at(1));
    EXPECT_EQ(layout.allMembers().at(6).user, members.at(6));
    // Ten tiles fit the collapsed grid: the more row goes.
    EXPECT_EQ(layout.rows().size(), 4);
    EXPECT_EQ(layout.rowTiles(1).size(), 5);
}

TEST(GroupPanelLayoutTest, CutsKeepWholeCharacters)
{
    const QString family = QStringLiteral("👨‍👩‍👧"); // one character of 8 units
    EXPECT_EQ(cutAtCharacterBoundary(QStringLiteral("一二三四五六七八九十一二三四五六七八九十"), 15).size(), 15);
    // 14 units of text and an emoji that would be split: the emoji goes whole.
    EXPECT_EQ(cutAtCharacterBoundary(QStringLiteral("一二三四五六七八九十一二三四😀"), 15), QStringLiteral("一二三四五六七八九十一二三四"));
    EXPECT_EQ(cutAtCharacterBoundary(QStringLiteral("ab") + family, 5), QStringLiteral("ab"));
    EXPECT_EQ(visibleCharacterCount(QStringLiteral("e\u0301") + family), 2);
    EXPECT_EQ(firstVisibleCharacters(family + family + QStringLiteral("x"), 2), family + family);
    EXPECT_EQ(firstVisibleCharacters(QStringLiteral("ab"), 5), QStringLiteral("ab"));
}

} // namespace
} // namespace velune::test
