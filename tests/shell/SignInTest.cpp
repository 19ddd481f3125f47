/*
 * Drives sign-in from the login form to the main window against a development back end, and checks
 * what follows it: a kick by a second client, the session list, unread counts and the version
 * check. The fixtures stack: one swaps the application folder, and on top of it one adds the
 * delegate with a recorder for alerts, while another runs the login service without windows. Much
 * of the state sits in process-wide instances, so set-up and tear-down run in a fixed order and
 * cases undo settings they change. Results arrive through the event loop, so the cases poll for a
 * condition before they check.
 */
#include "login/LoginSequenceFixture.h"

#include "devserver/ImTestClient.h"
#include "login/VLUserConfig.h"
#include "proto/login.pb.h"
#include "sessions/GKSetting.h"
#include "sessions/MTMessageModule.h"
#include "shell/GKAppDelegate.h"
#include "shell/LoginRules.h"
#include "shell/ShellLoginService.h"
#include "shell/ShellTexts.h"
#include "shell/VLLoginWindowC.h"
#include "shell/VLLogoutCleanup.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/GKMainWindowHost.h"
#include "shell/main/ShellSessions.h"
#include "ui/Alerts.h"

#include "core/crypto/DeviceTools.h"
#include "core/defaults/UserDefaults.h"
#include "core/UtilTools.h"
#include "core/AppFolder.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QTest>

using namespace velune;

namespace {

// A case on an application folder of its own: no store, no unpacked pages or emotions of an
// earlier case.
class OwnAppFolderTest : public test::LoginSequenceTest {
protected:
    void SetUp() override
    {
        LoginSequenceTest::SetUp();
        // A fatal assertion in the base's SetUp only leaves that function, so without this test
        // the rest would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(appDir.isValid());
        previousAppFolder = applicationSupportDirectory();
        setApplicationSupportDirectory(appDir.path());
    }
    void TearDown() override
    {
        // The base is torn down while the case's own folder is still the application folder; only
        // then is the earlier one put back.
        LoginSequenceTest::TearDown();
        // Still empty when SetUp returned before it read the folder. Nothing was swapped then, so
        // there is nothing to restore.
        if (!previousAppFolder.isEmpty())
            setApplicationSupportDirectory(previousAppFolder);
    }

    // Deletes its folder when the fixture object is destroyed, which is after TearDown, so the
    // folder outlasts the base's tear-down.
    QTemporaryDir appDir;
    QString previousAppFolder;
};

// The login window against the development back end, the login sequence behind it, on a
// machine the account never signed in on.
class ShellSignInTest : public OwnAppFolderTest {
protected:
    void SetUp() override
    {
        OwnAppFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        // Each alert is recorded and answered without a user. The answer is read when the alert
        // comes, so a case can change it between two alerts.
        Alerts::instance().setAnswerer([this](const AlertRequest& request) {
            alerts.append(request);
            return answer;
        });
        VLLogoutCleanup::instance().installDefaults();
        delegate = std::make_unique<GKAppDelegate>();
        delegate->setLoginService(std::make_shared<ShellLoginService>());
        delegate->applicationDidFinishLaunching();
    }

    void TearDown() override
    {
        // The delegate goes while the answerer is still set, so an alert raised as it is destroyed
        // would still find the recorder.
        delegate.reset();
        // The client keeps its one main window for the process; a case's ends with the case, or
        // its observers would answer the next case's notifications too.
        if (GKMainWindowController::hasInstance())
            delete &GKMainWindowController::instance();
        // The answerer captures this fixture, so it must not outlive the case.
        Alerts::instance().setAnswerer({});
        OwnAppFolderTest::TearDown();
    }

    // Dereferences the delegate unchecked: usable only after SetUp has built it and before
    // TearDown resets it.
    shell::VLLoginWindowC& window() { return *delegate->loginWC(); }

