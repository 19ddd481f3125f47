#include "LoginSequenceFixture.h"

#include "core/AppFolder.h"
#include "core/PageSetReady.h"
#include "core/defaults/UserDefaults.h"
#include "core/util/FileSaves.h"
#include "db/MTDatabaseUtil.h"
#include "im/GKTcpClientManager.h"
#include "login/GKLoginWindowControllerModule.h"
#include "login/LoginServices.h"
#include "login/RememberedPassword.h"
#include "login/VLLoginWindowC.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"
#include "web/MTSysConfigModule.h"
#include "web/PVMangerToken.h"

#include <QDir>

using namespace velune;
using namespace velune::test;

namespace {

TEST_F(LoginSequenceTest, PasswordSignInLoadsTheRosterBeforeTheImLoginAndGoesOnline)
{
    auto& login = GKLoginManager::instance();
    QList<GKLoginManager::Stage> stages;
    QObject owner;
    QObject::connect(&login, &GKLoginManager::stageChanged, &owner, [&](GKLoginManager::Stage s) { stages << s; });

    // When the roster says it is loaded, the IM login has not begun and the colleagues are there.
    bool rosterFirst = false;
    int usersLoaded = 0;
    NotificationCenter::defaultCenter().addObserver(&owner, LoginTexts::kUsersLoaded, [&](const Notification&) {
        ++usersLoaded;
        rosterFirst = userState() == GKClientState::UserOffline
                      && VLUserModule::shareInstance().getAllMaintanceUserWithCompany("880001").value_or(QList<MTUserEntityPtr>()).size() > 20
                      && VLUserModule::shareInstance().getOriginEntityWithOriginID("20101") != nullptr;
    });
    MTUserEntityPtr announced;
    NotificationCenter::defaultCenter().addObserver(&owner, LoginTexts::kLoginSuccess, [&](const Notification& n) {
        announced = n.userInfo.value("user").value<MTUserEntityPtr>();
    });

    // The later subsystems' modules, made through the seams in their order.
    QStringList made;
    const std::pair<LoginSeam, QString> seamNames[] = {
        {LoginSeam::SessionModule, "sessions"}, {LoginSeam::GroupModule, "groups"}, {LoginSeam::UserModule, "users"},
        {LoginSeam::MessageModule, "messages"}, {LoginSeam::MeetingController, "meetings"}};
    for (const auto& [seam, name] : seamNames)
        GKLoginManager::setSeam(seam, [&made, name = name, seam = seam] {
            made << name;
            if (seam == LoginSeam::UserModule)
                VLUserModule::shareInstance();
        });

    LoginOutcome outcome;
    login.loginWithPassword(account, password, {true, false}, outcome.completion());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 20000));
    drainMainQueue();
    for (const auto& [seam, name] : seamNames)
        GKLoginManager::setSeam(seam, {});
    GKLoginManager::setSeam(LoginSeam::UserModule, [] { VLUserModule::shareInstance(); });
    EXPECT_EQ(made, (QStringList{"sessions", "groups", "users", "messages", "meetings"}));

    EXPECT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.result.ok) << outcome.result.errorText.toStdString();
    ASSERT_TRUE(outcome.result.user);
    EXPECT_EQ(outcome.result.user->ID(), imId);
    EXPECT_EQ(announced, outcome.result.user);
    EXPECT_EQ(usersLoaded, 1);
    EXPECT_TRUE(rosterFirst);
    EXPECT_EQ(stages, (QList<GKLoginManager::Stage>{GKLoginManager::Stage::UserCenter, GKLoginManager::Stage::Credentials,
                                                    GKLoginManager::Stage::Roster, GKLoginManager::Stage::ImLogin,
                                                    GKLoginManager::Stage::Online}));

    // The record, the IM credentials, the database and the link.
    const auto& record = UserData::instance();
    EXPECT_EQ(record.cUserId, "100001");
    EXPECT_EQ(record.imId, imId);
    EXPECT_FALSE(record.imKey.isEmpty());
    EXPECT_TRUE(MTDatabaseUtil::instance().currentQueue());
    EXPECT_EQ(userState(), quint64(GKClientState::UserOnline));
    EXPECT_EQ(GKClientState::shareInstance().userID(), imId);
    EXPECT_TRUE(server.im().isOnline(20001));
    EXPECT_EQ(login.port(), server.im().port());
    EXPECT_EQ(GKClientState::shareInstance().msfsURL(), "http://127.0.0.1:8701/");

    // The remembered account, its password protected, and the user-centre token.
    auto& config = VLUserConfig::sharedInstance();
    EXPECT_EQ(config.lastUserName(), account);
    EXPECT_EQ(test::rememberedPassword(config, account), password);
    EXPECT_TRUE(config.isRememberPasswordByName(account));
    EXPECT_EQ(config.accountByName(account).value("userIMID").toString(), imId);
    EXPECT_EQ(config.userID(), "100001");
    QFile accounts(config.accountsPath());
    ASSERT_TRUE(accounts.open(QIODevice::ReadOnly));
    EXPECT_FALSE(accounts.readAll().contains(password.toUtf8()));
    EXPECT_FALSE(record.token.isEmpty());
    EXPECT_EQ(config.getToken(), record.token);

    // The page set of this user, published and then unpacked.
    ASSERT_TRUE(waitUntil(PageSetReady::isReady));
    const QString pages = UserDefaults::standard().string("HtmlPrePath");
    EXPECT_TRUE(pages.contains("/100001/.HtmlVersion_13.0"));
    EXPECT_TRUE(QDir(pages).exists());
    const auto version = MTSysConfigModule::shareInstance().getSysConfigEntity("HtmlVersion");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->sysConfigValue(), "13.0");
}

