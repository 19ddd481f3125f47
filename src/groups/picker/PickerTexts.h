#pragma once

#include <QString>

// Texts and notification names of the member picker, its operations and the managers list,
// shared by the code and its tests.

namespace velune::pickertexts {

// ---- titles per mode (mode 4 keeps the window's own title) ----
inline const QString kTitleCreate = QStringLiteral("创建群聊");
inline const QString kTitleAdd = QStringLiteral("添加成员");
inline const QString kTitleRemove = QStringLiteral("删除成员");
inline const QString kTitleMeeting = QStringLiteral("创建会议");
inline const QString kTitleForward = QStringLiteral("消息转发");
inline const QString kTitleManagers = QStringLiteral("设置群管理员");
inline const QString kWindowTitle = QStringLiteral("选择联系人");
inline const QString kSearchPlaceholder = QStringLiteral("搜索");
inline const QString kOk = QStringLiteral("确定");
inline const QString kCancel = QStringLiteral("取消");

// ---- sections ----
inline const QString kSectionMembers = QStringLiteral("群成员");
inline const QString kSectionRecent = QStringLiteral("最近聊天");
inline const QString kSectionFriends = QStringLiteral("好友");

// ---- count label ----
inline const QString kCountFormat = QStringLiteral("已选择%1/%2");

// ---- refusals of a pick ----
inline const QString kGroupBlocked = QStringLiteral("本群被用户举报，经核实后已被查封");
inline const QString kMaxChatsFormat = QStringLiteral("最多只能选择%1个聊天");
inline const QString kMaxManagersFormat = QStringLiteral("最多设置%1名管理员");
inline const QString kGroupFullFormat = QStringLiteral("群组已达上限%1人");
inline const QString kMeetingFullFormat = QStringLiteral("多人会议最多支持%1人");

// ---- refusals at OK ----
inline const QString kGroupGone = QStringLiteral("此群已不在，请确认后再操作~");
inline const QString kManagersInviteOnly = QStringLiteral("抱歉！该群仅支持管理员邀请加入，请联系管理员");
inline const QString kNoRight = QStringLiteral("您暂无权限操作，请确认后再操作~");
inline const QString kTransferFailed = QStringLiteral("群主移交失败，请稍后再试~");
inline const QString kNetworkFailed = QStringLiteral("联网失败，请稍后再试");

// ---- creation and addition ----
inline const QString kAddMembersFailed = QStringLiteral("添加群成员失败~");
inline const QString kAlertTitle = QStringLiteral("温馨提示");
inline const QString kInternalQuestionFormat = QStringLiteral("您添加的成员不属于“%1”，添加后会自动变为普通群，确定添加？");
inline const QString kTimedOut = QStringLiteral("请求超时");
inline const QString kNotInGroup = QStringLiteral("您已经不在该群,无法修改");
inline const QString kTypeChangeFailed = QStringLiteral("群类型修改失败，请稍后再试");
inline const QString kTypeBecameInternalFormat = QStringLiteral("群类型变更为 %1 内部群");
inline const QString kTypeBecameOrdinary = QStringLiteral("群类型变更为普通群");
inline const QString kOrdinaryGroup = QStringLiteral("普通群");

// ---- forwarding ----
inline const QString kForwardDeleted = QStringLiteral("消息已被删除,转发失败");
inline const QString kForwardRecalled = QStringLiteral("消息已被撤回,转发失败");
inline const QString kForwardMalformed = QStringLiteral("消息异常,转发失败");

// ---- managers list ----
inline const QString kManagersTitleFormat = QStringLiteral("群管理员(%1)");

// ---- the recent list's button ----
inline const QString kNewGroup = QStringLiteral("发起群聊");

// ---- images ----
inline const QString kIconSelected = QStringLiteral("commonIconCellSelected");
inline const QString kIconNotSelected = QStringLiteral("commonIconCellNotSelected");
inline const QString kIconGraySelected = QStringLiteral("commonIconCellGraySelected");

// ---- notifications ----
// Object: the picked items (QVariantList of PickerItem); {"type": mode, "ids": selection keys}.
inline const QString kBeginOperateUsers = QStringLiteral("kNotificationGKAddChatGroupWindowControllerBeginOperateUsers");
// Object: the picked items; {"type": mode, "sessionID", and after a notice "singleUserId"}.
inline const QString kOperateUsersSucceed = QStringLiteral("kNotificationGKAddChatGroupWindowControllerOperateUsersSucceed");
// {"type": mode, "sessionID"}.
inline const QString kUpdateUserAtList = QStringLiteral("kNotificationUpdateUserAtList");
inline const QString kUpdateManagersUI = QStringLiteral("kNotificationUpdateManagersUI");
// {"gId", "type": "普通群"}.
inline const QString kUpdateGroupTypeUI = QStringLiteral("kNotificationUpdateGroupTypeUI");
inline const QString kAddressBookRefresh = QStringLiteral("Notification_addressBook_refreshData");
inline const QString kRecentContactsReload = QStringLiteral("GKRecentContactsViewReloadNotification");
inline const QString kUpdateWebViewMessage = QStringLiteral("kNotificationupdateWebViewMessage");
inline const QString kObjectKey = QStringLiteral("object");
inline const QString kTypeKey = QStringLiteral("type");
inline const QString kAddSession = QStringLiteral("addSession");

} // namespace velune::pickertexts