    // Fills in the form, clicks, and waits until the delegate shows its main window in place of
    // the login window. The presence of a main window is tested first because the second half of
    // the condition dereferences it. Gives false after 30 seconds, so callers assert on the
    // result.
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
        // Needs a signed-in user: the key, id and token below come from the record that the
        // sign-in filled.
        auto other = std::make_unique<devserver::test::ImTestClient>(server.im().port());
        const UserData& record = UserData::instance();
        const QByteArray digest = QCryptographicHash::hash(record.imKey.toUtf8(), QCryptographicHash::Md5).toHex();
        pb::IMLoginReq req;
        req.set_username(record.cUserId.toStdString()); // the IM login names the user-centre id
        // The password is the 32 hex characters of the key's MD5, then the bytes 0, 1 and 2, then
        // the token. The explicit length 3 matters: the literal starts with a zero byte and would
        // otherwise be taken as empty.
        req.set_password((digest + QByteArray("\x00\x01\x02", 3) + record.token.toUtf8()).toStdString());
        req.set_onlinestatus(pb::OnlineStatus1);
        req.set_clienttype(pb::ClientType2);
        req.set_clientversion("MAC/1.0.0-1,imversion=1");
        other->send(1, 259, req);
        const auto reply = other->next<pb::IMLoginRes>(1, 260);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. The missing reply is tested before its code is read.
        EXPECT_TRUE(reply && reply->resultcode() == 0);
        return other;
    }

    std::unique_ptr<GKAppDelegate> delegate;
    QList<AlertRequest> alerts;
    int answer = Alerts::kFirstButton;
};

// Web addresses the client asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the slot's name, so "open" must stay a slot of this class and be
    // renamed in both places together. Handlers are set per scheme, hence one for http and one for
    // https.
    OpenedUrls()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    // The handlers are registered for the whole process, so they end with this object and do not
    // point at a destroyed one.
    ~OpenedUrls() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

TEST_F(ShellSignInTest, SignsInAndHandsOverToTheMainWindow)
{
    ASSERT_TRUE(signInThroughTheWindow());
    EXPECT_EQ(userState(), quint64(GKClientState::UserOnline));
    // The client state holds the IM id, not the name typed into the form; the typed name is what
    // the configuration remembers below.
    EXPECT_EQ(GKClientState::shareInstance().userID(), imId);
    EXPECT_FALSE(window().window()->isVisible());
    EXPECT_FALSE(window().isLoggingIn());
    EXPECT_EQ(VLUserConfig::sharedInstance().lastUserName(), account);
}

// The shipped emotions may be unpacked after the window shows, but a login started at once
// still begins with them in place: the chat pages it leads to show them from the files.
TEST_F(ShellSignInTest, ALoginStartedAtOnceFindsTheShippedEmotionsUnpacked)
{
    const QString folder = applicationSupportDirectory() + QStringLiteral("/.LocalEmotionVersion_1.0");
    std::optional<quint64> sizeAtStart;
    QVariant versionAtStart;
    QObject owner;
    // Connected before the sign-in so the first change to the user-centre stage is caught; later
    // ones are ignored once a size is held. The manager outlives the case and the lambda refers to
    // locals, so the connection is tied to the local owner and ends with it.
    QObject::connect(&GKLoginManager::instance(), &GKLoginManager::stageChanged, &owner, [&](GKLoginManager::Stage stage) {
        if (stage != GKLoginManager::Stage::UserCenter || sizeAtStart)
            return;
        sizeAtStart = UtilTools::fileSizeAtPath(folder);
        versionAtStart = UserDefaults::standard().value(QStringLiteral("LocalEmotionVersion"));
    });
    ASSERT_TRUE(signInThroughTheWindow());
    // Fails when the stage was never reached, which a size check alone could not tell from a
    // missing folder.
    ASSERT_TRUE(sizeAtStart);
    EXPECT_GT(*sizeAtStart, 102400u);
    EXPECT_EQ(versionAtStart.toString(), QStringLiteral("1.0"));
}

