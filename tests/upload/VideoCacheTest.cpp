#include "core/AppFolder.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/Plist.h"
#include "core/util/FileCopy.h"
#include "model/MTMessageEntity.h"
#include "support/TestUtil.h"
#include "upload/MTVideoCache.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

using namespace velune;
using velune::test::waitUntil;

namespace {

// Lets the file worker finish what was asked of it, and its answers reach the main thread.
void settle()
{
    bool done = false;
    FileCopy::runAsync(FileCopy::Queue::Looks, {}, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    velune::test::drainMainQueue();
}

// What a cache answers once its session's file has been read.
QString readBack(MTVideoCache& cache, const QString& key, const QString& sid)
{
    cache.videoPathWithKey(key, sid);
    settle();
    return cache.videoPathWithKey(key, sid);
}

struct Release {
    ~Release() { FileCopy::holdForTesting(false); }
};

} // namespace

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
    settle();
    MTVideoCache reader;
    EXPECT_EQ(readBack(reader, "200177", "2001"), first);
    EXPECT_EQ(reader.videoPathWithKey("200178", "2001"), second);
    EXPECT_TRUE(reader.videoPathWithKey("k", "2001").isNull());
    EXPECT_TRUE(readBack(reader, "200177", "2002").isNull());
    EXPECT_EQ(vnc::readPlist(cache.plistPathWithSessId("2001")).toMap(),
              (QVariantMap{{"10012001", QVariantMap{{"200177", first}, {"200178", second}}}}));

    // Another user signed in on the same machine sees none of them.
    GKClientState::shareInstance().setUserID(QStringLiteral("1002"));
    EXPECT_TRUE(readBack(reader, "200177", "2001").isNull());
}

TEST_F(VideoCache, AnUnreadableFileCountsAsEmpty)
{
    const QString first = video("2001", "a.mp4");
    QFile broken(sessionFolder("2001") + "/videoCache.plist");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<plist><dict><key>");
    broken.close();
    MTVideoCache cache;
    EXPECT_TRUE(readBack(cache, "200177", "2001").isNull());
    cache.cacheVideoPath(first, "200177", "2001");
    settle();
    MTVideoCache reader;
    EXPECT_EQ(readBack(reader, "200177", "2001"), first);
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
    settle();
    EXPECT_FALSE(QFileInfo::exists(first));
    cache.clearVideoPathWithSessId("2001", "200179"); // its file is already gone: only the record goes
    settle();
    MTVideoCache reader;
    EXPECT_TRUE(readBack(reader, "200177", "2001").isNull());
    EXPECT_TRUE(reader.videoPathWithKey("200179", "2001").isNull());
    EXPECT_EQ(reader.videoPathWithKey("200178", "2001"), second);

    // A session whose folder never existed changes nothing of another.
    cache.clearVideoPathWithSessId("2009");
    settle();
    EXPECT_EQ(cache.videoPathWithKey("200178", "2001"), second);

    cache.clearVideoPathWithSessId("2001");
    EXPECT_TRUE(cache.videoPathWithKey("200178", "2001").isNull()) << "forgotten at once";
    settle();
    EXPECT_FALSE(QFileInfo::exists(sessionFolder("2001")));
    MTVideoCache later;
    EXPECT_TRUE(readBack(later, "200178", "2001").isNull());
    EXPECT_TRUE(readBack(cache, "200178", "2001").isNull());
}

// The chat page asks on every draw of a video message: the answer comes from memory, and the
// session's file is read, written and removed on the file worker, in the order asked.
TEST_F(VideoCache, TheGuiThreadNeverTouchesTheDisk)
{
    const QString first = video("2001", "a.mp4");
    const QString second = video("2001", "b.mp4");
    const QString plist = sessionFolder("2001") + "/videoCache.plist";
    ASSERT_TRUE(vnc::writePlist(plist, QVariantMap{{"10012001", QVariantMap{{"200177", first}}}}));

    QObject owner;
    QStringList read;
    NotificationCenter::defaultCenter().addObserver(&owner, MTVideoCache::kVideoCacheRead, [&](const Notification& note) {
        read << note.userInfo.value("sessionId").toString();
    });
    MTVideoCache cache;
    Release release;
    FileCopy::holdForTesting(true);
    EXPECT_TRUE(cache.videoPathWithKey("200177", "2001").isNull()) << "not read yet: the page draws it as not downloaded";
    cache.cacheVideoPath(second, "200178", "2001");
    EXPECT_EQ(cache.videoPathWithKey("200178", "2001"), second) << "a record shows at once";
    cache.clearVideoPathWithSessId("2001", "200177");
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_EQ(vnc::readPlist(plist).toMap(), (QVariantMap{{"10012001", QVariantMap{{"200177", first}}}}));
    video("2002", "c.mp4");
    cache.clearVideoPathWithSessId("2002");
    EXPECT_TRUE(QFileInfo::exists(sessionFolder("2002")));

    FileCopy::holdForTesting(false);
    settle();
    // The read that was waiting does not bring back what was changed after it was asked.
    EXPECT_EQ(cache.videoPathWithKey("200178", "2001"), second);
    EXPECT_TRUE(cache.videoPathWithKey("200177", "2001").isNull());
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(vnc::readPlist(plist).toMap(), (QVariantMap{{"10012001", QVariantMap{{"200178", second}}}}));
    EXPECT_FALSE(QFileInfo::exists(sessionFolder("2002")));
    EXPECT_EQ(read, QStringList{"2001"}) << "the page hears once, when the read is in";

    // A look at the disk comes after the records asked before it, and only names a file that is there.
    QStringList found;
    cache.cacheVideoPath(first, "200179", "2001");
    cache.findVideoFile("200179", "2001", [&](const QString& path) { found << path; });
    cache.findVideoFile("200178", "2001", [&](const QString& path) { found << path; });
    cache.findVideoFile("200177", "2001", [&](const QString& path) { found << path; });
    ASSERT_TRUE(waitUntil([&] { return found.size() == 3; }));
    EXPECT_EQ(found, (QStringList{QString(), second, QString()})) << "a.mp4 was deleted with its record";
}

// After the cache folders were removed by the clean-cache window, memory is forgotten, and a
// read that was still out does not bring the old records back.
TEST_F(VideoCache, ForgettingDropsWhatMemoryAndAReadInFlightHeld)
{
    const QString first = video("2001", "a.mp4");
    const QString plist = sessionFolder("2001") + "/videoCache.plist";
    ASSERT_TRUE(vnc::writePlist(plist, QVariantMap{{"10012001", QVariantMap{{"200177", first}}}}));
    MTVideoCache cache;
    EXPECT_EQ(readBack(cache, "200177", "2001"), first);
    cache.forgetAll();
    EXPECT_TRUE(cache.videoPathWithKey("200177", "2001").isNull());

    // That read has found the old records; its answer still waits on the main queue.
    std::atomic<bool> ran{false};
    FileCopy::runAsync(FileCopy::Queue::Looks, [&] { ran = true; });
    while (!ran)
        QThread::yieldCurrentThread();
    cache.forgetAll();
    ASSERT_TRUE(QDir(dir.filePath("VideoCache")).removeRecursively());
    EXPECT_TRUE(cache.videoPathWithKey("200177", "2001").isNull());
    settle();
    EXPECT_TRUE(cache.videoPathWithKey("200177", "2001").isNull()) << "read again after the wipe";
}
