/*
 * Holds the fixed strings of the group notices: relative request paths, attachment states and the
 * Chinese texts of the user interface. As inline variables they are one shared object each,
 * however many sources include the header. The state strings are compared by value, while texts
 * with %1 or %2 must be filled through arg before they are shown.
 */
#pragma once

#include <QString>

// Texts, paths and notification names of the group notices, shared by the code and its tests.
namespace velune::noticetexts {

// ---- business back end ----
inline const QString kQueryPath = QStringLiteral("group/notice/queryByPage.do");
inline const QString kUpdatePath = QStringLiteral("group/notice/update.do");
inline const QString kUpdateTopPath = QStringLiteral("group/notice/updateTop.do");
inline const QString kDeletePath = QStringLiteral("group/notice/delete.do");

// ---- record states ----
inline const QString kStateNew = QStringLiteral("new");
// Not final: a completion that brings a URL still turns a failed record into a success.
inline const QString kStateFail = QStringLiteral("fail");
// Attachments read from a reply start in this state, and updateParams sends no others.
inline const QString kStateSuccess = QStringLiteral("success");

// ---- the window ----
inline const QString kWindowTitle = QStringLiteral("群公告-%1");
inline const QString kNoData = QStringLiteral("暂无群公告");
inline const QString kCreate = QStringLiteral("发布公告");
inline const QString kNetworkFailed = QStringLiteral("联网请求失败");
inline const QString kNoticeDeleted = QStringLiteral("该公告已删除~");
inline const QString kPublished = QStringLiteral("发布成功");
inline const QString kPinned = QStringLiteral("已置顶~");
inline const QString kUnpinned = QStringLiteral("已取消置顶~");
inline const QString kDeleted = QStringLiteral("已删除~");
inline const QString kDeleteTitle = QStringLiteral("温馨提示");
inline const QString kDeleteQuestion = QStringLiteral("删除后不可恢复，您确定要删除公告'%1'吗？");
inline const QString kDeleteButton = QStringLiteral("删除");
inline const QString kCancelButton = QStringLiteral("取消");

// ---- announcement and command ----
inline const QString kAnnouncement = QStringLiteral("[发布了一条公告]");
inline const QString kDeletedCommand = QStringLiteral("删除了一条公告");
inline const QString kPinnedCommand = QStringLiteral("置顶了一条公告");
inline const QString kUnpinnedCommand = QStringLiteral("取消置顶了一条公告");

// ---- rows ----
inline const QString kUnfold = QStringLiteral("展开");
inline const QString kFold = QStringLiteral("收起");
inline const QString kEdit = QStringLiteral("编辑");
inline const QString kPin = QStringLiteral("置顶");
inline const QString kUnpin = QStringLiteral("取消置顶");
// Same words as kPin but a separate constant, so rewording one leaves the other alone.
inline const QString kPinnedMark = QStringLiteral("置顶");
// Fill both places in one arg(name, time) call. With chained calls, a name that itself contains %2
// would have that part replaced by the time.
inline const QString kAuthorLine = QStringLiteral("%1 发表于 %2");
inline const QString kDownloadQuestion = QStringLiteral("确定要下载'%1'？");
inline const QString kDownloadInfo = QStringLiteral("您的文件将被存储到下载文件夹中");
inline const QString kDownloadButton = QStringLiteral("下载");

// ---- composer ----
inline const QString kComposerTitle = QStringLiteral("发布群公告");
// The 30 is written out by hand here and in kTitleTooLong; both must follow a change of
// kTitleLimit.
inline const QString kTitlePlaceholder = QStringLiteral("请输入标题（30字以内）");
// The 800 repeats kTextLimit, here and in kTextTooLong.
inline const QString kTextPlaceholder = QStringLiteral("请输入正文（800字以内）");
inline const QString kAttach = QStringLiteral("添加附件");
inline const QString kPublish = QStringLiteral("发布");
inline const QString kTitleTooLong = QStringLiteral("标题最多30字~");
inline const QString kTextTooLong = QStringLiteral("正文最多800字~");
inline const QString kNoFolders = QStringLiteral("暂不支持文件夹");
inline const QString kBadName = QStringLiteral("文件名称不能带有特殊字符");
// The 20M stands for kMaxAttachmentBytes, 20 x 1024 x 1024 = 20971520.
inline const QString kTooLarge = QStringLiteral("文件大小不能超过20M");
inline const QString kEmptyFile = QStringLiteral("不能上传空文件");
inline const QString kNeedTitle = QStringLiteral("请输入标题");
inline const QString kNeedText = QStringLiteral("请输入正文");
// Also the answer when an upload has failed, not just while one is running.
inline const QString kWaitUploads = QStringLiteral("请在附件上传成功后发布");

// ---- downloads ----
inline const QString kDownloadFailed = QStringLiteral("文件%1下载失败：");
inline const QString kDownloadFailedButton = QStringLiteral("朕知道了");

} // namespace velune::noticetexts
