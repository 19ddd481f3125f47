/*
 * Tests two RC4 implementations against fixed vectors and against each other. EPRC4Cryptor runs
 * through its key stream from the start, while the rc4_cryptor functions work on a state that
 * remembers its position and can be asked for any offset. As RC4 XORs data with a key stream,
 * encrypting zero bytes exposes the stream, and the helpers use this to compare both. Further
 * tests cover jumps between offsets, the bare key stream, resets and refused arguments, and the
 * shared manager, which keeps one running encryptor but decrypts from the start.
 */
#include "CryptoSettings.h"

#include "core/crypto/Rc4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace velune;
using velune::test::hex;

namespace {

// The pointer refers to the array's own data, so the array must outlive its use. A temporary
// passed in a call lives until the end of that statement.
const auto* bytesOf(const QByteArray& a)
{
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}

// The key stream of both implementations, as the encryption of zero bytes.
QByteArray cryptorStream(const QByteArray& key, int length)
{
    EPRC4Cryptor cipher(bytesOf(key), std::int32_t(key.size()));
    QByteArray out(length, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(out.data());
    // Input and output are the same buffer, so this also covers work in place.
    cipher.doFinal(p, p, length);
    return out;
}

QByteArray seekableStream(const QByteArray& key, std::uint64_t offset, int length)
{
    auto state = rc4_cryptor_new(bytesOf(key), std::int32_t(key.size()));
    QByteArray out(length, '\0');
    // The state is fresh, so a nonzero offset makes it pass over the bytes before it without
    // producing them.
    rc4_cryptor_process_at(state.get(), reinterpret_cast<std::uint8_t*>(out.data()), offset, std::uint64_t(length));
    return out;
}

// The second array must be at least as long as the first, whose length sets the loop.
QByteArray xorBytes(QByteArray a, const QByteArray& b)
{
    for (qsizetype n = 0; n < a.size(); ++n)
        a[n] = char(a[n] ^ b[n]);
    return a;
}

QByteArray pseudoRandom(int length)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    QByteArray out(length, Qt::Uninitialized);
    for (auto& c : out)
        c = char(gen());
    return out;
}

} // namespace

