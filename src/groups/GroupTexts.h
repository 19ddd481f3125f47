#pragma once

#include <QString>

// Texts and notification names of the group store, the group names and the group changes,
// shared by the code and its tests. Objects of notifications travel under "object" in the
// user info, as everywhere in the client (sessiontexts::kObjectKey).

namespace velune::grouptexts {

inline const QString kObjectKey = QStringLiteral("object");
inline const QString kTypeKey = QStringLiteral("type");

// ---- notifications ----
// A group changed, left the server's list, or the user left it. {"object": the session, or
// absent}, and {"type": kTypeOutGroup} when the user is no longer a member, {"type": kTypeClose}
// when a change of this client's own is done.
inline const QString kNotificationMessageGroupChange = QStringLiteral("kNotificationMessageGroupChange");
inline const QString kTypeOutGroup = QStringLiteral("outGroup");
inline const QString kTypeClose = QStringLiteral("close");
inline const QString kTypeDismissGroup = QStringLiteral("dissmissGroup");
// The set or content of the groups changed; the contacts outline reloads.
inline const QString kAddressBookRefresh = QStringLiteral("Notification_addressBook_refreshData");
// {"object": session id, or absent}.
inline const QString kRecentContactsReload = QStringLiteral("GKRecentContactsViewReloadNotification");
// {"object": session id}: a group's mute state changed.
inline const QString kReLoginReloadRemoteSessionData = QStringLiteral("reLoginReloadRemoteSessionData");
// {"session": the session}: this client renamed a group.
inline const QString kNotificationModifyGroupNameSuccessed = QStringLiteral("kNotificationModifyGroupNameSuccessed");
// {"sessionID"}: the group left this client (quit or dismissed).
inline const QString kNotificationColseGroupInfoAndHiddenBtn = QStringLiteral("kNotificationColseGroupInfoAndHiddenBtn");
// The managers of a group changed.
inline const QString kNotificationUpdateManagersUI = QStringLiteral("kNotificationUpdateManagersUI");
// {"object": the message}: a notice of this client's own to draw.
inline const QString kNotificationupdateWebViewMessage = QStringLiteral("kNotificationupdateWebViewMessage");

// ---- names ----
inline const QString kDefaultGroupName = QStringLiteral("default_group_name");
inline const QString kGroupChat = QStringLiteral("群聊");
inline const QString kLeftGroupFormat = QStringLiteral("%1(已退出)");
inline const QString kNameSeparator = QStringLiteral("、");
inline const QString kGroupSessionPrefix = QStringLiteral("group_");

// ---- outline sections ----
inline const QString kSectionManaged = QStringLiteral("我管理的群(%1)");
inline const QString kSectionAllStaff = QStringLiteral("全员群(%1)");
inline const QString kSectionOrdinary = QStringLiteral("普通群(%1)");
inline const QString kSectionCompany = QStringLiteral("企业群(%1)");
inline const QString kSectionTaxCompany = QStringLiteral("税企群(%1)");
inline const QString kSectionFinanceTax = QStringLiteral("财税群(%1)");
inline const QString kSectionInternal = QStringLiteral("内部群(%1)");

// ---- change failures ----
inline const QString kTransferFailed = QStringLiteral("群主移交失败，请稍后再试~");
inline const QString kNetworkFailed = QStringLiteral("联网失败，请稍后再试");
// A removal that would leave the group without a manager.
inline const QString kKeepOneManager = QStringLiteral("群内至少需要保留一名管理员~");
inline const QString kRemoveMembersFailed = QStringLiteral("删除群成员失败，请稍后再试~");
inline const QString kDismissFailed = QStringLiteral("解散群失败，请稍后再试~");
inline const QString kQuitFailed = QStringLiteral("退出群失败，请稍后再试~");
inline const QString kAddMembersFailed = QStringLiteral("添加群成员失败~");
// A change the server refused; the client keeps what it had.
inline const QString kRenameRefused = QStringLiteral("修改群名称失败，请稍后再试~");
inline const QString kAlertTitle = QStringLiteral("温馨提示");
inline const QString kAlertOk = QStringLiteral("好的");

} // namespace velune::grouptexts
