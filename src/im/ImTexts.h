#pragma once

#include <QString>

namespace velune::ImTexts {

// Notifications of the IM link, posted on the main queue with no object and no user info.
inline const QString kTcpLinkConnectComplete = QStringLiteral("Notification_Tcp_Link_connect_complete");
inline const QString kServerHeartBeat = QStringLiteral("Notification_Server_heart_beat");
inline const QString kTcpLinkDisconnect = QStringLiteral("Notification_Tcp_link_Disconnect");

// Error domains of the request layer.
inline const QString kRequestTimeout = QStringLiteral("请求超时");
inline const QString kNetworkDown = QStringLiteral("网络断开");
inline const QString kRequestRefused = QStringLiteral("请求重复");
inline const QString kRequestNotBuilt = QStringLiteral("请求打包失败");

// The login of the IM session.
inline const QString kConnectFailed = QStringLiteral("连接服务器失败");
inline const QString kLoginRefused = QStringLiteral("登录验证失败");
inline const QString kPasswordDigestFailed = QStringLiteral(" **** 加密密码错误:code= %1");
inline const QString kReloginLog = QStringLiteral("relogin-IM:%1,%2");
inline const QString kKickLog = QStringLiteral("login-Kick:%1,sleep:%2");

// Labels of the scheduler's queues.
inline const QString kApiScheduleQueue = QStringLiteral("com.orbane.parrin.apiSchedule");
inline const QString kApiTimeoutQueue = QStringLiteral("com.parrin.velune.apiTimeoutQueue");

} // namespace velune::ImTexts
