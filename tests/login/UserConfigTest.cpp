/*
 * Checks what VLUserConfig keeps between runs and where: accounts, user id and robots in files,
 * passwords and tokens in a secret store. It also covers the password protection and the
 * last-login archive. Saves are queued and written by another thread, while new readers see the
 * queued values at once. Tests therefore wait for pending saves before looking at a file, or hold
 * the disk to prove that the caller is not blocked. A second store on the same folder plays the
 * part of the next start.
 */
#include "LoginFixture.h"

#include "core/AppFolder.h"
#include "login/AccountPassword.h"
#include "login/GKLoginWindowControllerModule.h"
#include "login/RememberedPassword.h"
#include "login/VLUserConfig.h"
#include "core/util/FileSaves.h"

#include <QFile>

using namespace velune;

namespace {

// What is on the disk once the saves asked so far have reached it.
QByteArray readAll(const QString& path)
{
    FileSaves::waitForSaves();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    // A save still queued could otherwise land after this write and replace the test's bytes.
    FileSaves::waitForSaves();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QVariantMap record(const QString& password, bool remember, bool autoLogin = false)
{
    return {{"password", password}, {"headUrlStr", "http://a/x.png"},
            {"isRememberPassword", remember}, {"isAutoLogin", autoLogin}};
}

class UserConfigTest : public test::LoginFixture {};

} // namespace

TEST_F(UserConfigTest, PasswordProtectionMatchesKnownVectorAndOpensOnlyUnderItsName)
{
    EXPECT_EQ(AccountPassword::keyStem().size(), 22);
    const QString text = AccountPassword::protect("s3cret!", "alice");
    // Comparing with a fixed text catches a change of key or format that a round trip would miss,
    // since protect and open would change together. Text stored earlier could then no longer be
    // opened.
    EXPECT_EQ(text, "s8K3RkTaYTMVSYzbRQKLyA==");
    EXPECT_EQ(AccountPassword::open(text, "alice"), "s3cret!");
    // A wrong name or malformed input gives an empty string instead of an error.
    EXPECT_EQ(AccountPassword::open(text, "bob"), "");
    EXPECT_EQ(AccountPassword::open("not base64 !!", "alice"), "");
    // Names and passwords outside ASCII must survive the round trip as well.
    const QString chinese = AccountPassword::protect(QStringLiteral("密码pass"), QStringLiteral("张三"));
    EXPECT_EQ(AccountPassword::open(chinese, QStringLiteral("张三")), QStringLiteral("密码pass"));
}

TEST_F(UserConfigTest, RecentAccountsComeFirstAndResaveDropsMergedFields)
{
    VLUserConfig config(folder());
    QString current = "A";
    // The provider reads current when asked, so assigning to it below switches the account that
    // updateUserInfo works on.
    config.setCurrentUserNameProvider([&] { return current; });
    config.saveUserLoginInfo("A", record("pa", true));
    // Adds the field to the current account's saved record without replacing the rest.
    config.updateUserInfo({{"userIMID", "1001"}});
    EXPECT_EQ(config.currentUserImid(), "1001");
    config.saveUserLoginInfo("B", record("pb", true));
    // Saving A again moves it ahead of B and replaces its record whole, so the userIMID merged in
    // earlier is gone.
    config.saveUserLoginInfo("A", record("pa", true, true));
    EXPECT_EQ(config.allUsers(), (QStringList{"A", "B"}));
    EXPECT_EQ(config.lastUserName(), "A");
    EXPECT_TRUE(config.currentUserImid().isNull());
    EXPECT_TRUE(config.isAutoLoginByName("A"));
    EXPECT_EQ(config.userHeadUrlStrByName("B"), "http://a/x.png");

    // A fresh store reads the same file.
    VLUserConfig again(folder());
    EXPECT_EQ(again.allUsers(), (QStringList{"A", "B"}));
    EXPECT_EQ(test::rememberedPassword(again, "B"), "pb");

    // Without a current name there is no record to update, and a name that was never saved must
    // not gain one through an update.
    current = "";
    config.updateUserInfo({{"userIMID", "9"}});
    EXPECT_TRUE(config.currentUserImid().isNull());
    current = "nobody";
    config.updateUserInfo({{"userIMID", "9"}});
    EXPECT_TRUE(config.accountByName("nobody").isEmpty());
}

TEST_F(UserConfigTest, PasswordIsRememberedOnlyWhenAskedAndNeverWrittenToTheFile)
{
    VLUserConfig config(folder());
    config.saveUserLoginInfo("kept", record("open-sesame", true));
    config.saveUserLoginInfo("forgotten", record("hunter22", false));
    EXPECT_EQ(test::rememberedPassword(config, "kept"), "open-sesame");
    EXPECT_EQ(test::rememberedPassword(config, "forgotten"), "");
    // One secret, for "kept"; the password that was not to be remembered is not stored at all.
    EXPECT_EQ(secrets->count(), 1);
    const QByteArray file = readAll(config.accountsPath());
    EXPECT_FALSE(file.contains("open-sesame"));
    EXPECT_FALSE(file.contains("hunter22"));

    // Unticking later forgets the remembered one.
    config.saveUserLoginInfo("kept", record("open-sesame", false));
    EXPECT_EQ(test::rememberedPassword(config, "kept"), "");
    EXPECT_EQ(secrets->count(), 0);

    EXPECT_EQ(test::rememberedPassword(config, "unknown"), "");
    // An empty account name gives a null string, whereas an unknown name is just expected to
    // compare equal to an empty one.
    EXPECT_TRUE(test::rememberedPassword(config, "").isNull());
    EXPECT_FALSE(config.isRememberPasswordByName(""));
    EXPECT_FALSE(config.isAutoLoginByName("unknown"));
}

// The account list and the ignored version are stored under names that a user could also pick as
// an account name. Both kinds must coexist: the account "allUsers" keeps its password x while the
// list itself stays intact.
TEST_F(UserConfigTest, AccountNamesCannotOverwriteReservedEntries)
{
    VLUserConfig config(folder());
    config.updateIgnoreVersion("2.4.0");
    config.saveUserLoginInfo("A", record("pa", true));
    config.saveUserLoginInfo("allUsers", record("x", true));
    config.saveUserLoginInfo("ignoreUpdateVersion", record("y", true));
    // Newest first, the reverse of the order in which the three were saved.
    EXPECT_EQ(config.allUsers(), (QStringList{"ignoreUpdateVersion", "allUsers", "A"}));
    EXPECT_EQ(config.theIgnoreUpdateVersion(), "2.4.0");
    EXPECT_EQ(test::rememberedPassword(config, "allUsers"), "x");
    EXPECT_EQ(test::rememberedPassword(config, "A"), "pa");

    // Clearing the ignored version leaves the account of the same name in place, so three accounts
    // remain.
    config.updateIgnoreVersion(QString());
    EXPECT_EQ(config.theIgnoreUpdateVersion(), "");
    EXPECT_EQ(config.allUsers().size(), 3);
}

TEST_F(UserConfigTest, DeletingTheOnlyAccountLeavesAnEmptyListAndForgetsItsPassword)
{
    VLUserConfig config(folder());
    config.saveUserLoginInfo("solo", record("pw", true));
    // Calls to the secret store finish later, so the count means something only after waiting for
    // them.
    SecretStore::waitForCalls();
    EXPECT_EQ(secrets->count(), 1);
    config.deleteUserByName("solo");
    EXPECT_TRUE(config.allUsers().isEmpty());
    EXPECT_TRUE(config.lastUserName().isNull());
    EXPECT_TRUE(config.accountByName("solo").isEmpty());
    SecretStore::waitForCalls();
    EXPECT_EQ(secrets->count(), 0);
}

TEST_F(UserConfigTest, UnreadableArchiveReadsAsEmpty)
{
    VLUserConfig config(folder());
    writeAll(config.accountsPath(), "\x00garbage");
    EXPECT_TRUE(config.getUserLoginInfo().isEmpty());
    // Saving then starts a new list that holds just A.
    config.saveUserLoginInfo("A", record("pa", true));
    EXPECT_EQ(config.allUsers(), QStringList{"A"});
}

TEST_F(UserConfigTest, TokenLivesInTheSecretStore)
{
    VLUserConfig config(folder());
    EXPECT_EQ(config.getToken(), "");
    // An empty token is not stored, so the store still counts no secrets.
    config.saveToken("");
    SecretStore::waitForCalls();
    EXPECT_EQ(secrets->count(), 0);
    // The text "null" is treated as having no token.
    config.saveToken("null");
    EXPECT_EQ(config.getToken(), "");
    config.saveToken("tok-123");
    config.saveUserID("");
    config.saveUserID("u42");
    EXPECT_EQ(config.getToken(), "tok-123");
    QString recordToken;
    // The login record's token goes first when it is not empty; until then the saved one is
    // returned.
    config.setLoginRecordTokenProvider([&] { return recordToken; });
    EXPECT_EQ(config.getToken(), "tok-123");
    recordToken = "fresh";
    EXPECT_EQ(config.getToken(), "fresh");

    const QByteArray file = readAll(config.userConfigPath());
    // The user id belongs in the file, the token must not appear there.
    EXPECT_TRUE(file.contains("u42"));
    EXPECT_FALSE(file.contains("tok-123"));
    EXPECT_EQ(VLUserConfig(folder()).userID(), "u42");

    // A fresh store reads the token back once the secret store has answered.
    VLUserConfig again(folder());
    // The token is loaded in the background, so the first calls may come back without it and the
    // test has to poll.
    ASSERT_TRUE(test::waitUntil([&] { return again.getToken() == "tok-123"; }, 10000));
}

TEST_F(UserConfigTest, RobotCacheMergesAndWritesOnlyWhenGivenSomething)
{
    {
        VLUserConfig config(folder());
        // Creating the store on a new folder already writes a robot file, holding an empty JSON
        // object.
        EXPECT_EQ(readAll(config.robotPath()).trimmed(), "{\n}");
    }
    // Valid JSON, but an array where an object is expected: it must read as no robots.
    writeAll(folder() + "/RobotDataConfig/RobotDataConfig", "[1,2]");
    VLUserConfig config(folder());
    EXPECT_FALSE(config.getRobotInfoByImid("7").has_value());

    // The id is a number here and text in the lookup; both must mean the same robot. The entry
    // without an id is dropped.
    config.saveRobotDataConfigByArr({QVariantMap{{"imId", 7}, {"name", "Bot"}, {"image", "http://i"}},
                                     QVariantMap{{"name", "no id"}}});
    EXPECT_EQ(config.getRobotNameByImid("7"), "Bot");
    EXPECT_EQ(config.getRobotIconByImid("7"), "http://i");
    EXPECT_TRUE(config.getRobotNameByImid("8").isNull());
    EXPECT_FALSE(config.getRobotInfoByImid("").has_value());

    config.saveRobotDataConfigByArr({QVariantMap{{"imId", "7"}, {"name", "Bot2"}}});
    EXPECT_EQ(config.getRobotNameByImid("7"), "Bot2");
    EXPECT_TRUE(config.getRobotIconByImid("7").isNull()); // replaced whole
    ASSERT_TRUE(config.getRobotInfoByImid("7").has_value());

    // The sentinel reveals whether a save touches the file. An empty list leaves it alone, while a
    // list with an unusable entry still writes, and what it writes is the cache in memory,
    // including Bot2.
    writeAll(config.robotPath(), "sentinel");
    config.saveRobotDataConfigByArr({});
    EXPECT_EQ(readAll(config.robotPath()), "sentinel");
    config.saveRobotDataConfigByArr({QVariantMap{{"name", "no id"}}});
    EXPECT_TRUE(readAll(config.robotPath()).contains("Bot2"));
}

// Settings are saved off the calling thread: with the disk held, saving returns, a second
// reader sees the new values, and the file has them once the disk is free.
TEST_F(UserConfigTest, SettingsSavedWhileTheDiskIsBusyAreReadBackAndReachTheDisk)
{
    // While held, saves stay queued and nothing reaches the disk.
    FileSaves::holdForTesting(true);
    QString path;
    {
        // The store is destroyed with its saves still queued, so they must not depend on it
        // staying alive.
        VLUserConfig config(folder());
        config.saveUserID("u7");
        config.saveUserLoginInfo("A", record("pa", false));
        path = config.userConfigPath();
    }
    VLUserConfig reader(folder());
    EXPECT_EQ(reader.userID(), "u7");
    EXPECT_EQ(reader.allUsers(), QStringList{"A"});
    // The file is opened directly because readAll would wait for the saves being held. A file that
    // does not exist yet also passes.
    QFile held(path);
    EXPECT_FALSE(held.open(QIODevice::ReadOnly) && held.readAll().contains("u7"));
    // Release first, then wait: held saves cannot finish, so waiting for them beforehand would get
    // nowhere.
    FileSaves::holdForTesting(false);
    FileSaves::waitForSaves();
    EXPECT_TRUE(readAll(path).contains("u7"));
}

// The last-login archive is written as each login ends, on the GUI thread: the save returns with
// the disk held, and the login window's next read sees it before the disk has it.
TEST_F(UserConfigTest, TheLastLoginArchiveIsSavedWithoutWaitingForTheDisk)
{
    // Redirects the archive into the test folder. This has to come before path() is asked, and is
    // undone at the end so that later tests do not use this folder.
    setApplicationSupportDirectory(folder());
    const QString path = GKLoginWindowControllerModule::path();
    FileSaves::holdForTesting(true);
    GKLoginWindowControllerModule last;
    last.name = "wangxiaoming";
    last.avatar = "http://a/w.png";
    last.avatarMap.insert(last.name, last.avatar);
    last.archive();
    QFile held(path);
    EXPECT_FALSE(held.open(QIODevice::ReadOnly) && held.readAll().contains("wangxiaoming"))
        << "the archive was written on the caller's thread";
    // Constructing the object loads the archive, here from the save that is still queued.
    const GKLoginWindowControllerModule read;
    EXPECT_EQ(read.name, "wangxiaoming");
    EXPECT_EQ(read.avatarMap.value("wangxiaoming").toString(), "http://a/w.png");
    FileSaves::holdForTesting(false);
    EXPECT_TRUE(readAll(path).contains("w.png"));
    // Once the disk has the file, a new object must still read the same values.
    EXPECT_EQ(GKLoginWindowControllerModule().avatar, "http://a/w.png");
    resetApplicationSupportDirectory();
}
