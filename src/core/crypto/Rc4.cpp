/*
 * Produces the RC4 key stream and XORs it into data, through two routes that share one key
 * schedule. EPRC4Cryptor and its manager run a stream forward across calls, with one stored cipher
 * for encryption and a throwaway one per decryption. The rc4_cryptor functions keep the key and
 * the stream position beside the permutation, so they can start at a given offset: they skip
 * ahead, or reschedule the key and skip from zero. XOR is its own inverse, so the same operation
 * enciphers and deciphers.
 */
#include "core/crypto/Rc4.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velune {

namespace {

// The length must be at least 1, as key[0] is read before the wrap test. The key repeats over the
// 256 rounds: a 5-byte key is gone through 51 times plus one byte, and bytes past the 256th have
// no effect.
void schedule(std::uint8_t* S, const std::uint8_t* key, std::uint32_t length)
{
    for (int n = 0; n < 256; ++n)
        S[n] = std::uint8_t(n);
    std::uint8_t j = 0;
    std::uint32_t k = 0;
    for (int n = 0; n < 256; ++n) {
        j = std::uint8_t(j + S[n] + key[k]);
        std::swap(S[n], S[j]);
        if (++k == length)
            k = 0;
    }
}

// i advances before it is used, so a fresh stream starts at S[1]. The casts to 8 bits wrap the
// indexes at 256.
inline std::uint8_t nextByte(std::uint8_t* S, std::uint8_t& i, std::uint8_t& j)
{
    i = std::uint8_t(i + 1);
    j = std::uint8_t(j + S[i]);
    std::swap(S[i], S[j]);
    return S[std::uint8_t(S[i] + S[j])];
}

} // namespace

EPRC4Cryptor::EPRC4Cryptor(const std::uint8_t* key, std::int32_t length)
{
    updateKey(key, length);
}

std::unique_ptr<EPRC4Cryptor> EPRC4Cryptor::initWith(const std::uint8_t* key, std::int32_t length)
{
    return std::make_unique<EPRC4Cryptor>(key, length);
}

// Restarts the stream even when the key is the same. After an empty key the old table stays in
// place, but m_valid keeps doFinal from using it.
bool EPRC4Cryptor::updateKey(const std::uint8_t* key, std::int32_t length)
{
    _x = 0;
    _y = 0;
    m_valid = key && length > 0;
    if (!m_valid)
        return false;
    schedule(_engineState, key, std::uint32_t(length));
    return true;
}

void EPRC4Cryptor::doFinal(std::uint8_t* out, const std::uint8_t* in, std::int32_t length)
{
    if (!m_valid || length < 1)
        return;
    // The indexes come from the members and go back to them, so two calls of 10 bytes give the
    // same output as one call of 20.
    auto i = std::uint8_t(_x);
    auto j = std::uint8_t(_y);
    for (std::int32_t n = 0; n < length; ++n)
        out[n] = in[n] ^ nextByte(_engineState, i, j);
    _x = i;
    _y = j;
}

QByteArray EPRC4Cryptor::byteArr(const QString& text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    // U+0041 and U+0141 both give the key byte 0x41, so different texts can yield the same key.
    for (qsizetype n = 0; n < text.size(); ++n)
        bytes[n] = char(text.at(n).unicode() & 0xFF);
    return bytes;
}

void EPRC4Cryptor::swap(std::uint8_t* bytes, int a, int b)
{
    std::swap(bytes[a], bytes[b]);
}

namespace {
// Guards the creation and release of g_manager, not the use of the manager it points to.
std::mutex g_managerLock;
std::unique_ptr<EPRc4CryptorManager> g_manager;

// An empty text gives nullptr instead of an unkeyed cipher, so callers need only test the pointer.
// The key bytes may go once the schedule has run, as the cipher keeps no pointer to them.
std::unique_ptr<EPRC4Cryptor> cipherFor(const QString& key)
{
    const QByteArray bytes = EPRC4Cryptor::byteArr(key);
    auto cipher = EPRC4Cryptor::initWith(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                         std::int32_t(bytes.size()));
    return cipher->isValid() ? std::move(cipher) : nullptr;
}

// A negative length gives an empty array, and doFinal then writes nothing.
QByteArray run(EPRC4Cryptor& cipher, const std::uint8_t* bytes, std::int32_t length)
{
    QByteArray out(std::max(length, 0), Qt::Uninitialized);
    cipher.doFinal(reinterpret_cast<std::uint8_t*>(out.data()), bytes, length);
    return out;
}
} // namespace

