/*
 * Holds the fixed strings and numbers of the meeting code: texts shown to the user, notification
 * names and their keys, window keys, web paths and timings. As inline constants they are one
 * object each across the program. Strings with %1 are patterns to be filled with QString::arg. The
 * web paths have no leading slash and are appended directly to the base URL by the shell's post
 * function in MeetingsInstall.cpp.
 */
#pragma once

#include <QString>

namespace velune::meetingtexts {

// Feedback
inline const QString kNoSession = QStringLiteral("会话为空~");
inline const QString kRequestFailed = QStringLiteral("联网请求失败");
inline const QString kAlreadyInMeeting = QStringLiteral("你已经在会议中");
inline const QString kEnterRoomFailed = QStringLiteral("加入房间失败");
inline const QString kCreateNoData = QStringLiteral("创建会议失败");
inline const QString kGroupHasMeeting = QStringLiteral("当前群已有会议");
inline const QString kOffline = QStringLiteral("您已离线，请稍后再试~");

// Meeting messages
inline const QString kInviteContentFormat = QStringLiteral("%1 请加入会议");
inline const QString kMentionFormat = QStringLiteral("@%1");

// Create-meeting window
inline const QString kDefaultNameFormat = QStringLiteral("%1发起的会议");
inline const QString kBegin = QStringLiteral("开始会议");
inline const QString kInviteParticipants = QStringLiteral("邀请参会人");
// Carries its own full-width comma: filled with "A" and "B" and joined, it reads "A，B，", the last
// comma included.
inline const QString kParticipantFormat = QStringLiteral("%1，");
inline const QString kChooseParticipants = QStringLiteral("请选择参会人");
inline const QString kNameTooLong = QStringLiteral("会议名称1-20个字符~");
// The limit is also spelled out in kNameTooLong, so the two must change together.
inline constexpr int kMaxNameUnits = 20;

// Invitation window
inline const QString kInviterFormat = QStringLiteral("%1邀请你加入会议");
inline const QString kAnswer = QStringLiteral("接听");
inline const QString kIgnore = QStringLiteral("忽略");
// One minute, in milliseconds.
inline constexpr int kInvitationWaitMs = 60'000;

// Meeting window
inline const QString kInRoomTitle = QStringLiteral("会议中");

// Notifications
inline const QString kReceiveMessage = QStringLiteral("GKMessageModuleReceiveMessageNotification");
inline const QString kBeginOperateUsers = QStringLiteral("kNotificationGKAddChatGroupWindowControllerBeginOperateUsers");
inline const QString kRecentContactsReload = QStringLiteral("GKRecentContactsViewReloadNotification");
inline const QString kUpdateWebViewMessage = QStringLiteral("kNotificationupdateWebViewMessage");
inline const QString kObjectKey = QStringLiteral("object");
// A group changed (object its session); with these types the user is no longer in it.
inline const QString kGroupChange = QStringLiteral("kNotificationMessageGroupChange");
inline const QString kTypeKey = QStringLiteral("type");
inline const QString kTypeOutGroup = QStringLiteral("outGroup");
// The doubled s belongs to the value: text compared with it must be spelled the same.
inline const QString kTypeDismissGroup = QStringLiteral("dissmissGroup");

// Window registry keys
inline const QString kCreateWindowKey = QStringLiteral("VLCreateConferenceWC");
// closeRegistered() drops the registry entry only if it finds the window under the key it is
// given, so a window needs the same key for registering and closing.
inline const QString kInvitationWindowKey = QStringLiteral("VLMeettingMsgWinCon");
inline const QString kMeetingWindowKey = QStringLiteral("VLConferenceMainWinCon");
inline const QString kPreviewWindowKey = QStringLiteral("VLCapturePreviewWindowCon");

// Screen sharing
inline const QString kShareRefusedTitle = QStringLiteral("屏幕分享发起失败");
inline const QString kShareRefusedText = QStringLiteral("房间内已经有人发起了屏幕分享");
inline const QString kShareEnded = QStringLiteral("屏幕分享已结束");
inline const QString kPreviewTitleFormat = QStringLiteral("%1的屏幕分享");

// Web calls
inline const QString kCreatePath = QStringLiteral("velune/allow/multivideo/room/update.do");
inline const QString kSignaturePath = QStringLiteral("velune/allow/multivideo/room/token.do");
inline const QString kStatePath = QStringLiteral("velune/allow/multivideo/room/state.do");
inline const QString kQuitPath = QStringLiteral("velune/allow/multivideo/room/quit.do");
inline const QString kRemovePath = QStringLiteral("velune/allow/multivideo/room/rem.do");
inline const QString kRoomInfoPath = QStringLiteral("velune/allow/video/room/info.do");

// Seconds here, but milliseconds on the next line, where 300 makes a little over three intervals a
// second.
inline constexpr int kDefaultHeartbeatSeconds = 60;
inline constexpr int kVolumeIntervalMs = 300;
// The engine refuses the own share because another member shares already.
inline constexpr qint32 kScreenShareRefused = -102016;

} // namespace velune::meetingtexts
