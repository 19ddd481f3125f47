// Every text the contacts show, and the names of the notifications they post and follow.
#pragma once

#include <QString>

namespace velune::contactstexts {

// Tree rows.
inline const QString kNewFriends = QStringLiteral("新的好友");
// An inline variable is one object shared by all the files that include this header, so a text
// changed here changes wherever its constant is used.
inline const QString kNoNewFriends = QStringLiteral("暂无新的好友");
inline const QString kMyFriends = QStringLiteral("我的好友");
inline const QString kMyGroups = QStringLiteral("我的群聊");
inline const QString kContactsTab = QStringLiteral("通讯录");
inline const QString kDeleteRequest = QStringLiteral("删除");
inline const QString kNewGroup = QStringLiteral("发起群聊");
inline const QString kSearchPlaceholder = QStringLiteral("搜索");

// Friend requests.
inline const QString kAddFriendTitle = QStringLiteral("添加好友");
// QString::arg fills the %1, so the marker has to stay in the text: with A as the argument it
// reads 我是A. Used without arg, the %1 itself would show.
inline const QString kGreeting = QStringLiteral("我是%1");
inline const QString kRequestSent = QStringLiteral("请求已发送，等待对方通过");
inline const QString kFriendlyTip = QStringLiteral("温馨提示");
inline const QString kGotIt = QStringLiteral("知道了");
inline const QString kNetworkFailed = QStringLiteral("联网请求失败");
// GKGroupCell shows this text for a request in state 3 and the next one for state 2; state 1 shows
// no text.
inline const QString kWaiting = QStringLiteral("等待验证");
inline const QString kAdded = QStringLiteral("已添加");
inline const QString kSend = QStringLiteral("发送");
inline const QString kCancel = QStringLiteral("取消");

// The card.
inline const QString kDeleteFriendTip = QStringLiteral("删除好友");
// The blanks inside these titles are part of the text: they widen two-character words, four here
// and two in the short title below. Trimming or collapsing them changes how the titles line up.
inline const QString kPhoneTitle = QStringLiteral("电    话");
inline const QString kPhoneShortTitle = QStringLiteral("电  话");
inline const QString kMessageTitle = QStringLiteral("留  言");
inline const QString kRemarkTitle = QStringLiteral("备注名");
inline const QString kRemarkPlaceholder = QStringLiteral("添加备注名");
inline const QString kCompanyTitle = QStringLiteral("公    司");
inline const QString kDepartmentTitle = QStringLiteral("部    门");
inline const QString kNameTitle = QStringLiteral("姓    名");
inline const QString kPositionTitle = QStringLiteral("职    位");
inline const QString kEmailTitle = QStringLiteral("邮    箱");
inline const QString kSendMessage = QStringLiteral("发消息");
inline const QString kAcceptRequest = QStringLiteral("通过验证");
inline const QString kNotContacts = QStringLiteral("你们不是好友或者同事，不能进行聊天。");
inline const QString kConfirmDelete = QStringLiteral("确认删除好友");
// The text promises that the chat history goes together with the friend, so it holds only while
// the deletion does both.
inline const QString kConfirmDeleteInfo = QStringLiteral("删除好友，同时清除与好友的聊天记录");
inline const QString kOk = QStringLiteral("确定");
inline const QString kTryLater = QStringLiteral("请稍后再试~");
inline const QString kDeleteFailed = QStringLiteral("删除失败");
// The limit of 10 is written into the text, so it has to change together with the check of the
// remark's length.
inline const QString kRemarkTooLong = QStringLiteral("备注最长为10位，请重新输入~");
inline const QString kAcceptedGreeting = QStringLiteral("我通过了你的好友验证请求，现在我们可以开始聊天了");
inline const QString kNobodyFound = QStringLiteral("查不到此人信息");

// Notifications.
inline const QString kAddressBookRefresh = QStringLiteral("Notification_addressBook_refreshData");
// Notification names match character by character. Their prefixes and capitals follow no common
// pattern, and tidying one here would cut off code that spells the name out itself.
inline const QString kReloadContactData = QStringLiteral("kNotificationReloadContactData");
inline const QString kReLoginReload = QStringLiteral("reLoginReloadRemoteSessionData");
inline const QString kRecentReload = QStringLiteral("GKRecentContactsViewReloadNotification");
inline const QString kReceiveMessage = QStringLiteral("GKMessageModuleReceiveMessageNotification");
inline const QString kNameChanged = QStringLiteral("kNotificationModifyGroupNameSuccessed");
inline const QString kShowGroupUserInfo = QStringLiteral("Notification_showGroupUserInfo");

// Session of the friend-request notices.
inline const QString kFriendRequestSession = QStringLiteral("26");

} // namespace velune::contactstexts
