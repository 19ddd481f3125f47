/*
 * Drives the client's own login sequence against the in-process back end, then logs the same
 * account in from a bare test client to see the first one kicked. Credentials flow from the user
 * centre sign-in to the IM key request and on into both logins. The result is read from the
 * client's shared state and from the server's online list.
 */
#include "DevServerFixture.h"
#include "ImTestClient.h"
#include "core/GKClientState.h"
#include "im/ImLoginSequence.h"
#include "im/api/GKLoginAPI.h"
#include "model/MTUserEntity.h"
#include "proto/login.pb.h"

namespace client_end_to_end_test {

using namespace velune;
using namespace velune::devserver;
using namespace velune::devserver::test;

namespace {

using ClientEndToEndTest = DevServerTest;

// The client's own IM login against the back end, with what the user centre handed out.
TEST_F(ClientEndToEndTest, TheClientsImLoginGoesOnlineAndASecondLoginKicksIt)
{
    const auto user = signIn("lijing");
    // The IM key is only half of the credentials; the token from the sign-in record is needed with
    // it for the password field.
    const auto credentials = post(WebHost::UserCenter, "usercenter/app/IM/allow/loginIMNew.do",
                                  {{"userId", user.value("cUserId").toString()}}, {}, userToken(user)).json();
    ASSERT_EQ(credentials.value("result").toString(), "true");

    // The sequence is a shared instance, so server and credentials must be set before loginWithIM
    // starts.
    auto& login = ImLoginSequence::instance();
    login.setServer(QStringLiteral("127.0.0.1"), server.im().port());
    login.setCredentials({user.value("cUserId").toString(), credentials.value("imKey").toString(),
                          user.value("token").toString(), QStringLiteral("MAC/1.0.0-1,imversion=1")});
    // 0 means still pending, so the wait below ends on success and on failure alike.
    int result = 0;
    QString id;
    login.loginWithIM([&](const MTUserEntityPtr& entity) { result = 1; id = entity->ID(); },
                      [&](const QString&) { result = -1; });
    ASSERT_TRUE(velune::test::waitUntil([&] { return result != 0; }, 15000));
    ASSERT_EQ(result, 1);
    EXPECT_EQ(id, QStringLiteral("20002"));
    EXPECT_EQ(GKClientState::shareInstance().userState(), quint64(GKClientState::UserOnline));
    EXPECT_TRUE(server.im().isOnline(20002));

    // The same account on another desktop client pushes this one out.
    ImTestClient other(server.im().port());
    pb::IMLoginReq req;
    req.set_username(user.value("cUserId").toString().toStdString());
    req.set_password(GKLoginAPI::passwordField(credentials.value("imKey").toString(), user.value("token").toString())
                         .toStdString());
    req.set_onlinestatus(pb::OnlineStatus1);
    req.set_clienttype(pb::ClientType2);
    // The login request goes out as command 259 of module 1, and its answer is awaited as 260.
    other.send(1, 259, req);
    ASSERT_TRUE(other.next<pb::IMLoginRes>(1, 260));
    EXPECT_TRUE(velune::test::waitUntil(
        [] { return GKClientState::shareInstance().userState() == quint64(GKClientState::UserKickedReason1); }));
}

} // namespace
} // namespace client_end_to_end_test
