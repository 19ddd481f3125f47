#pragma once

#include <QString>

// Texts and names of the search views.
namespace velune::searchtexts {

inline const QString kFriends = QStringLiteral("好友");
inline const QString kWorkers = QStringLiteral("同事");
inline const QString kGroups = QStringLiteral("群聊");
inline const QString kChatHistory = QStringLiteral("聊天记录");
inline const QString kSystemNotices = QStringLiteral("系统通知");
inline const QString kNoResults = QStringLiteral("暂无搜索结果");
inline const QString kMoreFormat = QStringLiteral("查看更多(%1)");
inline const QString kCollapse = QStringLiteral("收起");
inline const QString kMembersFormat = QStringLiteral("成员:%1");
inline const QString kLeftGroup = QStringLiteral("群聊(已退出)");
inline const QString kHitsFormat = QStringLiteral("%1条与“%2”相关聊天记录");
inline const QString kSelfTitle = QStringLiteral("温馨提示");
inline const QString kSelfText = QStringLiteral("您不能和自己聊天哦。");
inline const QString kSelfButton = QStringLiteral("我知道了");
inline const QString kSearchPlaceholder = QStringLiteral("搜索");

inline const QString kMoreColour = QStringLiteral("0xFF9800");

// The user id of the file-transfer contact shown for an empty search.
inline const QString kFileTransferUserId = QStringLiteral("13373155");

// Notifications between the search list, the show-more list and their hosts.
inline const QString kUpdateSearchViewHeight = QStringLiteral("NotificationUpdateSearchViewHeight");
inline const QString kUpdateSearchViewHeightMoreBack = QStringLiteral("NotificationUpdateSearchViewHeightMoreBack");
inline const QString kClickSearchResultCell = QStringLiteral("clickSearchResultCell");

} // namespace velune::searchtexts
