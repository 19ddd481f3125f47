/*
 * Tests the message cipher functions, which take bytes and return a code, an allocated buffer and
 * a length, and the UtilTools text wrappers built on the same format. The reference is OpenSSL's
 * AES-256 in ECB mode: ecb256 encrypts a hand-made plaintext, and the result must equal the
 * cipher's output or be accepted by its decryption. The helper call runs an entry point, copies
 * the buffer and frees it. The key comes from the fixture settings, except in the last test, which
 * installs one that is too short.
 */
#include "CryptoSettings.h"

#include "core/UtilTools.h"
#include "core/crypto/MsgCipher.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>

using namespace velune;

namespace {

const QByteArray kFixtureKey("fixture-message-key-32-bytes-abc");

// Reference: AES-256 over whole blocks without chaining or padding.
QByteArray ecb256(const QByteArray& plain, bool encrypt = true)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(kFixtureKey.constData()),
                      nullptr, encrypt ? 1 : 0);
    // With padding off, the input must be a multiple of 16 bytes. The update call then writes each
    // block at once, so no final call is needed and the output is as long as the input.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    QByteArray out(plain.size(), '\0');
    int n = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

struct Result {
    std::int32_t code = 0;
    QByteArray bytes;
    std::uint32_t length = 0;
};

using Entry = std::int32_t (*)(const std::uint8_t*, std::uint32_t, char**, std::uint32_t*);

// Runs one entry point and takes over its result. The buffer must be released with msgCipherFree,
// after its bytes are copied. The length is kept even when no buffer comes back, because one error
// reports a value through it.
Result call(Entry entry, const QByteArray& input)
{
    Result r;
    char* out = nullptr;
    r.code = entry(reinterpret_cast<const std::uint8_t*>(input.constData()), std::uint32_t(input.size()), &out,
                   &r.length);
    if (out) {
        EXPECT_EQ(r.code, 0);
        r.bytes = QByteArray(out, qsizetype(r.length));
        // The buffer holds one byte more than the length says, a terminating NUL.
        EXPECT_EQ(out[r.length], '\0');
        msgCipherFree(out);
    }
    return r;
}

QByteArray bodyOf(int length)
{
    // Seeding with the length gives the same body for the same length on each run, and the bytes
    // may include NUL and values above 0x7F.
    std::mt19937 gen{std::uint32_t(length)};
    QByteArray out(length, Qt::Uninitialized);
    for (auto& c : out)
        c = char(gen());
    return out;
}

class MessageCipher : public ::testing::Test {
protected:
    velune::test::ScopedDeploymentSection settings{QStringLiteral("crypto"), velune::test::fixtureCryptoSection()};
};

} // namespace

TEST_F(MessageCipher, BodiesAreZeroFilledWithTheirLengthInTheLastFourBytes)
{
    struct Case {
        int length;
        int blocks;
        int base64Chars;
        const char* ending;
    };
    // Blocks are (length + 4) / 16 rounded up. A body of 12 bytes just fits one block with its
    // length field, while 13 needs a second; 28 and 29 are the next such edge. For 300 bytes, 304
    // / 16 gives exactly 19 blocks, which make 408 characters.
    const Case cases[] = {
        {1, 1, 24, "=="}, {12, 1, 24, "=="}, {13, 2, 44, "="},  {15, 2, 44, "="},
        {16, 2, 44, "="}, {17, 2, 44, "="},  {28, 2, 44, "="},  {29, 3, 64, ""},
        {32, 3, 64, ""},  {300, 19, 408, "=="},
    };
    for (const auto& c : cases) {
        const QByteArray body = bodyOf(c.length);
        const Result r = call(msgCipherEncrypt, body);
        ASSERT_EQ(r.code, kMsgCipherOk) << c.length;
        EXPECT_EQ(r.length, std::uint32_t(c.base64Chars)) << c.length;
        // Checks the exact number of "=": the expected ending is there, and one more "=" is not.
        EXPECT_TRUE(r.bytes.endsWith(c.ending) && !r.bytes.endsWith(QByteArray(c.ending) + "=")) << c.length;

        QByteArray plain(c.blocks * 16, '\0');
        plain.replace(0, c.length, body);
        const quint32 n = quint32(c.length);
        // The length is stored with its high byte first. For 300 the hex text "12c" is filled up
        // to "0000012c", which gives the bytes 00 00 01 2c.
        plain.replace(plain.size() - 4, 4, QByteArray::fromHex(QByteArray::number(n, 16).rightJustified(8, '0')));
        EXPECT_EQ(QByteArray::fromBase64(r.bytes), ecb256(plain)) << c.length;

        const Result back = call(msgCipherDecrypt, r.bytes);
        EXPECT_EQ(back.code, kMsgCipherOk);
        EXPECT_EQ(back.bytes, body) << c.length;
        EXPECT_EQ(back.length, n);
    }
}

