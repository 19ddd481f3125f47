#pragma once

#include "model/ModelServices.h"

#include <QString>

#include <optional>

namespace velune {

// The eight operations of the member picker.
enum class PickerMode : quint64 {
    CreateGroup = 0,
    AddMembers = 1,
    RemoveMembers = 2,
    CreateMeeting = 3,
    GroupMeeting = 4,
    AddToMeeting = 5,
    Forward = 6,
    Managers = 7,
};

// The picker's rules that depend on the mode alone, apart from the window: the title, the
// sources, how many entries may be picked, the count label and the checks at OK.
namespace pickerrules {

constexpr int kForwardTargets = 9;
constexpr int kManagers = 19; // picked; the user is the twentieth
constexpr int kMeetingPeople = 30;

// Empty for mode 4, which keeps the window's own title.
QString title(PickerMode mode);
// The model's data bits for the mode.
quint64 dataTypeFor(PickerMode mode);
bool usesFullLoader(PickerMode mode);

// What a pick is judged by.
struct PickInput {
    PickerMode mode = PickerMode::CreateGroup;
    int picked = 0;            // entries picked before this one
    int groupUsers = 0;        // people already in the group (or the meeting)
    qint64 memberCap = 500;    // the most members of a group
    // Meetings: whether the item is a group member, how many picked are not, the group's
    // member count and the running meeting's participants.
    bool itemIsMember = true;
    int pickedNonMembers = 0;
    int groupMemberCount = 0;
    int meetingParticipants = 0;
};
// The refusal text of a pick over the mode's limit; none when the pick is allowed.
std::optional<QString> refusePick(const PickInput& in);

// "已选择n/limit".
QString countLabel(PickerMode mode, int picked, int groupUsers, qint64 memberCap);

// The refusal at OK for the group as the store holds it now (null: gone); none to go on.
std::optional<QString> refuseOk(PickerMode mode, const MTGroupEntityPtr& storedGroup);

} // namespace pickerrules
} // namespace velune
