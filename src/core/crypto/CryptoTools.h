#pragma once

#include <QString>

#include <QtGlobal>

// Message-body texts, request signature fields and session keys.
namespace velune::UtilTools {

// Base64 cipher text of the text's UTF-8 bytes (up to a NUL); empty for an empty text.
QString getEncryptMsg(const QString& text);
// The text inside a message body; empty when it does not decrypt or is not UTF-8.
QString getDecryptMsg(const QString& cipherText);
QString decryptMessage(const QString& cipherText);

// "times": the local time of day (not server-corrected) as "HHmmssSSS".
QString dataMD5();
// "random": six digits from the system's cryptographic source.
QString randomMD5();
// The six digits for a given 32-bit draw (its value modulo 1,000,000).
QString randomMD5(quint32 draw);
// "result": md5 of time stamp + random number + the request-signing salt.
QString dataStr(const QString& timeStamp, const QString& randomNumber);

// "1234" for a one-to-one chat (1), "group_1234" for a group (2), null otherwise.
QString changeOriginalToLocalID(quint32 originalId, qint32 sessionType);

} // namespace velune::UtilTools
