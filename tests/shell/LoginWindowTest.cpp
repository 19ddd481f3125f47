/*
 * Tests the login window from its first filling to the hand-over to the main window, through real
 * key presses and clicks where the way of input matters. Accounts are saved first, the window is
 * opened on them, and the fake service then plays the user centre and the IM server. A login runs
 * in a fixed order: the user centre answers, the roster loads, its notice starts the IM half, and
 * the main window opens. Tests that need only the window build it on the fixture's own account
 * folder, while those that go through the application delegate work on the shared configuration.
 */
#include "LoginShellFixture.h"

#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "login/RememberedPassword.h"
#include "login/VLUserModule.h"
#include "shell/GKAppDelegate.h"
#include "shell/LoginRules.h"
#include "shell/ShellTexts.h"
#include "shell/VLAccountListVC.h"
#include "shell/VLLoginWindowC.h"
#include "ui/AvatarViews.h"
#include "ui/VLTextPopoverManager.h"

#include <QFrame>
#include <QListWidget>
#include <QPointer>
#include <QApplication>
#include <QTest>

namespace login_window_test {

using namespace velune;
using velune::shell::VLLoginWindowC;

namespace {

class LoginWindowTest : public test::LoginShellTest {
protected:
    void SetUp() override
    {
        LoginShellTest::SetUp();
        service = std::make_shared<test::FakeLoginService>();
    }
    void TearDown() override
    {
        // The window is destroyed before the base fixture takes away the secret store and the
        // alert hook that it uses.
        window.reset();
        LoginShellTest::TearDown();
    }

    // Opens the window and waits until the remembered password has been read, so callers see the
    // finished form. A second call replaces the former window but keeps the service, whose record
    // of calls then runs on.
    VLLoginWindowC& open()
    {
        window = std::make_unique<VLLoginWindowC>(nullptr, *config, service);
        window->window()->show();
        window->updateLoginUI();
        settle();
        return *window;
    }

    // Widgets carry the name of the picture they show as a property, which lets tests compare
    // names instead of pixels.
    static QString imageOf(const QWidget* view) { return view->property("imageName").toString(); }
    // Types as the user does, then lets the form fill from the secret store's answers.
    static void type(QLineEdit* field, const QString& text)
    {
        QTest::keyClicks(field, text);
        settle();
    }

