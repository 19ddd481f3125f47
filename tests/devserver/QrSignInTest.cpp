// The user centre's QR-code sign-in as the development back end plays it: codes for desktops,
// the phone's scan and confirmation, the login record in the confirmed status, expiry.

#include "devserver/DevServerFixture.h"
#include "support/FakeClock.h"

namespace qr_sign_in_test {

using namespace velune::devserver;
using namespace velune::devserver::test;

namespace {

using QrSignInTest = DevServerTest;

const QString kInfo = QStringLiteral("usercenter/qrlogin/allow/getQRInfo.do");
const QString kStatus = QStringLiteral("usercenter/app/thirdPartyLogin/allow/getQRStatus.do");

TEST_F(QrSignInTest, PhoneScansAndConfirmsThenTheStatusCarriesTheLoginRecord)
{
    velune::test::FakeClock clock;
    const QJsonObject code = post(WebHost::UserCenter, kInfo, {{"source", "mac"}}).json();
    ASSERT_EQ(code.value("result").toString(), "success");
    const QString qrid = code.value("data").toObject().value("qrid").toString();
    ASSERT_FALSE(qrid.isEmpty());
    const auto status = [&](const QString& id) { return post(WebHost::UserCenter, kStatus, {{"qrid", id}, {"source", "15"}}).json(); };
    EXPECT_EQ(status(qrid).value("data").toObject().value("status").toInt(), 0);
    EXPECT_EQ(status("unknown").value("result").toString(), "false");

    // Out of order or for nobody, the phone is refused.
    EXPECT_FALSE(server.qrSignIn().confirm(qrid));
    EXPECT_FALSE(server.qrSignIn().scan(qrid, "nobody"));
    // The phone's route names the newest code by default.
    EXPECT_EQ(post(WebHost::UserCenter, "dev/qr/scan", {{"account", "lijing"}}).json().value("result").toString(), "true");
    EXPECT_EQ(status(qrid).value("data").toObject().value("status").toInt(), 1);
    EXPECT_FALSE(status(qrid).contains("user"));

    ASSERT_TRUE(server.qrSignIn().confirm(qrid));
    const QJsonObject confirmed = status(qrid);
    EXPECT_EQ(confirmed.value("data").toObject().value("status").toInt(), 2);
    const QJsonObject user = confirmed.value("user").toObject();
    EXPECT_EQ(user.value("cUserId").toString(), "100002");
    EXPECT_TRUE(server.accounts().tokenMatches("100002", user.value("token").toString()));
    EXPECT_TRUE(server.accounts().securityTokenValid("100002", user.value("sectoken").toString()));

    // A code nobody confirms expires.
    const QString later = post(WebHost::UserCenter, kInfo, {{"source", "mac"}}).json().value("data").toObject().value("qrid").toString();
    clock.advance(QrSignIn::kLifetimeMs + 1);
    EXPECT_EQ(status(later).value("data").toObject().value("status").toInt(), 4);
    EXPECT_FALSE(server.qrSignIn().scan(later, "lijing"));
}

} // namespace
} // namespace qr_sign_in_test
