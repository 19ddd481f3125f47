#pragma once

#include <QString>

// Texts of the web applications pane, the mail pane and the sign-on around them.
namespace velune::WebAppsTexts {

inline const QString kAlertTitle = QStringLiteral("温馨提示");
inline const QString kOk = QStringLiteral("确定");
inline const QString kApprovalAssistant = QStringLiteral("审批助手");
inline const QString kOaNotice = QStringLiteral("OA通知");
inline const QString kNoToken = QStringLiteral("获取token失败");
inline const QString kSignOnFailed = QStringLiteral("联网请求失败，请稍后查看");
inline const QString kSigningOn = QStringLiteral("正在登录…");
inline const QString kMailPaneTitle = QStringLiteral("企业邮箱");
inline const QString kMailMenuItem = QStringLiteral("企业邮箱");

// The notice of a service account's new message.
inline const QString kReceiveMessage = QStringLiteral("GKMessageModuleReceiveMessageNotification");

} // namespace velune::WebAppsTexts