    std::shared_ptr<test::FakeLoginService> service;
    std::unique_ptr<VLLoginWindowC> window;
};

} // namespace

TEST(LoginRules, Decisions)
{
    // The space and every carriage return and line feed go, inside the text as well as at its end.
    EXPECT_EQ(LoginRules::cleanAccount(QStringLiteral(" wang xiao\nming\r\n")), QStringLiteral("wangxiaoming"));

    // The two passwords are the texts of the hidden and the plain field, and the last member says
    // whether Return may start a login.
    struct Return {
        const char* secure;
        const char* plain;
        const char* account;
        bool logsIn;
    };
    // Five characters are too few, six in either field are enough, and without an account even six
    // in both do nothing.
    for (const Return r : {Return{"12345", "12345", "a", false}, Return{"123456", "", "a", true},
                           Return{"", "123456", "a", true}, Return{"123456", "123456", "", false}}) {
        SCOPED_TRACE(r.secure);
        EXPECT_EQ(LoginRules::returnStartsLogin(r.secure, r.plain, r.account), r.logsIn);
    }

    // The first account in the list that starts with the typed text wins, so "ab" gives "abc" and
    // not "abd". Case counts, which is why "A" finds "Abe" and "ab" does not. No match and empty
    // input both give a null string.
    const QStringList accounts{"abc", "abd", "Abe"};
    EXPECT_EQ(LoginRules::autocomplete(accounts, "ab"), "abc");
    EXPECT_EQ(LoginRules::autocomplete(accounts, "abd"), "abd");
    EXPECT_EQ(LoginRules::autocomplete(accounts, "A"), "Abe");
    EXPECT_TRUE(LoginRules::autocomplete(accounts, "abcd").isNull());
    EXPECT_TRUE(LoginRules::autocomplete(accounts, "").isNull());

    // A row takes 30 and the frame 2, so one account needs 32, six need 182 and seven need 212.
    EXPECT_EQ(LoginRules::accountListHeight(1), 32);
    EXPECT_EQ(LoginRules::accountListHeight(6), 182);
    EXPECT_EQ(LoginRules::accountListHeight(7), 212);
    // Eleven accounts go in and ten come out, the longest list that is offered.
    EXPECT_EQ(LoginRules::listedAccounts(QStringList(11, "x")).size(), 10);

    // A null message from the server falls back to a text of the client's own, so the user never
    // faces an empty notice.
    EXPECT_EQ(LoginRules::userLoginFailureText({}), ShellTexts::kUserLoginFailed);
    EXPECT_EQ(LoginRules::userLoginFailureText("密码错误"), "密码错误");
    EXPECT_EQ(LoginRules::imLoginFailureText({}), ShellTexts::kImLoginFailed);
}

TEST_F(LoginWindowTest, OpensOnTheLastAccountWithItsRememberedPassword)
{
    remember("abd", "secret-d", false);
    // Saved second, so this is the account the window opens on, and the other one stays in the
    // list.
    remember("abc", "secret-c", true);
    auto& w = open();

    EXPECT_EQ(service->setUps, 1);
    EXPECT_EQ(w.nameTF->text(), "abc");
    EXPECT_EQ(w.passwordTF->text(), "secret-c");
    EXPECT_EQ(w.passwordShowTF->text(), "secret-c");
    EXPECT_TRUE(w.isRememberPassword);
    EXPECT_EQ(imageOf(w.checkIconImgPassword), "loginIconCheckSelected");
    EXPECT_EQ(imageOf(w.checkIconImgAutoLogin), "loginIconCheckNormal");
    EXPECT_FALSE(w.eyeBtn->isVisible()); // a remembered password cannot be revealed
    EXPECT_TRUE(w.enterBtn->isEnabled());
    EXPECT_TRUE(w.showAccountBtn->isVisible());
    EXPECT_TRUE(service->userCenter.isEmpty());
    EXPECT_EQ(w.logoTop(), LoginRules::kAvatarTopForm);
}

// A desktop whose secret store keeps nothing: no Secret Service, or a keyring that refuses.
class RefusingSecretStore : public SecretStoreBackend {
public:
    // Saving and reading both fail, while removing reports success, so forgetting a password
    // raises no trouble of its own here.
    bool store(const QString&, const QString&, const QString&) override { return false; }
    std::optional<QString> lookup(const QString&, const QString&) override { return std::nullopt; }
    bool remove(const QString&, const QString&) override { return true; }
};

// The account says auto-login but its password cannot be read back (the store is locked or
// lost it): the window fills the name, ticks nothing and waits, it never signs in without one.
TEST_F(LoginWindowTest, AutoLoginNeverStartsWithoutAPassword)
{
    // The account is saved with both boxes ticked while the store still works. The store is
    // replaced only afterwards, so the account's settings and its missing password disagree.
    remember("auto", "pw-auto", true, true);
    SecretStore::setBackend(std::make_shared<RefusingSecretStore>());
    auto& w = open();
    EXPECT_EQ(w.nameTF->text(), "auto");
    EXPECT_TRUE(w.passwordTF->text().isEmpty());
    EXPECT_TRUE(service->userCenter.isEmpty());
    EXPECT_FALSE(w.isLoggingIn());
    EXPECT_FALSE(w.isAutoLogin);
    EXPECT_FALSE(w.isRememberPassword);
    EXPECT_EQ(imageOf(w.checkIconImgAutoLogin), "loginIconCheckNormal");
    EXPECT_EQ(imageOf(w.checkIconImgPassword), "loginIconCheckNormal");
}

// The keyring is slow to answer: the window stays live meanwhile, and the auto-login starts
// once the password is there, with it.
TEST_F(LoginWindowTest, ASecretStoreThatAnswersLateLeavesTheWindowLiveAndTheAutoLoginWaitsForIt)
{
    remember("auto", "pw-auto", true, true);
    // The password must have reached the in-memory store before the slow one is put in front of
    // it, or there would be nothing to answer with later.
    settle();
    auto late = std::make_shared<test::LateSecretStore>(secrets);
    SecretStore::setBackend(late);
    // The window is built here step by step because open() settles, and settling would wait for
    // the very call that is being held.
    window = std::make_unique<VLLoginWindowC>(nullptr, *config, service);
    window->window()->show();
    window->updateLoginUI();
    auto& w = *window;

    bool queued = false;
    // A marker sent through the main queue proves that the queue keeps moving. If the window
    // waited for the store on this thread, the marker would not come through while the call is
    // held.
    MainQueue::async([&queued] { queued = true; });
    ASSERT_TRUE(test::waitUntil([&queued] { return queued; }, 5000));
    EXPECT_TRUE(late->holding()) << "the main queue ran while the store was still asked";
    EXPECT_EQ(w.nameTF->text(), "auto");
    EXPECT_TRUE(w.passwordTF->text().isEmpty());
    EXPECT_TRUE(service->userCenter.isEmpty()) << "no login before the password is there";
    EXPECT_FALSE(w.isLoggingIn());

    late->answer();
    ASSERT_TRUE(test::waitUntil([this] { return !service->userCenter.isEmpty(); }, 10000));
    EXPECT_EQ(service->userCenter[0].account, "auto");
    EXPECT_EQ(service->userCenter[0].password, "pw-auto");
    // Another answer may still be on its way after the login has begun, and it must not start a
    // second one.
    settle(); // the refresh's answer, after the fill's
    EXPECT_EQ(service->userCenter.size(), 1);
    EXPECT_TRUE(w.isLoggingIn());
    EXPECT_TRUE(w.isAutoLogin);
    EXPECT_EQ(w.passwordTF->text(), "pw-auto");
}

// The user types on to another name, or types a password, before the store answers for the
// completed account: that answer fills nothing.
TEST_F(LoginWindowTest, ALateAnswerFillsNothingTheUserHasMovedOnFrom)
{
    remember("abc", "secret-c", true);
    auto& w = open();
    w.nameTF->clear();
    // The field is emptied by code and not by key presses, so the text the window keeps beside it
    // is emptied too; the typing below then starts from nothing in both.
    w.inputStr.clear();
    auto late = std::make_shared<test::LateSecretStore>(secrets);
    SecretStore::setBackend(late);

    // Keys are sent directly here, since type() would wait for the held store after them.
    QTest::keyClicks(w.nameTF, "ab");
    ASSERT_EQ(w.nameTF->text(), "abc");
    EXPECT_TRUE(w.passwordTF->text().isEmpty()) << "nothing before the answer";
    // Completion left "c" selected behind "ab", so this key replaces it and gives "abx". The
    // question asked for "abc" is still open at this point.
    QTest::keyClicks(w.nameTF, "x"); // over the completed tail: no account starts so
    ASSERT_EQ(w.nameTF->text(), "abx");
    late->answer();
    settle();
    EXPECT_TRUE(w.passwordTF->text().isEmpty());
    EXPECT_FALSE(w.isRememberPassword);
    EXPECT_EQ(imageOf(w.checkIconImgPassword), "loginIconCheckNormal");

    // Back to the account: its answer fills the form.
    QTest::keyClick(w.nameTF, Qt::Key_Backspace);
    // Backspace leaves "ab" without completing it again, and "c" then makes the name whole. The
    // store was opened by the earlier answer, so this lookup is not held.
    QTest::keyClicks(w.nameTF, "c");
    ASSERT_EQ(w.nameTF->text(), "abc");
    settle();
    EXPECT_EQ(w.passwordTF->text(), "secret-c");
    EXPECT_TRUE(w.isRememberPassword);

    // A password typed before the answer stands.
    late = std::make_shared<test::LateSecretStore>(secrets);
    // The first slow store stays open once it has answered, so a fresh one is needed to hold the
    // next lookup.
    SecretStore::setBackend(late);
    w.nameTF->clear();
    w.inputStr.clear();
    QTest::keyClicks(w.nameTF, "ab");
    ASSERT_EQ(w.nameTF->text(), "abc");
    // The password is typed while the lookup is held. The name still matches when the answer
    // comes, so only the text already in the field can keep the stored password out.
    QTest::keyClicks(w.passwordTF, "typed1");
    late->answer();
    settle();
    EXPECT_EQ(w.passwordTF->text(), "typed1");
    EXPECT_EQ(w.passwordShowTF->text(), "typed1");
}

// Remembering is asked for but the store refuses the password: the boxes are cleared, the
// account is kept without them, and the user hears of it once.
TEST_F(LoginWindowTest, APasswordTheStoreRefusesClearsRememberAndAutoLoginAndSaysSoOnce)
{
    SecretStore::setBackend(std::make_shared<RefusingSecretStore>());
    auto& w = open();
    // The second round repeats the whole sign-in, and the number of alerts must still be one at
    // its end.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        w.nameTF->clear();
        w.inputStr.clear();
        type(w.nameTF, "zhang");
        w.passwordTF->setText("123456");
        // The click toggles the box, so it is made only when the box is clear; otherwise it would
        // switch auto-login off.
        if (!w.isAutoLogin)
            w.clickAutoLogin(); // ticks remember too
        ASSERT_TRUE(w.isRememberPassword);
        w.clickLogin();
        ASSERT_EQ(service->userCenter.size(), attempt + 1);
        UserData::instance().cUserId = QStringLiteral("501");
        // A good answer from the user centre is what makes the window save the account, and with
        // it the password that the store then turns down.
        service->userCenter.last().success();
        settle();
        EXPECT_FALSE(config->isRememberPasswordByName("zhang"));
        EXPECT_FALSE(config->isAutoLoginByName("zhang"));
        // Losing the password does not lose the account: the name is still there for the next
        // start.
        EXPECT_EQ(config->lastUserName(), "zhang");
        EXPECT_FALSE(w.isRememberPassword);
        EXPECT_FALSE(w.isAutoLogin);
        EXPECT_EQ(imageOf(w.checkIconImgPassword), "loginIconCheckNormal");
        EXPECT_EQ(imageOf(w.checkIconImgAutoLogin), "loginIconCheckNormal");
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0].title, ShellTexts::kAlertTitle);
        EXPECT_EQ(alerts[0].text, ShellTexts::kPasswordNotRemembered);
        // The login is still waiting for the roster at this point. Cancelling brings the form back
        // so the next round can type into it.
        w.cancleBtn->click();
    }
}

