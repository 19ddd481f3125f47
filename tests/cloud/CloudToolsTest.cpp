/*
 * Checks the cloud storage helpers of UtilTools: which bucket a user gets, upload tokens, object
 * keys, URL parameters, signatures, upload encryption and the error log. Bucket and encryption
 * both follow from two inputs, the encryption switch and the user type, which the tests set
 * through global hooks. The Cloud fixture installs a fixed server time, a user and a set of
 * deployment settings, and removes its hooks afterwards. Tokens and signatures contain the time,
 * so their exact expected texts hold only for that fixed clock. Streamed encryption is measured
 * against the whole-buffer result, which serves as the reference.
 */
#include "crypto/CryptoSettings.h"

#include "core/UtilTools.h"
#include "core/crypto/Digest.h"
#include "core/crypto/Rc4.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <random>

using namespace velune;

namespace {

// Every bucket has its own name, key pair and host, so a token or URL shows by itself which bucket
// was chosen. Only the customer-service bucket has a URL signing key, and its host carries a port.
QJsonObject fixtureCloudSection()
{
    const auto bucket = [](const char* name, const char* kind, const char* host) {
        return QJsonObject{{"bucket", name},
                           {"accessKey", QStringLiteral("fixture-access-key-") + QLatin1String(kind)},
                           {"secretKey", QStringLiteral("fixture-secret-key-") + QLatin1String(kind)},
                           {"mediaHost", host}};
    };
    QJsonObject customerService = bucket("kf-space", "kf", "kf.media.test:8081");
    customerService.insert("urlSignKey", "fixture-url-sign-key");
    return QJsonObject{{"general", bucket("app-space", "general", "img.media.test")},
                       {"customerService", customerService},
                       {"encrypted", bucket("enc-space", "enc", "enc.media.test")},
                       {"fileKeyStem", "fixture-file-key-stem"}};
}

// The 0.7 s shows how each user of the time rounds: token deadlines cut it off (1,700,000,000 +
// 3600), while the URL timestamp rounds up to the next second.
constexpr double kServerMs = 1'700'000'000'700.0;

class Cloud : public ::testing::Test {
protected:
    void SetUp() override
    {
        UtilTools::setServerTimeMillisecondSource([] { return kServerMs; });
        // These hooks read the members on each call, so a test can switch users just by assigning
        // userCenterId or userType.
        UtilTools::setUserCenterIdSource([this] { return userCenterId; });
        UtilTools::setUserTypeSource([this] { return userType; });
        UtilTools::setQiNiuEncryptSwitch(QStringLiteral("-1"));
    }
    // The hooks are global and two of them hold a pointer to this fixture, so they must be gone
    // before it is destroyed.
    void TearDown() override
    {
        UtilTools::setServerTimeMillisecondSource(nullptr);
        UtilTools::setUserCenterIdSource(nullptr);
        UtilTools::setUserTypeSource(nullptr);
        UtilTools::setQiNiuEncryptSwitch(QStringLiteral("-1"));
    }

    // The bucket a token names, read back from its policy.
    static QString scopeOf(const QString& token)
    {
        const QStringList parts = token.split(u':');
        // A token is access key, signature and policy joined by colons. With any other shape the
        // result is a null string, which matches no bucket name.
        if (parts.size() != 3)
            return QString();
        // The policy is JSON in the URL-safe Base64 alphabet; the standard alphabet would misread
        // "-" and "_".
        const auto policy = QJsonDocument::fromJson(
            QByteArray::fromBase64(parts[2].toLatin1(), QByteArray::Base64UrlEncoding));
        return policy.object().value("scope").toString();
    }

    // Members are built before SetUp and destroyed after TearDown, so the settings are in place
    // for the whole test.
    test::ScopedDeploymentSection settings{QStringLiteral("cloud"), fixtureCloudSection()};
    QString userCenterId = QStringLiteral("u-1001");
    QString userType = QStringLiteral("1");
};

} // namespace

