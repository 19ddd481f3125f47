/*
 * Checks AES at three levels: aesCrypt on raw bytes with a given IV, the string helpers that add
 * Base64 and take their IVs from the settings, and the TeskAES calls that use ECB and hex text.
 * The higher levels are compared with aesCrypt, which is itself held to standard vectors. Refused
 * input shows as an empty optional or a null string, so the tests tell null apart from merely
 * empty.
 */
#include "CryptoSettings.h"

#include "core/crypto/Aes.h"

#include <gtest/gtest.h>

using namespace velune;
using velune::test::hex;

namespace {

// The key is 16 bytes and the plain text 64, exactly four blocks, which is what forces a whole
// block of padding.
const QByteArray kSpKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray kSpPlain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

// aesCrypt takes its IV as text, so each byte becomes the character of the same value. Zero bytes
// must survive this, or the IV would come out too short.
QString ivText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

// The string helpers are not passed an IV, so the fixture puts a crypto section in place for each
// test. The key is 16 ASCII characters and so 16 bytes in UTF-8.
class AesStrings : public ::testing::Test {
protected:
    velune::test::ScopedDeploymentSection settings{QStringLiteral("crypto"), velune::test::fixtureCryptoSection()};
    const QString key = QStringLiteral("0123456789abcdef");
};

} // namespace