// A failed or half login leaves nothing of it behind.
void expectNothingStored()
{
    const auto& record = UserData::instance();
    EXPECT_TRUE(record.cUserId.isEmpty());
    EXPECT_TRUE(record.token.isEmpty());
    EXPECT_TRUE(record.imId.isEmpty());
    EXPECT_FALSE(PVMangerToken::hasInstance());
    EXPECT_FALSE(MTDatabaseUtil::instance().currentQueue());
    EXPECT_TRUE(VLUserConfig::sharedInstance().allUsers().isEmpty());
    EXPECT_TRUE(VLUserConfig::sharedInstance().userID().isEmpty());
    EXPECT_EQ(VLUserConfig::sharedInstance().getToken(), "");
}

TEST_F(LoginSequenceTest, RefusedAccountsStopBeforeAnythingIsStored)
{
    struct Case {
        QString mobile;
        QJsonValue type;
        QString text;
    } cases[] = {
        {"", "1", LoginTexts::kNoMobileRefused},
        {"13800000001", "2", LoginTexts::kCompanyAccountRefused},
        {"13800000001", 2, LoginTexts::kCompanyAccountRefused},
        {"", "2", LoginTexts::kNoMobileRefused}, // the mobile test comes first
    };
    for (const auto& c : cases) {
        const auto user = signIn(account);
        QJsonObject refused = user;
        refused.insert("cMobile", c.mobile);
        refused.insert("cUserType", c.type);
        server.web().route(WebHost::UserCenter, "usercenter/app/user/allow/login.do", [refused](const WebCall&) {
            return QJsonObject{{"result", "true"}, {"user", refused}};
        });
        QList<QMap<QString, QString>> credentials;
        record(WebHost::UserCenter, "usercenter/app/IM/allow/loginIMNew.do", credentials,
               [](const WebCall&) { return QJsonObject{{"result", "false"}}; });

        LoginOutcome outcome;
        GKLoginManager::instance().loginWithPassword(account, password, {true, true}, outcome.completion());
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 10000));
        EXPECT_FALSE(outcome.result.ok);
        EXPECT_EQ(outcome.result.errorText, c.text);
        EXPECT_TRUE(credentials.isEmpty());
        expectNothingStored();
        EXPECT_EQ(GKLoginManager::instance().stage(), GKLoginManager::Stage::Idle);
    }
}

