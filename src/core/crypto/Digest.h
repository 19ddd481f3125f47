#pragma once

#include <QByteArray>
#include <QString>

namespace velune {

// MD5 of bytes as 32 lower-case hex digits.
QString md5Hex(const QByteArray& bytes);
// The 20-byte HMAC-SHA1 of data under key.
QByteArray hmacSha1(const QByteArray& key, const QByteArray& data);

class MyMD5 {
public:
    // MD5 text of the text's UTF-8 bytes up to the first NUL.
    static QString md5(const QString& text);
};

// The string additions: the same digest as MyMD5::md5, and URL escaping that keeps the
// reserved delimiters (so a value holding "&" or "=" is not protected inside a query).
QString md5(const QString& text);
QString stringWithPercentEscape(const QString& text);

} // namespace velune
