/*
 * Turns a remembered password into Base64 cipher text and opens it again. Both directions run
 * through cipher(), which derives key and IV afresh on each call, so opening needs the same stem
 * and exactly the same account name as protecting did. Failures come back as values: a null string
 * from protect(), an empty one from open().
 */
#include "login/AccountPassword.h"

#include "core/DeploymentSettings.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

#include <memory>

namespace velune {

namespace {

// Key text formed at run time only; never stored.
bool cipher(const QByteArray& in, const QString& accountName, bool encrypt, QByteArray* out)
{
    const QString stem = AccountPassword::keyStem();
    if (stem.isEmpty())
        return false;
    // SHA-384 yields 48 bytes: the first 32 are the AES-256 key and the last 16 the IV, which is
    // why the IV starts at key + 32.
    const QByteArray digest = QCryptographicHash::hash((stem + accountName).toUtf8(), QCryptographicHash::Sha384);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        return false;
    const auto* key = reinterpret_cast<const unsigned char*>(digest.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, key + 32, encrypt ? 1 : 0) != 1)
        return false;
    // Padding adds at most one block of 16 bytes, so the spare 32 are enough: 10 bytes of input
    // become 16, and 16 become 32.
    QByteArray buffer(in.size() + 32, Qt::Uninitialized);
    int len = 0, tail = 0;
    auto* dst = reinterpret_cast<unsigned char*>(buffer.data());
    if (EVP_CipherUpdate(ctx.get(), dst, &len, reinterpret_cast<const unsigned char*>(in.constData()),
                         int(in.size())) != 1)
        return false;
    // When opening, a wrong name or stem normally shows up here as bad padding; the caller's
    // buffer is then still untouched.
    if (EVP_CipherFinal_ex(ctx.get(), dst + len, &tail) != 1)
        return false;
    buffer.truncate(len + tail);
    *out = buffer;
    return true;
}

} // namespace

QString AccountPassword::keyStem()
{
    return DeploymentSettings::instance().string(QStringLiteral("login.passwordKeyStem"));
}

QString AccountPassword::protect(const QString& password, const QString& accountName)
{
    QByteArray out;
    if (!cipher(password.toUtf8(), accountName, true, &out))
        return QString();
    return QString::fromLatin1(out.toBase64());
}

QString AccountPassword::open(const QString& protectedText, const QString& accountName)
{
    if (protectedText.isEmpty())
        return QStringLiteral("");
    auto decoded = QByteArray::fromBase64Encoding(protectedText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QByteArray out;
    if (!decoded || decoded.decoded.isEmpty() || !cipher(decoded.decoded, accountName, false, &out))
        return QStringLiteral("");
    auto text = QString::fromUtf8(out);
    // The result is never a null string. A protected empty password also opens as "", the same
    // value a failure gives.
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace velune
