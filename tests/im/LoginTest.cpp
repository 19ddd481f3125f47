/*
 * Checks login at two levels against a scripted peer. The request tests build and read packets
 * directly, without a connection: the password field, the packet's header and body, and how
 * replies are turned into results. The session tests run ImLoginSequence through an ImSession and
 * watch the user state, the callbacks and the packets the peer received. Client state, login
 * sequence and time manager are shared instances, so what one login leaves there is visible to the
 * next. Replies arrive asynchronously, hence the waiting before most results are checked.
 */
#include "ImTestSupport.h"

#include "im/GKTimeManager.h"
#include "im/ImTexts.h"
#include "im/api/GKLoginAPI.h"
#include "im/api/RequestServiceTime.h"
#include "model/MTUserEntity.h"
#include "proto/PbMessage.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace velune;
using namespace velune::test;

TEST(LoginRequestTest, PasswordFieldIsDigestMarkerAndToken)
{
    // The field is the password's MD5 as 32 hex digits, then the bytes 00 01 02, then the token.
    // An empty password contributes no digest at all, not the digest of an empty string, while the
    // marker stays in each case. The marker needs its explicit length 3 because it starts with a
    // zero byte.
    struct Case {
        const char* name;
        QString password;
        QString token;
        QByteArray expected;
    };
    const Case cases[] = {
        {"password and token", QStringLiteral("secret"), QStringLiteral("tok"),
         "5eb65d433a752f20d1da4eb86c784c8a" + QByteArray("\x00\x01\x02", 3) + "tok"},
        {"empty password", QString(), QStringLiteral("tok"), QByteArray("\x00\x01\x02", 3) + "tok"},
        {"empty token", QStringLiteral("secret"), QString(), "5eb65d433a752f20d1da4eb86c784c8a" + QByteArray("\x00\x01\x02", 3)},
    };
    for (const auto& c : cases) {
        const QByteArray field = GKLoginAPI::passwordField(c.password, c.token);
        // Compared as hex so that a mismatch prints readably despite the zero byte.
        EXPECT_EQ(field.toHex(' '), c.expected.toHex(' ')) << c.name;
    }
}

TEST(LoginRequestTest, PacketCarriesTheLoginFields)
{
    auto api = std::make_shared<GKLoginAPI>();
    const auto packet = api->packageRequestObject(
        QVariantList{QStringLiteral("zhangsan"), QStringLiteral("secret"), QStringLiteral("MAC/1.2-34,imversion=1"),
                     QStringLiteral("tok")},
        7);
    ASSERT_TRUE(packet);
    // Version 1, flag 0, service 1, command 259, sequence number 7, reserved 0.
    EXPECT_EQ(packet->mid(4, 12).toHex(), QByteArray("000100000001010300070000"));
    // The body starts at byte 16, after 4 length bytes and the 12 header bytes checked above,
    // where 0x0103 is command 259.
    const auto request = pb::parse<pb::IMLoginReq>(packet->mid(16));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->username(), "zhangsan");
    // 32 digest digits and 3 marker bytes make 35; the token "tok" adds 3, giving 38.
    EXPECT_EQ(request->password().size(), 35u + 3u);
    EXPECT_EQ(request->clienttype(), pb::ClientType2);
    EXPECT_EQ(request->onlinestatus(), pb::OnlineStatus1);
    EXPECT_EQ(request->clientversion(), "MAC/1.2-34,imversion=1");
    // A list without all the login fields yields no packet instead of a partly filled one.
    EXPECT_FALSE(api->packageRequestObject(QVariantList{QStringLiteral("only one")}, 8));
}

