/*
 * Holds the display texts and markers as inline constants, so source files that include it share
 * one object per text. Numbered places such as %1 are for QString::arg to fill.
 */
#pragma once

#include <QString>

// The model's user-visible and marker texts, shared by code and tests.
namespace velune::texts {

// Both markers contain regular-expression metacharacters, so a pattern built from them must escape
// them. The closing marker isn't the opening one reversed.
inline const QString kImageOpen = QStringLiteral("&$#@~^@[{:");
inline const QString kImageClose = QStringLiteral(":}]&$~@#@");

inline const QString kDefaultUserName = QStringLiteral("用户");
inline const QString kNewMember = QStringLiteral("新成员");
inline const QString kGroupOwner = QStringLiteral("群主");
inline const QString kAllMembers = QStringLiteral("@所有人");
inline const QString kYou = QStringLiteral("您");
inline const QString kListSeparator = QStringLiteral("、");
inline const QString kSingleChat = QStringLiteral("单聊");

inline const QString kDecryptError = QStringLiteral(" **** 解密错误:code= %1");
inline const QString kVoiceCacheFailed = QStringLiteral("语音缓存文件创建失败~");

inline const QString kManagerRecalled = QStringLiteral("管理员撤回了一条消息");
// A complete sentence with the informal "you"; filling kRecalledBy with kYou would give the formal
// one instead.
inline const QString kYouRecalled = QStringLiteral("你撤回了一条消息");
inline const QString kRecalledBy = QStringLiteral("%1撤回了一条消息");
inline const QString kPeerPrefix = QStringLiteral("对方");
inline const QString kFileText = QStringLiteral("这是文件");
inline const QString kNoticeText = QStringLiteral("公告");
inline const QString kChatRecordSuffix = QStringLiteral("的聊天记录");

// In the two-name texts, %1 is the one who acts. Pass both names in a single arg(a, b) call: with
// chained calls, a first name containing "%2" would itself be filled in.
inline const QString kRemoved = QStringLiteral("%1把%2移出了群聊");
inline const QString kInvited = QStringLiteral("%1邀请%2加入群聊");
inline const QString kRenamed = QStringLiteral("%1修改了群聊名称:%2");
inline const QString kDismissed = QStringLiteral("%1解散了群聊");
inline const QString kQuit = QStringLiteral("%1退出了群聊");
inline const QString kJoinedByCode = QStringLiteral("%1通过扫描%2分享的二维码加入群聊");

} // namespace velune::texts