TEST_F(LoginWindowTest, NoRememberedAccountHidesTheListButton)
{
    // The accounts folder is new for each test, so this is what a first start looks like.
    auto& w = open();
    EXPECT_TRUE(w.nameTF->text().isEmpty());
    EXPECT_FALSE(w.showAccountBtn->isVisible());
    EXPECT_FALSE(w.enterBtn->isEnabled());
    // The first start shows the logo, not an empty hole.
    EXPECT_EQ(w.logoImgV->shownName(), QStringLiteral("loginIconLogo"));
    EXPECT_FALSE(w.logoImgV->shownImage().isNull());
}

TEST_F(LoginWindowTest, TypingCompletesTheMostRecentAccountAndDeletingClearsTheForm)
{
    remember("abd", "secret-d", false);
    // Saved after "abd", which makes it the more recent of the two accounts that start with "ab".
    remember("abc", "secret-c", true);
    auto& w = open();
    w.nameTF->clear();
    w.inputStr.clear();

    type(w.nameTF, "ab");
    EXPECT_EQ(w.nameTF->text(), "abc");
    // Only the part that was added is selected, so the next key replaces it and the user can type
    // on as if nothing had been completed.
    EXPECT_EQ(w.nameTF->selectedText(), "c");
    EXPECT_EQ(w.passwordTF->text(), "secret-c");
    EXPECT_EQ(imageOf(w.checkIconImgPassword), "loginIconCheckSelected");

    QTest::keyClick(w.nameTF, Qt::Key_Backspace); // removes the selected "c"
    // A deletion must not complete the name again, or Backspace would bring back the very letter
    // it removed.
    EXPECT_EQ(w.nameTF->text(), "ab");
    EXPECT_TRUE(w.passwordTF->text().isEmpty());
    EXPECT_FALSE(w.isRememberPassword);
    EXPECT_EQ(imageOf(w.checkIconImgPassword), "loginIconCheckNormal");
    EXPECT_FALSE(w.isDeleteBackward); // cleared after every edit

    // Typing over the selection replaces the completed tail.
    type(w.nameTF, "d");
    EXPECT_EQ(w.nameTF->text(), "abd");
    // The name matches a saved account once more, but that one was kept without its password, so
    // the form stays empty and the box clear.
    EXPECT_FALSE(w.isRememberPassword);
    EXPECT_TRUE(w.passwordTF->text().isEmpty());

    type(w.nameTF, "x"); // no account starts so
    // With no account left to match, the typed text stands and the logo takes the place of an
    // avatar.
    EXPECT_EQ(w.nameTF->text(), "abdx");
    EXPECT_EQ(imageOf(w.logoImgV), "loginIconLogo");
}

