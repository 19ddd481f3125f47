// The login window's QR side once the phone confirmed: refusals before anything is kept, the
// account remembered under the mobile number with its stored choices, and the hand-over to
// the login sequence.

#include "LoginShellFixture.h"

#include "login/LoginTexts.h"
#include "login/QrLoginTexts.h"
#include "login/RememberedPassword.h"
#include "shell/VLLoginWindowC.h"

namespace qr_login_window_test {

using namespace velune;
using velune::shell::VLLoginWindowC;

namespace {

// Sets up a login window over a fake service that records its calls and leaves the answers to the
// test, so the sequence halts until success() or failure() is called. The config, the secrets,
// remember() and settle() come from the base fixture.
class QrLoginWindowTest : public test::LoginShellTest {
protected:
    // The base fixture goes first because the window is built on its config. settle() lets the
    // work queued by showing the window finish before a test begins.
    void SetUp() override
    {
        LoginShellTest::SetUp();
        service = std::make_shared<test::FakeLoginService>();
        window = std::make_unique<VLLoginWindowC>(nullptr, *config, service);
        window->window()->show();
        settle();
    }
    // The window was given the config by dereferencing it, so it has to go before the base fixture
    // is torn down.
    void TearDown() override
    {
        window.reset();
        LoginShellTest::TearDown();
    }

    // Builds the server's reply: result is the text "true" or "false", not a boolean, and the user
    // sits beside data, not inside it.
    static QJsonObject confirmed(const QJsonObject& user, const QString& result = QStringLiteral("true"))
    {
        return {{"result", result}, {"data", QJsonObject{{"status", 2}}}, {"user", user}};
    }
    // Type "1" is accepted by the tests below; "2" is refused as a company account.
    static QJsonObject user(const QString& mobile, const QString& type = QStringLiteral("1"))
    {
        return {{"cUserId", "u7"}, {"cMobile", mobile}, {"cUserType", type}, {"token", "t"}, {"sectoken", "s"},
                {"cPhoto", ""}};
    }

