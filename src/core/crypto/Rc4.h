#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace velune {

// Plain RC4 (no key-stream bytes dropped). Empty keys are refused: the key schedule needs at
// least one key byte.
class EPRC4Cryptor {
public:
    // An unkeyed cipher when the key is empty; check isValid().
    EPRC4Cryptor(const std::uint8_t* key, std::int32_t length);
    static std::unique_ptr<EPRC4Cryptor> initWith(const std::uint8_t* key, std::int32_t length);

    // Key schedule; false (and the cipher unkeyed) for an empty key.
    bool updateKey(const std::uint8_t* key, std::int32_t length);
    bool isValid() const { return m_valid; }
    // out = in XOR key stream, continuing where the previous call stopped; does nothing for a
    // length below 1 or an unkeyed cipher. out may equal in.
    void doFinal(std::uint8_t* out, const std::uint8_t* in, std::int32_t length);

    // One key byte per UTF-16 code unit of the text: its low 8 bits.
    static QByteArray byteArr(const QString& text);
    static void swap(std::uint8_t* bytes, int a, int b);

private:
    std::uint8_t _engineState[256] = {};
    std::int32_t _x = 0;
    std::int32_t _y = 0;
    bool m_valid = false;
};

// Holds one cipher for uploads (its stream continues across calls) and makes a fresh cipher
// for every decryption. Setting a key and encrypting must not overlap between threads.
class EPRc4CryptorManager {
public:
    static EPRc4CryptorManager& shareInstance();
    static void releaseInstance();

    // Replaces the stored cipher; an empty key leaves none stored (false).
    bool setEncryptorWithKey(const QString& key);
    // nullopt when no cipher is stored.
    std::optional<QByteArray> encryptData(const QByteArray& data);
    std::optional<QByteArray> encryptChar(const std::uint8_t* bytes, std::int32_t length);
    // Fresh cipher from the key text; nullopt for an empty key.
    std::optional<QByteArray> dencryptData(const QByteArray& data, const QString& key);
    std::optional<QByteArray> dencryptChar(const std::uint8_t* bytes, std::int32_t length, const QString& key);

private:
    std::unique_ptr<EPRC4Cryptor> _RC4Encryptor;
};

// RC4 state that can produce its key stream from any offset (resumed downloads).
struct rc4_cryptor {
    std::uint8_t S[256];
    std::uint8_t i;
    std::uint8_t j;
    std::uint64_t position;
    std::uint8_t key[256];
    std::uint32_t keyLength;
};

// nullptr for an absent key or a length outside 1..256.
std::unique_ptr<rc4_cryptor> rc4_cryptor_new(const std::uint8_t* key, std::int32_t length);
// With a key: schedule it, remember it, position 0. Without (null key): reschedule the stored
// key. False for an absent state or a key length outside 1..256.
bool rc4_cryptor_reset(rc4_cryptor* state, const std::uint8_t* key, std::int32_t length);
// XORs data with the key stream from offset; backward jumps replay the stream from the start.
// False, with nothing changed, for an absent state or data or a length of 0.
bool rc4_cryptor_process_at(rc4_cryptor* state, std::uint8_t* data, std::uint64_t offset, std::uint64_t length);
// As rc4_cryptor_process_at, but out receives the bare key stream (what it held is not read).
bool rc4_cryptor_keystream_at(rc4_cryptor* state, std::uint8_t* out, std::uint64_t offset, std::uint64_t length);
void rc4_key_setup(const std::uint8_t* key, std::uint32_t length, rc4_cryptor* state);
void rc4_skip(rc4_cryptor* state, std::uint64_t count);
void rc4_crypt(std::uint8_t* buffer, std::uint32_t length, rc4_cryptor* state);

} // namespace velune