TEST_F(LoginSequenceTest, AWrongPasswordShowsTheUserCentresTextAndKeepsNothing)
{
    LoginOutcome outcome;
    GKLoginManager::instance().loginWithPassword(account, "wrong-password", {true, false}, outcome.completion());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 10000));
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_EQ(outcome.result.errorText, "用户名或密码错误");
    expectNothingStored();
}

// A failed credentials step undoes the sign-in: record, keeper and tokens go.
TEST_F(LoginSequenceTest, ACredentialsFailureUndoesTheSignIn)
{
    struct Case {
        QJsonObject reply;
        QString text;
        QString folderAtTheFile; // the store's file name taken by a folder: it cannot be opened
        QString fileAtTheFolder; // the account's folder name taken by a file: it cannot be made
    } cases[] = {
        {{{"result", "false"}, {"message", "用户不存在"}}, "用户不存在", {}, {}},
        {{{"result", "true"}, {"imId", "20001"}}, LoginTexts::kNoImCredentials, {}, {}},
        {{{"imKey", "k"}}, LoginTexts::kNoImCredentials, {}, {}},
        // An id that would name a file outside the user's folder opens no database.
        {{{"result", "true"}, {"imId", "../20001"}, {"imKey", "k"}}, LoginTexts::kDatabaseFailed, {}, {}},
        {{{"result", "true"}, {"imId", "20009"}, {"imKey", "k"}}, LoginTexts::kDatabaseFailed, "100001/Velune_20009.sqlite", {}},
        {{{"result", "true"}, {"imId", "20010"}, {"imKey", "k"}}, LoginTexts::kDatabaseFailed, {}, "100001"},
    };
    for (const auto& c : cases) {
        const QString folder = QDir(applicationSupportDirectory()).filePath(c.folderAtTheFile);
        if (!c.folderAtTheFile.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        const QString file = QDir(applicationSupportDirectory()).filePath(c.fileAtTheFolder);
        if (!c.fileAtTheFolder.isEmpty()) {
            QDir(file).removeRecursively();
            QFile plain(file);
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        }
        QList<QMap<QString, QString>> signOuts;
        record(WebHost::UserCenter, "usercenter/app/user/allow/out.do", signOuts,
               [](const WebCall&) { return QJsonObject{{"result", "true"}}; });
        const QJsonObject reply = c.reply;
        server.web().route(WebHost::UserCenter, "usercenter/app/IM/allow/loginIMNew.do",
                           [reply](const WebCall&) { return reply; });
        LoginOutcome outcome;
        GKLoginManager::instance().loginWithPassword(account, password, {}, outcome.completion());
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 10000));
        EXPECT_FALSE(outcome.result.ok);
        EXPECT_EQ(outcome.result.errorText, c.text);
        expectNothingStored();
        // The token handed out for this login is signed out again.
        EXPECT_TRUE(waitUntil([&] { return signOuts.size() == 1; }));
        EXPECT_EQ(signOuts.value(0).value("userId"), "100001");
        if (!c.folderAtTheFile.isEmpty())
            QDir(folder).removeRecursively();
        if (!c.fileAtTheFolder.isEmpty())
            QFile::remove(file);
    }
}

TEST_F(LoginSequenceTest, AnUnreachablePrimaryHostFallsBackOnceToTheOtherHost)
{
    const quint16 closed = closedPort();
    pointClientAt(closed, server.im().port());
    StateTrail trail;
    LoginOutcome outcome;
    GKLoginManager::instance().loginWithPassword(account, password, {}, outcome.completion());
    ASSERT_TRUE(waitUntil([] { return userState() == GKClientState::UserLoggingIn; }, 10000));
    EXPECT_EQ(GKLoginManager::instance().port(), closed);
    advance(9000);
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(userState(), quint64(GKClientState::UserLoggingIn));
    advance(1500); // the 10 s limit of the first connect
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 10000));
    ASSERT_TRUE(outcome.result.ok) << outcome.result.errorText.toStdString();
    EXPECT_EQ(GKLoginManager::instance().port(), server.im().port());
    EXPECT_EQ(trail.states, (QList<quint64>{5, 3, 5, 0}));
}

