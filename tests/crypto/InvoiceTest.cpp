/*
 * Tests how InvoiceSecretTool decrypts billing information, scrambles account numbers and builds
 * the text of an enterprise QR code. The fixture installs the crypto section before each test
 * body, so the billing key and the scramble table are known values. The QR code tests undo the
 * Base64 layer and compare the joined fields, whose last one is the scrambled account.
 */
#include "CryptoSettings.h"

#include "core/crypto/Aes.h"
#include "core/crypto/InvoiceSecretTool.h"

#include <gtest/gtest.h>

using namespace velune;

namespace {

class Invoice : public ::testing::Test {
protected:
    velune::test::ScopedDeploymentSection settings{QStringLiteral("crypto"), velune::test::fixtureCryptoSection()};

    static QString decoded(const QString& base64) { return QString::fromUtf8(QByteArray::fromBase64(base64.toLatin1())); }
};

} // namespace

TEST_F(Invoice, DecryptsWithTheConfiguredKey)
{
    const QString info = QStringLiteral("名称</>91310000MA1K</>地址");
    const QString hex = TeskAES::aes256_encrypt(QStringLiteral("FixtureBillKey16"), info);
    EXPECT_EQ(InvoiceSecretTool::decryptionOfBillingInformation(hex), info);
    // These are four bytes, less than one AES block, so decryption fails and gives a null string.
    EXPECT_TRUE(InvoiceSecretTool::decryptionOfBillingInformation(QStringLiteral("00112233")).isNull());
}

TEST_F(Invoice, AccountScrambling)
{
    struct Case {
        const char* account;
        int digit;
        const char* scrambled;
    };
    // Fixture row n is the ten letters from 'a' + n; column m stands for the digit m.
    const Case cases[] = {
        {"6222021234567890", 3, "6222021234ijklmd"},
        {"123456", 0, "bcdefg"},
        {"000000", 9, "jjjjjj"},
        {"12345", 4, ""},
        {"", 4, ""},
        {"AB12x4", 1, "bbcdbf"}, // a character that is no digit counts as 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvoiceSecretTool::encryption(QString::fromLatin1(c.account), c.digit), QLatin1String(c.scrambled))
            << c.account;
    // A digit above 9 has no table row. QString's == treats null and empty as equal, so this does
    // not tell them apart.
    EXPECT_EQ(InvoiceSecretTool::encryption(QStringLiteral("123456"), 10), QString());
}

TEST_F(Invoice, QrCodeTextJoinsTheFields)
{
    const QVariantMap full{{"kpName", "维鲁科技"},   {"kpCode", "91310000MA1K"},        {"kpAddr", "上海 1号"},
                           {"kpTel", "021-555"},     {"accountBlank", "招商银行"},       {"bankAccount", "6222021234567890"}};
    EXPECT_EQ(decoded(InvoiceSecretTool::encryptionOfflineEnterpriseQRcode(full, 3)),
              QStringLiteral("3维鲁科技</>91310000MA1K</>上海 1号</>021-555</>招商银行</>6222021234ijklmd"));

    // Fields that are missing, hold the word "null" or cannot be scrambled become empty, but their
    // separators stay, so a reader can still split by position: five separators for six fields.
    // The name is percent-decoded first.
    QVariantMap sparse{{"kpName", "A%20B"}, {"kpCode", "X"}, {"kpTel", "null"}, {"bankAccount", "12345"}};
    EXPECT_EQ(decoded(InvoiceSecretTool::encryptionOfflineEnterpriseQRcode(sparse, 0)),
              QStringLiteral("0A B</>X</></></></>"));
    // Broken escapes stay as they were.
    sparse[QStringLiteral("kpName")] = QStringLiteral("100%纯");
    EXPECT_EQ(decoded(InvoiceSecretTool::encryptionOfflineEnterpriseQRcode(sparse, 0)),
              QStringLiteral("0100%纯</>X</></></></>"));

    // Name and code are required, and an empty value is refused just like a missing one.
    for (const char* missing : {"kpName", "kpCode"}) {
        QVariantMap info = full;
        info.remove(QLatin1String(missing));
        EXPECT_TRUE(InvoiceSecretTool::encryptionOfflineEnterpriseQRcode(info).isNull()) << missing;
        info.insert(QLatin1String(missing), QString());
        EXPECT_TRUE(InvoiceSecretTool::encryptionOfflineEnterpriseQRcode(info).isNull()) << missing;
    }

    // The drawn digit leads the text and scrambles the account.
    const QString text = decoded(InvoiceSecretTool::encryptionOfflineEnterpriseQRcode(full));
    // Reading the first character of an empty text would be out of range, so this check has to
    // stop the test.
    ASSERT_FALSE(text.isEmpty());
    const int digit = text.at(0).digitValue();
    ASSERT_GE(digit, 0);
    EXPECT_EQ(text.mid(1, 4), QStringLiteral("维鲁科技"));
    EXPECT_TRUE(text.endsWith(InvoiceSecretTool::encryption(QStringLiteral("6222021234567890"), digit)));
}