TEST_F(LoginWindowTest, ReturnSignsInOnlyWithSixCharactersAndAnAccount)
{
    auto& w = open();
    type(w.nameTF, "zhang");
    // One character short of what Return asks for. The sixth is added below to the same field,
    // giving "123456".
    type(w.passwordTF, "12345");
    QTest::keyClick(w.passwordTF, Qt::Key_Return);
    EXPECT_TRUE(service->userCenter.isEmpty());
    EXPECT_FALSE(w.isLoggingIn());

    type(w.passwordTF, "6");
    QTest::keyClick(w.passwordTF, Qt::Key_Return);
    ASSERT_EQ(service->userCenter.size(), 1);
    EXPECT_EQ(service->userCenter[0].account, "zhang");
    EXPECT_EQ(service->userCenter[0].password, "123456");
    EXPECT_TRUE(w.isLoggingIn());
    // While signing in, the picture moves to another height, the form is hidden and the cancel
    // button appears in its stead.
    EXPECT_EQ(w.logoTop(), LoginRules::kAvatarTopLoggingIn);
    EXPECT_TRUE(w.cancleBtn->isVisible());
    EXPECT_FALSE(w.backgroundView->isVisible());
}

TEST_F(LoginWindowTest, ReturnWithAnEmptyAccountDoesNothing)
{
    auto& w = open();
    // Only the account is missing here, so the password's length cannot be what stops the login.
    type(w.passwordTF, "123456");
    EXPECT_TRUE(w.enterBtn->isEnabled()); // the button follows the password alone
    QTest::keyClick(w.passwordTF, Qt::Key_Return);
    EXPECT_TRUE(service->userCenter.isEmpty());
}

TEST_F(LoginWindowTest, EyeButtonSwitchesFieldsThatKeepTheSameText)
{
    auto& w = open();
    type(w.nameTF, "zhang");
    type(w.passwordTF, "pass");
    // The plain field follows the hidden one even while it is not shown, so switching between them
    // needs no copying.
    EXPECT_EQ(w.passwordShowTF->text(), "pass");
    ASSERT_TRUE(w.eyeBtn->isVisible());
    EXPECT_EQ(imageOf(w.eyeBtn), "loginIconPasswordHide");

    w.eyeBtn->click();
    EXPECT_EQ(imageOf(w.eyeBtn), "loginIconPasswordShow");
    EXPECT_TRUE(w.passwordShowTF->isVisible());
    EXPECT_FALSE(w.passwordTF->isVisible());
    // The keys are added to the text already mirrored here, "pass" and "word" making "password",
    // and the hidden field follows in turn.
    type(w.passwordShowTF, "word");
    EXPECT_EQ(w.passwordTF->text(), "password");

    // The plain field's text is what signs in while it shows.
    w.enterBtn->click();
    ASSERT_EQ(service->userCenter.size(), 1);
    EXPECT_EQ(service->userCenter[0].password, "password");
    // The failure ends the login and brings the form back, which the next click on the eye needs.
    service->userCenter[0].failure({});

    w.eyeBtn->click();
    EXPECT_TRUE(w.passwordTF->isVisible());
    EXPECT_FALSE(w.passwordShowTF->isVisible());
    EXPECT_EQ(imageOf(w.eyeBtn), "loginIconPasswordHide");
}

