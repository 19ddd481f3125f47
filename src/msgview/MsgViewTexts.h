/*
 * Holds the fixed strings of the message views: page paths, notification names, user texts, image
 * markers and log patterns. Names that pages or notifications go by are compared as text, so a
 * change here has to be made on the other side too, and the compiler will not report a mismatch.
 * Entries with "%1" are patterns to be filled with arg(). The constants are inline, so the files
 * that include them share one object per name.
 */
#pragma once

#include <QString>

// Names and texts of the message views, shared by code and tests.
namespace velune::msgview::texts {

// The script-message handler the pages post to.
inline const QString kHandlerName = QStringLiteral("veluneMacJS");

// Pages under the page-set folder.
inline const QString kChatPage = QStringLiteral("/html/message.html");
// The leading slash belongs to the value, so the folder put in front needs no closing one.
inline const QString kHistoryPage = QStringLiteral("/html/globalSearchMsg.html");
inline const QString kCollectPage = QStringLiteral("/html/collectMsg.html");
inline const QString kGroupIcon = QStringLiteral("/html/groupIcon44.png");

// Bare names without parentheses or arguments; scriptCall adds both to a name it is given.
inline const QString kRenderMessage = QStringLiteral("renderMessage");
inline const QString kRenderHistoryMessage = QStringLiteral("renderHistoryMessage");

// Notifications the chat page follows.
inline const QString kReceiveMessage = QStringLiteral("GKMessageModuleReceiveMessageNotification");
// The spelling is part of the name, down to the small "u" after "kNotification". Tidying it would
// cut the listener off from the sender without an error.
inline const QString kUpdateWebViewMessage = QStringLiteral("kNotificationupdateWebViewMessage");
inline const QString kFileMessageSendComplete = QStringLiteral("kNotificationFileMessageSendComplete");
inline const QString kFileReceipt = QStringLiteral("kNotificationFileReceipt");
inline const QString kMessageUpdate = QStringLiteral("GKRecentContactsMessageUpdate");
inline const QString kMonitorExtendMsg = QStringLiteral("kNotificationMonitorExtendMsgAPI");

// User-visible texts.
inline const QString kGroupBlocked = QStringLiteral("本群被用户举报，经核实后已被查封");
// "Friendly reminder", a heading for alerts.
inline const QString kAlertTitle = QStringLiteral("温馨提示");
inline const QString kOk = QStringLiteral("好的");
// One character shorter than kOk, so the two are not equal when compared as button texts.
inline const QString kPanelOk = QStringLiteral("好");
// What a copied picture that is not on disk becomes.
inline const QString kImageText = QStringLiteral("[图片]");
inline const QString kSaveFailed = QStringLiteral("保存失败");

// Pictures saved as custom emoticons.
inline const QString kEmoticonImageMissing = QStringLiteral("找不到该图片");
// "The picture has been recalled or deleted." addFromPage shows it when the message found is a
// recalled one.
inline const QString kEmoticonRecalled = QStringLiteral("该图片已被撤回或删除");
// "This emoticon cannot be collected." CustomEmoticonAdd uses it for several refusals: no URL or
// key, no usable local file, a failed upload and a URL off the media host. The tip alone does not
// tell them apart.
inline const QString kEmoticonCannotCollect = QStringLiteral("此表情不能收藏");
inline const QString kEmoticonExists = QStringLiteral("该表情已存在");
// The "2M" is written out here while the check uses CustomEmoticonAdd::kMaxBytes, 2,000,000 bytes
// and not 2,097,152. Change both together.
inline const QString kEmoticonTooBig = QStringLiteral("表情图片大小不能超过2M");
inline const QString kEmoticonAdded = QStringLiteral("添加成功");
// "Network request failed." Stands in when the add call fails without a message of its own.
inline const QString kRequestFailed = QStringLiteral("联网请求失败");
// A message the server would not give out.
inline const QString kMessageNoRight = QStringLiteral("您无权限查看此条消息");

// Quoted messages and OA links.
inline const QString kReplyNotFound = QStringLiteral("查不到此条消息");
// "You deleted a message."
inline const QString kReplyRecalledEmpty = QStringLiteral("你删除了一条消息");
inline const QString kOaNoRight = QStringLiteral("抱歉，您无权查看该内容！");
inline const QString kOaUnavailable = QStringLiteral("暂时无法查看，请稍后重试~");
inline const QString kIKnow = QStringLiteral("我知道了");
inline const QString kConfirm = QStringLiteral("确定");
// Below the OA host's base address.
inline const QString kOaMessageUrlPath = QStringLiteral("/oa/allow/app/message/wap/getMessageUrl.do");

// Image page markers.
inline const QString kBundleEmotion = QStringLiteral("Contents/Resources/bq");
inline const QString kDefaultImage = QStringLiteral("html_message_default_img.png");
inline const QString kImageFailed = QStringLiteral("H5替换失败");
// This and the next marker begin with the whole of kImageFailed. A prefix or substring test for
// the short one matches all three, so compare the full text or test the longer ones first.
inline const QString kImageFailedFirst = QStringLiteral("H5替换失败First");
inline const QString kImageFailedAgain = QStringLiteral("H5替换失败Again1");

// File and video messages.
inline const QString kUploadProgress = QStringLiteral("kNotificationUploadFileProgressChanged");
inline const QString kDownloadProgress = QStringLiteral("GKNotificationFileDownloadProgress");
inline const QString kDownloadCompletion = QStringLiteral("GKNotificationFileDownloadCompletion");
inline const QString kVideoState = QStringLiteral("GKNotificationVideoDownStateChanged");
// The main window's voice stopped or played out ({"path"}).
inline const QString kVoicePlayEnded = QStringLiteral("Notification_voicePlayEnded");
inline const QString kRecentReload = QStringLiteral("GKRecentContactsViewReloadNotification");
inline const QString kResourceMissing = QStringLiteral("找不到该资源~");
// "Local video not found; it is being downloaded again, please look later."
inline const QString kVideoRedownloading = QStringLiteral("找不到本地视频，已重新下载，请稍后查看~");

// Forwarding a message that is gone.
inline const QString kForwardDeleted = QStringLiteral("消息已删除~");
// "Message recalled", kept apart from "message deleted" above.
inline const QString kForwardRecalled = QStringLiteral("消息已撤回~");

// Favourites and chat records.
inline const QString kCollectShowNoData = QStringLiteral("kNotificationCollectShowNoData");
inline const QString kCollectAlertTitle = QStringLiteral("Velune");
inline const QString kCollectDeleteQuestion = QStringLiteral("是否确定删除此项收藏？");
inline const QString kCancel = QStringLiteral("取消");
inline const QString kCollectUser = QStringLiteral("用户");
inline const QString kGroupChat = QStringLiteral("群聊");
inline const QString kDefaultGroupName = QStringLiteral("default_group_name");
// "(left)", with its own brackets and no leading space, ready to be put straight after a group's
// name.
inline const QString kLeftGroupSuffix = QStringLiteral("(已退出)");
inline const QString kRecordInvalid = QStringLiteral("记录已失效~");
// "Could not get the chat record, please open it again." The neighbours name other causes: the
// record has expired, all of it was deleted, or the network failed.
inline const QString kRecordFetchFailed = QStringLiteral("获取聊天记录失败，请重新打开");
inline const QString kRecordAllDeleted = QStringLiteral("记录已被全部删除~");
inline const QString kRecordNetworkFailed = QStringLiteral("联网失败，请稍后重试~");
inline const QString kRecordTitle = QStringLiteral("聊天记录");
// Filled with "42" it gives "MsgRecordWindow_42", so different values give different keys.
inline const QString kRecordWindowKey = QStringLiteral("MsgRecordWindow_%1");

// Log lines.
inline const QString kAddMsgFail = QStringLiteral("addMsgFail:%1");
inline const QString kWebFailPro = QStringLiteral("webFailPro:%1");
// The colon separates this from kWebFailPro: a log search for "webFail:" finds these lines alone,
// one for "webFail" finds both kinds.
inline const QString kWebFail = QStringLiteral("webFail:%1");

} // namespace velune::msgview::texts
