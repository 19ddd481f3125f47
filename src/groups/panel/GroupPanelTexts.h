/*
 * Holds the notification names and the Chinese texts of the panel as constants, so that senders,
 * listeners and views refer to one definition. Being inline, each constant is a single object in
 * the program however many sources include it. The strings containing %1 are templates whose place
 * has to be filled before they are shown. Notification names are matched as exact text and are not
 * for display, so rewording one is a change of interface, while rewording a label is not.
 */
#pragma once

#include <QString>

// Texts and notification names of the chat information panel, its settings section and the
// views that slide in over it, shared by the code and its tests.

namespace velune::paneltexts {

// ---- notifications ----
// {"sessionID"} from the settings section's rows; only the panel of that session acts.
inline const QString kClickShowManagersList = QStringLiteral("kNotificationVLGroupInfoViewCClickShowManagersList");
inline const QString kClickShowReviewModeView = QStringLiteral("kNotificationVLGroupInfoViewCClickShowReviewModeView");
// The spelling "Internel" belongs to the name; a listener that spells it otherwise would not
// match.
inline const QString kClickInternelGroupView = QStringLiteral("kNotificationVLGroupInfoViewCClickInternelGroupView");
inline const QString kClickClearMessage = QStringLiteral("kNotificationVLGroupInfoViewCClickClearMessage");
// {"object": expanded as a bool}.
inline const QString kLookMore = QStringLiteral("kNotificationNeedToReloadGroupInfoCellMembersLookMore");
// {"object": the row's entries, "tag": the tile's index, "sessionID"}.
inline const QString kClickGroupInfoUserIcon = QStringLiteral("kNotificationClickGroupInfoUserIcon");
// {"object": session id, "type": "top" | "cancelTop" | "shield"}.
inline const QString kTopOrShieldSession = QStringLiteral("kNotificationTopOrShieldSession");
inline const QString kUpdateManagersUI = QStringLiteral("kNotificationUpdateManagersUI");
// {"gId", "type"}.
inline const QString kUpdateGroupTypeUI = QStringLiteral("kNotificationUpdateGroupTypeUI");
inline const QString kUpdateManagersReviewMode = QStringLiteral("kNotificationUpdateManagersReviewMode");
// The picker's removal: {"type": 2, "ids", "sessionID"}; the panel of that session removes.
inline const QString kBeginOperateUsers = QStringLiteral("kNotificationGKAddChatGroupWindowControllerBeginOperateUsers");
// Shares its long prefix with kBeginOperateUsers, so only the ending tells the request from the
// success.
inline const QString kOperateUsersSucceed = QStringLiteral("kNotificationGKAddChatGroupWindowControllerOperateUsersSucceed");
inline const QString kUpdateUserAtList = QStringLiteral("kNotificationUpdateUserAtList");
// The prefix differs from that of the other names, so the value cannot be worked out from the
// constant's name.
inline const QString kNotifyReloadList = QStringLiteral("GKNotificationNotifyReloadList");

// ---- panel ----
inline const QString kAdd = QStringLiteral("添加");
inline const QString kDelete = QStringLiteral("删除");
// Chosen by GroupPanelRole::quitText for a manager outside kind 4; otherwise it returns
// kQuitGroup.
inline const QString kDismissGroup = QStringLiteral("解散群聊");
inline const QString kQuitGroup = QStringLiteral("退出群聊");
// The brackets and the counting word are part of the text: 12 gives 群成员（12人）.
inline const QString kMembersFormat = QStringLiteral("群成员（%1人）");
inline const QString kEditNamePlaceholder = QStringLiteral("点击编辑群名");
inline const QString kLookMoreText = QStringLiteral("查看更多");
inline const QString kLookLessText = QStringLiteral("收起更多");
inline const QString kEmptyName = QStringLiteral("群名称不能为空~");
inline const QString kReopenPanel = QStringLiteral("请重新打开群资料页面再查看~");
inline const QString kManagersTitleFormat = QStringLiteral("群管理员(%1)");
inline const QString kConfirmTitle = QStringLiteral("Velune");
inline const QString kSureDismiss = QStringLiteral("您确定要解散该群聊吗？");
inline const QString kSureQuit = QStringLiteral("您确定要退出该群聊吗？");
// Unlike kSureQuit, this warns that the group is dissolved when its only manager leaves.
inline const QString kSoleManager = QStringLiteral("您是本群唯一管理员，退群后该群将解散，请确认是否退出。");
inline const QString kOk = QStringLiteral("确定");
inline const QString kCancel = QStringLiteral("取消");
// Asked before leaving a group while a meeting runs; the usual question follows the comma.
inline const QString kMeetingRunning = QStringLiteral("正在进行会议，%1");
inline const QString kTipTitle = QStringLiteral("温馨提示");
inline const QString kLimitFormat = QStringLiteral("群组已达上限%1人");
inline const QString kKnowIt = QStringLiteral("我知道了");
inline const QString kOffline = QStringLiteral("您已离线，请稍后再试~");

// ---- settings section ----
inline const QString kTypeAllStaff = QStringLiteral("全员群");
// The names follow the numbering of the group kinds: kTypeAllStaff is 1, this one 2, and so on to
// kTypeInternal, 6.
inline const QString kTypeOrdinary = QStringLiteral("普通群");
inline const QString kTypeCompany = QStringLiteral("企业群");
inline const QString kTypeTaxCompany = QStringLiteral("税企群");
inline const QString kTypeFinanceTax = QStringLiteral("财税群");
inline const QString kTypeInternal = QStringLiteral("内部群");
// Only the count is filled in, so 3 gives 群管理员 (3/20); the limit of 20 is fixed in the text and
// has to be changed here if it changes.
inline const QString kManagersCountFormat = QStringLiteral("群管理员 (%1/20)");
inline const QString kNoReview = QStringLiteral("无需审核");
inline const QString kManagerReview = QStringLiteral("管理员审核");
// The strictest of the three modes: a question has to be answered and the request is still
// reviewed.
inline const QString kQuestionReview = QStringLiteral("回答问题并审核");
inline const QString kDone = QStringLiteral("操作成功");
inline const QString kNotInGroup = QStringLiteral("您已经不在该群,无法修改");
inline const QString kRightsFailed = QStringLiteral("权限修改失败，请稍后再试");
inline const QString kNetworkRequestFailed = QStringLiteral("联网请求失败");
inline const QString kManagerLeaveNetworkFailed = QStringLiteral("联网失败，请稍后再试");
// Row labels of the section.
inline const QString kRowType = QStringLiteral("群类型");
// Tells the user that the system creates the group and its members follow the company's structure,
// which fits the grid having no add or delete tile for kind 1.
inline const QString kRowReminder = QStringLiteral("全员群由系统创建，成员随企业组织架构变化");
inline const QString kRowTop = QStringLiteral("置顶聊天");
inline const QString kRowShield = QStringLiteral("消息免打扰");
// The label speaks of profiles, but the layout goes further and hides the whole member list from
// non-managers.
inline const QString kRowPrivacy = QStringLiteral("私密群（成员之间不可互看资料）");
inline const QString kRowReview = QStringLiteral("入群审核方式");
// With this switch on, ordinary members of kinds 2 and 6 lose their add tile.
inline const QString kRowInvite = QStringLiteral("仅群管理员可邀请新成员");
inline const QString kRowClear = QStringLiteral("清空聊天记录");
// Reads the same as kQuitGroup but is a label of its own, because quitText says "dismiss" to the
// managers for whom showQuitGroupView is true.
inline const QString kRowManagerQuit = QStringLiteral("退出群聊");

// ---- review-mode editor ----
inline const QString kReviewTitle = QStringLiteral("入群审核方式");
inline const QString kNoRights = QStringLiteral("您暂无权限操作，请确认后再操作~");
inline const QString kChooseMode = QStringLiteral("请选择一种审核方式~");
inline const QString kQuestionReminder = QStringLiteral("请输入入群问题");

// ---- internal groups ----
inline const QString kUpgradeInternal = QStringLiteral("升级内部群");
inline const QString kBackToOrdinary = QStringLiteral("修改为普通群");
// The upgrade needs a company that the members have in common; this text says that none was found.
inline const QString kNoCommonCompany = QStringLiteral("抱歉，暂未找到共同的企业，无法升级为内部群。");
inline const QString kTimeout = QStringLiteral("请求超时");
inline const QString kTypeChangeFailed = QStringLiteral("群类型修改失败，请稍后再试");
inline const QString kUpgraded = QStringLiteral("升级成功");
inline const QString kChanged = QStringLiteral("修改成功");
inline const QString kInternalNoticeFormat = QStringLiteral("群类型变更为 %1 内部群");
inline const QString kOrdinaryNotice = QStringLiteral("群类型变更为普通群");

// ---- group card ----
inline const QString kNoPermission = QStringLiteral("暂无权限");
// Shorter wording than kMemberSendMessage, so the two are not interchangeable.
inline const QString kSendMessage = QStringLiteral("发消息");
// A notification name among the card's labels, so it must not be translated.
inline const QString kShowGroupUserInfo = QStringLiteral("Notification_showGroupUserInfo");

// ---- member list ----
inline const QString kMemberSendMessage = QStringLiteral("发送消息");
inline const QString kMemberViewInfo = QStringLiteral("查看资料");
inline const QString kMemberRemove = QStringLiteral("移出群聊");

} // namespace velune::paneltexts