TEST_F(LoginSequenceTest, BothHostsUnreachableFailAfterTwoConnectLimits)
{
    pointClientAt(closedPort(), closedPort());
    LoginOutcome outcome;
    GKLoginManager::instance().loginWithPassword(account, password, {}, outcome.completion());
    ASSERT_TRUE(waitUntil([] { return userState() == GKClientState::UserLoggingIn; }, 10000));
    advance(10500);
    drainMainQueue();
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(userState(), quint64(GKClientState::UserLoggingIn)); // now on the other host
    advance(10000);
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_EQ(outcome.result.errorText, LoginTexts::kConnectFailed);
    EXPECT_EQ(userState(), quint64(GKClientState::UserOffline));
    // The remembered account and the page set stay for the next try; the roster too.
    EXPECT_EQ(VLUserConfig::sharedInstance().lastUserName(), account);
}

TEST_F(LoginSequenceTest, ADroppedConnectionLogsInAgainThroughTheLoginManager)
{
    int reloads = 0;
    GKLoginManager::setSeam(LoginSeam::ReloadRemoteSessions, [&] { ++reloads; });
    LoginOutcome outcome;
    GKLoginManager::instance().loginWithPassword(account, password, {}, outcome.completion());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 20000));
    ASSERT_TRUE(outcome.result.ok);
    EXPECT_EQ(reloads, 1);

    StateTrail trail;
    server.im().dropUser(20001);
    ASSERT_TRUE(waitUntil([&] { return trail.states.contains(GKClientState::UserOffline); }));
    EXPECT_TRUE(waitUntil([&] {
        advance(1000);
        return userState() == GKClientState::UserOnline;
    }, 15000));
    EXPECT_TRUE(waitUntil([&] { return server.im().isOnline(20001); }));
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(outcome.calls, 1);
    GKLoginManager::setSeam(LoginSeam::ReloadRemoteSessions, {});
}

// Cancel at each step: nothing completes afterwards and the client stays logged out.
TEST_F(LoginSequenceTest, CancellingDropsEveryLateCompletion)
{
    const quint16 closed = closedPort();
    for (auto stage : {GKLoginManager::Stage::UserCenter, GKLoginManager::Stage::Roster, GKLoginManager::Stage::ImLogin}) {
        pointClientAt(closed, server.im().port());
        auto& login = GKLoginManager::instance();
        // An account that logs in by itself is stored with auto-login off by the cancel.
        VLUserConfig::sharedInstance().saveUserLoginInfo(account, {{"password", password}, {"isRememberPassword", true},
                                                                   {"isAutoLogin", true}});
        LoginOutcome outcome;
        login.loginWithPassword(account, password, {true, true}, outcome.completion());
        ASSERT_TRUE(waitUntil([&] { return login.stage() == stage; }, 10000));
        if (stage == GKLoginManager::Stage::ImLogin) {
            ASSERT_TRUE(waitUntil([] { return userState() == GKClientState::UserLoggingIn; }));
        }
        login.cancelLogin();
        EXPECT_EQ(userState(), quint64(GKClientState::UserLoggedOut));
        advance(25000); // past both connect limits
        // What was under way has ended: a late reply or connection would have been handled.
        ASSERT_TRUE(waitUntil([] { return GKHttpModule::liveCalls() == 0 && !GKTcpClientManager::instance().hasLink(); },
                              10000));
        drainMainQueue();
        EXPECT_EQ(outcome.calls, 0);
        EXPECT_EQ(userState(), quint64(GKClientState::UserLoggedOut));
        EXPECT_FALSE(server.im().isOnline(20001));
        EXPECT_TRUE(UserData::instance().cUserId.isEmpty());
        EXPECT_FALSE(VLUserConfig::sharedInstance().isAutoLoginByName(account));
        EXPECT_EQ(login.stage(), GKLoginManager::Stage::Idle);
        EXPECT_TRUE(VLUserModule::shareInstance().getAllMaintanceUsers().isEmpty()); // no late roster reply
    }
}