TEST_F(Cloud, SwitchAndUserTypeChooseBucketsAndEncryption)
{
    struct Case {
        const char* sw;
        const char* userType;
        const char* chatBucket;
        const char* chatHost;
        const char* noticeBucket;
        bool encrypt;
    };
    // In the table, switch 1 covers employees, 2 covers customers (user type "2") and 3 covers
    // both; "-1", an empty value and "0" cover nobody. Covered employees get the encrypted bucket,
    // covered customers the customer-service one, and the rest the general one. Notices have no
    // encrypted bucket: for a covered user of either kind they go to customer service.
    const Case cases[] = {
        {"-1", "1", "app-space", "img.media.test", "app-space", false},
        {"-1", "2", "app-space", "img.media.test", "app-space", false},
        {"", "1", "app-space", "img.media.test", "app-space", false},
        {"0", "2", "app-space", "img.media.test", "app-space", false},
        {"1", "1", "enc-space", "enc.media.test", "kf-space", true},
        {"1", "2", "app-space", "img.media.test", "app-space", false},
        {"2", "1", "app-space", "img.media.test", "app-space", false},
        {"2", "2", "kf-space", "kf.media.test:8081", "kf-space", false},
        {"3", "0", "enc-space", "enc.media.test", "kf-space", true},
        {"3", "2", "kf-space", "kf.media.test:8081", "kf-space", false},
    };
    for (const auto& c : cases) {
        UtilTools::setQiNiuEncryptSwitch(QLatin1String(c.sw));
        userType = QLatin1String(c.userType);
        const QString label = QStringLiteral("switch %1, type %2").arg(c.sw, c.userType);
        EXPECT_EQ(scopeOf(UtilTools::tokenQNUploadManager()), QLatin1String(c.chatBucket)) << qPrintable(label);
        EXPECT_EQ(scopeOf(UtilTools::tokenQNUploadManagerForNotice()), QLatin1String(c.noticeBucket))
            << qPrintable(label);
        EXPECT_EQ(UtilTools::urlQNUploadManagerByKey(QStringLiteral("k/1")),
                  QStringLiteral("http://%1/k/1").arg(QLatin1String(c.chatHost)))
            << qPrintable(label);
        EXPECT_EQ(UtilTools::isNeedEncrypt(), c.encrypt) << qPrintable(label);
        // Being an employee depends on the user type alone, whatever the switch says; type "0"
        // counts as one too.
        EXPECT_EQ(UtilTools::isEmployeeType(), QLatin1String(c.userType) != QLatin1String("2"));
    }
    // The notice URL follows the notice bucket and its own key pair.
    UtilTools::setQiNiuEncryptSwitch(QStringLiteral("1"));
    userType = QStringLiteral("1");
    EXPECT_EQ(UtilTools::urlQNUploadManagerForNoticeByKey(QStringLiteral("n")), QStringLiteral("http://kf.media.test:8081/n"));
    // With the same switch and user, notices are signed with the customer-service pair and chat
    // files with the encrypted pair, so bucket and keys must be chosen together.
    EXPECT_TRUE(UtilTools::tokenQNUploadManagerForNotice().startsWith(QStringLiteral("fixture-access-key-kf:")));
    EXPECT_TRUE(UtilTools::tokenQNUploadManager().startsWith(QStringLiteral("fixture-access-key-enc:")));
}