namespace {

// The login service alone, on an application folder of its own that holds no emotions yet.
class ShellLoginServiceTest : public OwnAppFolderTest {
protected:
    void SetUp() override
    {
        OwnAppFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        // The case below waits until this key is valid to learn that the unpack is done. A value
        // left by an earlier case would end that wait at once.
        UserDefaults::standard().remove(QStringLiteral("LocalEmotionVersion"));
    }
    QString emotionFolder() const { return appDir.path() + QStringLiteral("/.LocalEmotionVersion_1.0"); }
    static GKLoginManager::Stage stage() { return GKLoginManager::instance().stage(); }

};

} // namespace

// The unpack runs off the GUI thread: a login asked before its result is back returns at once
// and starts once the emotions are in place; one cancelled meanwhile never starts.
TEST_F(ShellLoginServiceTest, ALoginAskedWhileTheEmotionsUnpackDoesNotWaitForThem)
{
    std::optional<quint64> sizeAtStart;
    QObject owner;
    // One observer serves both rounds: the size must still be unset after the cancelled login, and
    // is then filled by the second.
    QObject::connect(&GKLoginManager::instance(), &GKLoginManager::stageChanged, &owner, [&](GKLoginManager::Stage s) {
        if (s == GKLoginManager::Stage::UserCenter && !sizeAtStart)
            sizeAtStart = UtilTools::fileSizeAtPath(emotionFolder());
    });
    {
        ShellLoginService cancelled;
        cancelled.prepareAtSetUp();
        // Both callbacks fail the case: a cancelled login may report neither success nor an error.
        cancelled.loginWithUserName(account, password, {}, [] { ADD_FAILURE() << "signed in"; },
                                    [](const QString& text) { ADD_FAILURE() << text.toStdString(); });
        EXPECT_EQ(stage(), GKLoginManager::Stage::Idle);
        cancelled.cancelLogin();
        ASSERT_TRUE(test::waitUntil([] { return UserDefaults::standard().value(QStringLiteral("LocalEmotionVersion")).isValid(); }));
        // The version value shows that the unpack has finished. Draining the queue then gives a
        // login hanging on that result its chance to start, so the idle stage checked next means
        // something.
        test::drainMainQueue();
        EXPECT_EQ(stage(), GKLoginManager::Stage::Idle);
        EXPECT_FALSE(sizeAtStart);
    }

    // Folder and version value both go, so the second service has to unpack again instead of
    // finding the first one's result.
    QDir(emotionFolder()).removeRecursively();
    UserDefaults::standard().remove(QStringLiteral("LocalEmotionVersion"));
    ShellLoginService service;
    service.prepareAtSetUp();
    bool signedIn = false;
    service.loginWithUserName(account, password, {}, [&] { signedIn = true; },
                              [](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    EXPECT_EQ(stage(), GKLoginManager::Stage::Idle);
    ASSERT_TRUE(test::waitUntil([&] { return signedIn; }, 30000));
    ASSERT_TRUE(sizeAtStart);
    EXPECT_GT(*sizeAtStart, 102400u);
}

TEST_F(ShellSignInTest, AWrongPasswordStaysOnTheForm)
{
    auto& w = window();
    w.nameTF->setText(account);
    w.passwordTF->setText(QStringLiteral("wrong-password"));
    w.clickLogin();
    // The wait ends when the attempt is over, whatever its outcome; the checks after it tell a
    // refusal from a sign-in.
    ASSERT_TRUE(test::waitUntil([&w] { return !w.isLoggingIn(); }, 30000));
    EXPECT_FALSE(delegate->hasMainWindow());
    EXPECT_NE(userState(), quint64(GKClientState::UserOnline));
}

TEST_F(ShellSignInTest, AKickFromTheServerShowsTheLoginWindowWithTheReason)
{
    ASSERT_TRUE(signInThroughTheWindow());
    // Held to the end of the case, so the second client stays in existence while the first one's
    // state is checked.
    auto other = logInElsewhere();
    ASSERT_TRUE(test::waitUntil([this] { return !alerts.isEmpty(); }, 30000));
    // No further wait follows, so the window switch, the logged-out state and the emptied user
    // record must all be in place once the alert is seen.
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
    // Done ahead of the sign-in, so that the hand-over leads to the real main window, as the
    // address comparison below confirms.
    installMainWindow(*delegate);
    ASSERT_TRUE(signInThroughTheWindow());
    GKMainWindowController& main = GKMainWindowController::instance();
    EXPECT_EQ(delegate->mainWindow()->window(), &main);
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(window().window()->isVisible());
    EXPECT_EQ(main.leftBarViewController()->currentSelectedIndex(), 0);
    EXPECT_TRUE(test::waitUntil([&main] {
        const QStringList ids = main.recentContacts()->model()->ids();
        // The lists must match in order as well as content. Asking for one known group first keeps
        // two empty lists from passing as equal.
        return ids.contains(QStringLiteral("group_30002")) && ids == ShellSessions::instance().sessions();
    }, 30000)) << main.recentContacts()->model()->ids().join(u',').toStdString();
    // The instance is process-wide, so it is cleared before another case begins.
    ShellSessions::setInstance(nullptr);
}

TEST_F(ShellSignInTest, AReopenFindsUnreadMessagesOfMutedSessionsToo)
{
    installMainWindow(*delegate);
    ASSERT_TRUE(signInThroughTheWindow());
    MTMessageModule& hub = MTMessageModule::shareInstance();
    ASSERT_TRUE(test::waitUntil([&hub] { return hub.getUnreadMessgeCountContainShield() > 0; }, 30000));
    EXPECT_TRUE(delegate->mainWindow()->hasUnreadMessages());

    // Every session with unread messages muted: the badge total leaves them out, the reopen not.
    QStringList muted;
    for (const QString& id : ShellSessions::instance().sessions()) {
        // Sessions already muted are passed over and only the newly muted ones are noted, so the
        // undo at the end leaves earlier mutes as they were.
        if (hub.getUnreadMessageCountForSessionID(id) > 0 && !GKSetting::instance().getShieldSessionIDs().contains(id)) {
            GKSetting::instance().addShieldSessionID(id);
            muted << id;
        }
    }
    EXPECT_EQ(hub.getUnreadMessgeCount(), 0u);
    EXPECT_TRUE(delegate->mainWindow()->hasUnreadMessages());
    for (const QString& id : muted)
        GKSetting::instance().removeShieldSessionID(id);
    ShellSessions::setInstance(nullptr);
}

// The version check after sign-in, over what the version service answers: whether it offers
// the update, with which buttons, what the answer does.
TEST_F(ShellSignInTest, TheVersionCheckSendsTheVersionAndOffersSkipsOrForcesTheUpdate)
{
    installMainWindow(*delegate);
    // A version skipped earlier would suppress its own offer, so the case starts with none and
    // clears it again at the end.
    VLUserConfig::sharedInstance().updateIgnoreVersion(QString());
    OpenedUrls opened;
    ASSERT_TRUE(signInThroughTheWindow());
    // The login window's own check a second after sign-in.
    advance(LoginRules::kVersionCheckDelayMs);
    ASSERT_TRUE(test::waitUntil([this] { return !server.web().versionChecks().isEmpty(); }, 10000));
    test::drainMainQueue();
    const QString storePage = QStringLiteral("https://www.velune.example/download/");

    struct Case {
        const char* name;
        QJsonObject reply;
        int answer;
        QStringList buttons; // empty: no alert
        QString opened;      // the address opened, encoded; empty: none
        QString skipped;     // the skipped version afterwards
    };
    // Holds a space and Chinese characters on purpose. Encoded, the space becomes %20 and each
    // character its UTF-8 bytes, such as %E5%8C%85 for 包.
    const QString url = QStringLiteral("https://dl.velune.example/更新 包.dmg?v=2.1");
    const QString encoded = QStringLiteral("https://dl.velune.example/%E6%9B%B4%E6%96%B0%20%E5%8C%85.dmg?v=2.1");
    const QStringList both{QStringLiteral("立即更新"), QStringLiteral("跳过此版本")};
    // The order matters, as the skipped version carries over. Skipping 2.0.0 silences the next
    // offer of 2.0.0, while 2.1.0 and 2.1.1 are still offered. The mandatory 2.0.0 appears despite
    // the skip and without a skip button. It comes last because it ends the session.
    const Case cases[] = {
        {"no update", {{"Mandatory", -1}, {"Version", "2.0.0"}}, Alerts::kFirstButton, {}, {}, {}},
        {"skipped", {{"Mandatory", 0}, {"Version", "2.0.0"}, {"UpdateInfo", QStringLiteral("修复登录")}},
         Alerts::kFirstButton + 1, both, {}, "2.0.0"},
        {"skipped again", {{"Mandatory", 0}, {"Version", "2.0.0"}}, Alerts::kFirstButton, {}, {}, "2.0.0"},
        {"another version", {{"Mandatory", 0}, {"Version", "2.1.0"}, {"FileUrl", url}}, Alerts::kFirstButton, both,
         encoded, "2.0.0"},
        {"no file", {{"Mandatory", 0}, {"Version", "2.1.1"}}, Alerts::kFirstButton, both, storePage, "2.0.0"},
        {"mandatory", {{"Mandatory", 1}, {"Version", "2.0.0"}, {"FileUrl", url}}, Alerts::kFirstButton,
         {QStringLiteral("立即更新")}, encoded, "2.0.0"},
    };
    int sentinel = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        opened.urls.clear();
        answer = c.answer;
        server.web().setVersionReply(c.reply);
        // The server's list of checks keeps growing, so each pass waits for one more entry than
        // before and reads the last.
        const auto before = server.web().versionChecks().size();
        GKMainWindowController::instance().loadVersionCheck();
        ASSERT_TRUE(test::waitUntil([&] { return server.web().versionChecks().size() == before + 1; }, 10000));
        const auto params = server.web().versionChecks().last();
        EXPECT_EQ(params.value("version"), UtilTools::getVersion());
        // The comparison above would also hold if both versions were empty.
        EXPECT_FALSE(params.value("version").isEmpty());
        EXPECT_EQ(params.value("i_type"), "38");
        if (c.buttons.isEmpty()) {
            // A check that offers something, after it: once its alert shows, this one's answer is in.
            const QString version = QStringLiteral("9.9.%1").arg(++sentinel);
            server.web().setVersionReply({{"Mandatory", 0}, {"Version", version}});
            // The first button does not skip, so the remembered version stays what the table
            // expects. An address opened by this answer is dropped when the next pass clears the
            // list.
            answer = Alerts::kFirstButton;
            GKMainWindowController::instance().loadVersionCheck();
            ASSERT_TRUE(test::waitUntil([&] { return !alerts.isEmpty(); }, 10000));
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts[0].title, QStringLiteral("新版本%1来了").arg(version));
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return !alerts.isEmpty(); }, 10000));
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts[0].title, QStringLiteral("新版本%1来了").arg(c.reply.value("Version").toString()));
            EXPECT_EQ(alerts[0].text, c.reply.value("UpdateInfo").toString());
            EXPECT_EQ(alerts[0].buttons, c.buttons);
            // True when an address is both expected and opened, or neither. With none expected it
            // holds at once; otherwise it waits for the opening.
            ASSERT_TRUE(test::waitUntil([&] { return !c.opened.isEmpty() == !opened.urls.isEmpty(); }, 5000));
            if (!c.opened.isEmpty()) {
                ASSERT_EQ(opened.urls.size(), 1);
                EXPECT_EQ(opened.urls[0].toString(QUrl::FullyEncoded), c.opened);
            }
        }
        // Checked on every pass, since choosing the update must leave an earlier skip untouched:
        // 2.0.0 stays remembered after 2.1.0 is accepted.
        EXPECT_EQ(VLUserConfig::sharedInstance().theIgnoreUpdateVersion(), c.skipped);
    }
    // The mandatory update signs the user out.
    EXPECT_TRUE(test::waitUntil([this] { return delegate->showWindow() == window().window(); }, 10000));
    VLUserConfig::sharedInstance().updateIgnoreVersion(QString());
    ShellSessions::setInstance(nullptr);
}

#include "SignInTest.moc"
