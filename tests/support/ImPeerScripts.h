#pragma once

#include "support/LoopbackImPeer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace velune::test::ImPeerScripts {

// An account the peer accepts: the IM user id it logs in with, its password and login token.
struct Account {
    quint32 userId = 0;
    QString userName;
    QString password;
    QString token;
    QString nickName;
};

// The password field a client must send: MD5 hex of the password, 00 01 02, the token.
QByteArray expectedPasswordField(const Account& account);

// Answers logins (1/259 -> 1/260): accepted with the account's user record when the user name
// is known and the password field matches, refused with result code 1 otherwise.
void answerLogins(LoopbackImPeer& peer, const QList<Account>& accounts, std::function<quint32()> serverTime);
// Answers server-time requests (3/773 -> 3/774).
void answerServerTime(LoopbackImPeer& peer, std::function<quint32()> serverTime);
// The body of a kick notice (1/263).
QByteArray kickNotice(quint32 userId, int reason);

} // namespace velune::test::ImPeerScripts
