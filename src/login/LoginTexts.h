#pragma once

#include <QString>

namespace velune::LoginTexts {

// Name given to an id the user centre does not know, for a company account.
inline const QString tempUserPlaceholderName = QStringLiteral("Parrin客服");

// The login sequence's refusals and failures, as the caller shows them.
inline const QString kNoNetwork = QStringLiteral("似乎已断开与互联网的连接，请检查网络");
inline const QString kUserCenterRefused = QStringLiteral("登录用户中心验证失败");
inline const QString kNoMobileRefused = QStringLiteral("暂不支持没有绑定手机的账号");
inline const QString kCompanyAccountRefused = QStringLiteral("暂不支持企业账号登录");
inline const QString kCompanyAccountCannotChat = QStringLiteral("企业账号暂时不能聊天");
inline const QString kConnectFailed = QStringLiteral("连接服务器失败");
// What the login window shows when a failure came without a text.
inline const QString kUserLoginFailed = QStringLiteral("用户登录失败");
inline const QString kImLoginFailed = QStringLiteral("IM登录失败");
// A credentials reply without an IM id or key.
inline const QString kNoImCredentials = QStringLiteral("获取IM账号失败");
// The user's database could not be opened for the ids the user centre gave.
inline const QString kDatabaseFailed = QStringLiteral("打开本地数据失败");
// The IM server no longer takes the session, and signing in again could not be done: the
// forced logout's reason.
inline const QString kLoginExpired = QStringLiteral("登录已失效，请重新登录");
// A reply that is not what the user centre sends.
inline const QString kBadReply = QStringLiteral("服务器返回数据异常");

// Log lines.
inline const QString kLoginImLog = QStringLiteral("login-IM:%1,%2");
inline const QString kReloginLog = QStringLiteral("relogin-IM:%1,%2");

// Notifications.
inline const QString kUsersLoaded = QStringLiteral("Notification_user_login_UpdateUsers_success");
inline const QString kLoginSuccess = QStringLiteral("Notification_user_login_success");

} // namespace velune::LoginTexts
