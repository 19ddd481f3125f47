/*
 * Starts the whole back end inside the test process on a temporary data folder and gives tests the
 * client side of it: signed form posts, user sign-in and IM logins. The settings and the signing
 * helpers use the same constants, so both ends agree. A sign-in returns the user record, from
 * which come the user token, the IM credentials and finally a logged-in ImTestClient. Everything
 * runs on one event loop, so replies are awaited by pumping it, not by blocking.
 */
#pragma once

#include "core/crypto/CryptoTools.h"
#include "devserver/DevServer.h"
#include "devserver/ImTestClient.h"
#include "im/api/GKLoginAPI.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace velune::devserver::test {

struct Reply {
    // Stays 0 when no HTTP answer came, for example when the connection failed or the wait ran
    // out.
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    // A body that is not a JSON object gives an empty object, so lookups then return defaults
    // instead of failing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// How long a reply of the back end may take on a loaded machine: a limit, never a pause.
inline constexpr int kReplyWaitMs = 60000;

// Waits for a reply of a real HTTP client.
inline Reply finish(QNetworkReply* reply)
{
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. After a
    // timeout the test is marked failed and goes on with whatever has arrived.
    EXPECT_TRUE(velune::test::waitUntil([reply] { return reply->isFinished(); }, kReplyWaitMs));
    Reply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    // Names are lowered so that tests need not know the server's spelling. If a name comes twice,
    // the later value wins.
    for (const auto& [name, value] : reply->rawHeaderPairs())
        r.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return r;
}

inline QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// A text message as a client sends it: the content JSON in the message cipher.
inline pb::IMMsgData textMessage(quint32 from, quint32 to, const QString& json, bool group = false)
{
    pb::IMMsgData data;
    data.set_fromuserid(from);
    data.set_tosessionid(to);
    data.set_msgid(0);
    data.set_createtime(0);
    data.set_msgtype(group ? pb::MsgTypeGroupText : pb::MsgTypeSingleText);
    // Only the content is encrypted; the ids and the type travel as plain fields.
    data.set_msgdata(UtilTools::getEncryptMsg(json).toStdString());
    return data;
}

// Used both in the settings given to the server and for signing requests here, so a change reaches
// both sides at once.
constexpr auto kSalt = "test-sign-salt-of-thirty-six-chars-x";
constexpr auto kCsSalt = "test-customer-service-salt-forty-two-chars";
constexpr auto kEnvelopeKey = "TestEnvelopeKey!";
constexpr auto kUrlSignKey = "test-customer-bucket-url-sign-key";

// The whole back end in-process on free ports, over the demo company.
class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Port 0 lets the system choose a free port, so tests must take the real ones from the
        // running server. The buckets are told apart by loopback addresses of their own.
        QJsonObject settings{
            {"fixture", VELUNE_DEMO_FIXTURE},
            {"dataDir", dir.path()},
            {"im", QJsonObject{{"port", 0}}},
            {"web", QJsonObject{{"userCenter", QJsonObject{{"port", 0}}},
                                {"business", QJsonObject{{"port", 0}}},
                                {"customerService", QJsonObject{{"port", 0}}},
                                {"versionCheck", QJsonObject{{"port", 0}}},
                                {"oa", QJsonObject{{"port", 0}}},
                                {"keyStore", QJsonObject{{"port", 0}}}}},
            {"cloud", QJsonObject{{"upload", QJsonObject{{"port", 0}}},
                                  {"buckets", QJsonObject{{"general", QJsonObject{{"host", "127.0.0.2"}, {"name", "app-space"},
                                                                                 {"accessKey", "ak-general"}, {"secretKey", "sk-general"}}},
                                                          {"encrypted", QJsonObject{{"host", "127.0.0.3"}, {"name", "secure-files"},
                                                                                   {"accessKey", "ak-secure"}, {"secretKey", "sk-secure"}}},
                                                          // Its downloads need a signed address.
                                                          {"customerService", QJsonObject{{"host", "127.0.0.4"}, {"name", "kf-space"},
                                                                                         {"accessKey", "ak-kf"}, {"secretKey", "sk-kf"},
                                                                                         {"urlSignKey", kUrlSignKey}}}}}}},
            {"secrets", QJsonObject{{"signSalt", kSalt}, {"customerServiceSalt", kCsSalt}, {"envelopeKey", kEnvelopeKey}}},
        };
        // Comes after the defaults are filled in and before they are parsed, so an override can
        // change or remove any of them.
        adjustSettings(settings);
        QString error;
        auto parsed = DevServerSettings::fromJson(settings, dir.path(), &error);
        ASSERT_TRUE(parsed) << error.toStdString();
        ASSERT_TRUE(server.start(*parsed, &error)) << error.toStdString();
    }

    // A fixture may change the back end's settings before it starts (e.g. "largeCompany").
    virtual void adjustSettings(QJsonObject&) {}

    using Params = QList<QPair<QString, QString>>;

    static Params signedFields(WebHost host, const QString& times = QStringLiteral("093015123"),
                               const QString& random = QStringLiteral("000042"))
    {
        // The salt comes first for customer service and last for the other hosts. With the
        // defaults the others hash "093015123000042" followed by kSalt.
        const auto result = host == WebHost::CustomerService ? md5Hex(kCsSalt + times + random)
                                                             : md5Hex(times + random + kSalt);
        return {{"times", times}, {"random", random}, {"result", result}, {"macversion", "1.0.0"}};
    }

    static QByteArray formBody(const Params& params)
    {
        QByteArray body;
        for (const auto& [k, v] : params) {
            if (!body.isEmpty())
                body += '&';
            // Names and values are both encoded, so an & or = inside a value cannot split the
            // form.
            body += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
        }
        return body;
    }

    // A signed form POST, as the client's web layer sends it; params replace fields of the same name.
    Reply post(WebHost host, const QString& path, const Params& params, Params fields = {},
               const QByteArray& userToken = {})
    {
        // Passing fields of its own lets a test send another signature; an empty list means a
        // valid one for this host.
        if (fields.isEmpty())
            fields = signedFields(host);
        for (const auto& p : params) {
            // All earlier fields of that name go before the new one is added. Replacing times or
            // random this way leaves result computed from the old values.
            fields.removeIf([&](const auto& f) { return f.first == p.first; });
            fields.append(p);
        }
        QNetworkRequest request(QUrl(server.web().baseUrl(host) + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded; charset=utf-8");
        if (!userToken.isEmpty())
            request.setRawHeader("User-Token", userToken);
        return finish(http.post(request, formBody(fields)));
    }

    // Signs in and returns the login reply's user record.
    QJsonObject signIn(const QString& account, const QString& password = QStringLiteral("velune123"))
    {
        // The password is sent as its MD5 in hex, not as plain text.
        const auto r = post(WebHost::UserCenter, "usercenter/app/user/allow/login.do",
                            {{"userName", account}, {"passWord", md5Hex(password)}});
        // A refused login has no user record, so the caller gets an empty object and should check
        // it when the login matters.
        return r.json().value("user").toObject();
    }

    static QByteArray userToken(const QJsonObject& user)
    {
        // The user centre's cUserId travels under the name id, next to the sectoken from the same
        // sign-in.
        return QJsonDocument(QJsonObject{{"id", user.value("cUserId")}, {"sectoken", user.value("sectoken")}})
            .toJson(QJsonDocument::Compact);
    }

    // Another client of a demo user: signs in at the user centre, fetches the IM credentials as
    // the client does and logs in over IM with the given client type.
    std::unique_ptr<ImTestClient> imClientOf(const QString& account, pb::ClientType type = pb::ClientType2)
    {
        const auto user = signIn(account);
        const auto credentials = post(WebHost::UserCenter, "usercenter/app/IM/allow/loginIMNew.do",
                                      {{"userId", user.value("cUserId").toString()}}, {}, userToken(user)).json();
        auto client = std::make_unique<ImTestClient>(server.im().port());
        pb::IMLoginReq req;
        req.set_username(user.value("cUserId").toString().toStdString());
        // The IM password is built from two replies: the imKey just fetched and the token of the
        // sign-in record.
        req.set_password(GKLoginAPI::passwordField(credentials.value("imKey").toString(), user.value("token").toString())
                             .toStdString());
        req.set_onlinestatus(pb::OnlineStatus1);
        req.set_clienttype(type);
        client->send(1, 259, req);
        // Waiting for the answer means that the server has handled the login before the caller
        // goes on. Only its arrival is checked, not the result it carries.
        EXPECT_TRUE(client->next<pb::IMLoginRes>(1, 260, kReplyWaitMs));
        return client;
    }

    // Members are destroyed in reverse order: first the HTTP client, then the server, and last the
    // folder that the server keeps its data in.
    QTemporaryDir dir;
    DevServer server;
    QNetworkAccessManager http;
};

} // namespace velune::devserver::test
