/*
 * Holds the Chinese wording of the assistance prompts, notices and states as inline constants,
 * shared by every unit that includes them. All but the title and the two button labels contain one
 * %1, which must survive any rewording.
 */
#pragma once

#include <QString>

// What the remote assistance shows and logs. %1 is a display name.
namespace velune::assist::texts {

inline const QString kPromptTitle = QStringLiteral("Velune-远程协助");
// Here the peer offers a session; in kPromptRequest the peer asks to control this computer.
inline const QString kPromptInvite = QStringLiteral("%1邀请您进行远程协助，您接受吗");
inline const QString kPromptRequest = QStringLiteral("%1请求远程控制您的电脑，您接受吗");
inline const QString kAccept = QStringLiteral("接受");
inline const QString kRefuse = QStringLiteral("拒绝");
inline const QString kInviting = QStringLiteral("正在邀请%1进行远程协助，请等待对方回应");
inline const QString kRequesting = QStringLiteral("正在请求远程控制%1的电脑");
inline const QString kBusy = QStringLiteral("您正在跟\"%1\"远程协助,请先结束后发起");
// In the You texts the local user acts and %1 is the other side; in the Peer texts %1 acts.
inline const QString kYouAcceptedInvite = QStringLiteral("您接受了%1的远程协助邀请");
inline const QString kYouAcceptedRequest = QStringLiteral("您接受了%1的远程控制邀请");
inline const QString kPeerAcceptedRequest = QStringLiteral("%1接受了您的远程控制邀请");
inline const QString kYouCancelledInvite = QStringLiteral("您取消了对%1的远程协助邀请");
inline const QString kYouCancelledRequest = QStringLiteral("您取消了对%1的远程控制邀请");
inline const QString kPeerCancelledInvite = QStringLiteral("%1取消了您的远程协助邀请");
inline const QString kPeerCancelledRequest = QStringLiteral("%1取消了您的远程控制邀请");
inline const QString kYouRefusedInvite = QStringLiteral("您拒绝了对%1的远程协助邀请");
inline const QString kYouRefusedRequest = QStringLiteral("您拒绝了对%1的远程控制邀请");
inline const QString kPeerRefusedInvite = QStringLiteral("%1拒绝了您的远程协助邀请");
inline const QString kPeerRefusedRequest = QStringLiteral("%1拒绝了您的远程控制邀请");
inline const QString kStartingService = QStringLiteral("正在启动%1远程控制的服务");
inline const QString kControlling = QStringLiteral("正在远程控制%1的计算机");
inline const QString kEnded = QStringLiteral("%1结束了与您的远程协助");
inline const QString kYouEnded = QStringLiteral("您结束了与%1的远程协助");
// Names a network error as the cause, where kEnded and kYouEnded name the side that ended the
// session.
inline const QString kNetworkError = QStringLiteral("网络错误，系统结束了%1与您的远程协助");

} // namespace velune::assist::texts
