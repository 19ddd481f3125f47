/*
 * Turns a passphrase into the raw key string handed to the cipher, salt included. The salt comes
 * from the first 16 bytes of the database file, or from the random generator when the file is
 * missing or shorter than that. The derivation hashes the passphrase's pads once, then builds the
 * key in independent 20-byte blocks that share those read-only states. An empty result means no
 * raw key was made.
 */
#include "db/DbKey.h"

#include <QFile>
#include <QFileInfo>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <thread>

namespace velune::dbkey {

namespace {

constexpr int kRounds = 64000;
constexpr int kKeyBytes = 32;
constexpr int kSaltBytes = 16;

// HMAC-SHA1 with the key's inner and outer pads hashed once: each round then costs two
// compressions, not the four and the context copies of the generic calls.
struct Hmac {
    SHA_CTX inner;
    SHA_CTX outer;
    explicit Hmac(const QByteArray& key)
    {
        // The zero fill pads short keys to the 64-byte block. A longer key is replaced by its
        // 20-byte digest, and the rest stays zero.
        unsigned char block[SHA_CBLOCK] = {};
        if (key.size() > SHA_CBLOCK)
            SHA1(reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()), block);
        else
            std::memcpy(block, key.constData(), size_t(key.size()));
        unsigned char pad[SHA_CBLOCK];
        for (int i = 0; i < SHA_CBLOCK; ++i)
            pad[i] = block[i] ^ 0x36;
        SHA1_Init(&inner);
        SHA1_Update(&inner, pad, SHA_CBLOCK);
        for (int i = 0; i < SHA_CBLOCK; ++i)
            pad[i] = block[i] ^ 0x5c;
        SHA1_Init(&outer);
        SHA1_Update(&outer, pad, SHA_CBLOCK);
    }
    void mac(const unsigned char* data, size_t size, unsigned char out[SHA_DIGEST_LENGTH]) const
    {
        // Working on a copy keeps the saved states unchanged, so one const Hmac serves every round
        // and both threads at once.
        SHA_CTX ctx = inner;
        SHA1_Update(&ctx, data, size);
        SHA1_Final(out, &ctx);
        ctx = outer;
        SHA1_Update(&ctx, out, SHA_DIGEST_LENGTH);
        SHA1_Final(out, &ctx);
    }
};

void block(const Hmac& hmac, const QByteArray& salt, int rounds, quint32 index, unsigned char out[SHA_DIGEST_LENGTH])
{
    QByteArray first = salt;
    // The block number follows the salt as four bytes, highest first; numbering starts at 1.
    first.append(char(index >> 24)).append(char(index >> 16)).append(char(index >> 8)).append(char(index));
    unsigned char u[SHA_DIGEST_LENGTH];
    hmac.mac(reinterpret_cast<const unsigned char*>(first.constData()), size_t(first.size()), u);
    std::memcpy(out, u, SHA_DIGEST_LENGTH);
    // Starts at 1 because the call above was the first round; with rounds == 1 the loop does not
    // run.
    for (int r = 1; r < rounds; ++r) {
        hmac.mac(u, SHA_DIGEST_LENGTH, u);
        for (int i = 0; i < SHA_DIGEST_LENGTH; ++i)
            out[i] ^= u[i];
    }
}

} // namespace

QByteArray pbkdf2Sha1(const QByteArray& passphrase, const QByteArray& salt, int rounds, int length)
{
    if (rounds < 1 || length < 1)
        return {};
    const Hmac hmac(passphrase);
    // Rounds up: 32 bytes give (32 + 19) / 20 = 2 blocks, so 40 bytes are made and the last 8 cut
    // off below.
    const int blocks = (length + SHA_DIGEST_LENGTH - 1) / SHA_DIGEST_LENGTH;
    QByteArray out(blocks * SHA_DIGEST_LENGTH, Qt::Uninitialized);
    auto* at = reinterpret_cast<unsigned char*>(out.data());
    // The blocks do not depend on each other: the page key's two go side by side.
    std::thread second;
    // The thread writes bytes 20 to 39 while this one writes 0 to 19. It uses locals by reference,
    // so it must be joined before out is truncated or returned.
    if (blocks == 2)
        second = std::thread([&] { block(hmac, salt, rounds, 2, at + SHA_DIGEST_LENGTH); });
    for (int b = 1; b <= blocks; ++b)
        if (!(blocks == 2 && b == 2))
            block(hmac, salt, rounds, quint32(b), at + (b - 1) * SHA_DIGEST_LENGTH);
    if (second.joinable())
        second.join();
    out.truncate(length);
    return out;
}

QByteArray rawKeyFor(const QString& path, const QByteArray& passphrase)
{
    // A key given raw already, or none: as it is.
    if (passphrase.isEmpty() || passphrase.startsWith("x'"))
        return {};
    QByteArray salt;
    if (QFileInfo(path).size() >= kSaltBytes) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        salt = file.read(kSaltBytes);
        if (salt.size() != kSaltBytes)
            return {};
    } else {
        salt.resize(kSaltBytes);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
            return {};
    }
    // 64 hex digits of key, then 32 of salt, with no separator between them.
    return "x'" + pbkdf2Sha1(passphrase, salt, kRounds, kKeyBytes).toHex() + salt.toHex() + "'";
}

} // namespace velune::dbkey
