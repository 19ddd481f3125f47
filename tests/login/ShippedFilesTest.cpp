/*
 * Checks how VLLoginWindowC unpacks the shipped emotion and page archives into versioned folders,
 * and how it builds and sends login and install reports. The stored version and the size of the
 * folder decide whether an archive is unpacked again. Page sets are kept per user and follow a
 * configuration value reached through a getter and a setter, with their files written away from
 * the calling thread. Reports go through a poster supplied by the test.
 */
#include "core/UtilTools.h"
#include "core/defaults/UserDefaults.h"
#include "core/util/FileCopy.h"
#include "login/VLLoginWindowC.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace velune;

namespace {

class ShippedFilesTest : public ::testing::Test {
protected:
    ShippedFilesTest() : defaults(dir.filePath("defaults.ini")), window(defaults, dir.path()) {}

    // Parent folders are created first, since opening a file for writing does not create them. The
    // one byte written keeps a folder made this way far below the size that counts as unpacked.
    void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    // The page set prepared for the user, its files written.
    void preparePages(const QString& userCenterId, const PageSetVersionAccess& config)
    {
        bool done = false;
        // The call may return before the files exist, so the helper waits for the completion. The
        // completion is also expected for refused ids; without it the wait would fail.
        window.handleHtmlZip(userCenterId, config, [&] { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }

    // Declared first because defaults and window are built from its path, and destroyed last so
    // that both are gone before the folder is removed.
    QTemporaryDir dir;
    UserDefaults defaults;
    VLLoginWindowC window;
};

// The per-user configuration value, held in memory.
struct ConfigValue {
    // No value means that no page set was ever recorded for the user, which differs from an older
    // version.
    std::optional<QString> value;
    // Counts calls to the setter, so a test can tell an untouched value from one rewritten with
    // the same text.
    int writes = 0;
    PageSetVersionAccess access()
    {
        // Both functions hold a pointer to this object, so it must outlive their use and must not
        // be moved.
        return {[this] { return value; }, [this](const QString& v) {
                    value = v;
                    ++writes;
                }};
    }
};

} // namespace

TEST_F(ShippedFilesTest, EmotionsUnpackOnceAndAgainWhenEmptiedOrOfAnotherVersion)
{
    const QString folder = window.emotionFolder();
    EXPECT_TRUE(folder.endsWith("/.LocalEmotionVersion_1.0"));
    window.handleEmotionZip();
    // More than 102,400 bytes marks an unpacked folder. An empty one stays below that, which is
    // how the emptied folder further down is noticed.
    EXPECT_GT(UtilTools::fileSizeAtPath(folder), 102400u);
    EXPECT_EQ(defaults.string("LocalEmotionVersion"), "1.0");

    // A second start leaves the folder alone.
    touch(folder + "/marker");
    window.handleEmotionZip();
    EXPECT_TRUE(QFileInfo::exists(folder + "/marker"));

    // Emptied by the user: unpacked again.
    QDir(folder).removeRecursively();
    // The folder is put back empty to show that its mere existence does not count as unpacked.
    QDir().mkpath(folder);
    window.handleEmotionZip();
    EXPECT_GT(UtilTools::fileSizeAtPath(folder), 102400u);

    // Another stored version: its folder goes, this one is unpacked.
    const QString old = dir.filePath(".LocalEmotionVersion_0.9");
    touch(old + "/a.png");
    defaults.setValue("LocalEmotionVersion", "0.9");
    touch(folder + "/marker");
    // Stored version 0.9 differs from 1.0, so the 1.0 folder is replaced as well, although it is
    // complete: its marker disappears along with the old folder.
    window.handleEmotionZip();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_FALSE(QFileInfo::exists(folder + "/marker"));
    EXPECT_EQ(defaults.string("LocalEmotionVersion"), "1.0");
}

TEST_F(ShippedFilesTest, FailedUnpackWritesNoVersionSoTheNextStartTriesAgain)
{
    window.setArchivePaths(dir.filePath("missing.zip"), dir.filePath("missing.zip"));
    window.handleEmotionZip();
    // With neither a stored version nor a folder left behind, the next start sees the same state
    // as a first start.
    EXPECT_FALSE(defaults.value("LocalEmotionVersion").isValid());
    EXPECT_FALSE(QFileInfo::exists(window.emotionFolder()));
    // Null paths bring back the shipped archives, so the retry can succeed.
    window.setArchivePaths(QString(), QString());
    window.handleEmotionZip();
    EXPECT_EQ(defaults.string("LocalEmotionVersion"), "1.0");
}

TEST_F(ShippedFilesTest, PageSetPerUserFollowsTheConfiguredVersion)
{
    ConfigValue first, second;
    preparePages("1001", first.access());
    const QString a = window.htmlFolder("1001");
    EXPECT_TRUE(a.endsWith("/1001/.HtmlVersion_13.0"));
    EXPECT_TRUE(QFileInfo::exists(a + "/index.html"));
    EXPECT_EQ(first.value, "13.0");
    EXPECT_EQ(defaults.string("HtmlVersion"), "13.0");

    preparePages("2002", second.access());
    // HtmlPrePath is shared by all users and points to the page set prepared last.
    EXPECT_EQ(defaults.string("HtmlPrePath"), window.htmlFolder("2002"));
    EXPECT_TRUE(QFileInfo::exists(window.htmlFolder("2002") + "/index.html"));

    // Current version and a sound folder: untouched.
    touch(a + "/marker");
    preparePages("1001", first.access());
    EXPECT_TRUE(QFileInfo::exists(a + "/marker"));
    // Still the one write from the first preparation: a current version is not written again.
    EXPECT_EQ(first.writes, 1);

    // An older version: its folder goes, the value is updated, the archive unpacked again.
    const QString old = dir.filePath("1001/.HtmlVersion_12.0");
    touch(old + "/index.html");
    // The current folder is whole, yet its marker must go too: a differing configured version
    // alone is enough to unpack again.
    first.value = "12.0";
    preparePages("1001", first.access());
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_FALSE(QFileInfo::exists(a + "/marker"));
    EXPECT_EQ(first.value, "13.0");

    // Cut short (at most 102,400 bytes): unpacked again.
    QDir(a).removeRecursively();
    // The configured version is still 13.0 and index.html exists, so the folder's size of one byte
    // is what causes the new unpack.
    touch(a + "/index.html");
    preparePages("1001", first.access());
    EXPECT_GT(UtilTools::fileSizeAtPath(a), 102400u);
}

TEST_F(ShippedFilesTest, UserIdsThatCannotNameAFolderAreRefused)
{
    ConfigValue config;
    // Used as folder names, these would give the base folder itself, leave it, or nest one level
    // deeper. Refusal leaves both the configuration value and HtmlPrePath unset.
    for (const QString id : {"", "../1001", "a/b", ".."}) {
        preparePages(id, config.access());
        EXPECT_FALSE(config.value.has_value()) << id.toStdString();
    }
    EXPECT_FALSE(defaults.value("HtmlPrePath").isValid());
}

TEST_F(ShippedFilesTest, LoginRecordNamesCompaniesByTaxNumberAndSendsNullAsEmpty)
{
    // For a person the real name and the account name are used, and the record's type is "2"
    // although the second field here is "1".
    LoginReportUser person{"u1", "1", "138", "张三", "Acme", "zhangsan", "TAX9"};
    QJsonObject record = VLLoginWindowC::loginRecord(person, "1001");
    EXPECT_EQ(record.value("realname").toString(), QStringLiteral("张三"));
    EXPECT_EQ(record.value("username").toString(), "zhangsan");
    EXPECT_EQ(record.value("imid").toString(), "1001");
    EXPECT_EQ(record.value("type").toString(), "2");

    // For a company the company name replaces the real name and the last field serves as the
    // username. That field is null here and becomes an empty string, as does the mobile text
    // "null".
    LoginReportUser company{"u2", "2", "null", "n/a", "Acme", "acme", QVariant()};
    record = VLLoginWindowC::loginRecord(company, "1002");
    EXPECT_EQ(record.value("realname").toString(), "Acme");
    EXPECT_EQ(record.value("username").toString(), "");
    EXPECT_EQ(record.value("mobile").toString(), "");
    // A missing key or a JSON null would fail isString, so these keys must be present as text even
    // when there is nothing to report.
    for (const QString key : {"userid", "type", "mac", "os", "version", "einfo"})
        EXPECT_TRUE(VLLoginWindowC::installRecord().value(key).isString()) << key.toStdString();
}

TEST_F(ShippedFilesTest, InstallRecordIsStoredOnlyWhenAccepted)
{
    QByteArray sent;
    std::optional<QJsonObject> reply = QJsonObject{{"result", "false"}};
    // The poster answers at once and reads reply by reference, so changing reply before the next
    // call changes the outcome.
    ReportPoster post = [&](const QByteArray& json, std::function<void(std::optional<QJsonObject>)> done) {
        sent = json;
        done(reply);
    };
    ASSERT_TRUE(window.needsInstallInfo());
    window.updateInstallInfo(post);
    EXPECT_EQ(QJsonDocument::fromJson(sent).object().value("userid").toString(), "");
    EXPECT_TRUE(window.needsInstallInfo());
    // No value stands for a request that got no answer; like a refusal, it leaves the report due.
    reply.reset();
    window.updateInstallInfo(post);
    EXPECT_TRUE(window.needsInstallInfo());
    reply = QJsonObject{{"result", "true"}};
    window.updateInstallInfo(post);
    EXPECT_FALSE(window.needsInstallInfo());
    // The application version is what gets stored after acceptance.
    EXPECT_EQ(defaults.string("VL-APP-Install-Log-Version"), UtilTools::getVersion());
}

TEST_F(ShippedFilesTest, ThePageSetIsWrittenWithoutWaitingForTheDisk)
{
    // While the file-copy queue is held, nothing of the page set may be on disk when the call
    // returns: the files are not written on the calling thread.
    FileCopy::holdForTesting(true);
    // A failed ASSERT leaves the test early, and the guard then still releases the queue for later
    // tests.
    auto release = qScopeGuard([] { FileCopy::holdForTesting(false); });
    ConfigValue config;
    window.handleHtmlZip("1001", config.access());
    const QString folder = window.htmlFolder("1001");
    // The path and the configured version are set before the call returns, ahead of the files they
    // refer to.
    EXPECT_EQ(defaults.string("HtmlPrePath"), folder);
    EXPECT_EQ(config.value, "13.0");
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The unpacked version is recorded once the files are there, not before.
    EXPECT_FALSE(defaults.value("HtmlVersion").isValid());

    FileCopy::holdForTesting(false);
    ASSERT_TRUE(test::waitUntil([&] { return defaults.value("HtmlVersion").isValid(); }));
    EXPECT_EQ(defaults.string("HtmlVersion"), "13.0");
    EXPECT_TRUE(QFileInfo::exists(folder + "/index.html"));
}