TEST_F(LoginWindowTest, RememberedPasswordIsRevealableOnlyOnceErasedOrTypedOver)
{
    remember("abc", "secret-c", true);
    auto& w = open();
    ASSERT_FALSE(w.eyeBtn->isVisible());

    // The remembered secret is still part of the text after an added letter, so showing the field
    // would give it away.
    type(w.passwordTF, "x"); // appending does not count
    EXPECT_FALSE(w.eyeBtn->isVisible());

    // Typing over the whole selection leaves nothing of the remembered password. What remains is
    // the user's own, and the eye button may come back.
    w.passwordTF->selectAll();
    type(w.passwordTF, "n");
    EXPECT_TRUE(w.eyeBtn->isVisible());
    EXPECT_EQ(w.passwordTF->text(), "n");
    // The mark for a full selection is used up by the edit, so a later key is not taken for
    // another replacement.
    EXPECT_FALSE(w.isAllSelected);

    // Emptying both fields hides it again.
    w.nameTF->selectAll();
    QTest::keyClick(w.nameTF, Qt::Key_Backspace);
    w.passwordTF->selectAll();
    QTest::keyClick(w.passwordTF, Qt::Key_Backspace);
    EXPECT_FALSE(w.eyeBtn->isVisible());
    // The login button depends on the password, so it goes dead together with the eye button.
    EXPECT_FALSE(w.enterBtn->isEnabled());
}

TEST_F(LoginWindowTest, CheckBoxesPullEachOtherAlong)
{
    auto& w = open();
    // Auto-login needs a stored password, so ticking it ticks remembering too.
    w.clickAutoLogin();
    EXPECT_TRUE(w.isAutoLogin);
    EXPECT_TRUE(w.isRememberPassword);
    EXPECT_EQ(imageOf(w.checkIconImgPassword), "loginIconCheckSelected");
    // Without a stored password auto-login cannot work, so clearing this box clears the other with
    // it.
    w.clickRemberPassword();
    EXPECT_FALSE(w.isRememberPassword);
    EXPECT_FALSE(w.isAutoLogin);
    EXPECT_EQ(imageOf(w.checkIconImgAutoLogin), "loginIconCheckNormal");
    // Ticking it again, this time with the mouse on its whole area, does not bring auto-login
    // back: the pull goes one way in each direction.
    QTest::mouseClick(w.viewRemberPassword, Qt::LeftButton);
    EXPECT_TRUE(w.isRememberPassword);
    EXPECT_FALSE(w.isAutoLogin);
}

TEST_F(LoginWindowTest, AccountIsCleanedOfSpacesAndLineBreaks)
{
    auto& w = open();
    // The text holds a space and two line breaks, one in the middle and one at the end, and it is
    // set in one go as a pasted name would be.
    w.nameTF->setText(QStringLiteral("wang xiao\nming\n"));
    type(w.passwordTF, "velune123");
    w.enterBtn->click();
    ASSERT_EQ(service->userCenter.size(), 1);
    EXPECT_EQ(service->userCenter[0].account, "wangxiaoming");
    // The field is rewritten as well, so the user sees the name that was really sent.
    EXPECT_EQ(w.nameTF->text(), "wangxiaoming");
}

TEST_F(LoginWindowTest, UserCenterFailureShowsItsTextOverTheWindow)
{
    // The first pass brings no text and must show the client's own, and the second must show the
    // server's words unchanged.
    for (const QString& message : {QString(), QStringLiteral("账号或密码错误")}) {
        SCOPED_TRACE(message.toStdString());
        auto& w = open();
        type(w.nameTF, "zhang");
        type(w.passwordTF, "123456");
        w.enterBtn->click();
        ASSERT_FALSE(service->userCenter.isEmpty());
        // The call is taken out of the list as it is answered, so the next pass starts with an
        // empty one.
        service->userCenter.takeLast().failure(message);
        settle();
        settle();
        EXPECT_FALSE(w.isLoggingIn());
        EXPECT_FALSE(w.isObservingUsersLoaded());
        auto& hud = VLTextPopoverManager::instance();
        EXPECT_EQ(hud.popText()->text(), message.isEmpty() ? ShellTexts::kUserLoginFailed : message);
        EXPECT_EQ(hud.popView()->parentWidget(), w.window());
        EXPECT_TRUE(config->allUsers().isEmpty()); // nothing remembered
        // The message leaves by itself after two seconds on the fake clock.
        advance(2000);
        EXPECT_FALSE(hud.popView()->isVisible());
        window.reset();
    }
}

