/*
 * Fixed strings for the chat code, in two sorts: Chinese wording that users read, and ASCII tokens
 * such as notification names and lookup keys that code matches on. The wording can be edited
 * freely as long as each %1 stays in place, while a token has to stay the same for whoever posts
 * it and whoever observes it. Each constant is an inline variable, so the files that include this
 * header share one object instead of each holding a copy. Several texts repeat one another or are
 * built from the same parts, and nothing in the code ties them together.
 */
#pragma once

#include <QString>

// The chat window's own texts and the names it posts and observes.
namespace velune::ChatTexts {

inline const QString tipTitle = QStringLiteral("温馨提示");
inline const QString ok = QStringLiteral("确定");
inline const QString cancel = QStringLiteral("取消");
inline const QString noSuchUser = QStringLiteral("查不到此人信息");
inline const QString resendQuestion = QStringLiteral("是否重新发送此消息？");
// The same word as clearButton below; a change of wording here does not reach that one.
inline const QString clear = QStringLiteral("清空");

// Sending
inline const QString groupBlocked = QStringLiteral("本群被用户举报，经核实后已被查封");
inline const QString notInGroup = QStringLiteral("您已不在该群，不能进行聊天。");
inline const QString notContact = QStringLiteral("你们不是好友或者同事，不能进行聊天。");
inline const QString sendFailedTitle = QStringLiteral("发送失败");
inline const QString unsupportedFile = QStringLiteral("暂不支持的文件发送~");
inline const QString tooLongAsPdf = QStringLiteral("发送消息内容超长，将转为PDF文件发送");
// A complete file name, brackets and extension included. The extension has to stay in step with
// tooLongAsPdf, which promises the user a PDF.
inline const QString longMessagePdfName = QStringLiteral("[超长消息]pdfForMac.pdf");

// Head bar
inline const QString leftSuffix = QStringLiteral("(已退出)");
inline const QString dissolvedSuffix = QStringLiteral("(已解散)");
// Equals unnamedGroup followed by leftSuffix, 群聊 plus (已退出), but written out in full. If either
// part is reworded, this one has to be changed by hand.
inline const QString unnamedGroupLeft = QStringLiteral("群聊(已退出)");
// An ASCII token among display texts, so it is not wording to be translated.
inline const QString defaultGroupName = QStringLiteral("default_group_name");
inline const QString internalGroup = QStringLiteral("内部群");
// The Chinese enumeration comma. It takes no space after it, so two names joined with it read A、B.
inline const QString memberNameSeparator = QStringLiteral("、");
inline const QString unnamedGroup = QStringLiteral("群聊");

// Clearing the history
inline const QString thisGroupChat = QStringLiteral("此群聊");
inline const QString thisSingleChat = QStringLiteral("此单聊");
inline const QString filesMoving = QStringLiteral("有文件正在下载/发送，清空聊天记录将取消文件操作");
// %1 takes a phrase that fits after 与. With thisGroupChat it reads 您确定要清空与此群聊的本地聊天记录吗？, and
// thisSingleChat fits the same way.
inline const QString sureClearFormat = QStringLiteral("您确定要清空与%1的本地聊天记录吗？");
// Word for word the same as filesMoving; reword both together or the two warnings drift apart.
inline const QString filesMovingClear = QStringLiteral("有文件正在下载/发送，清空聊天记录将取消文件操作");
inline const QString clearButton = QStringLiteral("清空");
inline const QString offlineTip = QStringLiteral("您已离线，请稍后再试~");

// Input
inline const QString pasteActionName = QStringLiteral("粘贴");
inline const QString imagePlaceholder = QStringLiteral("[图片]");
inline const QString joinMeeting = QStringLiteral("加入");

// Emotions
inline const QString builtInEmotions = QStringLiteral("默认表情");
inline const QString platformEmotions = QStringLiteral("Parrin表情");
inline const QString collectedEmotions = QStringLiteral("自定义表情");
inline const QString copyEmotion = QStringLiteral("复制");
inline const QString removeEmotion = QStringLiteral("删除");
inline const QString imageNotFound = QStringLiteral("找不到该图片");
inline const QString copyNotSupported = QStringLiteral("不支持复制");
inline const QString requestFailed = QStringLiteral("联网请求失败");

// Files, pictures and shakes from the toolbar (notices in the page)
inline const QString noFolders = QStringLiteral("暂不支持文件夹");
inline const QString noSpecialFileNames = QStringLiteral("暂不支持带有特殊字符的文件名称");
// The unit M follows the placeholder directly, so the argument is a bare number of megabytes: 100
// gives 暂不支持超过100M的文件.
inline const QString fileTooBigFormat = QStringLiteral("暂不支持超过%1M的文件");
inline const QString shakeTooOften = QStringLiteral("你发送窗口抖动过于频繁，请稍后再发。");
inline const QString shakeSent = QStringLiteral("你发送了一个窗口抖动");
// The space before %1 is part of the text, so the name goes in without padding.
inline const QString dropToSendFormat = QStringLiteral("松开发送给 %1");

// Toolbar tooltips
inline const QString tipImage = QStringLiteral("图片");
inline const QString tipFile = QStringLiteral("文件");
inline const QString tipScreen = QStringLiteral("截图");
inline const QString tipEmotion = QStringLiteral("表情");
// The value is the word for a schedule, which the constant's name does not make plain.
inline const QString tipAlmance = QStringLiteral("日程");
inline const QString tipBang = QStringLiteral("必达消息");
inline const QString tipConferenceRoom = QStringLiteral("会议");
inline const QString tipShake = QStringLiteral("窗口抖动");
inline const QString tipHistory = QStringLiteral("聊天记录");
inline const QString tipRemoteControl = QStringLiteral("远程协助");
// Remote-assistance menu and bar (%1: the name in the head bar)
inline const QString inviteRemote = QStringLiteral("邀请对方远程协助");
inline const QString reqControlPc = QStringLiteral("请求控制对方电脑");
// Shown to the side that invites; remoteInvited is the wording for the side that is asked. In this
// pair the inviter's own computer is the one to be controlled.
inline const QString remoteInviting = QStringLiteral("您正在邀请对方控制您的电脑...");
// The opposite direction to remoteInviting: here the other side's computer is to be controlled,
// and remoteRequested is the matching question put to its user.
inline const QString remoteRequesting = QStringLiteral("您正在请求控制对方的电脑...");
inline const QString remoteInvited = QStringLiteral("%1正邀请您远程协助，您接受吗？");
inline const QString remoteRequested = QStringLiteral("%1正请求控制您的电脑，您接受吗？");
// The quoted word repeats the label in remoteEnd. If that label changes, this sentence would point
// to a button that no longer carries the name.
inline const QString remoteRunning = QStringLiteral("远控正在进行中，点击 \"结束\" 停止远控");
inline const QString remoteCancel = QStringLiteral("取消");
inline const QString remoteAccept = QStringLiteral("接受");
inline const QString remoteRefuse = QStringLiteral("拒绝");
inline const QString remoteEnd = QStringLiteral("结束");
inline const QString hideWindowCapture = QStringLiteral("隐藏当前窗口截图");

// Image downloads
inline const QString imageUrlEmpty = QStringLiteral("url为空");
inline const QString imageUrlNoFileName = QStringLiteral("url取文件名不对");

// Page relations
inline const QString relationSendMessage = QStringLiteral("sendMessage");
inline const QString relationTempUser = QStringLiteral("tempUser");

// Notifications
inline const QString kNotificationChangeFileSend = QStringLiteral("kNotificationChangeFileSend");
// Here the value is the same as the constant's name, but that does not hold for the whole group,
// so use the constants and do not type the names out.
inline const QString kNotificationModifyGroupNameSuccessed = QStringLiteral("kNotificationModifyGroupNameSuccessed");
inline const QString kNotificationUpdateGroupTypeUI = QStringLiteral("kNotificationUpdateGroupTypeUI");
// Posted once the groups (and contacts) have come from the server.
inline const QString kNotificationAddressBookRefresh = QStringLiteral("Notification_addressBook_refreshData");
inline const QString kNotificationVLGroupInfoViewCClickClearMessage =
    QStringLiteral("kNotificationVLGroupInfoViewCClickClearMessage");
inline const QString kNotificationMessageGroupChange = QStringLiteral("kNotificationMessageGroupChange");
inline const QString GKRecentContactsViewReloadNotification = QStringLiteral("GKRecentContactsViewReloadNotification");
// The value has underscores that the constant's name lacks. A poster or observer that spelled the
// constant's name as a string would miss the other side without an error.
inline const QString NotificationChattingRefreshUI = QStringLiteral("Notification_chatting_refreshUI");
inline const QString GKNotificationEncryImageDowned = QStringLiteral("GKNotificationEncryImageDowned");
inline const QString GKNotificationEncryVideoImageDowned = QStringLiteral("GKNotificationEncryVideoImageDowned");
inline const QString GKNotificationNotifyReloadList = QStringLiteral("GKNotificationNotifyReloadList");
// Where the image-download notifications carry their message entity.
inline const QString messageKey = QStringLiteral("message");

// Where a notification that carries a text as its object keeps it (our notifications carry
// objects as QObject pointers only).
inline const QString objectKey = QStringLiteral("object");

} // namespace velune::ChatTexts