TEST_F(MessageCipher, IsDeterministicAndBlockwise)
{
    // The 36 bytes and the length field take three blocks. The first two hold the same 16 letters
    // and encrypt alike, as no IV or chaining is involved.
    const QByteArray body = QByteArray(32, 'q') + "tail";
    const Result a = call(msgCipherEncrypt, body);
    EXPECT_EQ(a.bytes, call(msgCipherEncrypt, body).bytes);
    const QByteArray raw = QByteArray::fromBase64(a.bytes);
    EXPECT_EQ(raw.mid(0, 16), raw.mid(16, 16));
    EXPECT_NE(raw.mid(16, 16), raw.mid(32, 16));
}

TEST_F(MessageCipher, DecryptSkipsBlanksAndPaddingAnywhere)
{
    const QByteArray cipher = call(msgCipherEncrypt, "hello, 世界 and more text").bytes;
    QByteArray messy = cipher;
    // Inserting from back to front keeps the earlier positions valid, so 30, 10 and 0 all refer to
    // the original text.
    messy.insert(30, "\r\n\t ");
    messy.insert(10, "==");
    messy.insert(0, " \v\f");
    EXPECT_EQ(call(msgCipherDecrypt, messy).bytes, QByteArray("hello, 世界 and more text"));
}

TEST_F(MessageCipher, DecryptErrorCodes)
{
    struct Case {
        QByteArray text;
        std::int32_t code;
    };
    // The URL-safe characters "-" and "_" are not accepted. Text made of "=" alone has no data and
    // counts as not Base64, whereas truly empty input has its own code.
    const Case cases[] = {
        {QByteArray(), kMsgCipherNoInput},
        {"QUJD-QUJD", kMsgCipherNotBase64},
        {"QUJD_QUJD", kMsgCipherNotBase64},
        {"QUJD\xc3\xa9QUJD", kMsgCipherNotBase64},
        {"====", kMsgCipherNotBase64},
        {"QUJDQUJDQUJDQUJDQUJD", kMsgCipherBadLength}, // 20 characters, 15 bytes
    };
    for (const auto& c : cases) {
        const Result r = call(msgCipherDecrypt, c.text);
        EXPECT_EQ(r.code, c.code) << c.text.constData();
        EXPECT_TRUE(r.bytes.isEmpty());
    }
    // A null pointer is refused whatever length comes with it, and so is length 0 with a valid
    // pointer. The output pointer stays null in these cases.
    char* out = nullptr;
    std::uint32_t length = 0;
    EXPECT_EQ(msgCipherDecrypt(nullptr, 4, &out, &length), kMsgCipherNoInput);
    EXPECT_EQ(msgCipherEncrypt(nullptr, 4, &out, &length), kMsgCipherNoInput);
    EXPECT_EQ(msgCipherEncrypt(reinterpret_cast<const std::uint8_t*>("x"), 0, &out, &length), kMsgCipherNoInput);
    EXPECT_EQ(out, nullptr);
}