TEST_F(LoginWindowTest, ErrorBarShowsTextsForTwoSeconds)
{
    auto& w = open();
    // An empty text must not bring up an empty bar.
    w.showError(QString());
    EXPECT_FALSE(w.errorView->isVisible());
    w.showError(QStringLiteral("连接服务器失败"));
    EXPECT_TRUE(w.errorView->isVisible());
    EXPECT_EQ(w.errorLab->text(), "连接服务器失败");
    // One millisecond short of two seconds the bar still stands, and the last one takes it down.
    advance(1999);
    EXPECT_TRUE(w.errorView->isVisible());
    advance(1);
    EXPECT_FALSE(w.errorView->isVisible());
}

TEST_F(LoginWindowTest, SignInSavesTheAccountWaitsForTheRosterThenHandsOver)
{
    // The delegate makes its own window, which saves to the shared configuration. That is why the
    // checks below read that one and not the fixture's.
    GKAppDelegate delegate;
    delegate.setLoginService(service);
    delegate.showLoginWindowController();
    settle();
    VLLoginWindowC& w = *delegate.loginWC();
    type(w.nameTF, "wangxiaoming");
    type(w.passwordTF, "velune123");
    w.clickRemberPassword();
    w.enterBtn->click();
    ASSERT_EQ(service->userCenter.size(), 1);
    // The window listens for the roster before the user centre has answered, so a roster that
    // loads quickly cannot be missed.
    EXPECT_TRUE(w.isObservingUsersLoaded());

    UserData::instance().cUserId = QStringLiteral("501");
    UserData::instance().cPhoto = QStringLiteral("http://img.example/a.png");
    // The callback carries no data: the id and the photo are read from the shared user data, so
    // they must be set before it runs. The photo ends up saved with the account.
    service->userCenter[0].success();
    EXPECT_EQ(service->pageSets, 1);
    EXPECT_EQ(service->userLoads, 1);
    VLUserConfig& shared = VLUserConfig::sharedInstance();
    EXPECT_EQ(shared.lastUserName(), "wangxiaoming");
    EXPECT_TRUE(shared.isRememberPasswordByName("wangxiaoming"));
    EXPECT_EQ(test::rememberedPassword(shared, "wangxiaoming"), "velune123");
    EXPECT_EQ(shared.userHeadUrlStrByName("wangxiaoming"), "http://img.example/a.png");
    EXPECT_TRUE(service->im.isEmpty()); // the IM half waits for the roster

    // The first notice starts the IM half and ends the listening. The roster can be announced
    // again later, and the second notice shows that this does not start another IM login.
    NotificationCenter::defaultCenter().post(VLUserModule::kLoginUsersLoaded);
    ASSERT_EQ(service->im.size(), 1);
    EXPECT_FALSE(w.isObservingUsersLoaded());
    NotificationCenter::defaultCenter().post(VLUserModule::kLoginUsersLoaded);
    EXPECT_EQ(service->im.size(), 1);

    // Success of the second half hands over: the main window becomes the one shown, and the login
    // window is hidden but kept in a state to be used again.
    service->im[0].success();
    settle();
    ASSERT_TRUE(delegate.hasMainWindow());
    EXPECT_EQ(delegate.showWindow(), delegate.mainWindow()->window());
    EXPECT_TRUE(delegate.mainWindow()->window()->isVisible());
    EXPECT_FALSE(w.window()->isVisible());
    EXPECT_FALSE(w.isLoggingIn()); // ready for the next time
    EXPECT_EQ(service->robotLoads, 1);
    EXPECT_EQ(service->loginRecords, 0);
    // The login record is sent half a second after the hand-over, unlike the robot data, which is
    // asked for at once.
    advance(500);
    EXPECT_EQ(service->loginRecords, 1);
}

TEST_F(LoginWindowTest, ImFailureShowsTheErrorBarAndTheForm)
{
    GKAppDelegate delegate;
    delegate.setLoginService(service);
    delegate.showLoginWindowController();
    VLLoginWindowC& w = *delegate.loginWC();
    type(w.nameTF, "zhang");
    type(w.passwordTF, "123456");
    w.enterBtn->click();
    UserData::instance().cUserId = QStringLiteral("501");
    service->userCenter[0].success();
    NotificationCenter::defaultCenter().post(VLUserModule::kLoginUsersLoaded);
    ASSERT_EQ(service->im.size(), 1);
    // A failure of this half is shown in the bar of the window itself, whereas one from the user
    // centre appears in the floating message. The null text again becomes the default one.
    service->im[0].failure(QString());
    EXPECT_FALSE(w.isLoggingIn());
    EXPECT_TRUE(w.errorView->isVisible());
    EXPECT_EQ(w.errorLab->text(), ShellTexts::kImLoginFailed);
    EXPECT_FALSE(delegate.hasMainWindow());
}

