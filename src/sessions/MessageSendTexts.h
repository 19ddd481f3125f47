#pragma once

#include <QString>

// What the message send manager shows or writes, shared by code and tests.
namespace velune::sendtexts {

inline const QString kDefaultGroupName = QStringLiteral("default_group_name");
inline const QString kGroupChat = QStringLiteral("群聊");

inline const QString kCollectSucceeded = QStringLiteral("收藏成功");
inline const QString kCollectFailed = QStringLiteral("收藏失败");
inline const QString kCollectDeleted = QStringLiteral("已删除");
inline const QString kCollectDeleteFailed = QStringLiteral("删除失败");

inline const QString kCollectAddPath = QStringLiteral("velune/allow/collect/add.do");
inline const QString kCollectDeletePath = QStringLiteral("velune/allow/collect/delete.do");
inline const QString kCollectDiffListPath = QStringLiteral("velune/allow/collect/diffList.do");
inline const QString kCollectDetailPath = QStringLiteral("velune/allow/collect/detail.do");
// The favourites' sync mark: its configuration name is the IM user id followed by this.
inline const QString kCollectMarkSuffix = QStringLiteral("collectMsgLastUpdataTime");

inline const QString kNoSessionToSendTo = QStringLiteral("no session to send the message to");

} // namespace velune::sendtexts
