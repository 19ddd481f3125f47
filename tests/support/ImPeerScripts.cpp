/*
 * Scripts the server side of login, server time and kicks for a loopback peer. The two answer
 * functions install handlers by number pair, and each handler builds a protobuf reply to the
 * request it was given. Handlers copy the accounts and the time function, so the caller's own may
 * go away afterwards.
 */
#include "support/ImPeerScripts.h"

#include "core/crypto/Digest.h"
#include "proto/PbMessage.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"

namespace velune::test::ImPeerScripts {

QByteArray expectedPasswordField(const Account& account)
{
    // An empty password adds no hash at all, so the field then starts with the separator. With a
    // password and a six-letter ASCII token it is 32 + 3 + 6 = 41 bytes.
    QByteArray field = account.password.isEmpty() ? QByteArray() : md5Hex(account.password.toUtf8()).toLatin1();
    // The length is needed because the literal starts with a zero byte, where a plain C string
    // would end.
    field.append("\x00\x01\x02", 3);
    field.append(account.token.toUtf8());
    return field;
}

void answerLogins(LoopbackImPeer& peer, const QList<Account>& accounts, std::function<quint32()> serverTime)
{
    peer.onRequest(1, 259, [accounts, serverTime](LoopbackImPeer& p, const ImPacket& request) {
        pb::IMLoginRes reply;
        reply.set_servertime(serverTime ? serverTime() : 0);
        // Refusal is the default: a body that does not parse or matches no account leaves it in
        // place.
        reply.set_resultcode(pb::ResultCode1);
        const auto login = pb::parse<pb::IMLoginReq>(request.body);
        for (const auto& account : accounts) {
            if (!login || QString::fromStdString(login->username()) != account.userName
                || QByteArray::fromStdString(login->password()) != expectedPasswordField(account))
                continue;
            reply.set_resultcode(pb::ResultCodeSuccess);
            reply.set_onlinestatus(pb::OnlineStatus1);
            auto* user = reply.mutable_userinfo();
            user->set_userid(account.userId);
            user->set_usergender(1);
            user->set_usernickname(account.nickName.toStdString());
            user->set_avatarurl("");
            user->set_departmentid(0);
            user->set_email("");
            user->set_userrealname(account.nickName.toStdString());
            user->set_usertel("");
            user->set_userdomain("");
            user->set_status(1);
            break;
        }
        p.reply(request, 1, 260, pb::encodePartial(reply));
    });
}

void answerServerTime(LoopbackImPeer& peer, std::function<quint32()> serverTime)
{
    peer.onRequest(3, 773, [serverTime](LoopbackImPeer& p, const ImPacket& request) {
        pb::IMClientTimeRsp reply;
        // Needs a callable function: an empty one throws here, while answerLogins sends 0 for it.
        reply.set_servertime(serverTime());
        p.reply(request, 3, 774, pb::encodePartial(reply));
    });
}

QByteArray kickNotice(quint32 userId, int reason)
{
    pb::IMKickUser notice;
    notice.set_userid(userId);
    notice.set_kickreason(static_cast<pb::KickReason>(reason));
    return pb::encodePartial(notice);
}

} // namespace velune::test::ImPeerScripts
