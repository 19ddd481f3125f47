/*
 * Decrypts billing information and builds the Base64 text of an enterprise QR code. For the code,
 * one digit from 0 to 9 picks a row of the scramble table, the end of the bank account is replaced
 * through that row, and the same digit is put in front of the joined fields. Key and table are
 * read from the deployment settings on each call.
 */
#include "core/crypto/InvoiceSecretTool.h"

#include "core/DeploymentSettings.h"
#include "core/crypto/Aes.h"
#include "core/crypto/Base64.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QStringDecoder>

namespace velune {

namespace {

QString field(const QVariantMap& info, const char* key)
{
    const QString value = info.value(QLatin1String(key)).toString();
    // A value that is the literal text "null" counts as missing.
    return value == QLatin1String("null") ? QString() : value;
}

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// Percent escapes decoded as UTF-8; a text whose escapes are broken stays as it was.
QString removePercentEncoding(const QString& text)
{
    if (!text.contains(u'%'))
        return text;
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // An escape needs two more bytes, so a text ending in "50%" is returned whole and
        // unchanged, even if earlier escapes were valid.
        if (i + 2 >= utf8.size())
            return text;
        const int high = hexDigit(QChar(utf8[i + 1]));
        const int low = hexDigit(QChar(utf8[i + 2]));
        if (high < 0 || low < 0)
            return text;
        // "%41" gives 4 * 16 + 1 = 65, the letter "A".
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return decoder.hasError() ? text : decoded;
}

} // namespace

QString InvoiceSecretTool::decryptionOfBillingInformation(const QString& hex)
{
    return TeskAES::aes256_decrypt(DeploymentSettings::instance().string(QStringLiteral("crypto.billingKey")), hex);
}

QString InvoiceSecretTool::encryptionOfflineEnterpriseQRcode(const QVariantMap& info)
{
    return encryptionOfflineEnterpriseQRcode(info, int(QRandomGenerator::global()->bounded(10)));
}

QString InvoiceSecretTool::encryptionOfflineEnterpriseQRcode(const QVariantMap& info, int random)
{
    const QString name = info.value(QStringLiteral("kpName")).toString();
    const QString code = info.value(QStringLiteral("kpCode")).toString();
    // Name and code are required; the other fields may be empty but keep their separators, so
    // positions do not shift.
    if (name.isEmpty() || code.isEmpty())
        return QString();
    const QString account = encryption(field(info, "bankAccount"), random);
    const QString separator = QStringLiteral("</>");
    const QString joined = QString::number(random) + name + separator + code + separator + field(info, "kpAddr")
        + separator + field(info, "kpTel") + separator + field(info, "accountBlank") + separator + account;
    // Escapes are decoded after joining, so one broken escape in any field leaves those of all
    // fields undecoded.
    return base64Encoding(removePercentEncoding(joined).toUtf8());
}

QString InvoiceSecretTool::encryption(const QString& account, int random)
{
    // The last six characters are replaced, so shorter accounts give null, as does a digit outside
    // the table's ten rows.
    if (account.size() <= 5 || random < 0 || random > 9)
        return QString();
    const QJsonArray table = DeploymentSettings::instance().value(QStringLiteral("crypto.billingScrambleTable")).toArray();
    const QString row = table.at(random).toString();
    if (row.size() != 10)
        return QString();
    QString out = account.left(account.size() - 6);
    for (const QChar c : account.right(6)) {
        // The digit is the position in the row, and a non-digit counts as 0. With a row
        // "abcdefghij", the account "1234567890" keeps "1234" and becomes "1234fghija".
        const int digit = c >= u'0' && c <= u'9' ? c.unicode() - '0' : 0;
        out.append(row.at(digit));
    }
    return out;
}

} // namespace velune