TEST_F(LoginSequenceTest, RememberedAccountsRoundTripAcrossLogins)
{
    auto& config = VLUserConfig::sharedInstance();
    struct Step {
        QString account;
        bool remember;
    } steps[] = {{"wangxiaoming", true}, {"lijing", false}, {"wangxiaoming", false}};
    for (const auto& s : steps) {
        LoginOutcome outcome;
        GKLoginManager::instance().loginWithPassword(s.account, password, {s.remember, false}, outcome.completion());
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 20000));
        ASSERT_TRUE(outcome.result.ok) << outcome.result.errorText.toStdString();
        EXPECT_EQ(test::rememberedPassword(config, s.account), s.remember ? password : "");
        EXPECT_EQ(config.accountByName(s.account).value("userIMID").toString(), outcome.result.user->ID());
        logoutAndSettle();
        EXPECT_EQ(userState(), quint64(GKClientState::UserLoggedOut));
    }
    EXPECT_EQ(config.allUsers(), (QStringList{"wangxiaoming", "lijing"}));
    const auto entries = config.accountListEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toMap().value("name"), "wangxiaoming");
}

// Sign in as one person, log out, sign in as another in the same run: the store the first
// one left is closed for good, and a late call after the logout reopens nobody's file.
TEST_F(LoginSequenceTest, ALogoutLeavesTheNextAccountNoneOfTheLastOnesStore)
{
    auto& store = MTDatabaseUtil::instance();
    LoginOutcome first;
    GKLoginManager::instance().loginWithPassword(account, password, {}, first.completion());
    ASSERT_TRUE(waitUntil([&] { return first.calls > 0; }, 20000));
    ASSERT_TRUE(first.result.ok) << first.result.errorText.toStdString();
    ASSERT_TRUE(store.currentQueue());
    const QString firstFile = store.currentQueue()->path();
    store.inDatabase([](DbConnection& db) { db.executeUpdate("INSERT INTO SysConfig (name, time) VALUES ('left', '1')"); });
    logoutAndSettle();

    EXPECT_FALSE(store.currentQueue());
    bool ran = false;
    EXPECT_FALSE(store.inDatabase([&](DbConnection&) { ran = true; }));
    EXPECT_FALSE(ran) << "a call after the logout ran on " << firstFile.toStdString();

    LoginOutcome second;
    GKLoginManager::instance().loginWithPassword("lijing", password, {}, second.completion());
    ASSERT_TRUE(waitUntil([&] { return second.calls > 0; }, 20000));
    ASSERT_TRUE(second.result.ok) << second.result.errorText.toStdString();
    ASSERT_TRUE(store.currentQueue());
    EXPECT_NE(store.currentQueue()->path(), firstFile);
    QStringList left;
    store.inDatabase([&](DbConnection& db) {
        auto rs = db.executeQuery("select time from SysConfig where name = 'left'");
        while (rs.next())
            left << rs.stringForColumnIndex(0);
    });
    EXPECT_TRUE(left.isEmpty());
}

// Sign in as one person and log out: nothing that names them is kept for the next one. The
// saved token is what the security-token keeper sends when a sign-in brings none of its own,
// so the next account would be asked for under the last one's token.
TEST_F(LoginSequenceTest, ALogoutLeavesTheNextAccountNoneOfTheLastOnesTokenOrIds)
{
    auto& config = VLUserConfig::sharedInstance();
    auto& state = GKClientState::shareInstance();
    const auto savedToken = [this] { return secrets->lookup(QStringLiteral("Velune user centre"), QStringLiteral("PARRINUSERTOKEN")); };
    LoginOutcome first;
    GKLoginManager::instance().loginWithPassword(account, password, {}, first.completion());
    ASSERT_TRUE(waitUntil([&] { return first.calls > 0; }, 20000));
    ASSERT_TRUE(first.result.ok) << first.result.errorText.toStdString();
    const QString firstToken = UserData::instance().token;
    ASSERT_FALSE(firstToken.isEmpty());
    ASSERT_EQ(savedToken(), firstToken);
    ASSERT_EQ(state.userID(), imId);
    logoutAndSettle();
    SecretStore::waitForCalls();

    EXPECT_TRUE(PVMangerToken::storedToken().isEmpty());
    EXPECT_FALSE(savedToken()) << "the next start would read it back";
    EXPECT_TRUE(config.userID().isEmpty());
    EXPECT_TRUE(state.userID().isEmpty());
    EXPECT_TRUE(GKLoginManager::instance().loginAccount().isEmpty());
    EXPECT_TRUE(GKLoginManager::instance().lastLoginUser().isEmpty());

    LoginOutcome second;
    GKLoginManager::instance().loginWithPassword("lijing", password, {}, second.completion());
    ASSERT_TRUE(waitUntil([&] { return second.calls > 0; }, 20000));
    ASSERT_TRUE(second.result.ok) << second.result.errorText.toStdString();
    SecretStore::waitForCalls();
    EXPECT_NE(UserData::instance().token, firstToken);
    EXPECT_EQ(savedToken(), UserData::instance().token);
    EXPECT_EQ(state.userID(), second.result.user->ID());
    EXPECT_NE(state.userID(), imId);
}

