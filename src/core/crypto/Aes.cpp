/*
 * Runs AES-128 through one OpenSSL helper, evpRun(), in two families. The free functions use CBC
 * with an IV text, which the wrappers take from the deployment settings, and carry text as Base64.
 * The TeskAES methods use ECB with a key padded or cut to 16 bytes, and their text forms produce
 * hex. Key and IV lengths are checked before evpRun(), which gets bare pointers and cannot check
 * them. Failure travels up as nullopt and becomes a null QString in the text forms.
 */
#include "core/crypto/Aes.h"

#include "core/DeploymentSettings.h"

#include <openssl/evp.h>

#include <QStringDecoder>

#include <memory>

namespace velune {

namespace {

// Both the AES block size and the key length of AES-128, so it serves for keys and IVs alike.
constexpr int kBlock = 16;

// Lets unique_ptr free the context on every return path of evpRun().
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// One EVP pass; key and iv must already hold the cipher's sizes.
std::optional<QByteArray> evpRun(const EVP_CIPHER* cipher, const QByteArray& data, const unsigned char* key,
                                 const unsigned char* iv, bool encrypt, bool padding)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Set after the init call, as OpenSSL expects the context to be set up first.
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    // Padding adds between 1 and 16 bytes, so one extra block is enough: 5 bytes become 16, and 16
    // become 32.
    QByteArray out(data.size() + kBlock, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    // When decrypting, the final call checks the padding. A wrong key or damaged data usually
    // fails there, and the output written so far is dropped.
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(data.constData()),
                         int(data.size()))
            != 1
        || EVP_CipherFinal_ex(ctx.get(), outBytes + written, &tail) != 1)
        return std::nullopt;
    out.resize(written + tail);
    return out;
}

// ECB takes no IV, hence the nullptr. key16 must hold 16 bytes, which prefixKey() and
// zeroPaddedKey() ensure.
std::optional<QByteArray> ecb128(const QByteArray& key16, const QByteArray& data, bool encrypt)
{
    return evpRun(EVP_aes_128_ecb(), data, reinterpret_cast<const unsigned char*>(key16.constData()), nullptr,
                  encrypt, true);
}

QString ivSetting(const char* name)
{
    return DeploymentSettings::instance().string(QStringLiteral("crypto.") + QLatin1String(name));
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result becomes a QString, so hasError() means something only
    // after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // Valid empty text comes back as empty but not null, since null stands for failure in the
    // callers.
    return text.isNull() ? QStringLiteral("") : text;
}

// Keys of the ECB forms that take the first 16 bytes of their key text.
std::optional<QByteArray> prefixKey(const QString& key)
{
    // The length is counted in UTF-8 bytes, not characters, so the cut can fall inside a
    // character.
    const QByteArray bytes = key.toUtf8();
    if (bytes.size() < kBlock)
        return std::nullopt;
    return bytes.left(kBlock);
}

std::optional<QByteArray> zeroPaddedKey(const QString& key)
{
    QByteArray bytes = key.toUtf8();
    // A longer key is refused, not cut. A shorter one is filled up: "abc" becomes 3 bytes and 13
    // zeros.
    if (bytes.size() > kBlock)
        return std::nullopt;
    bytes.append(QByteArray(kBlock - bytes.size(), '\0'));
    return bytes;
}

QString nullIfMissing(const std::optional<QString>& text)
{
    return text ? *text : QString();
}

} // namespace

// Only the first 16 bytes of a longer key take part. The IV must be exactly 16 bytes in UTF-8, so
// a setting of another length makes each call fail.
std::optional<QByteArray> aesCrypt(const QByteArray& data, const QByteArray& key, AesOperation op, const QString& iv)
{
    const QByteArray ivBytes = iv.toUtf8();
    // A short key or IV would be read past its end.
    if (key.size() < kBlock || ivBytes.size() != kBlock)
        return std::nullopt;
    return evpRun(EVP_aes_128_cbc(), data, reinterpret_cast<const unsigned char*>(key.constData()),
                  reinterpret_cast<const unsigned char*>(ivBytes.constData()), op == AesOperation::Encrypt, true);
}

std::optional<QByteArray> aesEncryptData(const QByteArray& data, const QByteArray& key)
{
    return aesCrypt(data, key, AesOperation::Encrypt, ivSetting("aesIv"));
}

// aesDecryptData() reads "aesIv", so it reverses this only if both settings hold the same value.
std::optional<QByteArray> aesEncryptDataUserCenter(const QByteArray& data, const QByteArray& key)
{
    return aesCrypt(data, key, AesOperation::Encrypt, ivSetting("aesIvUserCenter"));
}

