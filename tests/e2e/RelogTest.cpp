// Signing in again after being pushed out: 王晓明 (B, 20001) is kicked by a second login of his
// account, then signs in again while his first IM host does not answer. And a re-login the
// server refuses: B stays visibly offline until one is taken.

#include "E2EFixture.h"

#include "shell/ShellTexts.h"
#include "shell/main/ShellTexts.h"

using namespace velune::e2e;

namespace {

using RelogTest = TwoClientsFixture;

TEST_F(RelogTest, AKickedClientSignsInAgainOverTheOtherHostAndGetsItsSessionsBack)
{
    SingleClient one(QStringLiteral("wangxiaoming"), QStringLiteral("b"));
    startAndSignIn(one);
    if (HasFatalFailure())
        return;
    Client& b = one.a;
    ASSERT_TRUE(b.until([&] { return b.hasRow("20002"); })) << b.diagnostics();
    const int sessions = int(b.recent().value("rows").toArray().size());

    // The same account signs in on another desktop: B is pushed out to the login window.
    auto elsewhere = imClientOf(QStringLiteral("wangxiaoming"));
    QJsonObject window;
    ASSERT_TRUE(b.until([&] {
        window = b.call({{"cmd", "loginWindow"}});
        return window.value("shown").toBool() && !window.value("sheets").toArray().isEmpty();
    })) << b.diagnostics();
    EXPECT_TRUE(window.value("sheets").toArray().first().toString().contains(velune::ShellTexts::kKickedElsewhere));
    EXPECT_EQ(b.call({{"cmd", "status"}}).value("userState").toInt(), 4);
    b.call({{"cmd", "loginWindow"}, {"dismiss", true}});

    // Again, with the first IM host down: the 10 s limit passes, then the other host takes the login.
    ASSERT_TRUE(b.call({{"cmd", "imPrimaryDown"}}).contains("port"));
    const int logins = server.im().acceptedLogins(20001);
    auto answer = b.call({{"cmd", "login"}, {"account", "wangxiaoming"}, {"password", "velune123"}});
    ASSERT_TRUE(answer.value("ok").toBool()) << b.diagnostics();
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "loginWindow"}}).value("loggingIn").toBool(); }));
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "status"}}).value("main").toBool(); }))
        << "still at the login window: " << QJsonDocument(b.call({{"cmd", "loginWindow"}})).toJson().toStdString()
        << b.diagnostics();
    EXPECT_EQ(b.call({{"cmd", "status"}}).value("userState").toInt(), 0);
    EXPECT_FALSE(b.call({{"cmd", "loginWindow"}}).value("loggingIn").toBool());
    ASSERT_TRUE(b.until([&] { return b.hasRow("20002") && int(b.recent().value("rows").toArray().size()) == sessions; }))
        << QJsonDocument(b.recent()).toJson().toStdString() << b.diagnostics();
    // One login reached the server, and it pushed the other desktop out.
    EXPECT_EQ(server.im().acceptedLogins(20001), logins + 1);
    EXPECT_TRUE(elsewhere->next<pb::IMKickUser>(1, 263, 5000).has_value());
}

TEST_F(RelogTest, AReloginTheServerRefusesKeepsTheBannerUpUntilALoginIsTaken)
{
    SingleClient one(QStringLiteral("wangxiaoming"), QStringLiteral("b"));
    startAndSignIn(one);
    if (HasFatalFailure())
        return;
    Client& b = one.a;
    const auto main = [&b] { return b.call({{"cmd", "mainwin"}}); };
    const auto dump = [](const QJsonObject& o) { return QJsonDocument(o).toJson().toStdString(); };
    ASSERT_TRUE(b.until([&] { return main().value("userState").toInt() == 0; })) << b.diagnostics();
    EXPECT_FALSE(main().value("reconnectBar").toBool());

    // The back end comes back with a new IM password for B: his link drops, and every re-login
    // with the password he holds is refused.
    const QString userId = QStringLiteral("100001");
    const QString password = server.accounts().imKey(userId);
    server.accounts().setImKey(userId, randomHex(16));
    server.im().dropUser(20001);
    ASSERT_TRUE(b.until([&] { return server.im().refusedLogins(userId) >= 2; }, 30000)) << b.diagnostics();
    // Whenever one looks between the attempts: the main window, offline, with its bar up.
    for (int look = 0; look < 5; ++look) {
        const QJsonObject now = main();
        EXPECT_TRUE(now.value("reconnectBar").toBool()) << dump(now);
        EXPECT_EQ(now.value("reconnectText").toString(), velune::shelltexts::kDisconnected) << dump(now);
        EXPECT_NE(now.value("userState").toInt(), 0) << dump(now);
    }
    EXPECT_TRUE(b.call({{"cmd", "status"}}).value("main").toBool());

    // The password right again: the next re-login is taken and the bar goes.
    const int logins = server.im().acceptedLogins(20001);
    server.accounts().setImKey(userId, password);
    ASSERT_TRUE(b.until([&] { return server.im().acceptedLogins(20001) > logins; }, 30000)) << b.diagnostics();
    QJsonObject after;
    EXPECT_TRUE(b.until([&] {
        after = main();
        return after.value("userState").toInt() == 0 && !after.value("reconnectBar").toBool();
    })) << dump(after);
}

} // namespace
