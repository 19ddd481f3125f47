/*
 * Holds the fixed wording of the store's previews and messages. Texts with %1 need QString::arg
 * before they are shown, or the marker itself appears; the others are used as they stand.
 */
#pragma once

#include <QString>

// Texts of the local store shown to the user (the session list) or handed to callers.
namespace velune::storetexts {

inline const QString collectBatchFailed = QStringLiteral("批量插入收藏消息失败");
inline const QString managerRecalled = QStringLiteral("管理员撤回了一条消息");
inline const QString youRecalled = QStringLiteral("你撤回了一条消息");
// With the argument a.txt this gives [文件]a.txt, the bracketed label staying in front.
inline const QString filePreview = QStringLiteral("[文件]%1");
inline const QString longTextUnsupported = QStringLiteral("大文本暂不支持");
inline const QString peerPrefix = QStringLiteral("对方%1");
inline const QString videoPreview = QStringLiteral("[视频]");
inline const QString locationPreview = QStringLiteral("[位置]");
inline const QString chatRecordPreview = QStringLiteral("[聊天记录]");
inline const QString meetingPreview = QStringLiteral("[多人会议]");
inline const QString noticePreview = QStringLiteral("[公告]%1");
inline const QString groupNoticePreview = QStringLiteral("[群通知]");
inline const QString groupAnnouncement = QStringLiteral("[群公告]%1");

} // namespace velune::storetexts
