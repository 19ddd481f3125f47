/*
 * Checks the deployment file in the source tree from two sides. One test gathers the strings of
 * the secret sections and searches the files under src for them; the other checks the sizes, exact
 * values and table shape of the crypto section. Both read the file through shippedSettings,
 * directly from the source directory and not through DeploymentSettings, so fixture sections set
 * by other tests have no effect here.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QStringList kSecretSections = {QStringLiteral("crypto"), QStringLiteral("cloud"), QStringLiteral("web")};

// Walks arrays and objects depth first and appends each string to out. Numbers, booleans, null and
// a missing section add nothing.
void collectStrings(const QJsonValue& value, QStringList& out)
{
    if (value.isString()) {
        out << value.toString();
    } else if (value.isArray()) {
        for (const auto& item : value.toArray())
            collectStrings(item, out);
    } else if (value.isObject()) {
        for (const auto& item : value.toObject())
            collectStrings(item, out);
    }
}

QJsonObject shippedSettings()
{
    QFile file(QStringLiteral(VELUNE_SOURCE_DIR "/resources/deployment.json"));
    // ASSERT_TRUE cannot be used in a function that returns a value. After a failed open the
    // result is an empty object, which the checks in both tests then reject.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// Keys, IVs, salts and stems live in the deployment file only: none may be built into the code.
TEST(DeploymentSecrets, NoSecretValueAppearsUnderSrc)
{
    const QJsonObject settings = shippedSettings();
    QStringList secrets;
    for (const auto& section : kSecretSections)
        collectStrings(settings.value(section), secrets);
    // Without this, an empty list would let the search below pass without looking for anything.
    ASSERT_FALSE(secrets.isEmpty());

    QStringList findings;
    QDirIterator it(QStringLiteral(VELUNE_SOURCE_DIR "/src"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        // The limit counts UTF-16 units while the search compares UTF-8 bytes. A ten-letter row of
        // the scramble table is long enough to be searched for. A finding shows just the first
        // four characters, which keeps the full value out of the test log.
        for (const auto& secret : secrets) {
            // Short values (bucket names, flags) are not secrets and may well occur in words.
            if (secret.size() >= 8 && content.contains(secret.toUtf8()))
                findings << it.filePath() + QStringLiteral(": ") + secret.left(4) + QStringLiteral("…");
        }
    }
    EXPECT_TRUE(findings.isEmpty()) << qPrintable(findings.join(u'\n'));
}

TEST(DeploymentSecrets, ShippedValuesAreTheDeploymentsAndFitTheCiphers)
{
    const QJsonObject crypto = shippedSettings().value(QStringLiteral("crypto")).toObject();
    struct Case {
        const char* name;
        int bytes;
    };
    // Sizes are counted in UTF-8 bytes, since a cipher takes bytes and not characters. A missing
    // name reads as an empty string and fails with size 0.
    for (const Case c : {Case{"aesIv", 16}, Case{"aesIvUserCenter", 16}, Case{"billingKey", 16},
                         Case{"messageKey", 32}, Case{"requestSalt", 36}})
        EXPECT_EQ(crypto.value(QLatin1String(c.name)).toString().toUtf8().size(), c.bytes) << c.name;
    // These must match what the back end and the other clients of the deployment hold.
    EXPECT_EQ(crypto.value("aesIv").toString(), QStringLiteral("tulipcoastmirror"));
    EXPECT_EQ(crypto.value("aesIvUserCenter").toString(), QStringLiteral("harborlampwisdom"));
    EXPECT_EQ(crypto.value("billingKey").toString(), QStringLiteral("3WQEZZTRMVLpRVnK"));
    EXPECT_EQ(crypto.value("messageKey").toString(), QStringLiteral("k7Qm2xWp9Lr4Tz8Nv3Hs6Jd1Fb5Gc0Ya"));

    const QJsonArray table = crypto.value(QStringLiteral("billingScrambleTable")).toArray();
    // Ten rows for the leading digit and ten columns for the account digits. The row count must
    // stop the test, because the loop below would pass on an empty table.
    ASSERT_EQ(table.size(), 10);
    for (const auto& row : table) {
        const QString letters = row.toString();
        EXPECT_EQ(letters.size(), 10);
        // Distinct letters keep the scrambled digits readable by the scanner.
        EXPECT_EQ(QSet<QChar>(letters.begin(), letters.end()).size(), 10) << qPrintable(letters);
        for (const QChar ch : letters)
            EXPECT_TRUE(ch >= u'a' && ch <= u'z') << qPrintable(letters);
    }
}
