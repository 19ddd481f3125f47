#pragma once

#include <QString>
#include <QVariantMap>

namespace velune {

// A company's billing information: decryption of the hex form, and the text of the offline
// enterprise QR code with the account's last six digits scrambled. The key and the scramble
// table come from the deployment settings ("crypto.billingKey", "crypto.billingScrambleTable").
class InvoiceSecretTool {
public:
    // The billing information inside the hex text, or a null string.
    static QString decryptionOfBillingInformation(const QString& hex);
    // Base64 of "<digit><name></>code</>addr</>tel</>bank</>account" for the keys "kpName",
    // "kpCode" (both required), "kpAddr", "kpTel", "accountBlank", "bankAccount"; null
    // without a name or a tax code.
    static QString encryptionOfflineEnterpriseQRcode(const QVariantMap& info);
    // The same with a given scramble digit (0 to 9).
    static QString encryptionOfflineEnterpriseQRcode(const QVariantMap& info, int random);
    // The account with its last six characters replaced by letters of the table's row `random`;
    // empty for five characters or fewer, or a digit outside 0 to 9.
    static QString encryption(const QString& account, int random);
};

} // namespace velune
