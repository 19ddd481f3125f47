/*
 * Turns message keys into the Chinese text shown to the user, through one lookup in a fixed hash
 * table. Texts come back with their %1 and %2 places still open, so a caller has to fill them with
 * QString::arg after the lookup.
 */
#include "remote/vnc/VncStrings.h"

#include <QHash>

namespace velune::vnc {

// Matching is exact, including case and punctuation: "Zlib inflate error: %s" is found only with
// its literal %s, while the text it yields takes its value at %1.
QString localizedString(const char* key)
{
    // Built on the first call and kept until the program ends; it is const, so later calls only
    // read it.
    static const QHash<QString, QString> table = {
        {QStringLiteral("defaultProfileName"), QStringLiteral("默认配置")},
        {QStringLiteral("UnknownAuthType"), QStringLiteral("不支持的认证方式 %1")},
        {QStringLiteral("ARDAuthWarning"), QStringLiteral("（需要在服务器上开启 VNC 密码认证）")},
        {QStringLiteral("AuthenticationFailed"), QStringLiteral("认证失败")},
        {QStringLiteral("AuthenticationFailedTooMany"), QStringLiteral("认证失败次数过多")},
        {QStringLiteral("UnknownAuthResult"), QStringLiteral("未知的认证结果 %1")},
        {QStringLiteral("ServerReports"), QStringLiteral("服务器报告")},
        {QStringLiteral("UnknownMessageType"), QStringLiteral("未知的消息类型 %1")},
        {QStringLiteral("NoNamedServer"), QStringLiteral("找不到服务器 %1")},
        {QStringLiteral("OpenConnection"), QStringLiteral("无法打开到 %1 的连接")},
        {QStringLiteral("NoConnection"), QStringLiteral("无法连接到 %1")},
        {QStringLiteral("ServerClosed"), QStringLiteral("服务器关闭了连接")},
        {QStringLiteral("ReadError"), QStringLiteral("读取错误 %1：%2")},
        {QStringLiteral("ServerError"), QStringLiteral("服务器错误：%1")},
        {QStringLiteral("WriteLockTimeout"), QStringLiteral("发送超时")},
        {QStringLiteral("UnexpectedException"), QStringLiteral("意外错误：%1")},
        {QStringLiteral("Zlib inflate needs a dictionary."), QStringLiteral("Zlib 解压需要字典。")},
        {QStringLiteral("Zlib inflate error: %s"), QStringLiteral("Zlib 解压错误：%1")},
        {QStringLiteral("ConnectingTo"), QStringLiteral("正在连接到%1")},
        {QStringLiteral("RemoteTitle"), QStringLiteral("Velune远程")},
        {QStringLiteral("ConnectionLost"), QStringLiteral("连接已断开")},
        {QStringLiteral("DamagedPreferences"),
         QStringLiteral("远程桌面的设置文件无法读取，已改用默认设置。原来的文件保存为 %1。")},
        {QStringLiteral("OK"), QStringLiteral("知道了")},
        {QStringLiteral("PasteCut"), QStringLiteral("粘贴的文字太长，只发送了前%1个字符")},
        {QStringLiteral("FullscreenHeader"), QStringLiteral("切换到全屏？")},
        {QStringLiteral("Fullscreen"), QStringLiteral("全屏")},
        {QStringLiteral("Cancel"), QStringLiteral("取消")},
        {QStringLiteral("FullscreenReason"),
         QStringLiteral("远程屏幕将占满整个显示器。把指针停在屏幕边缘可以滚动画面，按 Ctrl+Alt+Shift+F 回到窗口。")},
    };
    // The key is converted once and serves as both lookup key and default value, so an unlisted
    // key such as "Foo" comes back as "Foo" and a missing entry shows up on screen instead of as
    // blank text.
    const QString k = QString::fromUtf8(key);
    return table.value(k, k);
}

} // namespace velune::vnc
