#pragma once

#include <QString>

namespace velune::ScreenshotTexts {

// Posted once a screenshot is on the clipboard; the main window pastes it into the focused input.
inline const QString kScreenCaptureOk = QStringLiteral("Notification_screen_capture_ok");

inline const QString tipRect = QStringLiteral("插入矩形");
inline const QString tipEllipse = QStringLiteral("插入椭圆");
inline const QString tipArrow = QStringLiteral("插入箭头");
inline const QString tipPaint = QStringLiteral("插入画笔");
inline const QString tipRevoke = QStringLiteral("撤销");
inline const QString tipCancel = QStringLiteral("退出");
inline const QString tipOk = QStringLiteral("完成");

} // namespace velune::ScreenshotTexts
