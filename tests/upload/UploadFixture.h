/*
 * Runs each upload test against a cloud store on loopback. SetUp moves the application folder into
 * a temporary directory, starts the store and then builds the client's settings from the addresses
 * the store reports, so the start has to come first. The helpers let a test change those settings,
 * make files, fetch a URL and read the error log. The signed-in user, hooks, folder and settings
 * are shared by the whole process, so TearDown resets them.
 */
#pragma once

#include "core/AppFolder.h"
#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "core/cloud/CloudTools.h"
#include "core/util/UtilHooks.h"
#include "devserver/CloudStore.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

namespace velune::test {

// The loopback cloud store with a public and an encrypted bucket, the client's deployment
// settings pointing at it, a fresh application folder and a signed-in employee.
class UploadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Read before the folder is changed, since TearDown goes back to this value.
        previousFolder = applicationSupportDirectory();
        setApplicationSupportDirectory(dir.filePath("app"));
        QDir().mkpath(dir.filePath("app"));
        QString error;
        ASSERT_TRUE(store.start(QHostAddress::LocalHost, 0, {general, encrypted}, &error)) << qPrintable(error);
        useSettings(store.uploadUrl(), general.secretKey);
        GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
        UtilTools::setUserTypeSource([] { return QStringLiteral("1"); }); // an employee
        UtilTools::setUserCenterIdSource([] { return QStringLiteral("uc-77"); });
    }
    void TearDown() override
    {
        UtilTools::setUserTypeSource(nullptr);
        UtilTools::setUserCenterIdSource(nullptr);
        // SetUp leaves this switch alone; the reset is for tests that change it.
        UtilTools::setQiNiuEncryptSwitch(QStringLiteral("-1"));
        GKClientState::shareInstance().setUserID(QString());
        setApplicationSupportDirectory(previousFolder);
        DeploymentSettings::instance().load();
    }

    // The client's settings; a wrong secret makes every public-bucket token a bad one.
    void useSettings(const QString& uploadUrl, const QString& generalSecret)
    {
        // Starting from the deployment file keeps its other sections. If it cannot be opened, the
        // settings hold just the two sections inserted below.
        QFile file(QStringLiteral(":/velune/deployment.json"));
        QJsonObject all;
        if (file.open(QIODevice::ReadOnly))
            all = QJsonDocument::fromJson(file.readAll()).object();
        // The secret comes apart from b, so the client can hold another key than the one the store
        // was started with.
        const auto bucket = [&](const devserver::BucketConfig& b, const QString& secret) {
            return QJsonObject{{"bucket", b.name}, {"accessKey", b.accessKey}, {"secretKey", secret},
                               {"mediaHost", store.mediaHost(b.kind)}};
        };
        all.insert("cloud", QJsonObject{{"general", bucket(general, generalSecret)},
                                        {"encrypted", bucket(encrypted, encrypted.secretKey)},
                                        {"fileKeyStem", "fixture-file-key-stem"}});
        // Replaces the whole section, including a stall timeout set earlier, so setStallTimeout
        // has to come after useSettings.
        all.insert("upload", QJsonObject{{"cloudUrl", uploadUrl}});
        DeploymentSettings::instance().setValues(all);
    }

    // extra: further keys of the section, as an older deployment file may carry.
    static void setStallTimeout(qint64 stallSeconds, const QJsonObject& extra = {})
    {
        QJsonObject all = DeploymentSettings::instance().values();
        QJsonObject upload = all.value("upload").toObject();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            upload.insert(it.key(), it.value());
        // Inserted after the extras, so stallSeconds wins: with 2 here and 9 under the same key in
        // extra, the section ends with 2.
        upload.insert("stallTimeoutSeconds", stallSeconds);
        all.insert("upload", upload);
        DeploymentSettings::instance().setValues(all);
    }

    QString writeFile(const QString& name, const QByteArray& data)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    // An empty result means a status other than 200 or an empty body; the two look the same to the
    // caller.
    QByteArray download(const QString& url)
    {
        QNetworkReply* reply = http.get(QNetworkRequest(QUrl(url)));
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }, 10000));
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? reply->readAll()
                                                                                         : QByteArray();
    }

    // A log that is missing or holds no JSON array reads as an empty array.
    static QJsonArray errorLog()
    {
        QFile f(UtilTools::uploadErrorLogPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).array();
    }

    QTemporaryDir dir;
    QString previousFolder;
    devserver::BucketConfig general{"general", "app-space", "fixture-ak-general", "fixture-sk-general", {},
                                    QHostAddress("127.0.0.2"), 0};
    devserver::BucketConfig encrypted{"encrypted", "secure-files", "fixture-ak-secure", "fixture-sk-secure", {},
                                      QHostAddress("127.0.0.3"), 0};
    // Declared after dir, whose path it is built with, and so destroyed before dir removes the
    // folder.
    devserver::CloudStore store{dir.path()};
    QNetworkAccessManager http;
};

} // namespace velune::test
