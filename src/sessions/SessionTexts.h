#pragma once

#include <QString>

// Texts, notification names and user-info keys of the message hub and the session module,
// shared by the code and its tests.
//
// How a notification carries what it is about: when the thing is a dictionary (a recall, a
// pushed command, a shake), that dictionary is the user info itself; anything else (a message,
// a session, a session id, a name, a list) travels under kObjectKey, beside the other keys.
// Every notification here is posted on the main thread through NotificationCenter's default
// centre.

namespace velune::sessiontexts {

// ---- user-info keys ----
inline const QString kObjectKey = QStringLiteral("object");
inline const QString kTypeKey = QStringLiteral("type");

// ---- notifications of the message hub ----

// A new incoming message is stored and its session is ready.
// {"object": MTMessageEntityPtr}
inline const QString kReceiveMessageNotification = QStringLiteral("GKMessageModuleReceiveMessageNotification");

// Unread counts or a session row changed; the list re-sorts and redraws.
// {"object": session id (QString), absent when the whole list changed}, and optionally
// {"type": kTypeAddSession or kTypeDeleteSession}.
inline const QString kRecentContactsReloadNotification = QStringLiteral("GKRecentContactsViewReloadNotification");
inline const QString kTypeAddSession = QStringLiteral("addSession");
inline const QString kTypeDeleteSession = QStringLiteral("deleteSession");

// A stored message became a recall notice. The user info is the recall dictionary:
// "sessionid", "msg_id", "content", optionally "fromUserId", and "msg" (MTMessageEntityPtr,
// the rewritten message).
inline const QString kRecentContactsMessageUpdate = QStringLiteral("GKRecentContactsMessageUpdate");
inline const QString kRecallMessageKey = QStringLiteral("msg");

// A group notice changed the group, or dissolved it.
// {"object": MTSessionEntityPtr}, and {"type": kTypeDismissGroup} when it was dissolved.
inline const QString kMessageGroupChangeNotification = QStringLiteral("kNotificationMessageGroupChange");
inline const QString kTypeDismissGroup = QStringLiteral("dissmissGroup");

// A group notice arrived, or a message of the friend-request account "26". No user info.
inline const QString kAddressBookRefreshNotification = QStringLiteral("Notification_addressBook_refreshData");

// A window shake arrived: the user info is the command ("cmd_id", "content", "service_id")
// with "fromid" (the sender's id as text). Posted asynchronously on the main queue.
inline const QString kShakeNotification = QStringLiteral("Notification_receive_P2P_Shake_message");

// ---- notifications of the session module ----

// The sessions were reloaded from the server after a login, or a pin changed.
// {"object": QVariantList of MTSessionEntityPtr (the sessions the server sent)} after a
// reload, or {"object": session id (QString)} after a pushed pin change.
inline const QString kReLoginReloadRemoteSessionData = QStringLiteral("reLoginReloadRemoteSessionData");

// A session was renamed. {"object": the new name (QString)}
inline const QString kUpdateNameSessionName = QStringLiteral("kNotificationUpdateNameSessionName");

// The managers of a group changed. The user info is the pushed command map ("cmdType",
// "sessionid", "new_manager", ...).
inline const QString kMonitorExtendMsgAPI = QStringLiteral("kNotificationMonitorExtendMsgAPI");

// ---- session ids the list never shows unless pinned ----
inline const QString kHiddenSession0 = QStringLiteral("0");
inline const QString kHiddenSession22 = QStringLiteral("22");
// The friend-request notices account.
inline const QString kFriendRequestSession = QStringLiteral("26");

// ---- user texts ----
inline const QString kAtAll = QStringLiteral("@所有人");
inline const QString kGroupChat = QStringLiteral("群聊");
inline const QString kLeftGroupFormat = QStringLiteral("%1(已退出)");
inline const QString kDefaultGroupName = QStringLiteral("default_group_name");
inline const QString kManagerRecalled = QStringLiteral("管理员撤回了一条消息");
inline const QString kYouRecalled = QStringLiteral("你撤回了一条消息");
inline const QString kRecalled = QStringLiteral("撤回了一条消息");
inline const QString kSomeoneRecalledFormat = QStringLiteral("%1撤回了一条消息");
// The placeholder kept with a last-message id loaded from the store.
inline const QString kLastMessagePlaceholder = QStringLiteral("🐶");

// ---- user defaults and configuration ----
inline const QString kTopSessionKey = QStringLiteral("TopSessionKey");
inline const QString kShieldSessionKey = QStringLiteral("ShieldSessionKey");
inline const QString kSettingVersion = QStringLiteral("SettingVersion");
inline const QString kSessionsTime = QStringLiteral("sessionsTime");

// ---- log lines ----
inline const QString kLastIdErrorLog = QStringLiteral("show-LastAPIErr:%1");
inline const QString kHistoryErrorLog = QStringLiteral("show-MsgAPIErr:%1");

} // namespace velune::sessiontexts