TEST_F(MessageCipher, AStoredLengthBeyondTheDataIsRefusedButReported)
{
    QByteArray plain(32, 'z');
    // The explicit size 4 is needed, because the literal would otherwise end at its first zero
    // byte.
    plain.replace(28, 4, QByteArray("\x00\x00\x00\x21", 4)); // 33 > 32
    const Result over = call(msgCipherDecrypt, ecb256(plain).toBase64());
    EXPECT_EQ(over.code, kMsgCipherBadStoredLength);
    EXPECT_EQ(over.length, 33u);
    EXPECT_TRUE(over.bytes.isEmpty());

    // Up to the whole data is accepted, the zero fill unchecked.
    plain.replace(28, 4, QByteArray("\x00\x00\x00\x20", 4));
    // A stored length of 32 covers the whole plaintext, so the four length bytes come back as part
    // of the body.
    const Result whole = call(msgCipherDecrypt, ecb256(plain).toBase64());
    EXPECT_EQ(whole.code, kMsgCipherOk);
    EXPECT_EQ(whole.bytes.size(), 32);
}

TEST_F(MessageCipher, PasswordDigest)
{
    const Result r = call(msgCipherPasswordDigest, "abc");
    EXPECT_EQ(r.code, kMsgCipherOk);
    EXPECT_EQ(r.bytes, QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(r.length, 32u);
    // MD5 is defined for empty input, but this function refuses it like the other entry points do.
    EXPECT_EQ(call(msgCipherPasswordDigest, QByteArray()).code, kMsgCipherNoInput);
    msgCipherFree(nullptr);
}

TEST_F(MessageCipher, TextWrappersNeverFail)
{
    const QString text = QStringLiteral("你好 😀 mixed text");
    const QString cipher = UtilTools::getEncryptMsg(text);
    EXPECT_EQ(cipher, QString::fromLatin1(call(msgCipherEncrypt, text.toUtf8()).bytes));
    EXPECT_EQ(UtilTools::getDecryptMsg(cipher), text);
    EXPECT_EQ(UtilTools::decryptMessage(cipher), text);

    // This block decrypts correctly to three bytes, and only their conversion to text fails, since
    // ff fe fd is not valid UTF-8.
    QByteArray latin(16, '\0');
    latin.replace(0, 3, "\xff\xfe\xfd");
    latin[15] = 3;
    const QString notUtf8 = QString::fromLatin1(ecb256(latin).toBase64());
    for (const QString& bad : {QString(), QStringLiteral(""), QStringLiteral("not base64!"), notUtf8}) {
        EXPECT_EQ(UtilTools::getDecryptMsg(bad), QStringLiteral(""));
        EXPECT_EQ(UtilTools::decryptMessage(bad), QStringLiteral(""));
        // The comparison above also holds for a null string, so this separately requires an empty
        // one that is not null.
        EXPECT_FALSE(UtilTools::decryptMessage(bad).isNull());
    }
    EXPECT_EQ(UtilTools::getEncryptMsg(QString()), QStringLiteral(""));
}

TEST(MessageCipherKey, AMissingKeyIsAnErrorNotAnOverRead)
{
    // The object replaces the whole crypto section, so this nine-byte key is the only entry in it.
    velune::test::ScopedDeploymentSection settings{QStringLiteral("crypto"),
                                                   QJsonObject{{"messageKey", "too-short"}}};
    EXPECT_EQ(call(msgCipherEncrypt, "body").code, kMsgCipherNoKey);
    // Sixty-four letters decode to 48 bytes, three whole blocks. The input is well formed, which
    // leaves the key as the reason for the refusal.
    EXPECT_EQ(call(msgCipherDecrypt, QByteArray(64, 'A')).code, kMsgCipherNoKey);
    EXPECT_EQ(UtilTools::getEncryptMsg(QStringLiteral("body")), QStringLiteral(""));
}