TEST(Aes, CbcMatchesTheStandardVectorsAndAddsAFullPaddingBlock)
{
    const QString iv = ivText(hex("000102030405060708090a0b0c0d0e0f"));
    const auto cipher = aesCrypt(kSpPlain, kSpKey, AesOperation::Encrypt, iv);
    ASSERT_TRUE(cipher);
    // 64 bytes already fill four blocks, so the padding adds a fifth: 64 + 16 = 80. The vectors
    // cover only the first 64 bytes.
    ASSERT_EQ(cipher->size(), 80);
    EXPECT_EQ(cipher->left(64).toHex(), QByteArray("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                                                   "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"));
    EXPECT_EQ(aesCrypt(*cipher, kSpKey, AesOperation::Decrypt, iv), kSpPlain);

    // Truncated cipher text and a key that breaks the padding are errors, not data.
    EXPECT_FALSE(aesCrypt(cipher->left(79), kSpKey, AesOperation::Decrypt, iv));
    // In CBC a bit flipped in one cipher block flips the same bit in the next plain block. Byte 63
    // ends the fourth block, so the last padding byte turns from 0x10 into 0x11, a length of 17
    // that no block can hold.
    QByteArray badPadding = *cipher;
    badPadding[63] = char(badPadding[63] ^ 0x01);
    EXPECT_FALSE(aesCrypt(badPadding, kSpKey, AesOperation::Decrypt, iv));
}

TEST(Aes, ShortKeysAreRefusedEverywhere)
{
    // A valid 16-byte IV, so that the 15-byte key is the only reason for the first refusal.
    const QString iv = ivText(QByteArray(16, '\0'));
    EXPECT_FALSE(aesCrypt("data", kSpKey.left(15), AesOperation::Encrypt, iv));
    EXPECT_FALSE(aesCrypt("data", kSpKey, AesOperation::Encrypt, QStringLiteral("short iv")));
    EXPECT_TRUE(TeskAES::encyptPKCS5(QStringLiteral("data"), QStringLiteral("fifteen-chars..")).isNull());
    // The data is one full block, so its length is no reason to refuse it; the five-character key
    // is.
    EXPECT_TRUE(TeskAES::decryptPKCS5(QByteArray(16, 'x'), QStringLiteral("short")).isNull());
    // The zero-padded form takes up to 16 bytes; more would be cut silently.
    EXPECT_FALSE(TeskAES::AES256ParmEncryptWithKey(QStringLiteral("seventeen-chars!!"), "data"));
    // Longer key data uses its first 16 bytes.
    EXPECT_EQ(aesCrypt("data", kSpKey + "extra", AesOperation::Encrypt, iv),
              aesCrypt("data", kSpKey, AesOperation::Encrypt, iv));
}

TEST_F(AesStrings, LengthsFollowThePadding)
{
    struct Case {
        int plainBytes;
        int base64Chars;
    };
    // Padding rounds up to the next whole block, even from an exact multiple, and Base64 then
    // makes 4 characters of every 3 bytes begun. So 15 bytes give 16 and 24 characters, 16 give 32
    // and 44, and 32 give 48 and 64.
    for (const Case c : {Case{1, 24}, Case{15, 24}, Case{16, 44}, Case{17, 44}, Case{32, 64}}) {
        const QString text(c.plainBytes, u'x');
        const QString cipher = aesEncryptString(text, key);
        EXPECT_EQ(cipher.size(), c.base64Chars) << c.plainBytes;
        EXPECT_EQ(aesDecryptString(cipher, key), text) << c.plainBytes;
    }
    // Empty text gives null, like null text, and not the cipher text of a lone padding block.
    EXPECT_TRUE(aesEncryptString(QString(), key).isNull());
    EXPECT_TRUE(aesEncryptString(QStringLiteral(""), key).isNull());
    EXPECT_TRUE(aesDecryptString(QString(), key).isNull());
}

TEST_F(AesStrings, UsesTheConfiguredIvsAndOnlyTheFirstDecrypts)
{
    const QString text = QStringLiteral("账号 account=42&x");
    const QString first = aesEncryptString(text, key);
    const QString second = aesEncryptStringUserCenter(text, key);
    // The expected values are built from the UTF-8 bytes, so they also fix the encoding of the
    // non-ASCII characters.
    EXPECT_EQ(first, QString::fromLatin1(
                         aesCrypt(text.toUtf8(), key.toUtf8(), AesOperation::Encrypt, "fixture-iv-one..")->toBase64()));
    EXPECT_EQ(second, QString::fromLatin1(
                          aesCrypt(text.toUtf8(), key.toUtf8(), AesOperation::Encrypt, "fixture-iv-two..")->toBase64()));
    EXPECT_NE(first, second);
    EXPECT_EQ(aesDecryptString(first, key), text);
    // A wrong IV spoils only the first block. These 19 bytes take two, so the padding in the
    // second stays valid and a result can come back, with "account" read as "acconw~". Hence the
    // check for different text, not for null.
    EXPECT_NE(aesDecryptString(second, key), text);
    EXPECT_NE(aesDecryptString(first, QStringLiteral("fedcba9876543210")), text);
}

TEST_F(AesStrings, DecryptIgnoresLineBreaksAndRejectsGarbage)
{
    const QString text(40, u'y');
    QString cipher = aesEncryptString(text, key);
    QString wrapped = cipher;
    // The later position is filled first, so that index 8 and index 20 both refer to the unbroken
    // cipher text.
    wrapped.insert(20, QStringLiteral("\r\n "));
    wrapped.insert(8, u'\n');
    EXPECT_EQ(aesDecryptString(wrapped, key), text);
    EXPECT_TRUE(aesDecryptString(QStringLiteral("QUJD"), key).isNull()); // three bytes: not a block
    // 40 bytes pad to 48, which is 64 characters; four fewer leave 45 bytes, not a whole number of
    // blocks.
    EXPECT_TRUE(aesDecryptString(cipher.left(cipher.size() - 4), key).isNull());
}

TEST_F(AesStrings, DecryptRefusesBytesThatAreNotUtf8)
{
    // aesEncryptString starts from a QString, so bytes that are not UTF-8 have to go in through
    // the raw call. 0xff and 0xfe occur nowhere in UTF-8, and the answer must be null, not text
    // with replacement characters.
    const auto cipher = aesEncryptData(QByteArray("\xff\xfe\xfd", 3), key.toUtf8());
    ASSERT_TRUE(cipher);
    EXPECT_TRUE(aesDecryptString(QString::fromLatin1(cipher->toBase64()), key).isNull());
}

TEST(TeskAes, EcbMatchesTheBlockCipherAndUsesUpperCaseHex)
{
    const QString key = QStringLiteral("0123456789abcdef");
    const QByteArray block = kSpPlain.left(16);
    // ECB of one block equals CBC with a zero IV.
    const auto ecb = TeskAES::AES256ParmEncryptWithKey(key, block + block);
    const auto cbc = aesCrypt(block, key.toUtf8(), AesOperation::Encrypt, ivText(QByteArray(16, '\0')));
    ASSERT_TRUE(ecb && cbc);
    EXPECT_EQ(ecb->size(), 48);
    EXPECT_EQ(ecb->left(16), cbc->left(16));
    EXPECT_EQ(ecb->mid(16, 16), ecb->left(16)); // no chaining

    const QString hexText = TeskAES::encyptPKCS5(QStringLiteral("hello"), key);
    EXPECT_EQ(hexText, TeskAES::hexStringFromData(*TeskAES::AES256ParmEncryptWithKey(key, "hello")));
    EXPECT_EQ(hexText, hexText.toUpper());
    // Five bytes pad to one block of 16, and each byte takes two hex digits.
    EXPECT_EQ(hexText.size(), 32);
    EXPECT_EQ(TeskAES::decryptPKCS5(*TeskAES::dataForHexString(hexText), key), QStringLiteral("hello"));
}

TEST(TeskAes, ShortKeyTextsArePaddedWithZeroBytes)
{
    const QString key = QStringLiteral("tenbytekey");
    const QString cipher = TeskAES::aes256_encrypt(key, QStringLiteral("发票 data"));
    // Ten key bytes and six zeros make up the 16 that AES-128 needs.
    const QByteArray padded = QByteArray("tenbytekey") + QByteArray(6, '\0');
    // The text is 11 bytes in UTF-8 and so fits in one block, where CBC with a zero IV gives the
    // same result as ECB; that block is 32 hex digits.
    EXPECT_EQ(cipher, TeskAES::hexStringFromData(
                          *aesCrypt("发票 data", padded, AesOperation::Encrypt, ivText(QByteArray(16, '\0')))).left(32));
    EXPECT_EQ(TeskAES::aes256_decrypt(key, cipher), QStringLiteral("发票 data"));
    EXPECT_EQ(TeskAES::aes256_decrypt(key, cipher.toLower()), QStringLiteral("发票 data"));
    // One byte is not a whole block, so it is refused before there is any text to return.
    EXPECT_TRUE(TeskAES::aes256_decrypt(key, QStringLiteral("00")).isNull());
    EXPECT_TRUE(TeskAES::aes256_decrypt(key, QString()).isNull());
}

TEST(TeskAes, HexReadingAndWriting)
{
    struct Case {
        const char* text;
        QByteArray bytes;
    };
    // Spaces are skipped, a character that is not a hex digit counts as zero, and a digit left
    // over at the end becomes the high half of its byte: "abc" gives ab c0, and "  1" gives 10.
    const Case cases[] = {
        {"0a ff", hex("0aff")}, {"0AFF", hex("0aff")}, {"abc", hex("abc0")},
        {"zz", hex("00")},      {"", QByteArray()},     {"  1", hex("10")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TeskAES::dataForHexString(QString::fromLatin1(c.text)), c.bytes) << c.text;
    // Null text gives no value at all, while the empty text in the table gives a value that holds
    // no bytes.
    EXPECT_FALSE(TeskAES::dataForHexString(QString()));

    EXPECT_EQ(TeskAES::hexStringFromData(hex("0aff")), QStringLiteral("0AFF"));
    // Small bytes keep their leading zero, so 0x01 is written "01" and the text is twice as long
    // as the data.
    EXPECT_EQ(TeskAES::hexStringFromData(hex("00010f10")), QStringLiteral("00010F10"));
    EXPECT_TRUE(TeskAES::hexStringFromData(QByteArray()).isEmpty());
}
