#include "core/AppFolder.h"
#include "core/GKClientState.h"
#include "core/Plist.h"
#include "model/MTMessageEntity.h"
#include "upload/MTVideoCache.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace velune;

class VideoCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = applicationSupportDirectory();
        setApplicationSupportDirectory(dir.path());
        GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
    }
    void TearDown() override
    {
        GKClientState::shareInstance().setUserID(QString());
        setApplicationSupportDirectory(previous);
    }

    QString sessionFolder(const QString& sid) const { return dir.filePath("VideoCache/1001/messageTemp/" + sid); }

    // A downloaded video in the session's folder, as the download queue leaves it.
    QString video(const QString& sid, const QString& name) const
    {
        const QString path = sessionFolder(sid) + "/imFile/" + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mp4");
        return path;
    }

    QTemporaryDir dir;
    QString previous;
};

TEST_F(VideoCache, RecordsSurviveInTheSessionFile)
{
    MTVideoCache cache;
    EXPECT_EQ(cache.plistPathWithSessId("2001"), sessionFolder("2001") + "/videoCache.plist");
    EXPECT_EQ(cache.userKeyWithSessId("2001"), "10012001");
    EXPECT_TRUE(cache.plistPathWithSessId("").isNull());

    const QString first = video("2001", "a.mp4");
    const QString second = video("2001", "b.mp4");
    cache.cacheVideoPath(first, "200177", "2001");
    cache.cacheVideoPath(second, "200178", "2001");
    for (const auto& [path, key, sid] : {std::tuple{QString(), "k", "2001"}, {first, "", "2001"}, {first, "k", ""}})
        cache.cacheVideoPath(path, QString::fromLatin1(key), QString::fromLatin1(sid)); // ignored

    // What is on disk decides: a fresh instance reads the same records.
    MTVideoCache reader;
    EXPECT_EQ(reader.videoPathWithKey("200177", "2001"), first);
    EXPECT_EQ(reader.videoPathWithKey("200178", "2001"), second);
    EXPECT_TRUE(reader.videoPathWithKey("k", "2001").isNull());
    EXPECT_TRUE(reader.videoPathWithKey("200177", "2002").isNull());
    EXPECT_EQ(vnc::readPlist(cache.plistPathWithSessId("2001")).toMap(),
              (QVariantMap{{"10012001", QVariantMap{{"200177", first}, {"200178", second}}}}));

    // Another user signed in on the same machine sees none of them.
    GKClientState::shareInstance().setUserID(QStringLiteral("1002"));
    EXPECT_TRUE(reader.videoPathWithKey("200177", "2001").isNull());
}

TEST_F(VideoCache, AnUnreadableFileCountsAsEmpty)
{
    const QString first = video("2001", "a.mp4");
    QFile broken(sessionFolder("2001") + "/videoCache.plist");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<plist><dict><key>");
    broken.close();
    MTVideoCache cache;
    EXPECT_TRUE(cache.videoPathWithKey("200177", "2001").isNull());
    cache.cacheVideoPath(first, "200177", "2001");
    EXPECT_EQ(MTVideoCache().videoPathWithKey("200177", "2001"), first);
}

TEST_F(VideoCache, FavouritesUseTheirVideoUrl)
{
    VLCollectMessage favourite;
    favourite.setSessionID("2001");
    favourite.setMessageServerID(77);
    favourite.setMessageContent(R"({"videourl":"http://media/v.mp4","frame":"f"})");
    EXPECT_EQ(MTVideoCache::videoKeyForMessage(favourite), "http://media/v.mp4");

    MTMessageEntity message;
    message.setSessionID("2001");
    message.setMessageServerID(77);
    message.setMessageContent(R"({"videourl":"http://media/v.mp4"})");
    EXPECT_EQ(MTVideoCache::videoKeyForMessage(message), "200177");
}

TEST_F(VideoCache, ClearingOneVideoOrAWholeSession)
{
    MTVideoCache cache;
    const QString first = video("2001", "a.mp4");
    const QString second = video("2001", "b.mp4");
    cache.cacheVideoPath(first, "200177", "2001");
    cache.cacheVideoPath(second, "200178", "2001");
    cache.cacheVideoPath(dir.filePath("gone.mp4"), "200179", "2001");

    cache.clearVideoPathWithSessId("2001", "200177");
    EXPECT_FALSE(QFileInfo::exists(first));
    cache.clearVideoPathWithSessId("2001", "200179"); // its file is already gone: only the record goes
    MTVideoCache reader;
    EXPECT_TRUE(reader.videoPathWithKey("200177", "2001").isNull());
    EXPECT_TRUE(reader.videoPathWithKey("200179", "2001").isNull());
    EXPECT_EQ(reader.videoPathWithKey("200178", "2001"), second);

    // A session whose folder never existed leaves the map alone.
    cache.clearVideoPathWithSessId("2009");
    EXPECT_TRUE(cache.videoPathCache().contains("10012001"));

    cache.clearVideoPathWithSessId("2001");
    EXPECT_FALSE(QFileInfo::exists(sessionFolder("2001")));
    EXPECT_FALSE(cache.videoPathCache().contains("10012001"));
    EXPECT_TRUE(reader.videoPathWithKey("200178", "2001").isNull());
}
