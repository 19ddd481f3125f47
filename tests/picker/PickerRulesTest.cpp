#include "groups/picker/PickerRules.h"
#include "groups/picker/PickerTexts.h"

#include <gtest/gtest.h>

namespace velune::test {
namespace {

namespace pt = pickertexts;
using M = PickerMode;

// How many picks each mode allows, and the label that tells the limit.
TEST(PickerRulesTest, LimitsAndLabelsPerMode)
{
    struct Case {
        M mode;
        int groupUsers;
        int allowed; // picks accepted from none
        QString refusal;
        QString label; // with the allowed number picked
    } cases[] = {
        {M::Forward, 0, 9, pt::kMaxChatsFormat.arg(9), "已选择9/9"},
        {M::Managers, 5, 19, pt::kMaxManagersFormat.arg(20), "已选择19/19"},
        // A new group holds the user too; a group three below the cap takes three more.
        {M::CreateGroup, 0, 9, pt::kGroupFullFormat.arg(10), "已选择9/9"},
        {M::CreateGroup, 2, 8, pt::kGroupFullFormat.arg(10), "已选择8/8"},
        {M::AddMembers, 7, 3, pt::kGroupFullFormat.arg(10), "已选择3/3"},
    };
    for (const auto& c : cases) {
        pickerrules::PickInput in;
        in.mode = c.mode;
        in.groupUsers = c.groupUsers;
        in.memberCap = 10;
        for (in.picked = 0; in.picked < c.allowed; ++in.picked)
            EXPECT_FALSE(pickerrules::refusePick(in)) << int(c.mode) << " pick " << in.picked;
        EXPECT_EQ(pickerrules::refusePick(in).value_or(QString()), c.refusal) << int(c.mode);
        EXPECT_EQ(pickerrules::countLabel(c.mode, c.allowed, c.groupUsers, 10), c.label) << int(c.mode);
    }
    pickerrules::PickInput remove;
    remove.mode = M::RemoveMembers;
    remove.picked = 1000;
    EXPECT_FALSE(pickerrules::refusePick(remove));
    EXPECT_EQ(pickerrules::countLabel(M::RemoveMembers, 2, 6, 500), "已选择2/5");
}

// Meetings: outsiders are limited by the group's room first, then everybody by the 30 places
// counted over the running meeting.
TEST(PickerRulesTest, MeetingPicksCountTheGroupRoomAndTheRunningMeeting)
{
    pickerrules::PickInput in;
    in.mode = M::AddToMeeting;
    in.memberCap = 10;
    in.groupMemberCount = 8;
    in.itemIsMember = false;
    in.pickedNonMembers = 2;
    EXPECT_EQ(pickerrules::refusePick(in).value_or(QString()), pt::kGroupFullFormat.arg(10));
    in.itemIsMember = true;
    EXPECT_FALSE(pickerrules::refusePick(in));
    in.meetingParticipants = 25;
    in.picked = 5;
    EXPECT_EQ(pickerrules::refusePick(in).value_or(QString()), pt::kMeetingFullFormat.arg(30));
    EXPECT_EQ(pickerrules::countLabel(M::CreateMeeting, 3, 4, 500), "已选择3/25");
}

TEST(PickerRulesTest, TitlesAndSources)
{
    EXPECT_EQ(pickerrules::title(M::CreateGroup), "创建群聊");
    EXPECT_EQ(pickerrules::title(M::Forward), "消息转发");
    EXPECT_TRUE(pickerrules::title(M::GroupMeeting).isEmpty());
    EXPECT_EQ(pickerrules::dataTypeFor(M::CreateGroup), 14u);
    EXPECT_EQ(pickerrules::dataTypeFor(M::Forward), 9u);
    EXPECT_EQ(pickerrules::dataTypeFor(M::AddToMeeting), 30u);
    EXPECT_FALSE(pickerrules::usesFullLoader(M::Managers));
    EXPECT_FALSE(pickerrules::usesFullLoader(M::RemoveMembers));
}

} // namespace
} // namespace velune::test
