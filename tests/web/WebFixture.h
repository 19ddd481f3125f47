#pragma once

#include "core/DeploymentSettings.h"
#include "devserver/DevServerFixture.h"
#include "support/FakeClock.h"
#include "web/GKHttpModule.h"
#include "web/PVMangerToken.h"
#include "web/UserData.h"

#include <QFile>

namespace velune::test {

using devserver::WebCall;
using devserver::WebHost;

// What a handler of the back end saw of one call.
struct SeenCall {
    QString path;
    QMap<QString, QString> params;
    QHash<QByteArray, QByteArray> headers;
    QByteArray method;
    QByteArray body;
};

// How a call ended: each callback counted, so a second completion shows.
struct WebOutcome {
    int successes = 0;
    int failures = 0;
    QJsonObject reply;
    WebError error;
    bool done() const { return successes + failures > 0; }
    WebSuccess onSuccess() { return [this](const QJsonObject& r) { ++successes; reply = r; }; }
    WebFailure onFailure() { return [this](const WebError& e) { ++failures; error = e; }; }
};

// Cancels a call still running when the test leaves early, and delivers the cancel while the
// WebOutcome it writes to still exists: declared after that WebOutcome.
struct EndsCall {
    WebTaskPtr task;
    ~EndsCall()
    {
        if (task) {
            task->cancel();
            drainMainQueue();
        }
    }
};

// The development back end with the client's settings pointed at it, on a fake clock that
// stands at 09:30:15.123 local time.
class WebClientTest : public devserver::test::DevServerTest {
protected:
    static qint64 startMs() { return QDateTime(QDate(2026, 3, 2), QTime(9, 30, 15, 123)).toMSecsSinceEpoch(); }

    void SetUp() override
    {
        DevServerTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(server.web().listen(WebHost::Oa, QHostAddress::LocalHost, 0));
        QFile file(QStringLiteral(":/velune/deployment.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto all = QJsonDocument::fromJson(file.readAll()).object();
        auto crypto = all.value("crypto").toObject();
        crypto.insert("requestSalt", devserver::test::kSalt);
        all.insert("crypto", crypto);
        QJsonObject web = all.value("web").toObject();
        web.insert("customerServiceSalt", devserver::test::kCsSalt);
        web.insert("envelopeKey", devserver::test::kEnvelopeKey);
        for (auto [name, host] : {std::pair{"userCenter", WebHost::UserCenter}, std::pair{"oa", WebHost::Oa},
                                  std::pair{"business", WebHost::Business},
                                  std::pair{"customerService", WebHost::CustomerService},
                                  std::pair{"versionCheck", WebHost::VersionCheck},
                                  std::pair{"keyStore", WebHost::KeyStore}})
            web.insert(name, QJsonObject{{"url", server.web().baseUrl(host)}});
        all.insert("web", web);
        DeploymentSettings::instance().setValues(all);
        GKHttpModule::setRandomSource([] { return 42u; });
    }

    void TearDown() override
    {
        UserData::instance().resetPropertiesToNil();
        PVMangerToken::quitLogin();
        PVMangerToken::setForcedLogoutHandler({});
        PVMangerToken::setStoredTokenSource({});
        GKHttpModule::setRandomSource({});
        EXPECT_TRUE(waitUntil([] {
            drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        }));
        server.stop(); // before the fake clock its timers came from
        DeploymentSettings::instance().load();
    }

    // True once no web call runs any more: every reply was read and handed to its caller.
    static bool webIdle()
    {
        return waitUntil([] {
            drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        });
    }

    static QString url(WebHost host, const QString& path) { return GKHttpModule::baseUrl(kind(host)) + path; }
    static WebHostKind kind(WebHost host)
    {
        switch (host) {
        case WebHost::UserCenter: return WebHostKind::UserCenter;
        case WebHost::Oa: return WebHostKind::Oa;
        case WebHost::CustomerService: return WebHostKind::CustomerService;
        case WebHost::VersionCheck: return WebHostKind::VersionCheck;
        case WebHost::KeyStore: return WebHostKind::KeyStore;
        default: return WebHostKind::Business;
        }
    }

    // Routes a path to a recorder that answers with reply (or what respond gives).
    void record(WebHost host, const QString& path, QList<SeenCall>& seen, QJsonObject reply = {{"result", "true"}},
                std::function<QJsonObject(int callNumber)> respond = {})
    {
        server.web().route(host, path, [&seen, reply, respond](const WebCall& c) {
            seen.append({c.path, c.params, c.http->headers, c.http->method, c.http->body});
            return respond ? respond(int(seen.size())) : reply;
        });
    }

    // Signs a demo user in at the back end and fills the record and the token as the login does.
    QJsonObject signInClient(const QString& account = QStringLiteral("wangxiaoming"))
    {
        const auto user = signIn(account);
        UserData::instance().setUserDataWithDic(user);
        PVMangerToken::shareInstance().setSecTokenString(user.value("sectoken").toString());
        return user;
    }

    static bool wait(const WebOutcome& o) { return waitUntil([&o] { return o.done(); }); }

    FakeClock clock{startMs()};
};

} // namespace velune::test