std::optional<QByteArray> aesDecryptData(const QByteArray& data, const QByteArray& key)
{
    return aesCrypt(data, key, AesOperation::Decrypt, ivSetting("aesIv"));
}

// Null stands for empty text as well as for failure, so callers that must tell them apart check
// the text first.
QString aesEncryptString(const QString& text, const QString& key)
{
    if (text.isEmpty())
        return QString();
    const auto cipher = aesEncryptData(text.toUtf8(), key.toUtf8());
    return cipher ? QString::fromLatin1(cipher->toBase64()) : QString();
}

QString aesEncryptStringUserCenter(const QString& text, const QString& key)
{
    if (text.isEmpty())
        return QString();
    const auto cipher = aesEncryptDataUserCenter(text.toUtf8(), key.toUtf8());
    return cipher ? QString::fromLatin1(cipher->toBase64()) : QString();
}

QString aesDecryptString(const QString& base64, const QString& key)
{
    if (base64.isEmpty())
        return QString();
    // Line breaks, blanks and anything else outside the alphabet are ignored.
    QByteArray filtered;
    for (const QChar c : base64) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/'
            || u == '=')
            filtered.append(char(u));
    }
    // Misplaced padding or a wrong length is refused here instead of being decoded in part.
    const auto decoded = QByteArray::fromBase64Encoding(filtered, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QString();
    const auto plain = aesDecryptData(*decoded, key.toUtf8());
    if (!plain)
        return QString();
    return nullIfMissing(strictUtf8(*plain));
}

std::optional<QByteArray> TeskAES::AES256ParmEncryptWithKey(const QString& key, const QByteArray& data)
{
    const auto k = zeroPaddedKey(key);
    return k ? ecb128(*k, data, true) : std::nullopt;
}

std::optional<QByteArray> TeskAES::AES256ParmDecryptWithKey(const QString& key, const QByteArray& data)
{
    const auto k = zeroPaddedKey(key);
    return k ? ecb128(*k, data, false) : std::nullopt;
}

QString TeskAES::aes256_encrypt(const QString& key, const QString& text)
{
    const auto cipher = AES256ParmEncryptWithKey(key, text.toUtf8());
    if (!cipher || cipher->isEmpty())
        return QString();
    // Padding makes even empty text one full block, so the shortest result has 32 hex digits.
    return hexStringFromData(*cipher);
}

QString TeskAES::aes256_decrypt(const QString& key, const QString& hex)
{
    const auto data = dataForHexString(hex);
    if (!data)
        return QString();
    const auto plain = AES256ParmDecryptWithKey(key, *data);
    // Empty plain text gives null here, whereas decryptPKCS5() returns an empty string that is not
    // null.
    if (!plain || plain->isEmpty())
        return QString();
    return nullIfMissing(strictUtf8(*plain));
}

QString TeskAES::encyptPKCS5(const QString& text, const QString& key)
{
    // Needs at least 16 key bytes and ignores the rest, unlike the padded form above, which
    // refuses longer keys.
    const auto k = prefixKey(key);
    if (!k)
        return QString();
    const auto cipher = ecb128(*k, text.toUtf8(), true);
    return cipher ? hexStringFromData(*cipher) : QString();
}

// Takes raw bytes while encyptPKCS5() returns hex, so a round trip needs dataForHexString() in
// between.
QString TeskAES::decryptPKCS5(const QByteArray& data, const QString& key)
{
    const auto k = prefixKey(key);
    if (!k)
        return QString();
    const auto plain = ecb128(*k, data, false);
    return plain ? nullIfMissing(strictUtf8(*plain)) : QString();
}

QString TeskAES::hexStringFromData(const QByteArray& data)
{
    if (data.isEmpty())
        return QStringLiteral("");
    return QString::fromLatin1(data.toHex().toUpper());
}

std::optional<QByteArray> TeskAES::dataForHexString(const QString& hex)
{
    if (hex.isNull())
        return std::nullopt;
    // Lower-cased first, so nibble() has to know only "a" to "f".
    const QByteArray text = hex.toLower().toUtf8();
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    QByteArray out;
    qsizetype i = 0;
    while (true) {
        // Blanks are skipped only in front of a pair: "4A 6F" gives the bytes 4a and 6f.
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i >= text.size())
            break;
        // A character that is no hex digit counts as 0, so such text still yields bytes and not
        // nullopt.
        const int high = std::max(nibble(text[i]), 0);
        int byte = high << 4;
        // A lone last digit becomes the high half of its byte: "abc" gives ab and c0.
        if (i + 1 >= text.size()) {
            out.append(char(byte));
            break;
        }
        const int low = nibble(text[i + 1]);
        if (low >= 0)
            byte |= low;
        out.append(char(byte));
        i += 2;
    }
    return out;
}

} // namespace velune