TEST_F(LoginWindowTest, CancelledLoginNeverGoesOnlineBehindTheWindow)
{
    GKAppDelegate delegate;
    delegate.setLoginService(service);
    delegate.showLoginWindowController();
    VLLoginWindowC& w = *delegate.loginWC();
    VLUserConfig& shared = VLUserConfig::sharedInstance();
    // Saved in the shared configuration because the delegate's window reads its accounts there.
    shared.saveUserLoginInfo("zhang", {{"password", "123456"}, {"isRememberPassword", true}, {"isAutoLogin", true}});
    w.nameTF->clear();
    w.inputStr.clear();
    // Typing the whole name makes the window look the account up, which fills in the password and
    // both boxes.
    type(w.nameTF, "zhang");
    ASSERT_EQ(w.nameTF->text(), "zhang");
    EXPECT_TRUE(shared.isRememberPasswordByName("zhang"));
    EXPECT_EQ(test::rememberedPassword(shared, "zhang"), "123456");
    EXPECT_EQ(w.passwordTF->text(), "123456");
    w.clickLogin();
    ASSERT_EQ(service->userCenter.size(), 1);
    EXPECT_EQ(service->userCenter[0].password, "123456");
    EXPECT_TRUE(service->lastChoices.rememberPassword);
    EXPECT_TRUE(service->lastChoices.autoLogin);

    // The count runs for the whole process, so the checks compare it with its value before the
    // cancel.
    const int cleanupsBefore = VLLogoutCleanup::instance().runs();
    w.cancleBtn->click();
    EXPECT_EQ(service->cancels, 1);
    EXPECT_FALSE(w.isLoggingIn());
    EXPECT_FALSE(w.isAutoLogin);
    // Cancelling also switches auto-login off in the saved account. Otherwise the next start would
    // repeat the login the user has just stopped.
    EXPECT_FALSE(shared.isAutoLoginByName("zhang"));
    EXPECT_EQ(GKClientState::shareInstance().userState(), quint64(GKClientState::UserLoggedOut));
    EXPECT_EQ(VLLogoutCleanup::instance().runs(), cleanupsBefore + 1);
    EXPECT_TRUE(alerts.isEmpty()); // no sheet after a cancel

    // The user centre answers late: nothing of the login goes on, what it set up is undone.
    UserData::instance().cUserId = QStringLiteral("501");
    // The callback kept from the cancelled login is run late. It loads neither the page set nor
    // the roster, and it causes a second clean-up, which makes two since the cancel.
    service->userCenter[0].success();
    EXPECT_EQ(service->userLoads, 0);
    EXPECT_EQ(service->pageSets, 0);
    EXPECT_EQ(VLLogoutCleanup::instance().runs(), cleanupsBefore + 2);
    // A roster notice could still start the IM half if the window went on listening, so one is
    // posted to show that it does not.
    NotificationCenter::defaultCenter().post(VLUserModule::kLoginUsersLoaded);
    EXPECT_TRUE(service->im.isEmpty());
    EXPECT_FALSE(delegate.hasMainWindow());
}

TEST_F(LoginWindowTest, AccountListShowsTenAndShrinksAsAccountsGo)
{
    // Eleven accounts are saved from "user10" down to "user00", so the last one saved is "user00"
    // and stands first. One more than the list can offer puts its limit of ten to the test.
    for (int i = 10; i >= 0; --i)
        remember(QStringLiteral("user%1").arg(i, 2, 10, QLatin1Char('0')), "pw", false);
    auto& w = open();
    w.showAccountBtn->click();
    settle();
    ASSERT_TRUE(w.popover());
    EXPECT_TRUE(w.popover()->isVisible());
    EXPECT_EQ(imageOf(w.showAccountBtn), "commonIconArrowUp14");
    // The button stays disabled while the list is open, so a click on it cannot open a second one.
    EXPECT_FALSE(w.showAccountBtn->isEnabled());
    ASSERT_TRUE(w.accountListVC());
    EXPECT_EQ(w.accountListVC()->datas().size(), 10);
    EXPECT_EQ(w.accountListVC()->datas().first(), "user00");
    // Ten accounts would need 302, but the popover stops at seven rows, 7 * 30 + 2 = 212, and the
    // rest is reached by scrolling.
    EXPECT_EQ(w.popover()->height(), 212);
    EXPECT_EQ(w.popover()->width(), 220);
    // A picture landing anywhere in the client makes no row again: each avatar takes its own.
    QListWidget* table = w.accountListVC()->tableView();
    // A guarded pointer turns null when its widget is destroyed, so a row that was made again is
    // noticed even if the new one lands at the same address.
    const QPointer<QWidget> firstRow = table->itemWidget(table->item(0));
    NotificationCenter::defaultCenter().post(kImageLandedNotice);
    settle();
    EXPECT_TRUE(firstRow);
    EXPECT_EQ(table->itemWidget(table->item(0)), firstRow.data());

    for (int i = 0; i < 5; ++i)
        w.accountListVC()->clickDeleteBtn(0);
    // Five of the ten rows are gone and five remain, 152 in height. The eleventh account does not
    // move up into the list.
    EXPECT_EQ(w.popover()->height(), 30 * 5 + 2);
    EXPECT_FALSE(config->allUsers().contains("user00"));
    // The row at the top is deleted each time until none is left, and the empty list then closes
    // itself and takes its button away.
    while (!w.accountListVC()->datas().isEmpty())
        w.accountListVC()->clickDeleteBtn(0);
    settle();
    EXPECT_FALSE(w.showAccountBtn->isVisible());
    EXPECT_FALSE(w.popover()->isVisible());
    EXPECT_EQ(imageOf(w.showAccountBtn), "commonIconArrowDown14");
    // The button is enabled again only some time after the list has closed, and 300 ms on the fake
    // clock is enough for it.
    advance(300);
    EXPECT_TRUE(w.showAccountBtn->isEnabled());
}

