/*
 * Holds the fixed texts of the QR sign-in as inline constants, which share one definition across
 * all the sources that include them.
 */
#pragma once

#include <QString>

// The QR side of the login window (beside LoginTexts.h).
namespace velune::LoginTexts {

inline const QString kQrScanToLogin = QStringLiteral("使用VeluneAPP扫码登录");
inline const QString kQrScanned = QStringLiteral("扫码成功，请在手机上点击确认");
// Shown for status 4 and status 5 alike.
inline const QString kQrExpired = QStringLiteral("二维码已失效，请点击刷新");
inline const QString kQrNoMobileRefused = QStringLiteral("暂时不支持没有绑定手机的账号");
inline const QString kQrLogin = QStringLiteral("扫码登录");
inline const QString kQrBackToAccount = QStringLiteral("账号密码登录");
inline const QString kQrDownloadApp = QStringLiteral("下载VeluneAPP");
inline const QString kQrDownloadAppTitle = QStringLiteral("扫码下载VeluneAPP");

} // namespace velune::LoginTexts
