/*
 * Holds the wording of the preferences side of the client, together with some fixed identifiers,
 * as inline constants, so that all sources including it share one object for each. Chinese entries
 * are shown to the user and may be reworded. The others include a page path, a log text, a
 * configuration name and notification names, which are matched as text and must keep their exact
 * spelling. Placeholders such as %1 are filled with QString::arg, and a text that loses its
 * placeholder loses the value too.
 */
#pragma once

#include <QString>

// Texts of the preferences window, its panes, the clean-cache window, the logout questions
// and the main menu.
namespace velune::SettingsTexts {

// Panes of the preferences window; a pane's label is its identifier.
inline const QString kGeneralPane = QStringLiteral("通用");
inline const QString kShortcutPane = QStringLiteral("快捷键");
inline const QString kNotifyPane = QStringLiteral("通知");

// The general pane.
inline const QString kVersionFormat = QStringLiteral("当前版本：%1 (%2)");
inline const QString kNewMessageSound = QStringLiteral("新消息提示音");
inline const QString kAutoLogin = QStringLiteral("自动登录");
inline const QString kAccountManagement = QStringLiteral("账号管理");
inline const QString kClearCache = QStringLiteral("清理缓存");
inline const QString kLogout = QStringLiteral("退出登录");
// A relative path without a host, so it must be joined to a server address before it can be
// loaded.
inline const QString kAccountPagePath = QStringLiteral("usercenter/user/loadAccountMagPage.do");
// Written to the log by VLLogoutProcedure::logoutNow, not shown on screen.
inline const QString kLogLogoutFromSettings = QStringLiteral("login-out-s");

// Hot keys, sending and notifications.
inline const QString kSendKeyLabel = QStringLiteral("发送消息：");
inline const QString kSendWithReturn = QStringLiteral("按 Enter 键发送消息");
inline const QString kSendWithCtrlReturn = QStringLiteral("按 Ctrl+Enter 键发送消息");
inline const QString kCaptureShortcut = QStringLiteral("截图：");
inline const QString kShowWindowShortcut = QStringLiteral("显示/隐藏主窗口：");
inline const QString kShowBubbleHint = QStringLiteral("新消息弹窗提醒");
inline const QString kRecorderPrompt = QStringLiteral("请按下快捷键");
inline const QString kRecorderEmpty = QStringLiteral("点击录制快捷键");
inline const QString kRecorderClear = QStringLiteral("清除");
inline const QString kRecorderTaken = QStringLiteral("该快捷键已被其他程序占用");
inline const QString kPreferencesTitle = QStringLiteral("快捷键与通知");

// Logout questions; the first that applies is asked.
inline const QString kAlertTitle = QStringLiteral("温馨提示");
inline const QString kOk = QStringLiteral("确定");
inline const QString kCancel = QStringLiteral("取消");
// First button of the remote assistance question: it ends that session and does not log out.
inline const QString kClose = QStringLiteral("关闭");
inline const QString kLogoutDownloading = QStringLiteral("正在下载文件，退出登录将取消下载，您确定要退出吗？");
inline const QString kLogoutUploading = QStringLiteral("正在发送文件，退出登录将取消发送，您确定要退出吗？");
inline const QString kLogoutMeeting = QStringLiteral("正在进行会议，您确定要退出吗？");
inline const QString kLogoutGroupFiles = QStringLiteral("群文件还有任务在进行，您确定要退出吗？");
// %1 is the peer's name as VLRunningActivities reports it.
inline const QString kAssistanceTitle = QStringLiteral("正在和%1远控中");
inline const QString kAssistanceText = QStringLiteral("请您先关闭远程协助后退出登录");
inline const QString kLogoutTitle = QStringLiteral("退出登录");
inline const QString kLogoutText = QStringLiteral("您确定要退出登录吗？");

// The clean-cache window.
inline const QString kCleanCacheTitle = QStringLiteral("清理缓存");
// Returned by VLCleanCacheWindowC::sizeText for 0 bytes. Keep it the same as the size written out
// in the two Empty texts below.
inline const QString kZeroSize = QStringLiteral("0MB");
inline const QString kImageCacheFormat = QStringLiteral("图片、视频缓存（大小为%1）");
// Used when the folder is missing, and as the checkbox's label until the first measure ends.
inline const QString kImageCacheEmpty = QStringLiteral("图片、视频缓存（大小为0MB）");
inline const QString kFileCacheFormat = QStringLiteral("文件缓存（大小为%1）");
inline const QString kFileCacheEmpty = QStringLiteral("文件缓存（大小为0MB）");
inline const QString kAddressBook = QStringLiteral("通讯录");
inline const QString kTotalFormat = QStringLiteral("缓存文件大小为%1，确定清除它们么？");
inline const QString kCleanNow = QStringLiteral("立即清理");
// The cleaned names are joined with "、" and put into kCleanedFormat: images and files together
// read "图片、视频、文件清理成功~".
inline const QString kCleanedImages = QStringLiteral("图片、视频");
inline const QString kCleanedFiles = QStringLiteral("文件");
inline const QString kCleanedAddressBook = QStringLiteral("通讯录");
inline const QString kCleanedFormat = QStringLiteral("%1清理成功~");
inline const QString kCleanFailedFormat = QStringLiteral("%1清理失败");
inline const QString kMeasuring = QStringLiteral("正在计算缓存大小…");
// %p is filled by QProgressBar itself and the last % is literal, so 3 of 6 steps read "50%".
inline const QString kCleaning = QStringLiteral("正在清理… %p%");
// Asked only when the file cache is ticked while files are being downloaded or sent.
inline const QString kCleanFilesQuestion = QStringLiteral("有文件正在下载/发送，清理文件缓存将取消文件操作");
inline const QString kCleanButton = QStringLiteral("清理");
// Name of the configuration entry that is reset after a cleaning, not a label.
inline const QString kSessionsTime = QStringLiteral("sessionsTime");
inline const QString kReloadRemoteSessions = QStringLiteral("reLoginReloadRemoteSessionData");

// The main menu.
inline const QString kAppMenu = QStringLiteral("Velune");
inline const QString kPreferences = QStringLiteral("偏好设置…");
inline const QString kQuit = QStringLiteral("退出 Velune");
inline const QString kEditMenu = QStringLiteral("编辑");
inline const QString kCopy = QStringLiteral("复制");
inline const QString kPaste = QStringLiteral("粘贴");
inline const QString kSessionMenu = QStringLiteral("会话");
inline const QString kTopSession = QStringLiteral("置顶/取消置顶");
inline const QString kIgnoreSession = QStringLiteral("消息免打扰");
inline const QString kRemoveSession = QStringLiteral("移除会话");
inline const QString kWindowMenu = QStringLiteral("窗口");
inline const QString kFileManager = QStringLiteral("文件管理器");
inline const QString kFileManagerTip = QStringLiteral("本机版本暂无文件管理器窗口");
inline const QString kMessageManager = QStringLiteral("消息管理器");
inline const QString kNewGroup = QStringLiteral("发起群聊");
inline const QString kHelpMenu = QStringLiteral("帮助");
inline const QString kHelp = QStringLiteral("Velune 帮助");
// This and the next two are identifiers, not menu labels. Keep them letter for letter, "Colse"
// included, since a name compared as text stops matching once it is changed.
inline const QString kTopOrShieldSession = QStringLiteral("kNotificationTopOrShieldSession");
inline const QString kCloseGroupInfo = QStringLiteral("kNotificationColseGroupInfoAndHiddenBtn");
inline const QString kScreenCaptureOk = QStringLiteral("Notification_screen_capture_ok");

} // namespace velune::SettingsTexts
