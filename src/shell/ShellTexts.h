#pragma once

#include <QString>

// The shell's own texts: alerts, the guarded quit, forced logout reasons and the login window.
namespace velune::ShellTexts {

inline const QString kAlertTitle = QStringLiteral("温馨提示");
inline const QString kOk = QStringLiteral("确定");
// The desktop's secret store refused the password the user asked to remember.
inline const QString kPasswordNotRemembered =
    QStringLiteral("系统的密码存储无法保存密码，已取消“记住密码”和“自动登录”，下次登录时请输入密码。");
inline const QString kCancel = QStringLiteral("取消");

// The tray icon's menu.
inline const QString kTrayOpen = QStringLiteral("打开");
inline const QString kTrayQuit = QStringLiteral("退出");

// The quit confirmation, one per running activity, asked in this order.
inline const QString kQuitDownloading = QStringLiteral("正在下载文件，退出登录将取消下载，您确定要退出吗？");
inline const QString kQuitUploading = QStringLiteral("正在发送文件，退出登录将取消发送，您确定要退出吗？");
inline const QString kQuitMeeting = QStringLiteral("正在进行会议，您确定要退出吗？");
inline const QString kQuitGroupFiles = QStringLiteral("群文件还有任务在进行，您确定要退出吗？");

// Reasons of a forced logout after the user state turned kicked.
inline const QString kKickedElsewhere = QStringLiteral("您的账号在另一地点登录，您被迫下线");
inline const QString kLoggedOutRemotely = QStringLiteral("您已退出Velune");

// Login window.
inline const QString kUserLoginFailed = QStringLiteral("用户登录失败");
inline const QString kImLoginFailed = QStringLiteral("IM登录失败");
inline const QString kQrStatusDefault = QStringLiteral("使用VeluneAPP扫码登录");
inline const QString kLoginWindowTitle = QStringLiteral("Velune");
inline const QString kAccountPlaceholder = QStringLiteral("请输入账号");
inline const QString kPasswordPlaceholder = QStringLiteral("请输入密码");
inline const QString kLoginButton = QStringLiteral("登录");
inline const QString kRememberPassword = QStringLiteral("记住密码");
inline const QString kAutoLogin = QStringLiteral("自动登录");
inline const QString kForgetPassword = QStringLiteral("忘记密码");
inline const QString kRegister = QStringLiteral("注册账号");
inline const QString kLoggingIn = QStringLiteral("正在登录…");
inline const QString kCancelLogin = QStringLiteral("取消");
inline const QString kQrLogin = QStringLiteral("扫码登录");
inline const QString kMainWindowPlaceholder = QStringLiteral("已登录");

// Log lines.
inline const QString kLogLaunched = QStringLiteral("applicationDidFinishLaunching");
inline const QString kLogTerminating = QStringLiteral("applicationWillTerminate");
inline const QString kLogVideoTasks = QStringLiteral("login-out-q");

} // namespace velune::ShellTexts
