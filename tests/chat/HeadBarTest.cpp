/*
 * Checks the name and badge that the bar above a chat shows for a person or a group. The tests
 * fill the fixture's user and group stores, open a session on the bar and hand it a session
 * entity, then read the label back. Some updates land at once and others only after the main queue
 * has run, so the place of each drain is part of what is tested. Later changes reach the bar as
 * notifications.
 */
#include "ChatFixture.h"

#include "chat/head/GKChattingHeadViewController.h"
#include "core/NotificationCenter.h"

#include <QLabel>
#include <QPushButton>

namespace head_bar_test {

using namespace velune;
using namespace velune::test;

namespace {

class HeadBarTest : public ChatTest {
protected:
    QString shown() const { return bar.nametextField()->text(); }
    GKChattingHeadViewController bar;
};

TEST(HeadBarNames, ALeftGroupIsMarkedOnce)
{
    struct Case {
        const char* name;
        const char* shown;
    };
    // A "dissolved" suffix is replaced by the "left" one, and a "left" suffix is not added twice.
    // An empty name and the default group name both fall back to the generic group title before
    // the suffix is added.
    const Case cases[] = {
        {"研发群", "研发群(已退出)"},
        {"研发群(已解散)", "研发群(已退出)"},
        {"研发群(已退出)", "研发群(已退出)"},
        {"", "群聊(已退出)"},
        {"default_group_name", "群聊(已退出)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GKChattingHeadViewController::leftGroupName(QString::fromUtf8(c.name)), QString::fromUtf8(c.shown))
            << c.name;
}

TEST(HeadBarNames, BadgesByGroupKind)
{
    MTGroupEntity group;
    group.setGroupType(1);
    EXPECT_EQ(GKChattingHeadViewController::badgeForGroup(group), QStringLiteral("quanyuanqun"));
    group.setGroupType(2);
    EXPECT_EQ(GKChattingHeadViewController::badgeForGroup(group), QString());
}

TEST_F(HeadBarTest, AnotherSessionChangesNothingAndAPeerFoundNowhereKeepsTheName)
{
    // The bar is open on 1001, so an entity for 1002 must not touch the label. The entity for 1001
    // does match, but no store knows that user yet, so the old text stays as well.
    bar.setSessionID(QStringLiteral("1001"));
    bar.nametextField()->setText(QStringLiteral("before"));
    bar.updateNameTextFieldString(MTSessionEntity::initWithOriginID(QStringLiteral("1002"), 1));
    EXPECT_EQ(shown(), QStringLiteral("before"));
    bar.updateNameTextFieldString(MTSessionEntity::initWithOriginID(QStringLiteral("1001"), 1));
    EXPECT_EQ(shown(), QStringLiteral("before"));
    EXPECT_TRUE(bar.addParticipantButton()->isHidden());

    auto temp = MTUserEntity::create();
    temp->setID(QStringLiteral("1001"));
    temp->setRealName(QStringLiteral("临时"));
    // With the peer only in the temporary store the lookup succeeds, and the name found is also
    // written back to the session entity.
    users.temporary.insert(QStringLiteral("1001"), temp);
    auto session = MTSessionEntity::initWithOriginID(QStringLiteral("1001"), 1);
    bar.updateNameTextFieldString(session);
    EXPECT_EQ(shown(), QStringLiteral("临时"));
    EXPECT_EQ(session->storedName(), QStringLiteral("临时"));
    EXPECT_TRUE(bar.addParticipantButton()->isHidden());
}

TEST_F(HeadBarTest, AnUnnamedGroupIsNamedByItsMembersThenCounted)
{
    addUser(QStringLiteral("1001"), QStringLiteral("王晓明"));
    addUser(QStringLiteral("1002"), QStringLiteral("李静"), QStringLiteral("静静"));
    auto g = MTGroupEntity::create();
    g->setID(QStringLiteral("30005"));
    g->setName(ChatTexts::defaultGroupName);
    g->setGroupType(1);
    // 1009 has no user entry, so it is left out of both the joined name and the count, which
    // becomes 2 rather than 3. For 1002 the third argument of addUser is shown in place of the
    // second.
    g->setGroupUserIds({QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1009")});
    groups.groups.insert(QStringLiteral("30005"), g);
    bar.setSessionID(QStringLiteral("group_30005"));
    bar.updateNameTextFieldString(MTSessionEntity::initWithOriginID(QStringLiteral("30005"), 2));
    EXPECT_EQ(shown(), QStringLiteral("王晓明、静静"));
    // The joined name appears at once, while the member count is added by work queued on the main
    // thread. The session name stays free of the count.
    drainMainQueue();
    EXPECT_EQ(shown(), QStringLiteral("王晓明、静静(2)"));
    EXPECT_EQ(bar.sessionName(), QStringLiteral("王晓明、静静"));
    EXPECT_EQ(bar.badgeImageName(), QStringLiteral("quanyuanqun"));

    // The group panels switch the internal badge.
    NotificationCenter::defaultCenter().post(ChatTexts::kNotificationUpdateGroupTypeUI, nullptr,
                                             {{"gId", "30005"}, {"type", ChatTexts::internalGroup}});
    drainMainQueue();
    EXPECT_EQ(bar.badgeImageName(), QStringLiteral("Group_typeInternel"));
    NotificationCenter::defaultCenter().post(ChatTexts::kNotificationUpdateGroupTypeUI, nullptr,
                                             {{"gId", "30005"}, {"type", "普通群"}});
    drainMainQueue();
    EXPECT_EQ(bar.badgeImageName(), QString());
}

TEST_F(HeadBarTest, ASavedRemarkRenamesTheOpenChat)
{
    auto user = addUser(QStringLiteral("1001"), QStringLiteral("王晓明"));
    QStringList renames;
    ChatServices::hooks().updateSessionName = [&](const QString& id, const QString& name) { renames << id + "=" + name; };
    bar.setSessionID(QStringLiteral("1001"));
    bar.updateNameTextFieldString(MTSessionEntity::initWithOriginID(QStringLiteral("1001"), 1));
    user->setRemarkName(QStringLiteral("小明"));
    NotificationCenter::defaultCenter().post(ChatTexts::kNotificationModifyGroupNameSuccessed, nullptr,
                                             {{"user", QVariant::fromValue(user)}});
    // No drain is needed here: the label and the hook have both been updated by the time post
    // returns.
    EXPECT_EQ(shown(), QStringLiteral("小明"));
    EXPECT_EQ(renames, QStringList{QStringLiteral("1001=小明")});
}

} // namespace
} // namespace head_bar_test