EPRc4CryptorManager& EPRc4CryptorManager::shareInstance()
{
    std::lock_guard lock(g_managerLock);
    if (!g_manager)
        g_manager.reset(new EPRc4CryptorManager);
    return *g_manager;
}

// References from shareInstance dangle after this, and the stored upload cipher is gone; the next
// shareInstance builds a manager without a key.
void EPRc4CryptorManager::releaseInstance()
{
    std::lock_guard lock(g_managerLock);
    g_manager.reset();
}

// Setting the same key again restarts the upload stream at its first byte.
bool EPRc4CryptorManager::setEncryptorWithKey(const QString& key)
{
    _RC4Encryptor = cipherFor(key);
    return _RC4Encryptor != nullptr;
}

std::optional<QByteArray> EPRc4CryptorManager::encryptData(const QByteArray& data)
{
    return encryptChar(reinterpret_cast<const std::uint8_t*>(data.constData()), std::int32_t(data.size()));
}

std::optional<QByteArray> EPRc4CryptorManager::encryptChar(const std::uint8_t* bytes, std::int32_t length)
{
    if (!_RC4Encryptor)
        return std::nullopt;
    return run(*_RC4Encryptor, bytes, length);
}

std::optional<QByteArray> EPRc4CryptorManager::dencryptData(const QByteArray& data, const QString& key)
{
    return dencryptChar(reinterpret_cast<const std::uint8_t*>(data.constData()), std::int32_t(data.size()), key);
}

std::optional<QByteArray> EPRc4CryptorManager::dencryptChar(const std::uint8_t* bytes, std::int32_t length,
                                                            const QString& key)
{
    // The separate cipher starts at the first stream byte and leaves the upload stream where it
    // was, so the bytes passed in must begin where their encryption began.
    auto cipher = cipherFor(key);
    if (!cipher)
        return std::nullopt;
    return run(*cipher, bytes, length);
}

// Leaves position alone; rc4_cryptor_reset and rc4RunAt set it to 0 right after the call.
void rc4_key_setup(const std::uint8_t* key, std::uint32_t length, rc4_cryptor* state)
{
    schedule(state->S, key, std::min<std::uint32_t>(length, 256));
    state->i = 0;
    state->j = 0;
}

// The indexes live in locals: written through the state, every byte of the buffer (which may
// alias it as far as the compiler knows) would force them back to memory.
void rc4_skip(rc4_cryptor* state, std::uint64_t count)
{
    std::uint8_t i = state->i, j = state->j;
    for (std::uint64_t n = 0; n < count; ++n)
        nextByte(state->S, i, j);
    state->i = i;
    state->j = j;
}

