/*
 * Runs a full upload and download against a store on the loopback interface. The store is started
 * first, because the media hosts it reports go into the deployment settings that UtilTools reads.
 * An object is then uploaded with a token made by UtilTools and fetched again through its signed
 * URL, once per bucket. The user type and the encryption switch are global and are put back at the
 * end.
 */
#include "crypto/CryptoSettings.h"

#include "core/UtilTools.h"
#include "devserver/CloudStore.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

using namespace velune;

namespace {

// A status of 0 means that no HTTP answer came, for example after a refused connection.
struct Reply {
    int status = 0;
    QByteArray body;
};

// Runs until the reply is finished or the wait gives up, then copies out what is needed, because
// the reply is deleted later by the event loop.
Reply finish(QNetworkReply* reply)
{
    EXPECT_TRUE(test::waitUntil([reply] { return reply->isFinished(); }, 10000));
    Reply r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return r;
}

} // namespace

// The loopback store checks tokens and URL signatures by the store's published rules, so it
// catches a token or signature that the real store would refuse.
TEST(CloudStoreInterop, TheStoreAcceptsOurTokensAndSignedUrls)
{
    QTemporaryDir dir;
    // Each bucket has its own loopback address, so the host alone tells the store which bucket a
    // download is for.
    devserver::BucketConfig general{"general", "app-space", "fixture-ak-general", "fixture-sk-general", {}, QHostAddress("127.0.0.2"), 0};
    devserver::BucketConfig kf{"customerService", "kf-space", "fixture-ak-kf", "fixture-sk-kf", "fixture-url-sign-key",
                               QHostAddress("127.0.0.3"), 0};
    devserver::CloudStore store(dir.path());
    QString error;
    ASSERT_TRUE(store.start(QHostAddress::LocalHost, 0, {general, kf}, &error)) << qPrintable(error);

    // The media host is asked of the running store, so this must not be called before start has
    // succeeded.
    const auto bucket = [&](const devserver::BucketConfig& b) {
        return QJsonObject{{"bucket", b.name}, {"accessKey", b.accessKey}, {"secretKey", b.secretKey},
                           {"mediaHost", store.mediaHost(b.kind)}, {"urlSignKey", b.urlSignKey}};
    };
    test::ScopedDeploymentSection settings(QStringLiteral("cloud"),
                                           QJsonObject{{"general", bucket(general)}, {"customerService", bucket(kf)}});
    UtilTools::setUserTypeSource([] { return QStringLiteral("2"); });
    QNetworkAccessManager http;

    const auto upload = [&](const QString& key, const QByteArray& data) {
        auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const auto field = [&](const QByteArray& name, const QByteArray& value, bool file = false) {
            QHttpPart part;
            // The file name is what marks a form field as a file; the token and the key go without
            // one.
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           "form-data; name=\"" + name + "\"" + (file ? "; filename=\"blob\"" : ""));
            part.setBody(value);
            multi->append(part);
        };
        field("token", UtilTools::tokenQNUploadManager().toUtf8());
        field("key", key.toUtf8());
        field("file", data, true);
        auto* reply = http.post(QNetworkRequest(QUrl(store.uploadUrl())), multi);
        // The network manager does not take ownership of the body. As a child of the reply it
        // lives as long as the upload and is deleted with it.
        multi->setParent(reply);
        return finish(reply);
    };

    // For user type 2, switch "-1" leads to the general bucket and "2" to the customer-service
    // one, so both key pairs are tried.
    for (const char* sw : {"-1", "2"}) {
        UtilTools::setQiNiuEncryptSwitch(QLatin1String(sw));
        const QString key = UtilTools::qiNiuKeyByName(QStringLiteral("photo %1.png").arg(QLatin1String(sw)));
        const Reply stored = upload(key, "image bytes");
        ASSERT_EQ(stored.status, 200) << sw << " " << stored.body.constData();

        // Signing changes only customer-service URLs; the general one passes through as it is.
        const QString url = UtilTools::kfQiNiuUrlSign(UtilTools::urlQNUploadManagerByKey(key));
        const Reply fetched = finish(http.get(QNetworkRequest(QUrl(url))));
        EXPECT_EQ(fetched.status, 200) << qPrintable(url) << " " << fetched.body.constData();
        EXPECT_EQ(fetched.body, QByteArray("image bytes"));
    }
    // Unsigned, the customer-service host refuses the download.
    EXPECT_EQ(finish(http.get(QNetworkRequest(QUrl(UtilTools::urlQNUploadManagerByKey(
                                                       UtilTools::qiNiuKeyByName(QStringLiteral("photo 2.png")))))))
                  .status,
              403);
    UtilTools::setUserTypeSource(nullptr);
    UtilTools::setQiNiuEncryptSwitch(QStringLiteral("-1"));
}