TEST_F(LoginSequenceTest, ThePageSetUnpacksOncePerVersion)
{
    for (int round = 0; round < 2; ++round) {
        LoginOutcome outcome;
        GKLoginManager::instance().loginWithPassword(account, password, {}, outcome.completion());
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 20000));
        ASSERT_TRUE(outcome.result.ok);
        ASSERT_TRUE(waitUntil(PageSetReady::isReady));
        const QString pages = UserDefaults::standard().string("HtmlPrePath");
        QFile sentinel(pages + "/sentinel");
        if (round == 0) {
            ASSERT_TRUE(sentinel.open(QIODevice::WriteOnly));
            sentinel.close();
        } else {
            EXPECT_TRUE(sentinel.exists()); // not unpacked again
        }
        logoutAndSettle();
    }
}

TEST_F(LoginSequenceTest, TemporaryUsersAreFetchedInBatchesOf500)
{
    // Signed in at the user centre, as the login's first half leaves it.
    bool signedIn = false;
    GKLoginManager::instance().loginWithUserCenterUsername(account, password, [&] { signedIn = true; }, {});
    ASSERT_TRUE(waitUntil([&] { return signedIn; }, 10000));

    QList<QMap<QString, QString>> seen;
    record(WebHost::UserCenter, "usercenter/app/IM/allow/getUserInfoByImidsNew.do", seen, [](const WebCall& c) {
        QJsonArray users;
        const auto ids = c.params.value("imids").split(',');
        users.append(QJsonObject{{"imid", ids.first()}, {"name", "外部" + ids.first()}});
        return QJsonObject{{"result", "true"}, {"userList", users}};
    });
    QStringList ids;
    for (int i = 0; i < 1001; ++i)
        ids << (i == 0 ? QStringLiteral("user_90000") : QString::number(90000 + i));
    QList<MTUserEntityPtr> found;
    bool done = false;
    VLTempUserModule::shareInstance().getUserInfoWithImid(ids, [&](QList<MTUserEntityPtr> users, bool) {
        found = users;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }, 10000));
    ASSERT_EQ(seen.size(), 3);
    QList<int> sizes;
    for (const auto& call : seen)
        sizes << int(call.value("imids").split(',').size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<int>{1, 500, 500}));
    EXPECT_EQ(found.size(), 3);
    EXPECT_EQ(VLTempUserModule::shareInstance().getTempUserNameByObjId("90000"), "外部90000");
}

} // namespace

