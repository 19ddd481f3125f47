// Signing in again after being pushed out: 王晓明 (B, 20001) is kicked by a second login of his
// account, then signs in again while his first IM host does not answer. And a re-login the
// server refuses: B signs in again with his remembered password, or is sent to the login window.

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

// The back end comes back with new IM credentials for B: his link drops and the re-login with
// the ones he holds is refused. With his password remembered he signs in again by himself and
// is back online; without, he is taken to the login window and told why. Neither client asks
// the IM server again and again.
TEST_F(RelogTest, AfterTheBackEndRenewsTheCredentialsARememberedPasswordSignsInAgainElseTheLoginWindowSaysWhy)
{
    const QString userId = QStringLiteral("100001");
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember ? "remembered" : "not remembered");
        SingleClient one(QStringLiteral("wangxiaoming"), remember ? QStringLiteral("b") : QStringLiteral("c"));
        ASSERT_TRUE(one.display.start()) << "Xvfb is needed for this test";
        Client& b = one.a;
        ASSERT_TRUE(b.start(environmentFor(one.home, one.display))) << b.diagnostics();
        ASSERT_TRUE(b.call({{"cmd", "memoryKeyring"}}).value("ok").toBool()) << b.diagnostics();
        ASSERT_TRUE(b.call({{"cmd", "login"}, {"account", "wangxiaoming"}, {"password", "velune123"}, {"remember", remember}})
                        .value("ok")
                        .toBool())
            << b.diagnostics();
        const auto main = [&b] { return b.call({{"cmd", "mainwin"}}); };
        const auto dump = [](const QJsonObject& o) { return QJsonDocument(o).toJson().toStdString(); };
        ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "status"}}).value("main").toBool(); })) << b.diagnostics();
        ASSERT_TRUE(b.until([&] { return main().value("userState").toInt() == 0; })) << b.diagnostics();

        const int refused = server.im().refusedLogins(userId);
        const int logins = server.im().acceptedLogins(20001);
        server.accounts().setImKey(userId, randomHex(16));
        server.im().dropUser(20001);
        if (remember) {
            ASSERT_TRUE(b.until([&] { return server.im().acceptedLogins(20001) > logins; }, 30000)) << b.diagnostics();
            QJsonObject after;
            EXPECT_TRUE(b.until([&] {
                after = main();
                return after.value("userState").toInt() == 0 && !after.value("reconnectBar").toBool();
            })) << dump(after);
            EXPECT_TRUE(b.call({{"cmd", "status"}}).value("main").toBool());
        } else {
            QJsonObject window;
            ASSERT_TRUE(b.until([&] {
                window = b.call({{"cmd", "loginWindow"}});
                return window.value("shown").toBool() && !window.value("sheets").toArray().isEmpty();
            }, 30000)) << dump(window) << b.diagnostics();
            EXPECT_TRUE(window.value("sheets").toArray().first().toString().contains(QStringLiteral("登录已失效，请重新登录")))
                << dump(window);
            EXPECT_EQ(b.call({{"cmd", "status"}}).value("userState").toInt(), 4);
            EXPECT_FALSE(b.call({{"cmd", "status"}}).value("main").toBool());
        }
        // Once refused, never again with the same credentials.
        EXPECT_EQ(server.im().refusedLogins(userId), refused + 1) << b.diagnostics();
    }
}

} // namespace
