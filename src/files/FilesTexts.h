/*
 * Supplies the strings that the transfer code and its listeners must agree on letter for letter: a
 * notification is found by its name and its values by their keys, so changing a literal here
 * changes both ends that use the constant. Being inline, each constant is one object shared by the
 * files that include this header. The user-visible texts with %1 are patterns to be filled by
 * arg() before they are shown.
 */
#pragma once

#include <QString>

// Notification names, user-info keys and user-visible texts of the chat-file transfers.
namespace velune::filetexts {

inline const QString kUploadProgress = QStringLiteral("kNotificationUploadFileProgressChanged");
inline const QString kFileMessageSendComplete = QStringLiteral("kNotificationFileMessageSendComplete");
inline const QString kDownloadProgress = QStringLiteral("GKNotificationFileDownloadProgress");
inline const QString kDownloadCompletion = QStringLiteral("GKNotificationFileDownloadCompletion");
inline const QString kFileReceipt = QStringLiteral("kNotificationFileReceipt");
inline const QString kRecentReload = QStringLiteral("GKRecentContactsViewReloadNotification");
inline const QString kVideoState = QStringLiteral("GKNotificationVideoDownStateChanged");

inline const QString kMessage = QStringLiteral("message");
inline const QString kObject = QStringLiteral("object");
// The download queue posts this value as a decimal string, not as a number, so a reader has to
// convert it.
inline const QString kCompleted = QStringLiteral("completedUnitCount");
inline const QString kIsUpload = QStringLiteral("isUpload");
// A download completion carries the state and the path together or has neither; one without them
// reports only the count and the message.
inline const QString kState = QStringLiteral("state");
inline const QString kPath = QStringLiteral("path");
inline const QString kPercent = QStringLiteral("percent");
inline const QString kTotal = QStringLiteral("totalUnitCount");
inline const QString kOriMsgId = QStringLiteral("oriMsgId");

inline const QString kFileCache = QStringLiteral("FileCache");
inline const QString kVideoCache = QStringLiteral("VideoCache");

// The receipt sender puts the file name behind this in straight double quotes, as in
// 已成功接收文件"a.pdf".
inline const QString kReceiptPrefix = QStringLiteral("已成功接收文件");

// Receive window
inline const QString kTypeFile = QStringLiteral("文件");
inline const QString kTypeVideo = QStringLiteral("视频");
// With kTypeVideo filled in, this reads 接收视频.
inline const QString kReceiveFormat = QStringLiteral("接收%1");
inline const QString kOpenFormat = QStringLiteral("打开%1");
inline const QString kFileMissing = QStringLiteral("文件不存在~");
// A file could not be copied into the chat's folder before its upload; %1 is the reason.
inline const QString kCopyFailed = QStringLiteral("文件复制失败：%1");
inline const QString kVideoIcon = QStringLiteral("Chat_FileType_iconVideo");

// Player and previews
inline const QString kPlayerTitle = QStringLiteral("视频播放");
inline const QString kPlayerKey = QStringLiteral("GKPlayVideoController");
inline const QString kPreviewKey = QStringLiteral("VLFilePreviewWindow");
inline const QString kDownFileWindowKey = QStringLiteral("VLDownFileWindowC");

} // namespace velune::filetexts