TEST(Rc4, BothImplementationsReproduceTheStandardVectors)
{
    struct Case {
        const char* key;
        int offset;
        const char* stream;
    };
    // Each stream is the 16 bytes that start at its offset. The pairs 240 and 256, and 4080 and
    // 4096, lie on both sides of a point where RC4's 8-bit counter wraps round.
    const Case cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405", 4080, "068326a2118416d21f9d04b2cd1ca050"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"01020304050607", 0, "293f02d47f37c9b633f2af5285feb46b"},
        {"01020304050607", 16, "e620f1390d19bd84e2e0fd752031afc1"},
        {"01020304050607", 240, "914f02531c9218810df60f67e338154c"},
        {"01020304050607", 256, "d0fdb583073ce85ab83917740ec011d5"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"0102030405060708090a0b0c0d0e0f10", 4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
        {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    };
    for (const auto& c : cases) {
        const QByteArray key = hex(c.key);
        // This cipher cannot seek, so it produces offset + 16 bytes and the first part is dropped.
        // For offset 4096 that is 4112 bytes.
        EXPECT_EQ(cryptorStream(key, c.offset + 16).mid(c.offset).toHex(), QByteArray(c.stream))
            << c.key << " @" << c.offset;
        EXPECT_EQ(seekableStream(key, std::uint64_t(c.offset), 16).toHex(), QByteArray(c.stream))
            << c.key << " @" << c.offset;
    }
}

TEST(Rc4, SeekableStreamMatchesTheWholeStreamFromAnyOffset)
{
    const QByteArray key("user-file-key-of-32-hex-digits..");
    const QByteArray plain = pseudoRandom(10000);
    QByteArray cipher = plain;
    EPRC4Cryptor(bytesOf(key), std::int32_t(key.size()))
        .doFinal(reinterpret_cast<std::uint8_t*>(cipher.data()), bytesOf(plain), std::int32_t(plain.size()));

    // Forward chunks, then the same chunks shuffled so that backward jumps replay the stream,
    // then chunks of odd sizes that leave gaps and overlap.
    std::vector<std::pair<int, int>> forward;
    // Ten chunks of 1000 bytes follow each other without a gap, so in this order the state has
    // nothing to skip or replay.
    for (int offset = 0; offset < 10000; offset += 1000)
        forward.emplace_back(offset, 1000);
    auto shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    // The first five pieces cover the 10000 bytes once: 0 to 17, 317, 5000, 9999 and 10000. The
    // last one reads byte 16 again. Going from 9999 back to 17 forces a replay, and 317 to 5000
    // skips forward.
    const std::vector<std::pair<int, int>> odd = {{9999, 1}, {17, 300}, {5000, 4999}, {0, 17}, {317, 4683}, {16, 1}};

    for (const auto& order : {forward, shuffled, odd}) {
        // Each order gets a new state, so its first jump is made from position 0.
        auto state = rc4_cryptor_new(bytesOf(key), std::int32_t(key.size()));
        for (const auto& [offset, length] : order) {
            QByteArray chunk = cipher.mid(offset, length);
            ASSERT_TRUE(rc4_cryptor_process_at(state.get(), reinterpret_cast<std::uint8_t*>(chunk.data()),
                                               std::uint64_t(offset), std::uint64_t(length)));
            ASSERT_EQ(chunk, plain.mid(offset, length)) << offset;
            // The position is the end of the last piece, not the furthest byte reached, so it also
            // goes down after a backward jump.
            EXPECT_EQ(state->position, std::uint64_t(offset + length));
        }
    }

    // A fresh state at 5000 equals skipping 5000 bytes, then encrypting.
    auto skipped = rc4_cryptor_new(bytesOf(key), std::int32_t(key.size()));
    // rc4_crypt takes no offset and continues wherever the state stands, so the skip must come
    // first.
    rc4_skip(skipped.get(), 5000);
    QByteArray tail = cipher.mid(5000, 64);
    rc4_crypt(reinterpret_cast<std::uint8_t*>(tail.data()), 64, skipped.get());
    EXPECT_EQ(tail, plain.mid(5000, 64));
}

TEST(Rc4, BareKeyStreamIsTheCipherOfZerosWhateverTheBufferHeld)
{
    const QByteArray key("user-file-key-of-32-hex-digits..");
    QByteArray zeros(10000, '\0');
    rc4_cryptor_process_at(rc4_cryptor_new(bytesOf(key), std::int32_t(key.size())).get(),
                           reinterpret_cast<std::uint8_t*>(zeros.data()), 0, std::uint64_t(zeros.size()));
    // Odd sizes around the eight-byte bulk path, a gap and a backward jump.
    const std::vector<std::pair<int, int>> pieces = {{0, 1}, {1, 7}, {8, 13}, {21, 4096}, {6000, 9}, {300, 3}, {9000, 1000}};
    auto state = rc4_cryptor_new(bytesOf(key), std::int32_t(key.size()));
    for (const auto& [offset, length] : pieces) {
        // A nonzero fill shows whether the function overwrites the buffer. If it XORed into it,
        // the 0xAA would remain in the result.
        QByteArray out(length, char(0xAA));
        ASSERT_TRUE(rc4_cryptor_keystream_at(state.get(), reinterpret_cast<std::uint8_t*>(out.data()), std::uint64_t(offset),
                                             std::uint64_t(length)));
        EXPECT_EQ(out, zeros.mid(offset, length)) << offset;
        EXPECT_EQ(state->position, std::uint64_t(offset + length));
    }
    // A refused call returns false and leaves the buffer as it was.
    QByteArray none(4, 'x');
    EXPECT_FALSE(rc4_cryptor_keystream_at(state.get(), reinterpret_cast<std::uint8_t*>(none.data()), 0, 0));
    EXPECT_FALSE(rc4_cryptor_keystream_at(nullptr, reinterpret_cast<std::uint8_t*>(none.data()), 0, 4));
    EXPECT_EQ(none, QByteArray(4, 'x'));
}

TEST(Rc4, ResetAndRefusals)
{
    const QByteArray key("k");
    auto state = rc4_cryptor_new(bytesOf(key), 1);
    ASSERT_TRUE(state);
    QByteArray a(8, '\0');
    // Moves the state to position 108, so that the reset below has something to undo.
    rc4_cryptor_process_at(state.get(), reinterpret_cast<std::uint8_t*>(a.data()), 100, 8);

    // Resetting without a key replays the stored key; with one, switches to it.
    ASSERT_TRUE(rc4_cryptor_reset(state.get(), nullptr, 0));
    EXPECT_EQ(state->position, 0u);
    const QByteArray other("other");
    ASSERT_TRUE(rc4_cryptor_reset(state.get(), bytesOf(other), 5));
    QByteArray b(16, '\0');
    rc4_cryptor_process_at(state.get(), reinterpret_cast<std::uint8_t*>(b.data()), 0, 16);
    // The other implementation confirms that the new key took effect and that its stream starts at
    // 0.
    EXPECT_EQ(b, cryptorStream(other, 16));
    EXPECT_EQ(state->keyLength, 5u);
    EXPECT_EQ(state->key[5], 0); // the earlier, longer key leaves nothing behind

    // An empty key would divide by its length; an over-long one does not fit the state.
    EXPECT_FALSE(rc4_cryptor_new(bytesOf(key), 0));
    EXPECT_FALSE(rc4_cryptor_new(nullptr, 5));
    EXPECT_FALSE(rc4_cryptor_new(bytesOf(QByteArray(257, 'x')), 257));
    // 256 bytes is the longest key accepted, and 257 the first length refused.
    EXPECT_TRUE(rc4_cryptor_new(bytesOf(QByteArray(256, 'x')), 256));
    EXPECT_FALSE(rc4_cryptor_reset(nullptr, bytesOf(key), 1));

    // A zero length, a null state and a null buffer each fail without touching the data. A caller
    // has to treat an empty piece as a case of its own, since it returns false.
    QByteArray untouched("abcd");
    EXPECT_FALSE(rc4_cryptor_process_at(state.get(), reinterpret_cast<std::uint8_t*>(untouched.data()), 0, 0));
    EXPECT_FALSE(rc4_cryptor_process_at(nullptr, reinterpret_cast<std::uint8_t*>(untouched.data()), 0, 4));
    EXPECT_FALSE(rc4_cryptor_process_at(state.get(), nullptr, 0, 4));
    EXPECT_EQ(untouched, QByteArray("abcd"));

    // A constructor cannot return a null state as rc4_cryptor_new does, so a bad key shows in
    // isValid instead.
    EPRC4Cryptor empty(bytesOf(key), 0);
    EXPECT_FALSE(empty.isValid());
}

TEST(Rc4, KeyBytesAreTheLowBytesOfTheCodeUnits)
{
    EXPECT_EQ(EPRC4Cryptor::byteArr(QStringLiteral("ab")), QByteArray("ab"));
    // U+4E2D keeps only its low byte 2d, which is also the byte for "-", so different key texts
    // can give the same key.
    EXPECT_EQ(EPRC4Cryptor::byteArr(QString(QChar(0x4E2D))), hex("2d"));
    EXPECT_EQ(EPRC4Cryptor::byteArr(QStringLiteral("😀")).size(), 2); // two UTF-16 units
}

TEST(Rc4, ManagerContinuesItsStreamAndDecryptsFromTheStart)
{
    auto& manager = EPRc4CryptorManager::shareInstance();
    EXPECT_EQ(&manager, &EPRc4CryptorManager::shareInstance());
    // The key is used as text and not decoded from hex, so these 32 characters make a 32-byte key.
    const QString key = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");
    const QByteArray plain = pseudoRandom(10);

    ASSERT_TRUE(manager.setEncryptorWithKey(key));
    const QByteArray whole = *manager.encryptData(plain);
    // Setting the key again restarts the stream. Without this, the split encryption would go on at
    // byte 10 and could not match the first one.
    ASSERT_TRUE(manager.setEncryptorWithKey(key));
    QByteArray split = *manager.encryptData(plain.left(5));
    // The second call continues at byte 5 of the stream, so a message must be encrypted in order
    // and without gaps.
    split += *manager.encryptData(plain.mid(5));
    EXPECT_EQ(whole, split);
    EXPECT_EQ(whole, xorBytes(seekableStream(EPRC4Cryptor::byteArr(key), 0, 10), plain));

    EXPECT_EQ(manager.dencryptData(whole, key), plain);
    EXPECT_EQ(manager.dencryptData(whole, key), plain); // a fresh cipher every time
    // Empty data still gives a value, an empty array, whereas the empty key below gives no value
    // at all.
    EXPECT_EQ(manager.dencryptData(QByteArray(), key), QByteArray());
    EXPECT_FALSE(manager.dencryptData(whole, QString()));

    // A refused key also drops the encryptor set before, so the manager does not go on encrypting
    // with the old key.
    EXPECT_FALSE(manager.setEncryptorWithKey(QString()));
    EXPECT_FALSE(manager.encryptData(plain));
    EPRc4CryptorManager::releaseInstance();
    // The instance is fetched again after the release instead of using the earlier reference. It
    // has no encryptor until a key is set.
    EXPECT_FALSE(EPRc4CryptorManager::shareInstance().encryptData(plain));
}
