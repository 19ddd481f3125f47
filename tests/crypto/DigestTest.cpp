/*
 * Pins down the text digests, the percent escaping and the Base64 routines with fixed inputs and
 * outputs. The Base64 tests cover three behaviours: an encoder with optional line breaks, a
 * lenient decoder that skips blanks, and a strict one that refuses malformed text. The strict
 * decoder is tested both through its QString wrapper, where an error becomes an empty result, and
 * through the buffer function, which returns a code and a size.
 */
#include "core/crypto/Base64.h"
#include "core/crypto/Digest.h"

#include <gtest/gtest.h>

using namespace velune;

TEST(Digest, Md5MatchesTheReferenceSuite)
{
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The class method and the free function must agree on each input, including the empty text.
    for (const auto& c : cases) {
        EXPECT_EQ(MyMD5::md5(QString::fromLatin1(c.text)), QLatin1String(c.digest)) << c.text;
        EXPECT_EQ(md5(QString::fromLatin1(c.text)), QLatin1String(c.digest)) << c.text;
    }
    // UTF-8 bytes are digested, and the digest stops at a NUL character.
    EXPECT_EQ(MyMD5::md5(QStringLiteral("中")), md5Hex("\xe4\xb8\xad"));
    EXPECT_EQ(MyMD5::md5(QStringLiteral("abc") + QChar(0) + QStringLiteral("def")), md5Hex("abc"));
}

TEST(Digest, HmacSha1MatchesTheReferenceVector)
{
    // The key is the first argument and the message the second; swapping them gives another
    // digest.
    EXPECT_EQ(hmacSha1("key", "The quick brown fox jumps over the lazy dog").toHex(),
              QByteArray("de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9"));
}

TEST(Digest, PercentEscapeKeepsDelimitersAndEscapesTheRest)
{
    struct Case {
        QString text;
        const char* escaped;
    };
    // Delimiters such as "/", "?", "=" and "&" survive, so a whole URL can be passed, but a
    // delimiter inside a value is not protected. Other characters are escaped per UTF-8 byte:
    // U+FFFC becomes three escapes.
    const Case cases[] = {
        {QStringLiteral("a b%c"), "a%20b%25c"},
        {QStringLiteral("a=b&c"), "a=b&c"},
        {QStringLiteral("/p?q=1+2:3"), "/p?q=1+2:3"},
        {QStringLiteral("中"), "%E4%B8%AD"},
        {QString(QChar(0xFFFC)), "%EF%BF%BC"},
        {QStringLiteral("<\"x\">\n"), "%3C%22x%22%3E%0A"},
        {QStringLiteral("a-_.~*'()!"), "a-_.~*'()!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringWithPercentEscape(c.text), QLatin1String(c.escaped)) << qPrintable(c.text);
}

TEST(Base64Text, EncodingWithAndWithoutLines)
{
    EXPECT_EQ(base64Encoding("ABC"), QStringLiteral("QUJD"));
    EXPECT_EQ(base64Encoding("AB"), QStringLiteral("QUI="));
    EXPECT_EQ(base64Encoding(QByteArray()), QStringLiteral(""));
    // Twelve bytes give 16 characters. The eighth and the sixteenth each complete a line, so the
    // text ends with a newline. In the case below, the last line holds 4 of 6 characters and gets
    // none.
    EXPECT_EQ(base64EncodingWithLineLength(QByteArray(12, 'A'), 8), QStringLiteral("QUFBQUFB\nQUFBQUFB\n"));
    // A length that no group boundary hits breaks after the group that passes it.
    EXPECT_EQ(base64EncodingWithLineLength(QByteArray(9, 'A'), 6), QStringLiteral("QUFBQUFB\nQUFB"));
}

TEST(Base64Text, LenientDecoding)
{
    struct Case {
        QString text;
        QByteArray bytes;
    };
    // An incomplete last group without "=" loses the whole result, as does a character outside the
    // alphabet. In "QUJDQ=" the lone Q is worth 16, and its six bits moved up by two give the byte
    // 0x40.
    const Case cases[] = {
        {QStringLiteral("QUJD"), "ABC"},
        {QStringLiteral("QUI="), "AB"},
        {QStringLiteral("QUI"), ""},
        {QStringLiteral("QU\r\nJ D"), "ABC"},
        {QStringLiteral("QUJDQQ==QUJD"), "ABCA"}, // the first "=" ends the data
        {QStringLiteral("QUJDQ="), QByteArray("ABC") + char(0x40)},
        {QStringLiteral("=QUJD"), ""},
        {QStringLiteral("QUJD中"), ""},
        {QString(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(initWithBase64EncodedString(c.text), c.bytes) << qPrintable(c.text);
        EXPECT_EQ(dataWithBase64EncodedString(c.text), c.bytes) << qPrintable(c.text);
    }
}

TEST(Base64Text, StrictDecoding)
{
    struct Case {
        const char* text;
        QByteArray bytes;
    };
    // CRLF and a bare LF are skipped, but a lone CR, data after "=" and more than two "=" are
    // refused. An empty result therefore stands for an error as well as for empty input.
    const Case cases[] = {
        {"QUJD\r\nQUJD", "ABCABC"}, {"QUJD\nQUI=", "ABCAB"}, {"QQ==", "A"},  {"QU=D", ""},
        {"QUJD===", ""},            {"QUJD\rQUJD", ""},       {"QU-D", ""}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64::decodeString(QString::fromLatin1(c.text)), c.bytes) << c.text;
}

TEST(Base64Text, StrictDecoderReportsSizesAndCodes)
{
    const auto* in = reinterpret_cast<const unsigned char*>("QUJDQUI=");
    std::size_t size = 0;
    // A null buffer asks for the size needed: the call fails, but stores it in size.
    EXPECT_EQ(base64_decode(nullptr, &size, in, 8), kBase64BufferTooSmall);
    EXPECT_EQ(size, 6u); // (6 * 8 + 7) / 8, the "=" counted
    unsigned char buffer[6];
    size = 3;
    EXPECT_EQ(base64_decode(buffer, &size, in, 8), kBase64BufferTooSmall);
    EXPECT_EQ(size, 6u);
    // The size goes in as the capacity, here the 6 left by the failed call, and comes out as the
    // number of bytes written, 5.
    EXPECT_EQ(base64_decode(buffer, &size, in, 8), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), 5), QByteArray("ABCAB"));

    const unsigned char high[] = {'Q', 'U', 0xC3, 'D'};
    EXPECT_EQ(base64_decode(nullptr, &size, high, 4), kBase64InvalidCharacter);
    // Starting from 99 shows that the call itself stores 0. Text of line breaks alone succeeds
    // with no output, even with a null buffer.
    size = 99;
    EXPECT_EQ(base64_decode(nullptr, &size, reinterpret_cast<const unsigned char*>("\r\n\n"), 3), 0);
    EXPECT_EQ(size, 0u);
}
