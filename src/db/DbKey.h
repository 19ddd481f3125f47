#pragma once

#include <QByteArray>
#include <QString>

namespace velune::dbkey {

// The store's cipher derives its page key from the passphrase and the file's salt with
// PBKDF2-HMAC-SHA1 (64,000 rounds, 32 bytes). Its library does that through OpenSSL's generic
// digest calls, about 100 ms at each login on the GUI thread's path; the same key made here
// takes a fraction of that. PBKDF2-HMAC-SHA1 of any length and round count.
QByteArray pbkdf2Sha1(const QByteArray& passphrase, const QByteArray& salt, int rounds, int length);

// What to give the cipher for a file: its raw key with the salt ("x'KEY SALT'" in hex), the salt
// read from the file, or a new one for a file not written yet. Empty when the file cannot be
// read: the passphrase is given as it is then.
QByteArray rawKeyFor(const QString& path, const QByteArray& passphrase);

} // namespace velune::dbkey