TEST(LoginRequestTest, RepliesReadAsResultOrNothing)
{
    pb::IMLoginRes accepted;
    // Above 2^31 but within 32 unsigned bits, so a signed conversion on the way to the result
    // would show up as a different number.
    accepted.set_servertime(3'000'000'000u);
    accepted.set_resultcode(pb::ResultCodeSuccess);
    auto* user = accepted.mutable_userinfo();
    user->set_userid(1001);
    user->set_usergender(1);
    user->set_usernickname("张三");
    user->set_avatarurl("");
    user->set_departmentid(0);
    user->set_email("");
    user->set_userrealname("张三");
    user->set_usertel("");
    user->set_userdomain("");
    user->set_status(1);
    // The refused reply keeps the complete user info and differs only in its result code, so the
    // code alone must decide the refusal.
    pb::IMLoginRes refused = accepted;
    refused.set_resultcode(pb::ResultCode1);

    GKLoginAPI api;
    const QVariantMap result = api.analysisReturnData(pb::encodePartial(accepted)).toMap();
    EXPECT_EQ(result.value(QStringLiteral("result")).toInt(), 0);
    EXPECT_EQ(result.value(QStringLiteral("serverTime")).toULongLong(), 3'000'000'000u);
    const auto entity = result.value(QStringLiteral("user")).value<MTUserEntityPtr>();
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->ID(), QStringLiteral("1001"));
    // A refusal and unreadable bytes give the same invalid QVariant; the result map exists only
    // for an accepted login.
    EXPECT_FALSE(api.analysisReturnData(pb::encodePartial(refused)).isValid());
    EXPECT_FALSE(api.analysisReturnData("not a message").isValid());

    pb::IMClientTimeRsp time;
    time.set_servertime(4'000'000'000u); // above 2^31: stays unsigned
    EXPECT_EQ(RequestServiceTime().analysisReturnData(pb::encodePartial(time)).toULongLong(), 4'000'000'000u);
}

TEST(LoginTest, LoginGoesOnlineAndKeepsTheServerTimeDifference)
{
    ImSession session;
    // The spy has to be attached before the login starts, or the first change to UserLoggingIn
    // would be missed.
    QSignalSpy states(&GKClientState::shareInstance(), &GKClientState::userStateChanged);
    ASSERT_TRUE(session.login());
    ASSERT_GE(states.size(), 2);
    EXPECT_EQ(states.at(0).at(0).toULongLong(), GKClientState::UserLoggingIn);
    EXPECT_EQ(states.last().at(0).toULongLong(), GKClientState::UserOnline);
    EXPECT_EQ(GKClientState::shareInstance().userID(), QStringLiteral("1001"));
    EXPECT_EQ(ImLoginSequence::instance().lastLoginUser(), QStringLiteral("1001"));
    // The server's clock runs 100 s ahead.
    EXPECT_TRUE(waitUntil([] { return GKTimeManager::instance().timeDifference() == 100; }));
    EXPECT_EQ(session.peer.received(3, 773).size(), 1);
}

TEST(LoginTest, FailedLoginsLeaveTheClientOffline)
{
    // arrange breaks one thing in a ready session before the login starts. waitMs is how far the
    // clock must move until the failure is due; 0 means that the peer's answer itself brings the
    // failure.
    struct Case {
        const char* name;
        std::function<void(ImSession&)> arrange;
        qint64 waitMs;
        QString text;
    };
    const Case cases[] = {
        {"refused", [](ImSession& s) { ImLoginSequence::instance().setCredentials({s.account.userName, QStringLiteral("wrong"), s.account.token, {}}); },
         0, QStringLiteral("登录验证失败")},
        {"no reply", [](ImSession& s) { s.peer.dropRequests(1, 259); }, 4000, QStringLiteral("请求超时")},
        {"no server", [](ImSession& s) { s.peer.stopListening(); }, 10'000, QStringLiteral("连接服务器失败")},
    };
    for (const auto& c : cases) {
        ImSession session;
        c.arrange(session);
        QString failure;
        bool succeeded = false;
        ImLoginSequence::instance().loginWithIM([&](const MTUserEntityPtr&) { succeeded = true; },
                                                [&](const QString& text) { failure = text; });
        // The state changes before loginWithIM returns; no event has to be processed first.
        EXPECT_EQ(session.userState(), GKClientState::UserLoggingIn) << c.name;
        if (c.waitMs > 0) {
            // The request must have reached the peer before the clock moves, so that the time
            // counted is the wait for its reply. Without a server there is no packet to wait for.
            if (QString(c.name) == QLatin1String("no reply")) {
                ASSERT_TRUE(session.peer.waitForPacket(1, 259)) << c.name;
            }
            // Probes both sides of the limit: for 4000 ms, nothing may be reported at 3999 and the
            // failure is due after one more.
            session.advance(c.waitMs - 1);
            EXPECT_TRUE(failure.isEmpty()) << c.name;
            session.advance(1);
        }
        EXPECT_TRUE(waitUntil([&] { return !failure.isEmpty(); })) << c.name;
        EXPECT_EQ(failure, c.text) << c.name;
        EXPECT_FALSE(succeeded) << c.name;
        EXPECT_EQ(session.userState(), GKClientState::UserOffline) << c.name;
        EXPECT_FALSE(ImLoginSequence::instance().relogining()) << c.name;
    }
}

TEST(LoginTest, OverlappingLoginsAreIgnored)
{
    ImSession session;
    int calls = 0;
    // The generic parameter lets one lambda serve as success and failure callback, so calls counts
    // answers of either kind.
    auto count = [&](const auto&) { ++calls; };
    ImLoginSequence::instance().loginWithIM(count, count);
    ImLoginSequence::instance().loginWithIM(count, count); // while the first runs
    EXPECT_TRUE(waitUntil([&] { return session.userState() == GKClientState::UserOnline; }));
    ImLoginSequence::instance().loginWithIM(count, count); // while online
    // Gives a stray callback of the ignored logins the chance to run before the count is checked.
    drainMainQueue();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(session.peer.received(1, 259).size(), 1);
}

// A signs in and logs out; B then signs in on the same client. Nothing of A's session carries
// over: no IM id, no credentials a login could reuse, no server clock, and no re-login of a
// session that was never online (B's refused first login stays refused until B tries again).
TEST(LoginTest, ALogoutLeavesTheNextAccountNothingOfTheLastOne)
{
    ImSession session;
    const ImPeerScripts::Account b{1002, QStringLiteral("lisi"), QStringLiteral("other"), QStringLiteral("tok-456"),
                                   QStringLiteral("李四")};
    ImPeerScripts::answerLogins(session.peer, {session.account, b}, [&] { return session.serverSeconds(); });
    auto& state = GKClientState::shareInstance();
    auto& login = ImLoginSequence::instance();
    ASSERT_TRUE(session.login());
    ASSERT_EQ(state.userID(), QStringLiteral("1001"));
    // The difference must really be 100 before the logout, otherwise the 0 expected afterwards
    // would prove nothing.
    ASSERT_TRUE(waitUntil([] { return GKTimeManager::instance().timeDifference() == 100; }));

    // The logout road: the link closes, then the user is signed out.
    GKTcpClientManager::instance().disconnect();
    state.setUserState(GKClientState::UserLoggedOut);
    drainMainQueue();
    EXPECT_TRUE(login.lastLoginUser().isEmpty());
    EXPECT_EQ(GKTimeManager::instance().timeDifference(), 0);
    // Serves as both callbacks and fails the test if either runs: a login that returns false must
    // not report anything later.
    const auto noAnswer = [](const auto&) { ADD_FAILURE() << "nothing was started"; };
    EXPECT_FALSE(login.loginWithIM(noAnswer, noAnswer)) << "a login before B's credentials signs A in again";
    EXPECT_EQ(state.userState(), GKClientState::UserLoggedOut);

    // B mistypes the password: refused, offline, and nothing tries again on its own.
    login.setCredentials({b.userName, QStringLiteral("wrong"), b.token, QStringLiteral("MAC/1.0-1,imversion=1")});
    QString failure;
    ASSERT_TRUE(login.loginWithIM([](const MTUserEntityPtr&) {}, [&](const QString& text) { failure = text; }));
    ASSERT_TRUE(waitUntil([&] { return !failure.isEmpty(); }));
    // Each pass checks before it advances, so the state is looked at 0, 30, 60 and 90 s after the
    // refusal.
    for (int tick = 0; tick < 4; ++tick) {
        EXPECT_EQ(state.userState(), GKClientState::UserOffline) << "tick " << tick;
        EXPECT_FALSE(login.relogining()) << "tick " << tick;
        session.advance(30'000);
    }

    // B's server runs 250 s ahead.
    ImPeerScripts::answerServerTime(session.peer, [&] { return session.serverSeconds() + 150; });
    login.setCredentials({b.userName, b.password, b.token, QStringLiteral("MAC/1.0-1,imversion=1")});
    ASSERT_TRUE(session.login());
    EXPECT_EQ(state.userID(), QStringLiteral("1002"));
    // serverSeconds already runs 100 s ahead and the new script adds 150. The result 250 can't be
    // mistaken for A's old 100.
    EXPECT_TRUE(waitUntil([] { return GKTimeManager::instance().timeDifference() == 250; }));
    EXPECT_EQ(login.lastLoginUser(), QStringLiteral("1002"));
    EXPECT_EQ(session.peer.received(1, 259).size(), 3) << "A's, B's refused one and B's";
}