TEST_F(LoginWindowTest, PickingAnAutoLoginAccountSignsInAtOnce)
{
    remember("auto", "pw-auto", true, true);
    // Saved last, so the window opens on this account and the other one is left to be picked from
    // the list.
    remember("plain", "", false);
    // Set-up itself signs in the last account only when it has auto-login; "plain" has not.
    auto& w = open();
    EXPECT_TRUE(service->userCenter.isEmpty());

    w.showAccountBtn->click();
    settle();
    ASSERT_TRUE(w.accountListVC());
    // The row is looked up by name, so the test does not depend on the order of the list.
    w.accountListVC()->clickRow(int(w.accountListVC()->datas().indexOf("auto")));
    settle();
    ASSERT_EQ(service->userCenter.size(), 1);
    EXPECT_EQ(service->userCenter[0].account, "auto");
    EXPECT_EQ(service->userCenter[0].password, "pw-auto");
    EXPECT_TRUE(w.isLoggingIn());
    EXPECT_FALSE(w.popover()->isVisible());
}

TEST_F(LoginWindowTest, LinksOpenTheUserCentrePages)
{
    auto& w = open();
    QList<QUrl> opened;
    // The opener is replaced so that no browser starts, and the addresses are recorded instead.
    w.setUrlOpener([&opened](const QUrl& url) { opened.append(url); });
    QTest::mouseClick(w.viewForgetPassword, Qt::LeftButton);
    QTest::mouseClick(w.viewRegister, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    // The page's path is joined to the base address the service gives, which already ends in a
    // slash.
    EXPECT_EQ(opened[0].toString(), "https://uc.example/Contents/usercenter/allow/retrieve/retrieve.jsp");
    EXPECT_EQ(opened[1].toString(), "https://uc.example/Contents/usercenter/allow/register/register.jsp");
}

TEST_F(LoginWindowTest, TabReachesTheCheckBoxesAndLinksAndSpaceTicks)
{
    VLLoginWindowC& w = open();
    w.window()->activateWindow();
    // Focus and Tab work only in the active window, so it is made active directly instead of
    // waiting for the desktop to do it.
    QApplication::setActiveWindow(w.window());
    w.passwordTF->setFocus(Qt::TabFocusReason);
    QStringList walked;
    // Each Tab goes to the widget that has the focus at that moment, so the walk follows the real
    // tab order and not a list of fields.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    EXPECT_EQ(walked, (QStringList{"viewRemberPassword", "viewAutoLogin", "viewForgetPassword", "viewRegister"}));

    w.viewRemberPassword->setFocus(Qt::TabFocusReason);
    const bool before = w.isRememberPassword;
    // Only the change is checked, so the test holds whatever state the box was in.
    QTest::keyClick(w.viewRemberPassword, Qt::Key_Space);
    EXPECT_NE(w.isRememberPassword, before);
}

TEST_F(LoginWindowTest, ARefusedPasswordIsMarkedUntilItIsTypedAgain)
{
    VLLoginWindowC& w = open();
    type(w.nameTF, QStringLiteral("zhangwei"));
    type(w.passwordTF, QStringLiteral("wrongpass"));
    w.clickLogin();
    settle();
    ASSERT_EQ(service->userCenter.size(), 1);
    service->userCenter.first().failure(QStringLiteral("用户名或密码错误"));
    settle();
    EXPECT_TRUE(w.passwordTF->property("refused").toBool());
    // The refused text is left selected, so the first key typed replaces all of it.
    EXPECT_EQ(w.passwordTF->selectedText(), QStringLiteral("wrongpass")) << "typing replaces the refused password";
    // The message covers neither field: it shows below the login button.
    QFrame* hud = VLTextPopoverManager::instance().popView();
    ASSERT_TRUE(test::waitUntil([&] { return hud->isVisible() && hud->window() == w.window(); }, 2000));
    // The widgets may have different parents, so their rectangles are brought into the window's
    // coordinates before they are compared.
    const auto inWindow = [&](QWidget* x) { return QRect(x->mapTo(w.window(), QPoint(0, 0)), x->size()); };
    EXPECT_FALSE(inWindow(hud).intersects(inWindow(w.nameTF)));
    EXPECT_FALSE(inWindow(hud).intersects(inWindow(w.passwordTF)));
    // The message is a direct child of the window, so its own y can be compared with a position in
    // the window.
    EXPECT_GE(hud->y(), inWindow(w.enterBtn).bottom());
    // A single key is enough to take the mark away, since by then the field no longer holds the
    // password that was refused.
    QTest::keyClicks(w.passwordTF, QStringLiteral("r"));
    EXPECT_FALSE(w.passwordTF->property("refused").toBool());
}
} // namespace login_window_test
