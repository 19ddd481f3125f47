#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velune {

// AES-128 with PKCS#7 padding for the web back end's encrypted parameters and replies.
// Keys are passed on every call; the two IVs come from the deployment settings
// ("crypto.aesIv", "crypto.aesIvUserCenter"). Key data shorter than 16 bytes is refused
// (std::nullopt / a null string), longer key data uses its first 16 bytes.

enum class AesOperation { Encrypt = 0, Decrypt = 1 };

// CBC with the given IV text (16 UTF-8 bytes); nullopt on a cipher error (bad length or padding).
std::optional<QByteArray> aesCrypt(const QByteArray& data, const QByteArray& key, AesOperation op,
                                   const QString& iv);
std::optional<QByteArray> aesEncryptData(const QByteArray& data, const QByteArray& key);
std::optional<QByteArray> aesEncryptDataUserCenter(const QByteArray& data, const QByteArray& key);
std::optional<QByteArray> aesDecryptData(const QByteArray& data, const QByteArray& key);

// Base64 text of the encryption of the UTF-8 text; a null string for an empty text or a failure.
QString aesEncryptString(const QString& text, const QString& key);
QString aesEncryptStringUserCenter(const QString& text, const QString& key);
// The text inside Base64 (characters outside the alphabet are ignored); a null string when it
// is empty, cannot be decoded or decrypted, or is not UTF-8.
QString aesDecryptString(const QString& base64, const QString& key);

// AES-128-ECB with PKCS#7 padding and upper-case hex text.
class TeskAES {
public:
    // The key is the key text's UTF-8 bytes padded with zero bytes to 16; longer keys are refused.
    static std::optional<QByteArray> AES256ParmEncryptWithKey(const QString& key, const QByteArray& data);
    static std::optional<QByteArray> AES256ParmDecryptWithKey(const QString& key, const QByteArray& data);
    // Hex text of the encrypted text; a null string on failure or when no bytes result.
    static QString aes256_encrypt(const QString& key, const QString& text);
    static QString aes256_decrypt(const QString& key, const QString& hex);

    // The key is the first 16 bytes of the key text; a shorter key is refused.
    static QString encyptPKCS5(const QString& text, const QString& key);
    static QString decryptPKCS5(const QByteArray& data, const QString& key);

    static QString hexStringFromData(const QByteArray& data);
    // Lenient hex reading: other characters count as 0; nullopt for a null string.
    static std::optional<QByteArray> dataForHexString(const QString& hex);
};

} // namespace velune