TEST_F(Cloud, UploadTokenMatchesTheKnownAnswer)
{
    // The signature covers the encoded policy, so a change in the order or spacing of its JSON, or
    // in the deadline, gives another token.
    EXPECT_EQ(UtilTools::makeToken(QStringLiteral("fixture-access-key-general"),
                                   QStringLiteral("fixture-secret-key-general"), QStringLiteral("app-space")),
              QStringLiteral("fixture-access-key-general:IwdgTAojSi0ueIMtR_a2rSZRhm4=:"
                             "eyJkZWFkbGluZSI6MTcwMDAwMzYwMCwic2NvcGUiOiJhcHAtc3BhY2UifQ=="));
    // With the switch at "-1" the chat token must be the general bucket's, down to the last
    // character.
    EXPECT_EQ(UtilTools::tokenQNUploadManager(),
              UtilTools::makeToken(QStringLiteral("fixture-access-key-general"),
                                   QStringLiteral("fixture-secret-key-general"), QStringLiteral("app-space")));

    UtilTools::QiNiuPolicy policy;
    // Holds the policy by reference, so each call shows the lifetime set last.
    const auto deadline = [&] {
        return QJsonDocument::fromJson(policy.marshal(QStringLiteral("s")).toUtf8()).object().value("deadline").toInteger();
    };
    // The default lifetime is 3600 s from server time: 1,700,000,000 + 3600.
    EXPECT_EQ(deadline(), 1'700'003'600);
    policy.setExpires(120);
    EXPECT_EQ(deadline(), 1'700'000'120);
    // A negative lifetime falls back to the default instead of making a token that has already
    // expired.
    policy.setExpires(-5);
    EXPECT_EQ(deadline(), 1'700'003'600);
}

TEST_F(Cloud, ObjectKeysUseTheLocalMonth)
{
    // The month comes from this local clock and not from the server time, which lies in November
    // 2023 and would give 202311.
    test::FakeClock clock(QDateTime(QDate(2026, 3, 5), QTime(23, 59)).toMSecsSinceEpoch());
    EXPECT_EQ(UtilTools::qiNiuKeyByName(QStringLiteral("a.png")), QStringLiteral("IM/MAC/202603/a.png"));
    EXPECT_EQ(UtilTools::qiNiuMacGroupKeyByName(QStringLiteral("b.doc")), QStringLiteral("MAC/IM/GROUP/202603/b.doc"));
    EXPECT_EQ(UtilTools::qiNiuMacATTACHKeyByName(QStringLiteral("c")), QStringLiteral("MAC/IM/ATTACH/202603/c"));
    // With switch "3" and the fixture's user type "1", the URL points to the encrypted host; the
    // key itself is unchanged.
    UtilTools::setQiNiuEncryptSwitch(QStringLiteral("3"));
    EXPECT_EQ(UtilTools::qiNiuUrlByName(QStringLiteral("a.png")), QStringLiteral("http://enc.media.test/IM/MAC/202603/a.png"));
}

TEST_F(Cloud, EncryptedHostMustMatchExactly)
{
    struct Case {
        const char* url;
        bool encrypted;
    };
    // The whole host is compared, ignoring case and port, and only http and https count. A longer
    // host that begins with the right name, the name inside a path, and text without a scheme,
    // which has no host at all, are all refused.
    const Case cases[] = {
        {"http://enc.media.test/IM/a.png", true},
        {"HTTPS://ENC.Media.Test/a.png", true},
        {"http://enc.media.test:8080/a.png", true},
        {"ftp://enc.media.test/a.png", false},
        {"http://enc.media.test.evil.example/a.png", false},
        {"http://evil.example/enc.media.test/a.png", false},
        {"http://img.media.test/a.png", false},
        {"enc.media.test/a.png", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilTools::isQiNiuEncryptURL(QUrl(QString::fromLatin1(c.url))), c.encrypted) << c.url;
}

TEST_F(Cloud, ThumbnailAndPasswordKeys)
{
    struct Case {
        const char* url;
        const char* password;
        qint64 width;
        qint64 height;
        const char* result;
    };
    // The password is added only for the encrypted host, and a size only when it is not 0. The
    // order is password, width, height. A GIF, in upper or lower case, never gets a size but keeps
    // its password.
    const Case cases[] = {
        {"http://enc.media.test/a.png", "p", 120, 0, "http://enc.media.test/a.png?vlPass=p&vlImgW=120"},
        {"http://enc.media.test/a.png", nullptr, 0, 0, "http://enc.media.test/a.png"},
        {"http://enc.media.test/a.png", "p", 0, 0, "http://enc.media.test/a.png?vlPass=p"},
        {"http://img.media.test/a.png", "p", 300, 300, "http://img.media.test/a.png?vlImgW=300&vlImgH=300"},
        {"http://img.media.test/a.png", "p", 0, 0, "http://img.media.test/a.png"},
        // A look-alike host gets no password.
        {"http://x.example/enc.media.test/a.png", "p", 0, 50, "http://x.example/enc.media.test/a.png?vlImgH=50"},
        {"http://img.media.test/a.GIF", nullptr, 88, 88, "http://img.media.test/a.GIF"},
        {"http://enc.media.test/a.gif", "p", 88, 88, "http://enc.media.test/a.gif?vlPass=p"},
        {"http://img.media.test/a.png?x=1", nullptr, 10, 0, "http://img.media.test/a.png?x=1?vlImgW=10"},
    };
    for (const auto& c : cases) {
        // A null pointer from the table becomes a null string, which stands for no password.
        EXPECT_EQ(UtilTools::imageUrlStrForThumb(QString::fromLatin1(c.url), QString::fromLatin1(c.password), c.width,
                                                 c.height),
                  QLatin1String(c.result))
            << c.url << " " << c.width << "x" << c.height;
    }
    // A null URL stays null, so the caller does not end up with a string made of parameters alone.
    EXPECT_TRUE(UtilTools::imageUrlStrForThumb(QString(), QStringLiteral("p"), 1, 1).isNull());
    EXPECT_EQ(UtilTools::imageUrlStr(QStringLiteral("http://enc.media.test/a.png"), QStringLiteral("p")),
              QStringLiteral("http://enc.media.test/a.png?vlPass=p"));
    // The password must not be handed to a host that only starts with the right name.
    EXPECT_EQ(UtilTools::imageUrlStr(QStringLiteral("http://enc.media.test.evil.example/a.png"), QStringLiteral("p")),
              QStringLiteral("http://enc.media.test.evil.example/a.png"));
}

TEST_F(Cloud, ReadingAndRemovingTheKeys)
{
    // Here the password itself contains "=", while the sizes after it must still be read
    // correctly.
    const QString full = QStringLiteral("http://enc.media.test/a.png?vlPass=s3=cr&vlImgW=120&vlImgH=80");
    EXPECT_EQ(UtilTools::VLEncryPassword(full), QStringLiteral("cr")); // after the last "="
    EXPECT_EQ(UtilTools::VLEncryPassword(QStringLiteral("http://enc.media.test/a.png?vlPass=pw&vlImgW=1")),
              QStringLiteral("pw"));
    EXPECT_EQ(UtilTools::VLCompressImgW(full), 120);
    EXPECT_EQ(UtilTools::VLCompressImgH(full), 80);
    // A missing password is null and a missing size is 0, so both can be told from values that are
    // present.
    EXPECT_TRUE(UtilTools::VLEncryPassword(QStringLiteral("http://enc.media.test/a.png?vlImgW=5")).isNull());
    EXPECT_EQ(UtilTools::VLCompressImgH(QStringLiteral("http://enc.media.test/a.png?vlImgW=5")), 0);

    EXPECT_TRUE(UtilTools::isVLCustomUrl(full) && UtilTools::isVLEncrypt(full) && UtilTools::isVLCompressImg(full));
    // With only one key present, each test function must answer for its own key and not for custom
    // keys in general.
    const QString widthOnly = QStringLiteral("http://img.media.test/a.png?vlImgW=5");
    EXPECT_TRUE(UtilTools::isVLCompressImgW(widthOnly));
    EXPECT_FALSE(UtilTools::isVLCompressImgH(widthOnly));
    EXPECT_FALSE(UtilTools::isVLEncrypt(widthOnly));

    EXPECT_EQ(UtilTools::deleteVLCustomUrl(full), QStringLiteral("http://enc.media.test/a.png"));
    // Parameters that are not ours stay in the URL.
    EXPECT_EQ(UtilTools::deleteVLCustomUrl(QStringLiteral("http://h/a.png?x=1")), QStringLiteral("http://h/a.png?x=1"));
    // When the password was the first parameter, the next one has to take over its "?", or the URL
    // would have "&" with no query before it.
    EXPECT_EQ(UtilTools::deletePasswordForVLCustomUrl(full),
              QStringLiteral("http://enc.media.test/a.png?vlImgW=120&vlImgH=80"));
    // If the password was the only parameter, the "?" goes with it.
    EXPECT_EQ(UtilTools::deletePasswordForVLCustomUrl(QStringLiteral("http://enc.media.test/a.png?vlPass=p")),
              QStringLiteral("http://enc.media.test/a.png"));
    EXPECT_EQ(UtilTools::deletePasswordForVLCustomUrl(widthOnly), widthOnly);

    const QString key = QStringLiteral("cache-key");
    EXPECT_EQ(UtilTools::VLLocalPathOriginalKey(key), QStringLiteral("cache-keyvlLocalOriginalImgKey"));
    // Applying the function twice adds the suffix once, so a key that is already marked can be
    // passed in again.
    EXPECT_EQ(UtilTools::VLLocalPathOriginalKey(UtilTools::VLLocalPathOriginalKey(key)), UtilTools::VLLocalPathOriginalKey(key));
    // Every occurrence of the suffix is removed, not only the one at the end.
    EXPECT_EQ(UtilTools::VLLocalPathSmallKey(QStringLiteral("avlLocalOriginalImgKeybvlLocalOriginalImgKey")), QStringLiteral("ab"));
}

TEST_F(Cloud, HexDigits)
{
    struct Case {
        qint64 value;
        const char* hex;
    };
    // Only the lowest nine digits are kept: 0x1234567890 has ten and loses its leading 1. A
    // negative number is written as a minus sign and the digits of its absolute value.
    const Case cases[] = {
        {255, "ff"}, {0, "0"}, {15, "f"}, {16, "10"}, {1'700'000'061, "6553f13d"},
        {0xFFFFFFFFFLL, "fffffffff"}, {0x1234567890LL, "234567890"}, // at most nine digits
        {-1, "-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilTools::getHexByDecimal(c.value), QLatin1String(c.hex)) << c.value;
}

TEST_F(Cloud, CustomerServiceUrlsAreSigned)
{
    // Server time 1,700,000,000.7 s + 60 rounds to 1,700,000,061 = 0x6553f13d.
    EXPECT_EQ(UtilTools::getNowTimeTimestamp(), QStringLiteral("6553f13d"));
    // The URL comes back as it went in, with the space and the Chinese character not
    // percent-encoded. The t parameter is the timestamp checked above.
    EXPECT_EQ(UtilTools::kfQiNiuUrlSign(QStringLiteral("http://kf.media.test:8081/dir/a b中.png")),
              QStringLiteral("http://kf.media.test:8081/dir/a b中.png?sign=0e49fea45b5ca050966971d0600b35e6&t=6553f13d"));
    // With a query already present, the signature joins it with "&" instead of "?".
    EXPECT_EQ(UtilTools::kfQiNiuUrlSign(QStringLiteral("http://kf.media.test:8081/v.mp4?vframe=1")),
              QStringLiteral("http://kf.media.test:8081/v.mp4?vframe=1&sign=496935a87b49eb8918a04371ae0dc262&t=6553f13d"));
    // Only the exact customer-service host is signed; other URLs must come back untouched.
    for (const char* other : {"http://img.media.test/v.mp4", "http://kf.media.test.evil.example/v.mp4",
                              "http://evil.example/kf.media.test/v.mp4"})
        EXPECT_EQ(UtilTools::kfQiNiuUrlSign(QLatin1String(other)), QLatin1String(other));
}

TEST_F(Cloud, UploadsAreEncryptedPerUser)
{
    // The key depends on the user id alone, so the same user can decrypt later. Without an id
    // there is no key, only a null string.
    const QString key = UtilTools::qiNiuEPRc4SetSecretKeyByUserid(QStringLiteral("u-1001"));
    EXPECT_EQ(key, QStringLiteral("49d02ccaf333d287faf18405070ddd77"));
    EXPECT_TRUE(UtilTools::qiNiuEPRc4SetSecretKeyByUserid(QString()).isNull());

    const QByteArray data("a file of some bytes");
    // Without encryption the result still holds a value, the data itself; an empty result is kept
    // for failure.
    EXPECT_EQ(UtilTools::qiNiuRc4EncryptData(data), data); // switch "-1"

    UtilTools::setQiNiuEncryptSwitch(QStringLiteral("1"));
    const auto first = UtilTools::qiNiuRc4EncryptData(data);
    ASSERT_TRUE(first);
    EXPECT_NE(*first, data);
    // Every upload starts at the beginning of the key stream.
    EXPECT_EQ(UtilTools::qiNiuRc4EncryptData(data), first);
    // Decrypting with the derived key and decrypting by user id must agree; a different user id
    // gives other bytes.
    EXPECT_EQ(EPRc4CryptorManager::shareInstance().dencryptData(*first, key), data);
    EXPECT_EQ(UtilTools::qiNiuRc4DencryptorWithKeyByUserid(QStringLiteral("u-1001"), *first), data);
    EXPECT_NE(UtilTools::qiNiuRc4DencryptorWithKeyByUserid(QStringLiteral("u-1002"), *first), data);
    // Without a user id the data comes back as it is, here still encrypted.
    EXPECT_EQ(UtilTools::qiNiuRc4DencryptorWithKeyByUserid(QString(), *first), *first);

    // Encryption is required but there is no user to key it: no plain upload slips through.
    userCenterId.clear();
    // The empty result tells the caller not to upload, which is different from getting the plain
    // data back.
    EXPECT_FALSE(UtilTools::qiNiuRc4EncryptData(data));
    // Under switch "1" a customer's files are not encrypted, so the missing user id no longer
    // matters.
    userType = QStringLiteral("2");
    EXPECT_EQ(UtilTools::qiNiuRc4EncryptData(data), data);
}

TEST_F(Cloud, AStreamedFileGivesTheBytesOfTheWholeBufferCipher)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 gen(57);
    const auto fileOf = [&](qint64 size) {
        QByteArray data(size, Qt::Uninitialized);
        for (auto& c : data)
            c = char(gen());
        // The size is the file name, so files of different sizes do not overwrite one another.
        const QString path = dir.filePath(QStringLiteral("f%1").arg(size));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return std::pair{path, data};
    };
    // Read the way an upload may: in steps of one size, rewinding now and then.
    const auto readAll = [](QIODevice& device, qint64 step) {
        QByteArray out;
        QByteArray chunk(step, Qt::Uninitialized);
        while (true) {
            // A read may give fewer bytes than asked for, so only n are kept. Both 0 at the end
            // and -1 on error stop the loop, and a failed read then shows up as missing bytes.
            const qint64 n = device.read(chunk.data(), step);
            if (n <= 0)
                break;
            out.append(chunk.constData(), n);
        }
        return out;
    };

    UtilTools::setQiNiuEncryptSwitch(QStringLiteral("1"));
    // Around the reader's and the network's usual chunks, and the cipher's eight-byte steps.
    for (const qint64 size : {1, 7, 8, 9, 4095, 4096, 4097, 16383, 16384, 16385, 65535, 65536, 65537, 1048579}) {
        // The whole buffer encrypted in one call is the reference for all step sizes.
        const auto [path, plain] = fileOf(size);
        const auto whole = UtilTools::qiNiuRc4EncryptData(plain);
        ASSERT_TRUE(whole);
        for (const qint64 step : {1, 7, 4096, 16384, 65536, 1 << 20}) {
            // Reading byte by byte is left out for the largest file only, where it would take over
            // a million calls in each pass.
            if (step == 1 && size > 70000)
                continue;
            SCOPED_TRACE(testing::Message() << "size " << size << ", step " << step);
            auto device = UtilTools::qiNiuRc4EncryptFile(path);
            ASSERT_TRUE(device);
            // A sequential device could not be rewound, and a request body must be readable again
            // when the request is sent a second time.
            EXPECT_FALSE(device->isSequential());
            // The cipher adds no header and no padding, so the size of the upload is known before
            // anything is encrypted.
            EXPECT_EQ(device->size(), size);
            EXPECT_EQ(readAll(*device, step), *whole);
            // A rewound body (a resent request) and a jump into the middle give the same bytes.
            ASSERT_TRUE(device->seek(0));
            EXPECT_EQ(readAll(*device, step), *whole);
            // The cipher has to be brought to this offset of the key stream. For size 7 the jump
            // goes to byte 3, inside an eight-byte step; for size 1 it goes to 0.
            ASSERT_TRUE(device->seek(size / 2));
            EXPECT_EQ(readAll(*device, step), whole->mid(size / 2));
        }
    }
    // Two files read in turn each start at the beginning of the key stream.
    const auto [path, plain] = fileOf(5000);
    auto a = UtilTools::qiNiuRc4EncryptFile(path);
    auto b = UtilTools::qiNiuRc4EncryptFile(path);
    // The first file is left half read while the second is read to its end. If the two shared
    // cipher state, the rest of the first would come out wrong.
    const QByteArray firstHalf = a->read(2500);
    EXPECT_EQ(b->readAll(), *UtilTools::qiNiuRc4EncryptData(plain));
    EXPECT_EQ(firstHalf + a->readAll(), *UtilTools::qiNiuRc4EncryptData(plain));

    // In the clear when the switch says so; nothing without a user to key it, or without a file.
    UtilTools::setQiNiuEncryptSwitch(QStringLiteral("-1"));
    EXPECT_EQ(UtilTools::qiNiuRc4EncryptFile(path)->readAll(), plain);
    UtilTools::setQiNiuEncryptSwitch(QStringLiteral("1"));
    EXPECT_FALSE(UtilTools::qiNiuRc4EncryptFile(dir.filePath("missing")));
    // As with the buffer version, a missing user gives no device at all rather than one that reads
    // in the clear.
    userCenterId.clear();
    EXPECT_FALSE(UtilTools::qiNiuRc4EncryptFile(path));
}

TEST_F(Cloud, UploadErrorLogAppendsCapsAndKeepsNoTokens)
{
    // The log outlasts a test run, so records left from before would upset the counts below.
    QFile::remove(UtilTools::uploadErrorLogPath());
    UtilTools::UploadResponseInfo info;
    info.errorDescription = QStringLiteral("timed out");
    info.statusCode = 503;
    info.broken = true;
    info.reqId = QStringLiteral("req-1");
    // Entries with "token" in the key are dropped, in upper or lower case. The retries entry,
    // whose value is a number, is not kept either; the failing URL is.
    info.errorUserInfo = {{"NSErrorFailingURLStringKey", "http://up.example/"},
                          {"uploadToken", "AK:sign:policy"},
                          {"X-Token", "secret"},
                          {"retries", 3}};
    UtilTools::saveQiNiuUploadErrorByPath(QStringLiteral("/tmp/a.png"), info);
    // Fields left at their defaults are not written, so this record holds only its path.
    UtilTools::saveQiNiuUploadErrorByPath(QStringLiteral("/tmp/b.png"), UtilTools::UploadResponseInfo{});

    const auto read = [] {
        QFile file(UtilTools::uploadErrorLogPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).array();
    };
    QJsonArray records = read();
    ASSERT_EQ(records.size(), 2);
    const QJsonObject first = records.at(0).toObject();
    EXPECT_EQ(first, (QJsonObject{{"error", "timed out"},
                                  {"NSErrorFailingURLStringKey", "http://up.example/"},
                                  {"path", "/tmp/a.png"},
                                  {"statusCode", 503},
                                  {"reqId", "req-1"},
                                  {"broken", true}}));
    EXPECT_EQ(records.at(1).toObject(), (QJsonObject{{"path", "/tmp/b.png"}}));

    // The two records from before plus a full limit of new ones go over by two. The oldest are
    // dropped first, so the log then begins at /tmp/0.
    for (int n = 0; n < UtilTools::kUploadErrorLogLimit; ++n)
        UtilTools::saveQiNiuUploadErrorByPath(QStringLiteral("/tmp/%1").arg(n), UtilTools::UploadResponseInfo{});
    records = read();
    ASSERT_EQ(records.size(), UtilTools::kUploadErrorLogLimit);
    EXPECT_EQ(records.first().toObject().value("path").toString(), QStringLiteral("/tmp/0"));
    EXPECT_EQ(records.last().toObject().value("path").toString(),
              QStringLiteral("/tmp/%1").arg(UtilTools::kUploadErrorLogLimit - 1));

    // A damaged log starts over rather than failing the record.
    QFile damaged(UtilTools::uploadErrorLogPath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("{not json");
    // Closing writes out the buffered text; otherwise the next call might not find the damaged
    // content on disk.
    damaged.close();
    UtilTools::saveQiNiuUploadErrorByPath(QStringLiteral("/tmp/new"), UtilTools::UploadResponseInfo{});
    // The old records are gone, and the new one is the only entry.
    EXPECT_EQ(read().size(), 1);
}
