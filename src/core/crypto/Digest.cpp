/*
 * Computes MD5 and HMAC-SHA1 digests through OpenSSL and escapes text for URLs. The byte functions
 * take in the full data, while the text versions of MD5 stop at the first NUL and then go through
 * md5Hex. An OpenSSL failure shows as a null string or empty data.
 */
#include "core/crypto/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace velune {

QString md5Hex(const QByteArray& bytes)
{
    // The buffer fits the largest digest OpenSSL has; size then tells how many bytes were filled,
    // 16 for MD5.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &size, EVP_md5(), nullptr) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
}

QByteArray hmacSha1(const QByteArray& key, const QByteArray& data)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha1(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.constData()),
              size_t(data.size()), mac, &size))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(mac), int(size));
}

QString MyMD5::md5(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // The digest has always been taken over the C string, so it stops at a NUL.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return md5Hex(bytes);
}

QString md5(const QString& text)
{
    return MyMD5::md5(text);
}

QString stringWithPercentEscape(const QString& text)
{
    // Characters that may stand in a URL stay; "%" is escaped too.
    static const QByteArray kept = QByteArrayLiteral("-_.!~*'()" ";/?:@&=+$,#");
    QString out;
    const QByteArray bytes = text.toUtf8();
    out.reserve(bytes.size());
    static const char hex[] = "0123456789ABCDEF";
    // Works byte by byte on the UTF-8 form, so "é" becomes "%C3%A9". Text that is already escaped
    // is escaped again: "%20" turns into "%2520".
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || (c < 0x80 && kept.contains(char(c)));
        if (plain) {
            out.append(QChar(c));
        } else {
            out.append(u'%');
            out.append(QChar(hex[c >> 4]));
            out.append(QChar(hex[c & 0xF]));
        }
    }
    return out;
}

} // namespace velune
