/*
 * Checks where the application support folder and the per-user cache folders land on disk, and
 * which calls create them. Expected paths are built from the fixture's app() folder and the user
 * id 1001, so a test that changes the id or the folder settings affects what later calls answer.
 * Paths are compared as text first, and then the real folder tree is inspected, because asking for
 * a path and making its folder are separate steps for the image caches. The deployment settings,
 * the environment, the current user id and the log are process-wide state, so what a test alters
 * there has to be set with care.
 */
#include "UtilFixture.h"

#include "core/DeploymentSettings.h"
#include "core/Logging.h"
#include "core/image/MTImageCache.h"
#include "core/util/GKPathHelp.h"
#include "core/util/UtilToolsFiles.h"
#include "core/util/UtilTexts.h"

#include <QImage>
#include <QJsonObject>
#include <QTemporaryFile>

namespace folders_test {

using namespace velune;
using velune::test::UtilFixture;

namespace {

// A file that cannot be opened reads as empty bytes, so a missing file and an empty one look the
// same to the caller.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class Folders : public UtilFixture {};

TEST_F(Folders, ApplicationFolderFollowsThePreferredLocationWithTildeExpanded)
{
    const QByteArray envFolder = qgetenv("VELUNE_APP_DIR");
    qunsetenv("VELUNE_APP_DIR");
    // Only keys that exist are copied, so an absent key stays absent in the edited settings
    // instead of turning up with a null value.
    const QJsonObject saved = [] {
        QJsonObject o;
        for (const QString& key : {QStringLiteral("app"), QStringLiteral("bundle")})
            if (DeploymentSettings::instance().contains(key))
                o.insert(key, DeploymentSettings::instance().value(key));
        return o;
    }();

    QJsonObject values = saved;
    values.insert(QStringLiteral("bundle"), QJsonObject{{QStringLiteral("Preference Folder Location"),
                                                         QStringLiteral("~/Somewhere/Velune")}});
    DeploymentSettings::instance().setValues(values);
    // The support folder can be pinned, as the end of this test does, so it is reset after each
    // settings change and before the path is asked for again.
    resetApplicationSupportDirectory();
    EXPECT_EQ(GKPathHelp::applicationSupportDirectory(), QDir::homePath() + QStringLiteral("/Somewhere/Velune"));

    values.remove(QStringLiteral("bundle"));
    DeploymentSettings::instance().setValues(values);
    resetApplicationSupportDirectory();
    // Without the key: the data folder (XDG_DATA_HOME in tests) + "Velune".
    EXPECT_EQ(GKPathHelp::applicationSupportDirectory(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Velune"));

    // Reloading drops the edited settings, and pinning app() again gives the process the folder
    // that the other tests expect.
    DeploymentSettings::instance().load();
    qputenv("VELUNE_APP_DIR", envFolder);
    setApplicationSupportDirectory(app());
    EXPECT_EQ(expandTildeInPath(QStringLiteral("~")), QDir::homePath());
    // A tilde counts only at the start of a path; one further in is part of an ordinary name.
    EXPECT_EQ(expandTildeInPath(QStringLiteral("/a/~b")), QStringLiteral("/a/~b"));
}

TEST_F(Folders, PerUserCachesAndFixedPaths)
{
    EXPECT_EQ(GKPathHelp::applicationSupportDirectory(), app());
    EXPECT_EQ(GKPathHelp::loginArchivedDataPath(), appPath("LoginArchived"));
    EXPECT_EQ(GKPathHelp::downLoadPath(), QDir::homePath() + QStringLiteral("/Downloads"));

    // The voice cache nests the other way round: the user id comes first and the cache name sits
    // below it. Type 0 shares its folder with the image cache.
    const struct {
        QString path;
        const char* expected;
    } cases[] = {
        {GKPathHelp::imageCachePath(), "NewImageCache/1001"},
        {GKPathHelp::avatarCachePath(), "AvatarCache/1001"},
        {GKPathHelp::collectionCachePath(), "CollectionCache/1001"},
        {GKPathHelp::cachePathByType(0), "NewImageCache/1001"},
        {GKPathHelp::voiceCachePath(), "1001/VoiceCache"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.path, appPath(QString::fromLatin1(c.expected)));

    EXPECT_TRUE(GKPathHelp::cachePathByType(3).isNull());
    // The image caches' paths are asked for while the chat page draws: computing them makes
    // nothing (only the voice cache, asked for when a voice message is written, makes its own).
    EXPECT_EQ(QDir(app()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("1001")});

    GKPathHelp::makeUserCacheFolders(QStringLiteral("1001"));
    for (const char* made : {"NewImageCache/1001", "AvatarCache/1001", "CollectionCache/1001"})
        EXPECT_TRUE(QFileInfo(appPath(QString::fromLatin1(made))).isDir()) << made;
    // The three folders just made plus 1001 are the four entries. An id such as ../1 joined to
    // NewImageCache would add a fifth, named 1, beside them.
    GKPathHelp::makeUserCacheFolders(QStringLiteral("../1"));
    EXPECT_EQ(QDir(app()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 4);

    // The path follows the id that is current at the time of the call, so switching users needs no
    // reset.
    GKClientState::shareInstance().setUserID(QStringLiteral("2002"));
    EXPECT_EQ(GKPathHelp::imageCachePath(), appPath("NewImageCache/2002"));

    // An id that is not a plain number never names a folder.
    for (const char* bad : {"", "..", "../1", "12/34"}) {
        GKClientState::shareInstance().setUserID(QString::fromLatin1(bad));
        EXPECT_TRUE(GKPathHelp::imageCachePath().isNull()) << bad;
        EXPECT_TRUE(GKPathHelp::voiceCachePath().isNull()) << bad;
    }
}

TEST_F(Folders, CachePathLeavesAPlainFileAlone)
{
    // A plain file takes the name that the user's avatar folder needs.
    touch(appPath("AvatarCache/1001"));
    EXPECT_EQ(GKPathHelp::avatarCachePath(), appPath("AvatarCache/1001"));
    GKPathHelp::makeUserCacheFolders(QStringLiteral("1001"));
    EXPECT_TRUE(QFileInfo(appPath("AvatarCache/1001")).isFile());
    // Type 1 goes to the avatar cache, where no folder can be made, so the write reports failure
    // and the file stays as it was.
    EXPECT_FALSE(MTImageCache::shareInstance().cacheImage(QImage(), QByteArray("x"), QStringLiteral("http://h/a.png"),
                                                          false, {}, 1));
}

// A cache folder cleaned away after sign-in is made again by the next write into it.
TEST_F(Folders, ACacheWriteMakesItsMissingFolder)
{
    const QString key = QStringLiteral("http://h/p.png");
    // An assertion rather than an expectation: with the folder already there, the rest would say
    // nothing about making it.
    ASSERT_FALSE(QFileInfo::exists(appPath("NewImageCache")));
    EXPECT_TRUE(MTImageCache::shareInstance().cacheImage(QImage(), QByteArray("png"), key, false));
    const QString path = MTImageCache::shareInstance().getFilePathWithKey(key);
    EXPECT_TRUE(path.startsWith(appPath("NewImageCache/1001/")));
    EXPECT_EQ(readAll(path), QByteArray("png"));

    // QTemporaryFile does not create parent folders itself, so opening this template depends on
    // openCacheFile providing AvatarCache/1001.
    QTemporaryFile piecewise(appPath("AvatarCache/1001/f.XXXXXX"));
    EXPECT_TRUE(UtilTools::openCacheFile(piecewise, appPath("AvatarCache/1001/f")));
}

TEST_F(Folders, VoiceCacheBlockedByAFileLogsAnErrorAndStillAnswers)
{
    touch(appPath("1001/VoiceCache"));
    QTemporaryDir logDir;
    Log::setup(logDir.path(), QStringLiteral("t.log"));
    EXPECT_EQ(GKPathHelp::voiceCachePath(), appPath("1001/VoiceCache"));
    // The log is shut down before its file is read back, and also before logDir goes out of scope
    // and deletes the folder beneath it.
    Log::shutdown();
    const QString log = QString::fromUtf8(readAll(logDir.filePath(QStringLiteral("t.log"))));
    EXPECT_TRUE(log.contains(QStringLiteral(" - ERROR - ") + UtilTexts::voiceCacheCreationFailed())) << log.toStdString();
}
} // namespace folders_test
