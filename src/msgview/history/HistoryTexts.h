/*
 * Holds the fixed texts of the chat history; kFoundFormat takes the hit count at %1, and
 * kDefaultGroupName is a placeholder that gets compared with stored names.
 */
#pragma once

#include <QString>

// Texts of the chat history window.
namespace velune::historytexts {

inline const QString kFoundFormat = QStringLiteral("找到 %1 条相关记录");
inline const QString kComeInChat = QStringLiteral("进入聊天");
inline const QString kBack = QStringLiteral("< 返回");
inline const QString kLeftGroup = QStringLiteral("群聊(已退出)");
inline const QString kNotInGroup = QStringLiteral("您已不在该群");
inline const QString kRecordTitle = QStringLiteral("聊天记录");
inline const QString kDefaultGroupName = QStringLiteral("default_group_name");

} // namespace velune::historytexts
