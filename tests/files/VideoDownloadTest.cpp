// Video downloads over the loopback cloud store: the favourite's key, signed addresses of the
// customer bucket and what a broken transfer leaves in the video folder.

#include "FilesFixture.h"

#include "core/util/UtilToolsFiles.h"
#include "files/VLDownFileQueueManager.h"
#include "files/VLDownVideoManager.h"
#include "upload/MTVideoCache.h"

#include <QDir>
#include <QFileInfo>

namespace velune::test {
namespace {

// The tests drive the shared VLDownVideoManager, either against cloud stores on loopback addresses
// or against fake jobs that a test ends by hand. SetUp starts a second store for the customer
// bucket and enters it in the deployment settings before a download can ask for it. A typical test
// puts bytes into a store, wraps their address in a message and calls download(), which reads the
// outcome from the notifications gathered in posted. The manager outlives each test, so TearDown
// empties it while the stores still exist.
class VideoDownloadTest : public FilesFixture {
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the set-up would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        QString error;
        ASSERT_TRUE(customerStore.start(QHostAddress::LocalHost, 0, {customer}, &error)) << qPrintable(error);
        // values() is changed as a copy and written back whole. Only customerService is replaced,
        // so the other entries under cloud stay as the base fixture left them.
        QJsonObject all = DeploymentSettings::instance().values();
        QJsonObject cloud = all.value("cloud").toObject();
        cloud.insert("customerService", QJsonObject{{"bucket", customer.name},
                                                    {"accessKey", customer.accessKey},
                                                    {"secretKey", customer.secretKey},
                                                    {"mediaHost", customerStore.mediaHost(customer.kind)},
                                                    {"urlSignKey", customer.urlSignKey}});
        all.insert("cloud", cloud);
        DeploymentSettings::instance().setValues(all);
        VLDownVideoManager::instance().setJobFactory(networkDownloadJobs());
    }
    void TearDown() override
    {
        // Removing the downloads may not end them at once, so the manager gets up to five seconds
        // to become idle before the base fixture is taken down.
        VLDownVideoManager::instance().removeALLDownVideo();
        waitUntil([] { return !VLDownVideoManager::instance().isVideoQueueManagerDowning(); }, 5000);
        FilesFixture::TearDown();
    }

    static QByteArray sample(int size)
    {
        QByteArray data(size, Qt::Uninitialized);
        // The i / 11 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte
        // 256 is 9472 + 23, which gives 23. A piece written at the wrong offset therefore shows up
        // in a comparison.
        for (int i = 0; i < size; ++i)
            data[i] = char((i * 37 + i / 11) & 0xff);
        return data;
    }
    // Each test passes its own server id, because these messages are keyed by session and server
    // id. The session matches the one videoFolder() looks in.
    static MTMessageEntityPtr videoMessage(quint64 serverId, const QString& url)
    {
        const QJsonObject content{{"exttyp", "12"}, {"videourl", url}, {"frame", "f.jpg"}, {"name", "李静"}};
        const QString text = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
        auto m = MTMessageEntity::initWithServerMessageIDType(serverId, 1, MsgContentVideo, 1, "20002", "20002",
                                                              "20002", text, 1);
        m->setJsonMsgContent(text);
        return m;
    }
    static QString videoFolder()
    {
        return UtilTools::getFilePathwithSessionId(QStringLiteral("20002"), false, filetexts::kVideoCache);
    }
    static QStringList partials()
    {
        // Hidden files are listed too, so a partial file whose name starts with a dot still
        // counts. A folder that doesn't exist gives an empty list.
        return QDir(videoFolder()).entryList({QStringLiteral("*.qeltdownload")}, QDir::Files | QDir::Hidden);
    }
    // Starts the download of a message and waits for its last state.
    Posted download(const MTMessageEntityPtr& message)
    {
        // Without this, a repeated download of the same message would take the end state of the
        // previous attempt for its own.
        posted.clear();
        VLDownVideoManager::instance().addMessageInfoToDownManager(message);
        const auto ended = [this] {
            for (const Posted& p : postedNamed(filetexts::kVideoState))
                if (p.info.contains(filetexts::kState))
                    return true;
            return false;
        };
        EXPECT_TRUE(waitUntil(ended, 15000));
        for (const Posted& p : postedNamed(filetexts::kVideoState))
            if (p.info.contains(filetexts::kState))
                return p;
        // Reached only after a time-out, which the expectation above has already reported. The
        // caller then reads an empty state and path.
        return {};
    }

