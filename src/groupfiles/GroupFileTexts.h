/*
 * Gives the group file code one place for the strings it shares: names to post and listen for,
 * keys and states of a transfer record, texts to show and web paths. The constants are inline, so
 * every source file that includes the header uses the same objects. Records are QVariantMaps that
 * GroupFileHistory writes out as JSON with these keys and states, so changing such a value leaves
 * records already on disk unmatched. The user-visible texts can change freely as long as their %1
 * places stay.
 */
#pragma once

#include <QString>

// Notification names, record keys, transfer states and user-visible texts of group files.
namespace velune::groupfiletexts {

// Posted by the transfer manager.
inline const QString kCellChanged = QStringLiteral("updateManagerCellNotification");
inline const QString kCellProgress = QStringLiteral("updateManagerCellProgressNotification");
inline const QString kTaskCountChange = QStringLiteral("VLGroupTaskCountChange");
inline const QString kUploadSuccess = QStringLiteral("VLGroupFileUploadSuccess");
inline const QString kDownSuccess = QStringLiteral("VLGroupFileDownSuccess");
inline const QString kDownFail = QStringLiteral("VLGroupFileDownFail");
// Posted by the history when entries went away.
inline const QString kDeleteItem = QStringLiteral("VLGroupFileDeleteItem");
// Posted by the transfer list's rows.
inline const QString kListReload = QStringLiteral("NotificationDownGroupFileVCReloadData");

// Record keys.
inline const QString kId = QStringLiteral("id");
inline const QString kName = QStringLiteral("name");
inline const QString kFolder = QStringLiteral("folder");
// A key apart from kCurrentState: the history decides whether a transfer is running by
// "currentState" and never looks at "state".
inline const QString kState = QStringLiteral("state");
inline const QString kTopTime = QStringLiteral("toptime");
inline const QString kCreateTime = QStringLiteral("createtime");
inline const QString kSize = QStringLiteral("size");
// What the history finds entries by: removal and saveByUrl compare it alone, sameEntry compares it
// together with "id". It is also what the live-transfer check is asked with.
inline const QString kUrl = QStringLiteral("url");
inline const QString kCreator = QStringLiteral("creator");
inline const QString kSrcId = QStringLiteral("srcid");
// Chooses the list a record belongs to; the history does not store a record where it is empty. The
// same key carries the group in the history's notifications. It is all lower case, and map keys
// are case-sensitive.
inline const QString kGroupId = QStringLiteral("groupid");
inline const QString kParent = QStringLiteral("parent");
inline const QString kLevel = QStringLiteral("level");
inline const QString kPath = QStringLiteral("path");
inline const QString kSavePath = QStringLiteral("savepath");
// Holds one of the values in namespace state. The history rewrites it in the lists it gives out
// when a waiting or running transfer has no live task.
inline const QString kCurrentState = QStringLiteral("currentState");
inline const QString kSuccess = QStringLiteral("success");
inline const QString kMessage = QStringLiteral("message");
inline const QString kError = QStringLiteral("error");
inline const QString kKey = QStringLiteral("key");
inline const QString kPercent = QStringLiteral("percent");
inline const QString kOldUrl = QStringLiteral("oldurl");
inline const QString kSizeStr = QStringLiteral("sizeStr");
// The partial file a broken download left, continued by the next attempt.
inline const QString kTempPath = QStringLiteral("tempPath");

// "currentState" values.
namespace state {
// This, downing, waitUpload and uploading are the states that need a live task; without one the
// history turns them into the cancelled state of their direction.
inline const QString waitDown = QStringLiteral("waitDown");
inline const QString downing = QStringLiteral("downing");
// An end state: the history leaves it as it is, whether or not a task is live.
inline const QString downed = QStringLiteral("downed");
inline const QString downFail = QStringLiteral("downFail");
inline const QString downInvalid = QStringLiteral("downInvalid");
// Also what a waiting or running download left over from an earlier run reads as, so it does not
// always mean that the user cancelled.
inline const QString cancelDown = QStringLiteral("cancelDown");
inline const QString waitUpload = QStringLiteral("waitUpload");
inline const QString uploading = QStringLiteral("uploading");
inline const QString uploaded = QStringLiteral("uploaded");
inline const QString uploadFail = QStringLiteral("uploadFail");
// The upload counterpart of cancelDown, put in place of waitUpload and uploading when their task
// is gone.
inline const QString cancelUpload = QStringLiteral("cancelUpload");
// The constant can't be named like its value, since delete is a C++ keyword.
inline const QString deleted = QStringLiteral("delete");
} // namespace state

// The texts from here on hold Chinese characters directly, so the file must stay in UTF-8 and be
// compiled as such.
inline const QString kNetworkFailed = QStringLiteral("联网请求失败");
inline const QString kTip = QStringLiteral("温馨提示");
inline const QString kFileGone = QStringLiteral("此文件不存在，可能已被删除或被移动到其他位置");
inline const QString kConfirm = QStringLiteral("确认");
// A playful "got it": the speaker uses the pronoun once reserved for emperors. kOk is the plain
// wording.
inline const QString kGotIt = QStringLiteral("朕知道了");
inline const QString kOk = QStringLiteral("好的");

// Transfer list
inline const QString kWaitUploadText = QStringLiteral("等待上传中…");
inline const QString kWaitDownText = QStringLiteral("等待下载中…");
inline const QString kDowningText = QStringLiteral("下载中");
inline const QString kUploadingText = QStringLiteral("上传中");
inline const QString kDownedText = QStringLiteral("下载完成");
inline const QString kUploadedText = QStringLiteral("上传完成");
inline const QString kDownFailText = QStringLiteral("下载失败");
inline const QString kUploadFailText = QStringLiteral("上传失败");
inline const QString kCancelDownText = QStringLiteral("取消下载");
inline const QString kCancelUploadText = QStringLiteral("取消上传");
// Says the file was deleted, while kInvalidText says it is no longer valid; keep the two apart.
inline const QString kDeletedText = QStringLiteral("文件已被删");
inline const QString kInvalidText = QStringLiteral("文件已失效");
inline const QString kNoTransfers = QStringLiteral("暂无传输记录");
inline const QString kDeleteAll = QStringLiteral("清空记录");

// Group files window
inline const QString kWindowTitle = QStringLiteral("群文件-%1");
inline const QString kAllFiles = QStringLiteral("全部文件");
// %1 takes the search term, inside quotes that belong to the text: searching for plan shows "plan"
// followed by the words for "search results".
inline const QString kSearchResult = QStringLiteral("\"%1\"的搜索结果");
inline const QString kNoFiles = QStringLiteral("暂无文件");
inline const QString kSearchPlaceholder = QStringLiteral("搜索");
inline const QString kPin = QStringLiteral("置顶");
inline const QString kUnpin = QStringLiteral("取消置顶");
inline const QString kDelete = QStringLiteral("删除");
inline const QString kRename = QStringLiteral("重命名");
inline const QString kEmptyFile = QStringLiteral("不能上传空文件");
// %1 takes the name to show after the full-width colon.
inline const QString kUploadTitle = QStringLiteral("上传文件：%1");
// Tells the user that group file uploads and downloads go on in the background.
inline const QString kTasksGoOn = QStringLiteral("您的群文件上传下载任务将在后台继续执行");

// Name dialog
inline const QString kNewFolderName = QStringLiteral("新建文件夹");
inline const QString kCreatePrompt = QStringLiteral("请输入新建的文件夹名称");
inline const QString kRenamePrompt = QStringLiteral("请输入修改的新名称");
inline const QString kEnterName = QStringLiteral("请输入名称");
inline const QString kBadFolderChars = QStringLiteral("文件夹名称不能带有特殊字符");
// The limit of 255 characters is spelled out here and in kFileNameTooLong, so a length check has
// to agree with both texts.
inline const QString kFolderNameTooLong = QStringLiteral("文件夹名称长度不能超过255个字符");
inline const QString kBadFileChars = QStringLiteral("文件名称不能带有特殊字符");
inline const QString kFileNameTooLong = QStringLiteral("文件名称长度不能超过255个字符");
inline const QString kSure = QStringLiteral("确定");
inline const QString kCancel = QStringLiteral("取消");
inline const QString kFolderMark = QStringLiteral("文件夹");

// Web paths under "velune/allow/".
inline const QString kQueryPath = QStringLiteral("group/file/query.do");
// Like the other paths it has no leading slash, because the prefix ends in one: joined they give
// "velune/allow/group/file/update.do".
inline const QString kUpdatePath = QStringLiteral("group/file/update.do");
inline const QString kDeletePath = QStringLiteral("group/file/delete.do");
inline const QString kUploadPath = QStringLiteral("group/file/upload.do");

} // namespace velune::groupfiletexts
