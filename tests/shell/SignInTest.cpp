#include "login/LoginSequenceFixture.h"

#include "devserver/ImTestClient.h"
#include "login/VLUserConfig.h"
#include "proto/login.pb.h"
#include "shell/GKAppDelegate.h"
#include "shell/ShellLoginService.h"
#include "shell/ShellTexts.h"
#include "shell/VLLoginWindowC.h"
#include "shell/VLLogoutCleanup.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/GKMainWindowHost.h"
#include "shell/main/ShellSessions.h"
#include "ui/Alerts.h"

#include <QCryptographicHash>
#include <QTest>

using namespace velune;

namespace {

// The login window against the development back end, the login sequence behind it.
class ShellSignInTest : public test::LoginSequenceTest {
protected:
    void SetUp() override
    {
        LoginSequenceTest::SetUp();
        if (HasFatalFailure())
            return;
        Alerts::instance().setAnswerer([this](const AlertRequest& request) {
            alerts.append(request);
            return Alerts::kFirstButton;
        });
        VLLogoutCleanup::instance().installDefaults();
        delegate = std::make_unique<GKAppDelegate>();
        delegate->setLoginService(std::make_shared<ShellLoginService>());
        delegate->applicationDidFinishLaunching();
    }

    void TearDown() override
    {
        delegate.reset();
        Alerts::instance().setAnswerer({});
        LoginSequenceTest::TearDown();
    }

    shell::VLLoginWindowC& window() { return *delegate->loginWC(); }

    bool signInThroughTheWindow()
    {
        auto& w = window();
        w.nameTF->setText(account);
        w.passwordTF->setText(password);
        w.clickLogin();
        return test::waitUntil([this] {
            return delegate->hasMainWindow() && delegate->showWindow() == delegate->mainWindow()->window();
        }, 30000);
    }

    // A second client of the same kind logging in with this user's IM credentials.
    std::unique_ptr<devserver::test::ImTestClient> logInElsewhere()
    {
        auto other = std::make_unique<devserver::test::ImTestClient>(server.im().port());
        const UserData& record = UserData::instance();
        const QByteArray digest = QCryptographicHash::hash(record.imKey.toUtf8(), QCryptographicHash::Md5).toHex();
        pb::IMLoginReq req;
        req.set_username(record.cUserId.toStdString()); // the IM login names the user-centre id
        req.set_password((digest + QByteArray("\x00\x01\x02", 3) + record.token.toUtf8()).toStdString());
        req.set_onlinestatus(pb::OnlineStatus1);
        req.set_clienttype(pb::ClientType2);
        req.set_clientversion("MAC/1.0.0-1,imversion=1");
        other->send(1, 259, req);
        const auto reply = other->next<pb::IMLoginRes>(1, 260);
        EXPECT_TRUE(reply && reply->resultcode() == 0);
        return other;
    }

    std::unique_ptr<GKAppDelegate> delegate;
    QList<AlertRequest> alerts;
};

} // namespace

TEST_F(ShellSignInTest, SignsInAndHandsOverToTheMainWindow)
{
    ASSERT_TRUE(signInThroughTheWindow());
    EXPECT_EQ(userState(), quint64(GKClientState::UserOnline));
    EXPECT_EQ(GKClientState::shareInstance().userID(), imId);
    EXPECT_FALSE(window().window()->isVisible());
    EXPECT_FALSE(window().isLoggingIn());
    EXPECT_EQ(VLUserConfig::sharedInstance().lastUserName(), account);
}

TEST_F(ShellSignInTest, AWrongPasswordStaysOnTheForm)
{
    auto& w = window();
    w.nameTF->setText(account);
    w.passwordTF->setText(QStringLiteral("wrong-password"));
    w.clickLogin();
    ASSERT_TRUE(test::waitUntil([&w] { return !w.isLoggingIn(); }, 30000));
    EXPECT_FALSE(delegate->hasMainWindow());
    EXPECT_NE(userState(), quint64(GKClientState::UserOnline));
}

TEST_F(ShellSignInTest, AKickFromTheServerShowsTheLoginWindowWithTheReason)
{
    ASSERT_TRUE(signInThroughTheWindow());
    auto other = logInElsewhere();
    ASSERT_TRUE(test::waitUntil([this] { return !alerts.isEmpty(); }, 30000));
    EXPECT_EQ(alerts[0].text, ShellTexts::kKickedElsewhere);
    EXPECT_EQ(alerts[0].sheetWindow, window().window());
    EXPECT_EQ(delegate->showWindow(), window().window());
    EXPECT_TRUE(window().window()->isVisible());
    EXPECT_FALSE(delegate->mainWindow()->window()->isVisible());
    EXPECT_EQ(userState(), quint64(GKClientState::UserLoggedOut));
    EXPECT_TRUE(UserData::instance().cUserId.isEmpty());
}

TEST_F(ShellSignInTest, TheMainWindowReplacesTheLoginWindowAndListsTheRecentSessions)
{
    installMainWindow(*delegate);
    ASSERT_TRUE(signInThroughTheWindow());
    GKMainWindowController& main = GKMainWindowController::instance();
    EXPECT_EQ(delegate->mainWindow()->window(), &main);
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(window().window()->isVisible());
    EXPECT_EQ(main.leftBarViewController()->currentSelectedIndex(), 0);
    ASSERT_TRUE(test::waitUntil([&main] {
        return main.recentContacts()->model()->rowCount() > 0
               && main.recentContacts()->model()->ids() == ShellSessions::instance().sessions();
    }, 30000));
    EXPECT_TRUE(main.recentContacts()->model()->ids().contains(QStringLiteral("group_30002")));
    ShellSessions::setInstance(nullptr);
}