    devserver::BucketConfig customer{"customerService", "kf-space", "fixture-ak-kf", "fixture-sk-kf",
                                     "fixture-url-sign-key", QHostAddress("127.0.0.4"), 0};
    devserver::CloudStore customerStore{dir.filePath("kf-store")};
};

TEST(VideoKeyTest, TheDownloadsAndTheCacheKeyAVideoAlike)
{
    // Favourites go by their address, escaped or not; other messages by session and server id.
    for (const QString& url : {QStringLiteral("http://h/视频 1.mp4"), QStringLiteral("http://h/v%20a.mp4"),
                               QStringLiteral("http://h/plain.mp4")}) {
        SCOPED_TRACE(url.toStdString());
        VLCollectMessage favourite;
        favourite.setSessionID("2001");
        favourite.setMessageServerID(77);
        const QString content = QString::fromUtf8(QJsonDocument(QJsonObject{{"videourl", url}}).toJson(QJsonDocument::Compact));
        favourite.setMessageContent(content);
        favourite.setJsonMsgContent(content);
        // Both sides work out the key on their own. If they differed, a video cached under one key
        // would not be found under the other.
        EXPECT_EQ(VLDownVideoManager::videoIdOf(favourite), MTVideoCache::videoKeyForMessage(favourite));

        MTMessageEntity message;
        message.setSessionID("2001");
        message.setMessageServerID(77);
        message.setJsonMsgContent(content);
        EXPECT_EQ(VLDownVideoManager::videoIdOf(message), MTVideoCache::videoKeyForMessage(message));
    }
}

TEST_F(VideoDownloadTest, AVideoOnTheCustomerBucketDownloadsThroughASignedAddress)
{
    const QByteArray video = sample(50'000);
    ASSERT_TRUE(customerStore.put("customerService", "IM/MAC/202612/clip.mp4", video));
    const auto message = videoMessage(301, customerStore.downloadUrl("customerService", "IM/MAC/202612/clip.mp4"));

    const Posted last = download(message);
    EXPECT_EQ(last.info.value(filetexts::kState).toString(), filestate::downed);
    const QString path = last.info.value(filetexts::kPath).toString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(file.readAll(), video);
    // The cache must lead to the very path that was posted, so a later look-up by key and session
    // finds this download.
    EXPECT_EQ(MTVideoCache::shareInstance().videoPathWithKey(VLDownVideoManager::videoIdOf(*message), "20002"), path);
}

TEST_F(VideoDownloadTest, AVideoTransferEndingAsTheApplicationQuitsIsStillDeleted)
{
    VLDownVideoManager::instance().setJobFactory(fakeJobs());
    VLDownVideoManager::instance().addMessageInfoToDownManager(videoMessage(71, "http://127.0.0.2/IM/v.mp4"));
    ASSERT_EQ(jobs.size(), 1);
    // No later turn of the loop follows, so a deletion that waited for one would leave the count
    // at 0.
    inTheLoopsLastTurn([this] { jobs.at(0)->finish(DownloadOutcome::Failed); });
    EXPECT_EQ(*deletedJobs, 1);
    EXPECT_FALSE(VLDownVideoManager::instance().isVideoQueueManagerDowning());
}

// Neither road of a download makes the chat's folder on the GUI thread: the transfer makes it
// where it writes the file.
TEST_F(VideoDownloadTest, StartingADownloadMakesNoFolderOnTheGuiThread)
{
    VLDownVideoManager::instance().setJobFactory(fakeJobs());
    VLDownFileQueueManager files;
    files.setJobFactory(fakeJobs());
    VLDownVideoManager::instance().addMessageInfoToDownManager(videoMessage(72, "http://127.0.0.2/IM/v.mp4"));
    files.addMessageInfoToDownManager(fileMessage("f72"));
    // Both managers use the same fake factory, so one job from each is awaited here.
    ASSERT_TRUE(waitUntil([&] { return jobs.size() == 2; }));
    for (const FakeDownloadJob* job : jobs) {
        SCOPED_TRACE(job->request.fileName.toStdString());
        EXPECT_TRUE(job->started);
        EXPECT_FALSE(job->request.folder.isEmpty());
        // The folder is already named in the request but must not exist yet, and the temporary
        // file must be planned directly inside it.
        EXPECT_FALSE(QFileInfo::exists(job->request.folder));
        EXPECT_EQ(QFileInfo(job->request.tempPath).path(), job->request.folder);
    }
    jobs.at(0)->finish(DownloadOutcome::Failed);
    jobs.at(1)->finish(DownloadOutcome::Failed);
    // What the two endings left in the queue runs here, while the local file manager still exists.
    drainMainQueue();
}

TEST_F(VideoDownloadTest, ABrokenVideoDownloadIsContinuedByTheNextAttempt)
{
    // Four times the cut set below, so two attempts bring at most 200,000 of the 400,000 bytes and
    // neither can complete the video.
    const QByteArray video = sample(400'000);
    ASSERT_TRUE(store.put("general", "IM/MAC/202612/long.mp4", video));
    const auto message = videoMessage(302, store.downloadUrl("general", "IM/MAC/202612/long.mp4"));

    // Two attempts break off; what arrived is kept once, for this video.
    store.setDownloadCutAfter(100'000);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const Posted last = download(message);
        EXPECT_NE(last.info.value(filetexts::kState).toString(), filestate::downed);
        EXPECT_EQ(partials().size(), 1) << partials().join(", ").toStdString();
    }
    // The third is answered in full and continues the partial file.
    store.setDownloadCutAfter(-1);
    const Posted last = download(message);
    ASSERT_EQ(last.info.value(filetexts::kState).toString(), filestate::downed);
    QFile file(last.info.value(filetexts::kPath).toString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), video);
    EXPECT_TRUE(partials().isEmpty()) << partials().join(", ").toStdString();
    ASSERT_FALSE(store.downloadLog().isEmpty());
    // A fresh download of the whole video would pass the checks above as well. Only the range
    // header shows that the last request asked for the remainder.
    EXPECT_TRUE(store.downloadLog().last().range.startsWith("bytes=")) << store.downloadLog().last().range.constData();
}

TEST_F(VideoDownloadTest, ACancelledVideoDownloadLeavesNothingBehind)
{
    ASSERT_TRUE(store.put("general", "IM/MAC/202612/stop.mp4", sample(300'000)));
    const auto message = videoMessage(303, store.downloadUrl("general", "IM/MAC/202612/stop.mp4"));
    // The paused store keeps the transfer unfinished, so the cancellation meets a running download
    // and not one that has already ended.
    store.setDownloadsPaused(true);
    posted.clear();
    VLDownVideoManager::instance().addMessageInfoToDownManager(message);
    ASSERT_TRUE(VLDownVideoManager::instance().isVideoQueueManagerDowning());
    VLDownVideoManager::instance().removeDownVideoWithVideoid(VLDownVideoManager::videoIdOf(*message));
    store.setDownloadsPaused(false);
    // The folder is looked at only once the manager is idle, since the transfer may still be
    // winding up when the removal call returns.
    EXPECT_TRUE(waitUntil([] { return !VLDownVideoManager::instance().isVideoQueueManagerDowning(); }, 15000));
    EXPECT_TRUE(partials().isEmpty()) << partials().join(", ").toStdString();
}

} // namespace
} // namespace velune::test