namespace {
// The bulk path works on a word-wide copy of the permutation (no byte-merging stalls) and
// handles eight bytes at a time with i aligned to eight, so that S[i]..S[i+7] are fixed
// offsets; the next S[i] is loaded as soon as the store it may read (S[j]) is issued. The
// state gets the result back at the end. Xor: buffer ^= stream, else buffer = stream
// (nothing read from it).
template <bool Xor>
void rc4Run(std::uint8_t* buffer, std::uint32_t length, rc4_cryptor* state)
{
    if (length == 0)
        return;
    std::uint32_t T[256];
    for (int n = 0; n < 256; ++n)
        T[n] = state->S[n];
    // Here i is the index about to be used, one ahead of state->i, which holds the last one used;
    // the end of the function steps back again. From a fresh state, 20 bytes take seven single
    // steps (i from 1 to 7), one group of eight and five more single steps, leaving state->i at
    // 20.
    std::uint32_t i = (state->i + 1u) & 0xFF;
    std::uint8_t j = state->j;
    const auto one = [&]() -> std::uint8_t {
        const std::uint32_t a = T[i];
        j = std::uint8_t(j + a);
        const std::uint32_t b = T[j];
        T[j] = a;
        T[i] = b;
        i = (i + 1) & 0xFF;
        return std::uint8_t(T[std::uint8_t(a + b)]);
    };
    const auto put = [&](std::uint32_t n, std::uint8_t k) { buffer[n] = Xor ? std::uint8_t(buffer[n] ^ k) : k; };
    std::uint32_t n = 0;
    // Stream byte q sits at bit 8 * q of the word, which matches the order in memory on
    // little-endian machines only; others use the byte loop below throughout.
    if constexpr (std::endian::native == std::endian::little) {
        while (n < length && (i & 7) != 0) {
            put(n, one());
            ++n;
        }
        for (; n + 8 <= length; n += 8) {
            std::uint32_t* const Ti = T + i;
            std::uint32_t a = Ti[0];
            std::uint64_t stream = 0;
#pragma GCC unroll 8
            for (int q = 0; q < 8; ++q) {
                j = std::uint8_t(j + a);
                const std::uint32_t b = T[j];
                T[j] = a;
                // This load must follow the store to T[j], which may be the very same slot. The
                // last round loads nothing, since Ti[8] would lie past the table when i is 248.
                const std::uint32_t next = q < 7 ? Ti[q + 1] : 0;
                Ti[q] = b;
                stream |= std::uint64_t(std::uint8_t(T[std::uint8_t(a + b)])) << (8 * q);
                a = next;
            }
            if constexpr (Xor) {
                // Copied with memcpy because buffer + n need not be aligned for a 64-bit access.
                std::uint64_t word;
                std::memcpy(&word, buffer + n, 8);
                stream ^= word;
            }
            std::memcpy(buffer + n, &stream, 8);
            i = (i + 8) & 0xFF;
        }
    }
    for (; n < length; ++n)
        put(n, one());
    for (int m = 0; m < 256; ++m)
        state->S[m] = std::uint8_t(T[m]);
    state->i = std::uint8_t(i - 1);
    state->j = j;
}

template <bool Xor>
bool rc4RunAt(rc4_cryptor* state, std::uint8_t* data, std::uint64_t offset, std::uint64_t length)
{
    if (!state || !data || length == 0 || state->keyLength == 0)
        return false;
    // The stream only runs forward. From position 100, offset 150 skips 50 bytes, while offset 40
    // reschedules the key and skips 40.
    if (offset < state->position) {
        rc4_key_setup(state->key, state->keyLength, state);
        state->position = 0;
    }
    rc4_skip(state, offset - state->position);
    // The bulk path counts in 32 bits; larger lengths go in pieces.
    std::uint64_t done = 0;
    while (done < length) {
        const auto piece = std::uint32_t(std::min<std::uint64_t>(length - done, 0x40000000));
        rc4Run<Xor>(data + done, piece, state);
        done += piece;
    }
    state->position = offset + length;
    return true;
}
} // namespace

// Does not move position, so afterwards the state no longer matches the offsets that rc4RunAt
// counts from until it is reset.
void rc4_crypt(std::uint8_t* buffer, std::uint32_t length, rc4_cryptor* state)
{
    rc4Run<true>(buffer, length, state);
}

std::unique_ptr<rc4_cryptor> rc4_cryptor_new(const std::uint8_t* key, std::int32_t length)
{
    if (!key || length <= 0 || length > 256)
        return nullptr;
    auto state = std::make_unique<rc4_cryptor>();
    std::memset(state.get(), 0, sizeof(rc4_cryptor));
    rc4_cryptor_reset(state.get(), key, length);
    return state;
}

bool rc4_cryptor_reset(rc4_cryptor* state, const std::uint8_t* key, std::int32_t length)
{
    if (!state)
        return false;
    // A key pointer with a length of 0 or less also falls through to the stored key. A key over
    // 256 bytes is refused before the state changes. The key must not point into state->key, which
    // is cleared before the copy.
    if (key && length > 0) {
        if (length > 256)
            return false;
        std::memset(state->key, 0, sizeof(state->key));
        std::memcpy(state->key, key, std::size_t(length));
        state->keyLength = std::uint32_t(length);
    }
    if (state->keyLength == 0)
        return false;
    rc4_key_setup(state->key, state->keyLength, state);
    state->position = 0;
    return true;
}

bool rc4_cryptor_process_at(rc4_cryptor* state, std::uint8_t* data, std::uint64_t offset, std::uint64_t length)
{
    return rc4RunAt<true>(state, data, offset, length);
}

bool rc4_cryptor_keystream_at(rc4_cryptor* state, std::uint8_t* out, std::uint64_t offset, std::uint64_t length)
{
    return rc4RunAt<false>(state, out, offset, length);
}

} // namespace velune
