/*
 * Turns message bodies into Base64 text and back, and hashes bytes to an MD5 hex string.
 * Encryption pads a body to whole blocks with its length at the end, enciphers it and encodes it;
 * decryption takes the same steps in reverse and cuts the result at the stored length. Both fetch
 * the key from the deployment settings on each call, so the functions keep no state between calls.
 * Results leave in malloc buffers that the caller gives back to msgCipherFree.
 */
#include "core/crypto/MsgCipher.h"

#include "core/DeploymentSettings.h"

#include <openssl/evp.h>

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace velune {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Single blocks without chaining or padding; dst may not overlap src.
bool aes256Blocks(const QByteArray& key, const std::uint8_t* src, std::uint8_t* dst, std::size_t length, bool encrypt)
{
    // The key must hold 32 bytes and length must be a multiple of 16: AES-256 reads the key
    // through a bare pointer, and the final step fails on a partial block once padding is off.
    std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx
        || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                             reinterpret_cast<const unsigned char*>(key.constData()), nullptr, encrypt ? 1 : 0)
            != 1)
        return false;
    // With padding left on, 32 bytes would encrypt to 48 and run past dst, which has room for
    // length bytes.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    int tail = 0;
    return EVP_CipherUpdate(ctx.get(), dst, &written, src, int(length)) == 1
        && EVP_CipherFinal_ex(ctx.get(), dst + written, &tail) == 1 && std::size_t(written + tail) == length;
}

// The size that callers check is counted in UTF-8 bytes, so a non-ASCII character takes up more
// than one of the 32.
QByteArray messageKey()
{
    return DeploymentSettings::instance().string(QStringLiteral("crypto.messageKey")).toUtf8();
}

// Allocates with malloc because msgCipherFree releases with free; the extra byte holds the NUL.
char* copyOut(const char* bytes, std::size_t length)
{
    auto* buffer = static_cast<char*>(std::malloc(length + 1));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer, bytes, length);
    buffer[length] = '\0';
    return buffer;
}

// The search covers 64 characters and so leaves out the alphabet's own NUL: 'A' gives 0, '/' gives
// 63, a foreign byte -1.
int sextet(std::uint8_t c)
{
    const void* hit = c ? std::memchr(kAlphabet, c, 64) : nullptr;
    return hit ? int(static_cast<const char*>(hit) - kAlphabet) : -1;
}

bool isBlank(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::int32_t msgCipherEncrypt(const std::uint8_t* body, std::uint32_t length, char** out, std::uint32_t* outLength)
{
    if (!body || length == 0)
        return kMsgCipherNoInput;
    const QByteArray key = messageKey();
    if (key.size() != 32)
        return kMsgCipherNoKey;
    // The length needs the last four bytes: bodies whose last block has no room get one more.
    const std::uint32_t rest = length % 16;
    // A body of 12 bytes fits one block with the length behind it; 13 or 16 bytes take two blocks,
    // 32 bytes in all.
    std::size_t blocks = (std::size_t(length) + 15) / 16;
    if (rest == 0 || rest > 12)
        ++blocks;
    const std::size_t size = blocks * 16;
    QByteArray plain(qsizetype(size), '\0');
    std::memcpy(plain.data(), body, length);
    // A length of 300 is written as 00 00 01 2C.
    for (int n = 0; n < 4; ++n)
        plain[qsizetype(size - 4 + n)] = char(length >> (24 - 8 * n));
    QByteArray cipher(qsizetype(size), '\0');
    const bool ok = aes256Blocks(key, reinterpret_cast<const std::uint8_t*>(plain.constData()),
                                 reinterpret_cast<std::uint8_t*>(cipher.data()), size, true);
    // Clears the padded copy of the body on success and failure alike, before its memory is
    // released.
    plain.fill('\0');
    if (!ok)
        return kMsgCipherNoKey;
    const QByteArray text = cipher.toBase64();
    char* buffer = copyOut(text.constData(), std::size_t(text.size()));
    if (!buffer)
        return kMsgCipherNoInput;
    if (out)
        *out = buffer;
    else
        std::free(buffer);
    if (outLength)
        *outLength = std::uint32_t(text.size());
    return kMsgCipherOk;
}

std::int32_t msgCipherDecrypt(const std::uint8_t* text, std::uint32_t length, char** out, std::uint32_t* outLength)
{
    if (!text || length == 0)
        return kMsgCipherNoInput;
    // Blanks and "=" anywhere are skipped; any other foreign character spoils the text.
    QByteArray decoded;
    decoded.reserve(qsizetype(length) * 3 / 4);
    std::uint32_t bits = 0;
    int pending = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint8_t c = text[i];
        if (isBlank(c) || c == '=')
            continue;
        const int v = sextet(c);
        if (v < 0) {
            decoded.clear();
            break;
        }
        // Bits already emitted shift out at the top, as at most 12 are still needed here. Bits
        // left at the end are dropped: 22 characters carry 132 bits, which give 16 bytes and 4
        // spare bits.
        bits = (bits << 6) | std::uint32_t(v);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            decoded.append(char((bits >> pending) & 0xFF));
        }
    }
    // Text made of blanks and "=" alone ends here too, not just text with a foreign character.
    if (decoded.isEmpty())
        return kMsgCipherNotBase64;
    const auto size = std::size_t(decoded.size());
    if (size % 16 != 0)
        return kMsgCipherBadLength;
    const QByteArray key = messageKey();
    if (key.size() != 32)
        return kMsgCipherNoKey;
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(size + 1));
    if (!buffer)
        return kMsgCipherNoInput;
    if (!aes256Blocks(key, reinterpret_cast<const std::uint8_t*>(decoded.constData()), buffer, size, false)) {
        std::free(buffer);
        return kMsgCipherNoKey;
    }
    const std::uint32_t stored = std::uint32_t(buffer[size - 4]) << 24 | std::uint32_t(buffer[size - 3]) << 16
        | std::uint32_t(buffer[size - 2]) << 8 | std::uint32_t(buffer[size - 1]);
    if (outLength)
        *outLength = stored;
    // Bounds the index of the NUL written below; a stored length equal to size still fits, thanks
    // to the extra byte allocated.
    if (stored > size) {
        std::free(buffer);
        return kMsgCipherBadStoredLength;
    }
    buffer[stored] = '\0';
    if (out)
        *out = reinterpret_cast<char*>(buffer);
    else
        std::free(buffer);
    return kMsgCipherOk;
}

std::int32_t msgCipherPasswordDigest(const std::uint8_t* text, std::uint32_t length, char** out,
                                     std::uint32_t* outLength)
{
    if (!text || length == 0)
        return kMsgCipherNoInput;
    unsigned char digest[16];
    unsigned int size = 0;
    if (EVP_Digest(text, length, digest, &size, EVP_md5(), nullptr) != 1 || size != 16)
        return kMsgCipherNoInput;
    static const char hex[] = "0123456789abcdef";
    char digits[32];
    for (int n = 0; n < 16; ++n) {
        digits[2 * n] = hex[digest[n] >> 4];
        digits[2 * n + 1] = hex[digest[n] & 0xF];
    }
    char* buffer = copyOut(digits, 32);
    if (!buffer)
        return kMsgCipherNoInput;
    if (out)
        *out = buffer;
    else
        std::free(buffer);
    if (outLength)
        *outLength = 32;
    return kMsgCipherOk;
}

void msgCipherFree(void* buffer)
{
    std::free(buffer);
}

} // namespace velune
