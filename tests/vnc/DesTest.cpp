/*
 * Checks the DES cipher on one known key and block in both directions, then the VNC challenge
 * response, by comparing hex text with fixed expected values.
 */
#include "remote/vnc/Des.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstring>

using namespace velune::vnc;

namespace {

QByteArray response(const QByteArray& challenge, const char* password)
{
    // vncEncryptChallenge overwrites its buffer, so it gets a copy; the challenge must hold at
    // least 16 bytes.
    uint8_t c[16];
    std::memcpy(c, challenge.constData(), 16);
    vncEncryptChallenge(c, password);
    return QByteArray(reinterpret_cast<const char*>(c), 16).toHex();
}

} // namespace

TEST(Des, StandardVectorEncryptsAndDecrypts)
{
    const uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    const uint8_t plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    uint8_t out[8], back[8];
    DesCipher(key, DesCipher::Encrypt).processBlock(plain, out);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(out), 8).toHex(), "85e813540f0ab405");
    DesCipher(key, DesCipher::Decrypt).processBlock(out, back);
    EXPECT_EQ(std::memcmp(back, plain, 8), 0);
}

TEST(Des, VncChallengeResponses)
{
    // Both 8-byte halves of this challenge are equal, and so are both halves of the answer: the
    // blocks are encrypted without chaining.
    EXPECT_EQ(response(QByteArray(16, '\0'), ""), "8ca64de9c1b123a78ca64de9c1b123a7");
    EXPECT_EQ(response(QByteArray(16, '\0'), nullptr), "8ca64de9c1b123a78ca64de9c1b123a7");
    EXPECT_EQ(response("0123456789abcdef", "password"), "563a899252fd1c2b18d949e994b77f27");
    // Only the first eight bytes of the password count.
    EXPECT_EQ(response("0123456789abcdef", "password9"), "563a899252fd1c2b18d949e994b77f27");
}
