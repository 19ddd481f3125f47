#pragma once

#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "devserver/DevServerFixture.h"
#include "login/GKLoginManager.h"
#include "login/VLUserConfig.h"
#include "platform/SecretStore.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

#include <QFile>
#include <QTcpServer>

namespace velune::test {

using devserver::WebCall;
using devserver::WebHost;

// The IM and web singletons keep their timers for the process, so the clock outlives them.
inline FakeClock& loginClock()
{
    static FakeClock* clock = new FakeClock(QDateTime(QDate(2026, 3, 2), QTime(9, 30, 15, 123)).toMSecsSinceEpoch());
    return *clock;
}

// A loopback port with nothing listening.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Records what the client state's user state went through.
struct StateTrail {
    StateTrail()
    {
        QObject::connect(&GKClientState::shareInstance(), &GKClientState::userStateChanged, &owner,
                         [this](quint64 now, quint64) { states << now; });
    }
    QObject owner;
    QList<quint64> states;
};

// How one login ended.
struct LoginOutcome {
    int calls = 0;
    LoginResult result;
    GKLoginManager::Completion completion()
    {
        return [this](const LoginResult& r) {
            ++calls;
            result = r;
        };
    }
};

// The development back end in-process, the client's deployment pointed at it (the primary
// IM host is the back end's IM server unless a test closes it), an in-memory secret store.
class LoginSequenceTest : public devserver::test::DevServerTest {
protected:
    void SetUp() override
    {
        loginClock();
        DevServerTest::SetUp();
        if (HasFatalFailure())
            return;
        secrets = std::make_shared<MemorySecretStoreBackend>();
        SecretStore::setBackend(secrets);
        GKClientState::shareInstance().resetForTesting();
        pointClientAt(server.im().port(), server.im().port());
        GKHttpModule::setRandomSource([] { return 42u; });
    }

    void TearDown() override
    {
        GKLoginManager::instance().logout();
        EXPECT_TRUE(waitUntil([] {
            drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        }));
        GKHttpModule::setRandomSource({});
        // The accounts this case remembered on the machine are its own; the next case meets none.
        auto& config = VLUserConfig::sharedInstance();
        for (const QString& name : config.allUsers())
            config.deleteUserByName(name);
        config.forgetLastLogin();
        server.stop();
        DeploymentSettings::instance().load();
        SecretStore::setBackend(nullptr);
    }

    void pointClientAt(quint16 primaryPort, quint16 fallbackPort)
    {
        QFile file(QStringLiteral(":/velune/deployment.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto all = QJsonDocument::fromJson(file.readAll()).object();
        auto crypto = all.value("crypto").toObject();
        crypto.insert("requestSalt", devserver::test::kSalt);
        all.insert("crypto", crypto);
        // The shipped web values (the store page, ...) stay; the hosts are the back end's.
        auto web = all.value("web").toObject();
        web.insert("customerServiceSalt", devserver::test::kCsSalt);
        web.insert("envelopeKey", devserver::test::kEnvelopeKey);
        for (auto [name, host] : {std::pair{"userCenter", WebHost::UserCenter}, std::pair{"business", WebHost::Business},
                                  std::pair{"customerService", WebHost::CustomerService},
                                  std::pair{"versionCheck", WebHost::VersionCheck}, std::pair{"oa", WebHost::Oa},
                                  std::pair{"keyStore", WebHost::KeyStore}})
            web.insert(name, QJsonObject{{"url", server.web().baseUrl(host)}});
        all.insert("web", web);
        all.insert("im", QJsonObject{{"primaryHost", "127.0.0.1"}, {"primaryPort", primaryPort},
                                     {"fallbackHost", "127.0.0.1"}, {"fallbackPort", fallbackPort},
                                     {"messageFilePort", 8701}});
        DeploymentSettings::instance().setValues(all);
    }

    // Moves the fake clock in steps, letting sockets and queues work after each.
    static void advance(qint64 ms, qint64 stepMs = 500)
    {
        for (qint64 done = 0; done < ms; done += stepMs) {
            loginClock().advance(std::min(stepMs, ms - done));
            drainMainQueue();
        }
    }

    // Routes a path to a recorder of its parameters that answers with reply.
    void record(WebHost host, const QString& path, QList<QMap<QString, QString>>& seen,
                std::function<QJsonObject(const WebCall&)> reply)
    {
        server.web().route(host, path, [&seen, reply](const WebCall& c) {
            seen.append(c.params);
            return reply(c);
        });
    }

    // Logs out and waits for the sign-out to reach the back end, so it cannot end a later session.
    static void logoutAndSettle()
    {
        GKLoginManager::instance().logout();
        EXPECT_TRUE(waitUntil([] {
            drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        }));
    }

    static quint64 userState() { return GKClientState::shareInstance().userState(); }

    std::shared_ptr<MemorySecretStoreBackend> secrets;
    const QString account = QStringLiteral("wangxiaoming");
    const QString password = QStringLiteral("velune123");
    const QString imId = QStringLiteral("20001");
};

} // namespace velune::test
