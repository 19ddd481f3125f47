#pragma once

#include <QString>

// Texts and notification names of the main window, the left bar and the recent-sessions list.
namespace velune::shelltexts {

// ---- notifications ----
inline const QString kReceiveMessage = QStringLiteral("GKMessageModuleReceiveMessageNotification");
inline const QString kRecentContactsReload = QStringLiteral("GKRecentContactsViewReloadNotification");
inline const QString kRecentContactsMessageUpdate = QStringLiteral("GKRecentContactsMessageUpdate");
inline const QString kReLoginReload = QStringLiteral("reLoginReloadRemoteSessionData");
inline const QString kTopOrShieldSession = QStringLiteral("kNotificationTopOrShieldSession");
inline const QString kClickChatIconJustScroll = QStringLiteral("notificationClickChatIconJustScroll");
inline const QString kClickChatIcon = QStringLiteral("NotificationClickChatIcon");
inline const QString kAppIMConnectFailure = QStringLiteral("kNotificationAppIMConnectFailure");
inline const QString kNotifyReloadList = QStringLiteral("GKNotificationNotifyReloadList");
inline const QString kUserLoginSuccess = QStringLiteral("Notification_user_login_success");
inline const QString kAddressBookRefresh = QStringLiteral("Notification_addressBook_refreshData");
inline const QString kTcpConnectComplete = QStringLiteral("Notification_Tcp_Link_connect_complete");
inline const QString kTcpDisconnect = QStringLiteral("Notification_Tcp_link_Disconnect");
inline const QString kReceiveP2PShake = QStringLiteral("Notification_receive_P2P_Shake_message");
inline const QString kShowGroupInfo = QStringLiteral("Notification_showGroupInfo");
// A voice message stopped or played out; the path in the user information.
inline const QString kVoicePlayEnded = QStringLiteral("Notification_voicePlayEnded");
inline const QString kPathKey = QStringLiteral("path");

// What a notification's object is, when it is not a QObject: a session id, a message entity
// (MTMessageEntityPtr) or a dictionary, in the user information under this key.
inline const QString kObjectKey = QStringLiteral("object");
inline const QString kTypeKey = QStringLiteral("type");
inline const QString kAddSession = QStringLiteral("addSession");
inline const QString kDeleteSession = QStringLiteral("deleteSession");

// ---- left bar ----
inline const QString kShowSetNewIconKey = QStringLiteral("showSetNewIcon137");
inline const QString kTooManyUnread = QStringLiteral("99+");
inline const QString kSettingsTip = QStringLiteral("设置");
// While the dot on the settings icon shows.
inline const QString kSettingsNewTip = QStringLiteral("设置（有新功能）");

// ---- session row ----
inline const QString kImage = QStringLiteral("[图片]");
inline const QString kVoice = QStringLiteral("[语音]");
inline const QString kManagerRecalled = QStringLiteral("管理员撤回了一条消息");
inline const QString kYouRecalled = QStringLiteral("你撤回了一条消息");
inline const QString kSomeoneRecalled = QStringLiteral("%1撤回了一条消息");
inline const QString kRecalledMarker = QStringLiteral("撤回了");
inline const QString kFile = QStringLiteral("[文件]%1");
inline const QString kLongText = QStringLiteral("大文本暂不支持");
inline const QString kOther = QStringLiteral("对方%1");
inline const QString kVideo = QStringLiteral("[视频]");
inline const QString kLocation = QStringLiteral("[位置]");
inline const QString kChatRecord = QStringLiteral("[聊天记录]");
inline const QString kMeeting = QStringLiteral("[多人会议]");
inline const QString kGroupTypeChanged = QStringLiteral("群类型变更");
inline const QString kNotice = QStringLiteral("[公告]%1");
inline const QString kGroupNotice = QStringLiteral("[群通知]");
inline const QString kMutedUnread = QStringLiteral("[%1条]%2");
inline const QString kAtMe = QStringLiteral("[有人@我] %1");
inline const QString kDraft = QStringLiteral("[草稿]");
inline const QString kGroupChat = QStringLiteral("群聊");
inline const QString kDefaultGroupName = QStringLiteral("default_group_name");
inline const QString kSenderPrefix = QStringLiteral("%1: %2");

// ---- recent-sessions list ----
inline const QString kMenuPin = QStringLiteral("置顶会话");
inline const QString kMenuUnpin = QStringLiteral("取消置顶");
inline const QString kMenuMute = QStringLiteral("消息免打扰");
inline const QString kMenuUnmute = QStringLiteral("取消免打扰");
inline const QString kMenuRemove = QStringLiteral("移除会话");
inline const QString kMenuViewContact = QStringLiteral("查看资料");

// ---- main window ----
inline const QString kConnected = QStringLiteral("连接成功");
inline const QString kDisconnected = QStringLiteral("连接已断开");
inline const QString kLoggingIn = QStringLiteral("正在登录...");
inline const QString kReconnect = QStringLiteral("重新连接");
inline const QString kLookOnAppOrPc = QStringLiteral("请去VeluneAPP端或PC端查看%1");
inline const QString kLookOnApp = QStringLiteral("请去VeluneAPP端查看%1");
inline const QString kNotFriends = QStringLiteral("你们不是好友或者同事，不能进行聊天。");
inline const QString kApprovalAssistant = QStringLiteral("审批助手");
inline const QString kOaNotice = QStringLiteral("OA通知");
inline const QString kKicked = QStringLiteral("您的账号在另一地点登录，您被迫下线");
inline const QString kSignedOutElsewhere = QStringLiteral("您已退出Velune");
inline const QString kBannerVoice = QStringLiteral("语音");
inline const QString kBannerFile = QStringLiteral("收到一个文件");
inline const QString kBannerCard = QStringLiteral("收到一个名片");
inline const QString kBannerLongText = QStringLiteral("收到一个大文本");
inline const QString kBannerVideo = QStringLiteral("收到一个视频");
inline const QString kBannerLocation = QStringLiteral("收到一个位置");
inline const QString kBannerOa = QStringLiteral("收到一个OA相关消息");
inline const QString kBannerChatRecord = QStringLiteral("收到聊天记录");
inline const QString kBannerGroupMessage = QStringLiteral("收到一个群消息");
inline const QString kAtAll = QStringLiteral("@所有人");
inline const QString kNotInGroup = QStringLiteral("您已不在该群，不能进行聊天。");
inline const QString kPlayFailed = QStringLiteral("播放失败");
inline const QString kPreReleaseWifiLogout =
    QStringLiteral("由于您的wifi在预发布环境之间进行切换，为保证您本地数据的正确，请您重新登录");
inline const QString kShakeReceived = QStringLiteral("%1 给你发送了一个窗口抖动");

} // namespace velune::shelltexts
