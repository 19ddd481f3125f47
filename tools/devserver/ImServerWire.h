/*
 * Supplies the numbers a handler puts on a reply, and inline helpers that turn the clock into
 * seconds, a protobuf message into bytes and a message type into the one its session calls for.
 */
#pragma once

// The protocol's service and command ids and the small helpers the IM server's handlers share.

#include "core/Clock.h"
#include "proto/PbMessage.h"
#include "proto/base_define.pb.h"

#include <QByteArray>

namespace velune::devserver {

// Service and command ids of the protocol.
enum : quint16 {
    // Each command id except kAvatar and kAvatarReply is its service id times 256 plus a small
    // number: kRecent is 2 * 256 + 1 = 513.
    kLoginService = 1, kLogin = 259, kLoginReply = 260, kKick = 263,
    kBuddyService = 2, kAvatar = 20, kAvatarReply = 21, kRecent = 513, kRecentReply = 514, kStatusPush = 515,
    kRemoveSession = 518, kRemoveSessionReply = 519, kUsersStat = 522, kUsersStatReply = 523,
    kDepartments = 528, kDepartmentsReply = 529,
    kMessageService = 3, kMsgData = 769, kMsgAck = 770, kReadAck = 771, kReadNotify = 772, kTime = 773,
    kTimeReply = 774, kUnread = 775, kUnreadReply = 776, kHistory = 777, kHistoryReply = 778, kLatest = 779,
    kLatestReply = 780, kById = 781, kByIdReply = 782, kRecall = 783, kExtend = 784, kBundle = 785,
    kBundleReply = 786,
    kGroupService = 4, kGroupList = 1025, kGroupListReply = 1026, kGroupInfo = 1027, kGroupInfoReply = 1028,
    kGroupCreate = 1029, kGroupCreateReply = 1030, kGroupChange = 1031, kGroupChangeReply = 1032,
    kGroupShield = 1033, kGroupShieldReply = 1034, kGroupChangePush = 1035,
    kSwitchService = 6, kP2p = 1537,
    kHeartbeatService = 7, kHeartbeat = 1793,
};

// Login refusals: result codes and texts the client shows.
constexpr int kUnknownAccount = 1;
constexpr int kBadPassword = 2;
constexpr int kStaleToken = 3;

constexpr quint32 kHistoryPageCap = 100;
constexpr int kRecallCommand = 1;
constexpr int kMissedRecallsCommand = 3;
constexpr int kRecallListCommand = 4;
constexpr int kPinCommand = 18;
constexpr int kPinChangedCommand = 19;

// Whole seconds, rounded down: 1999 ms gives 1.
inline quint32 nowSeconds()
{
    return quint32(Clock::instance().nowMs() / 1000);
}

// A failed encoding comes back as an empty array, so callers get no separate sign of failure.
inline QByteArray encoded(const google::protobuf::Message& message)
{
    return pb::encode(message).value_or(QByteArray());
}

// Keeps audio as audio and turns every other type into text, then takes the group or single form
// from the session: MsgTypeSingleAudio with sessionType 2 becomes MsgTypeGroupAudio.
inline int messageTypeFor(int sessionType, int msgType)
{
    const bool audio = msgType == pb::MsgTypeSingleAudio || msgType == pb::MsgTypeGroupAudio;
    if (sessionType == 2)
        return audio ? pb::MsgTypeGroupAudio : pb::MsgTypeGroupText;
    return audio ? pb::MsgTypeSingleAudio : pb::MsgTypeSingleText;
}

} // namespace velune::devserver