    std::shared_ptr<test::FakeLoginService> service;
    std::unique_ptr<VLLoginWindowC> window;
};

TEST_F(QrLoginWindowTest, RefusalsComeBeforeAnythingIsKept)
{
    struct Case {
        const char* name;
        QJsonObject reply;
        QString shown;
    };
    // A refusal that brings its own message shows that message, one without it falls back to a
    // fixed text. The last two are confirmed replies whose user is not acceptable.
    const QList<Case> cases{
        {"user centre refused", confirmed({}, "false"), LoginTexts::kUserCenterRefused},
        {"refused with a message", {{"result", "false"}, {"message", "二维码已使用"}}, "二维码已使用"},
        {"company account", confirmed(user("13800000000", "2")), LoginTexts::kCompanyAccountRefused},
        {"no mobile number", confirmed(user("")), LoginTexts::kQrNoMobileRefused},
    };
    // All cases share one window and one config, so anything kept by an earlier refusal would also
    // fail the later ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->loadQRLoginNew(c.reply);
        settle(); // nothing follows a refusal either
        EXPECT_EQ(window->errorLab->text(), c.shown);
        EXPECT_FALSE(window->isLoggingIn()) << "the form face";
        EXPECT_TRUE(service->qrUsers.isEmpty());
        EXPECT_TRUE(config->allUsers().isEmpty());
        EXPECT_TRUE(UserData::instance().cUserId.isEmpty());
    }
}

TEST_F(QrLoginWindowTest, ConfirmedCodeSignsInAndRemembersTheMobileNumber)
{
    window->clickQRCodeLogin();
    ASSERT_TRUE(window->QRCodeLoginBgView->isVisible());
    window->loadQRLoginNew(confirmed(user("13800000000")));
    settle(); // the remembered password comes first
    EXPECT_FALSE(window->QRCodeLoginBgView->isVisible()) << "the QR side is left";
    EXPECT_TRUE(window->isLoggingIn());
    EXPECT_EQ(window->nameTF->text(), "13800000000");
    ASSERT_EQ(service->qrUsers.size(), 1);
    EXPECT_EQ(service->qrUsers[0].value("cUserId"), "u7");

    // Answers the pending request by hand; page set and user load then follow once each.
    service->userCenter[0].success();
    settle();
    EXPECT_EQ(service->pageSets, 1);
    EXPECT_EQ(service->userLoads, 1);
    EXPECT_EQ(config->allUsers(), QStringList{"13800000000"});
    // Nothing was stored for this number, so it is remembered with an empty password and both
    // choices off.
    EXPECT_EQ(test::rememberedPassword(*config, "13800000000"), "");
    EXPECT_FALSE(config->isRememberPasswordByName("13800000000"));
    EXPECT_FALSE(config->isAutoLoginByName("13800000000"));
    EXPECT_TRUE(window->isObservingUsersLoaded());
}

TEST_F(QrLoginWindowTest, StoredChoicesOfTheMobileNumberAreShown)
{
    // The two flags are the choices to remember the password and to log in automatically.
    remember("13800000000", "secret1", true, true);
    window->loadQRLoginNew(confirmed(user("13800000000")));
    settle(); // the remembered password comes first
    EXPECT_TRUE(window->isRememberPassword);
    EXPECT_TRUE(window->isAutoLogin);
    EXPECT_EQ(window->passwordTF->text(), "secret1");
    service->userCenter[0].success();
    settle();
    // The QR login itself brings no password, so saving must keep the stored one and not replace
    // it with an empty text.
    EXPECT_EQ(test::rememberedPassword(*config, "13800000000"), "secret1");
    EXPECT_TRUE(config->isAutoLoginByName("13800000000"));
}

// The QR login waits for the number's remembered password, which its success saves again; a
// cancel meanwhile starts nothing.
TEST_F(QrLoginWindowTest, TheLoginWaitsForTheRememberedPasswordAndACancelMeanwhileStartsNothing)
{
    remember("13800000000", "secret1", true);
    settle();
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "answered");
        // Wraps the fixture's secrets but holds its answer back until answer() is called, which
        // opens the gap in which the cancel falls.
        auto late = std::make_shared<test::LateSecretStore>(secrets);
        SecretStore::setBackend(late);
        // The service is shared by both passes, so the first pass's user must not count in the
        // second.
        service->qrUsers.clear();
        window->loadQRLoginNew(confirmed(user("13800000000")));
        EXPECT_TRUE(window->isLoggingIn());
        EXPECT_TRUE(service->qrUsers.isEmpty()) << "not before the answer";
        if (cancel)
            window->cancleBtn->click();
        // In the cancelled pass the answer comes too late: it must neither start the login nor
        // fill in the password.
        late->answer();
        settle();
        EXPECT_EQ(service->qrUsers.size(), cancel ? 0 : 1);
        EXPECT_EQ(window->passwordTF->text(), cancel ? "" : "secret1");
        // The answered pass is still logging in, so it is cancelled here to give the next pass the
        // form to start from.
        if (!cancel)
            window->cancleBtn->click();
        settle();
    }
}

// The failure arrives after the QR code was accepted, so the text appears without a return to the
// form, and the window does not wait for users to load.
TEST_F(QrLoginWindowTest, FailedCredentialsStayOnTheLoggingInFace)
{
    window->loadQRLoginNew(confirmed(user("13800000000")));
    settle(); // the remembered password comes first
    service->userCenter[0].failure("获取IM账号失败");
    settle();
    EXPECT_EQ(window->errorLab->text(), "获取IM账号失败");
    EXPECT_TRUE(window->isLoggingIn()) << "cancel leaves it";
    EXPECT_FALSE(window->isObservingUsersLoaded());
}

} // namespace
} // namespace qr_login_window_test