namespace {

// After the IM login the profile goes to the business host; the IM id goes back to the user
// centre only when the IM server confirmed another one.
TEST_F(LoginSequenceTest, TheProfileReportFollowsTheRecordAndTheImIdReportOnlyADifferentId)
{
    struct Case {
        QString sex;
        QString photo;
        QString expectedSex;
        QString expectedPhoto;
    } cases[] = {{"M", "http://a/p.png", "0", "http://a/p.png"}, {"F", "null", "1", ""}, {"", "", "-1", ""}};
    const QJsonObject base = signIn(account);
    for (const auto& c : cases) {
        // The record of a real sign-in with tokens the back end holds now.
        QJsonObject signedIn = base;
        signedIn.insert("token", server.accounts().signIn("100001"));
        signedIn.insert("sectoken", server.accounts().issueSecurityToken("100001"));
        server.web().route(WebHost::UserCenter, "usercenter/app/user/allow/login.do", [signedIn, c](const WebCall&) {
            QJsonObject u = signedIn;
            u.insert("cEmpSex", c.sex);
            u.insert("cPhoto", c.photo);
            return QJsonObject{{"result", "true"}, {"user", u}};
        });
        QList<QMap<QString, QString>> profiles, imIds;
        record(WebHost::Business, "velune/allow/user/updateUser.do", profiles,
               [](const WebCall&) { return QJsonObject{{"result", "true"}}; });
        record(WebHost::UserCenter, "usercenter/app/IM/allow/saveimIdNew.do", imIds,
               [](const WebCall&) { return QJsonObject{{"result", "true"}}; });
        LoginOutcome outcome;
        GKLoginManager::instance().loginWithPassword(account, password, {}, outcome.completion());
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 20000));
        ASSERT_TRUE(outcome.result.ok) << outcome.result.errorText.toStdString();
        ASSERT_TRUE(waitUntil([&] { return profiles.size() == 1; }));
        const auto& p = profiles.first();
        EXPECT_EQ(p.value("c_uid"), "100001");
        EXPECT_EQ(p.value("c_imid"), imId);
        EXPECT_EQ(p.value("c_name"), "王晓明");
        EXPECT_EQ(p.value("c_sex"), c.expectedSex);
        EXPECT_EQ(p.value("c_photo"), c.expectedPhoto);
        EXPECT_TRUE(p.contains("c_email"));
        EXPECT_TRUE(imIds.isEmpty());

        // The last-login archive keeps the account and its avatar, never a password.
        FileSaves::waitForSaves();
        QFile archive(GKLoginWindowControllerModule::path());
        ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
        const QByteArray bytes = archive.readAll();
        EXPECT_FALSE(bytes.contains(password.toUtf8()));
        EXPECT_EQ(GKLoginWindowControllerModule().name, account);
        logoutAndSettle();
    }
}

TEST_F(LoginSequenceTest, ACompanyRecordIsRefusedTheImLoginWithoutChangingState)
{
    UserData::instance().cUserId = "100001";
    UserData::instance().cUserType = "2";
    QString text;
    int successes = 0;
    GKLoginManager::instance().loginWithIMSuccess([&](const MTUserEntityPtr&) { ++successes; },
                                                  [&](const QString& t) { text = t; });
    EXPECT_EQ(text, LoginTexts::kCompanyAccountCannotChat);
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(userState(), quint64(GKClientState::UserOffline));
}

} // namespace

namespace {

TEST_F(LoginSequenceTest, InstallAndLoginReportsReachTheCustomerServiceHost)
{
    VLLoginWindowC files(UserDefaults::standard());
    ASSERT_TRUE(files.needsInstallInfo());
    files.updateInstallInfo(loginweb::reportPoster());
    ASSERT_TRUE(waitUntil([&] { return !files.needsInstallInfo(); })); // accepted, so stored

    LoginOutcome outcome;
    GKLoginManager::instance().loginWithPassword(account, password, {}, outcome.completion());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 20000));
    ASSERT_TRUE(outcome.result.ok);
    QList<QMap<QString, QString>> reports;
    record(WebHost::CustomerService, "velune/allow/app/login.do", reports,
           [](const WebCall&) { return QJsonObject{{"result", "true"}}; });
    files.updateLoginInfo(loginweb::loginReportUser(), loginweb::reportPoster());
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 1; }));
    EXPECT_EQ(reports[0].value("userid"), "100001");
    EXPECT_EQ(reports[0].value("imid"), imId);
    EXPECT_EQ(reports[0].value("realname"), "王晓明");
    EXPECT_EQ(reports[0].value("type"), "2");
}

} // namespace
