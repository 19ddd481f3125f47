/*
 * Answers the picker's questions about titles, sources, limits and permissions from the mode and
 * the numbers handed in, and keeps no state of its own. The check of a pick and the count label
 * both take the limit of modes 0 and 1 from groupRoom, so what the label shows and what is refused
 * agree there. The final check at OK looks at the group instead of the counts. A refusal is the
 * text to show, and an empty optional means go on.
 */
#include "groups/picker/PickerRules.h"

#include "groups/MTGroupModule.h"
#include "groups/picker/GKAddChatGroupModel.h"
#include "groups/picker/PickerTexts.h"
#include "model/MTGroupEntity.h"

namespace velune::pickerrules {

namespace pt = pickertexts;
using M = PickerMode;

QString title(PickerMode mode)
{
    switch (mode) {
    case M::CreateGroup: return pt::kTitleCreate;
    case M::AddMembers:
    case M::AddToMeeting: return pt::kTitleAdd;
    case M::RemoveMembers: return pt::kTitleRemove;
    case M::CreateMeeting: return pt::kTitleMeeting;
    case M::GroupMeeting: return QString();
    case M::Forward: return pt::kTitleForward;
    case M::Managers: return pt::kTitleManagers;
    }
    // Reached only when a number outside the eight modes was cast to PickerMode; the switch covers
    // every enumerator.
    return QString();
}

quint64 dataTypeFor(PickerMode mode)
{
    switch (mode) {
    case M::CreateMeeting:
    case M::GroupMeeting:
    case M::AddToMeeting: return GKAddChatGroupModel::kMeeting;
    case M::Forward: return GKAddChatGroupModel::kForward;
    default: return GKAddChatGroupModel::kCreateOrAdd;
    }
}

bool usesFullLoader(PickerMode mode) { return mode != M::RemoveMembers && mode != M::Managers; }

namespace {
// The most people modes 0 and 1 may pick: the cap less those in, and the user too when a new
// group starts without anyone.
qint64 groupRoom(PickerMode mode, int groupUsers, qint64 cap)
{
    // With a cap of 500, a new group without anyone leaves 500 - 0 - 1 = 499 picks, and one
    // started with 2 people leaves 498.
    return cap - groupUsers - (mode == M::CreateGroup && groupUsers == 0 ? 1 : 0);
}
} // namespace

std::optional<QString> refusePick(const PickInput& in)
{
    switch (in.mode) {
    case M::Forward:
        // picked leaves out the entry being judged, so the ninth target passes with picked at 8
        // and the tenth is refused at 9.
        if (in.picked >= kForwardTargets)
            return pt::kMaxChatsFormat.arg(kForwardTargets);
        break;
    case M::Managers:
        // The count stops at 19, but the text names 20 because the user is one of the managers.
        if (in.picked >= kManagers)
            return pt::kMaxManagersFormat.arg(kManagers + 1);
        break;
    case M::RemoveMembers: break;
    case M::CreateGroup:
    case M::AddMembers:
        if (in.picked >= groupRoom(in.mode, in.groupUsers, in.memberCap))
            return pt::kGroupFullFormat.arg(in.memberCap);
        break;
    case M::CreateMeeting:
    case M::GroupMeeting:
    case M::AddToMeeting:
        // Only people from outside the group use up its room. With a cap of 500 and 498 members,
        // two of them can be picked and the third is refused, while members skip this test. It
        // comes before the meeting's own limit, so its text wins when both are reached.
        if (!in.itemIsMember && in.pickedNonMembers >= in.memberCap - in.groupMemberCount)
            return pt::kGroupFullFormat.arg(in.memberCap);
        if (in.picked >= kMeetingPeople - in.meetingParticipants)
            return pt::kMeetingFullFormat.arg(kMeetingPeople);
        break;
    }
    return std::nullopt;
}

QString countLabel(PickerMode mode, int picked, int groupUsers, qint64 memberCap)
{
    qint64 limit = 0;
    switch (mode) {
    case M::CreateMeeting:
    case M::GroupMeeting:
    case M::AddToMeeting: limit = kMeetingPeople - 1 - groupUsers; break;
    case M::Forward: limit = kForwardTargets; break;
    case M::Managers: limit = kManagers; break;
    case M::CreateGroup:
    case M::AddMembers: limit = groupRoom(mode, groupUsers, memberCap); break;
    case M::RemoveMembers: limit = groupUsers - 1; break;
    }
    return pt::kCountFormat.arg(picked).arg(limit);
}

std::optional<QString> refuseOk(PickerMode mode, const MTGroupEntityPtr& group)
{
    // Creating and forwarding pass even with a null group, so this has to stay ahead of the null
    // check.
    if (mode == M::CreateGroup || mode == M::Forward)
        return std::nullopt;
    if (!group)
        return pt::kGroupGone;
    const quint64 kind = group->vlGroupType();
    if (mode == M::AddMembers && (kind == VLGroupKindOrdinary || kind == VLGroupKindInternal) && group->managerInviteStatus()
        && !group->selfIsManager())
        return pt::kManagersInviteOnly;
    // Adding members needs a manager here only for the tax types; ordinary and internal groups are
    // held back above, and only when their invitation setting asks for it. The group is
    // dereferenced here, which relies on the null check above.
    const bool needsManager = mode == M::Managers || mode == M::RemoveMembers
                              || (mode == M::AddMembers && MTGroupModule::isTaxGroupType(*group));
    if (needsManager && !group->selfIsManager())
        return pt::kNoRight;
    return std::nullopt;
}

} // namespace velune::pickerrules
