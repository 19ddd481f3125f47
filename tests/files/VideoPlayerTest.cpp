// The video player on Qt's FFmpeg back end, with a reader thread that is preempted on its way
// into its first wait, as happens on a loaded machine.

#include "core/AppFolder.h"
#include "core/GKClientState.h"
#include "core/util/UtilToolsFiles.h"
#include "files/FilesTexts.h"
#include "files/GKPlayVideoController.h"
#include "files/VLDownVideoManager.h"
#include "model/MTMessageEntity.h"
#include "support/TestUtil.h"
#include "support/TestVideo.h"
#include "upload/MTVideoCache.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QTemporaryDir>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace video_player_test {

// A staged start of the back end's reader thread ("Demuxer"), which starts stopped and sleeps
// on a condition that play() signals without taking the thread's lock. Staged, the reader looks
// at its state before play() and goes to sleep after play()'s signal, as a preempted thread
// does on a loaded machine. Nothing happens unless a test arms it.
std::atomic<bool> g_armed{false};
std::atomic<bool> g_streamsReady{false};       // the player has opened the file and its streams
std::atomic<void*> g_readerSleepLock{nullptr}; // taken by the reader on its way to sleep
std::atomic<bool> g_readerSignalled{false};    // another thread took that lock: play()'s signal

void awaitFlag(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 2000 && !flag; ++i)
        usleep(1000);
}

bool onReaderThread()
{
    char name[17] = {};
    return prctl(PR_GET_NAME, name) == 0 && std::strcmp(name, "Demuxer") == 0;
}

} // namespace video_player_test

#if !defined(__SANITIZE_THREAD__)
extern "C" int prctl(int option, ...) noexcept
{
    using Call = int (*)(int, ...);
    static std::atomic<Call> real{nullptr};
    if (!real)
        real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "prctl"));
    va_list args;
    va_start(args, option);
    const unsigned long a = va_arg(args, unsigned long), b = va_arg(args, unsigned long),
                        c = va_arg(args, unsigned long), d = va_arg(args, unsigned long);
    va_end(args);
    const int result = real.load()(option, a, b, c, d);
    // The reader starts running once the player has set up its streams.
    if (option == PR_SET_NAME && video_player_test::g_armed &&
        std::strcmp(reinterpret_cast<const char*>(a), "Demuxer") == 0)
        video_player_test::awaitFlag(video_player_test::g_streamsReady);
    return result;
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    using namespace video_player_test;
    using Lock = int (*)(pthread_mutex_t*);
    static std::atomic<Lock> real{nullptr};
    if (!real)
        real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (g_armed.load(std::memory_order_relaxed)) {
        if (mutex == g_readerSleepLock.load()) {
            if (!onReaderThread())
                g_readerSignalled = true;
        } else if (g_streamsReady && !g_readerSleepLock.load() && onReaderThread()) {
            // It has found itself stopped and is on its way to sleep: it stays here until
            // the signal has gone.
            g_readerSleepLock = mutex;
            awaitFlag(g_readerSignalled);
        }
    }
    return real.load()(mutex);
}
#endif

namespace video_player_test {
namespace {

using namespace velune;

class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the thread sanitizer owns pthread_mutex_lock";
#endif
        // As the client sets it before anything touches the media back end.
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        ASSERT_TRUE(dir.isValid());
        previous = applicationSupportDirectory();
        setApplicationSupportDirectory(dir.path());
        GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
    }
    void TearDown() override
    {
        g_armed = false;
        GKPlayVideoController::shared()->close();
        GKClientState::shareInstance().setUserID(QString());
        setApplicationSupportDirectory(previous);
    }

    // A received video message whose download lies in the video cache.
    MTMessageEntityPtr downloadedVideo()
    {
        const QJsonObject content{{"exttyp", "16"}, {"videourl", "http://127.0.0.2/IM/clip.avi"}, {"timelen", "3"}};
        const QString text = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
        auto message = MTMessageEntity::initWithServerMessageIDType(88, 1, MsgContentVideo, 1, "20002", "20002", "20002", text, 1);
        message->setJsonMsgContent(text);
        const QString folder = UtilTools::getFilePathwithSessionId("20002", false, filetexts::kVideoCache);
        const QString path = QDir(folder).filePath(QStringLiteral("clip.avi"));
        EXPECT_TRUE(velune::test::writeTestVideo(path, 160, 120, 12));
        MTVideoCache::shareInstance().cacheVideoPath(path, VLDownVideoManager::videoIdOf(*message), "20002");
        return message;
    }

    QTemporaryDir dir;
    QString previous;
};

TEST_F(VideoPlayerTest, PlaysWhenTheReaderGoesToSleepAfterPlayWasAsked)
{
    const MTMessageEntityPtr message = downloadedVideo();
    GKPlayVideoController* player = GKPlayVideoController::shared();
    QMediaPlayer* media = player->findChild<QMediaPlayer*>();
    ASSERT_TRUE(media);
    QObject stage;
    // Emitted inside setSource() once the streams are set up, before the player asks to play.
    QObject::connect(media, &QMediaPlayer::metaDataChanged, &stage, [media] {
        if (!g_armed || media->source().isEmpty() || g_streamsReady.exchange(true))
            return;
        for (int i = 0; i < 2000 && !g_readerSleepLock.load(); ++i)
            usleep(1000);
    });
    for (const bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "reader asleep after play() was asked" : "reader on time");
        g_streamsReady = false;
        g_readerSleepLock = nullptr;
        g_readerSignalled = false;
        g_armed = staged;
        GKPlayVideoController::openWithMessage(message, 160, 120);
        EXPECT_TRUE(velune::test::waitUntil([&] { return player->source().isLocalFile(); }, 10000))
            << player->source().toString().toStdString();
        EXPECT_TRUE(velune::test::waitUntil([&] { return player->framesDrawn() > 0; }, 10000))
            << player->errorText().toStdString();
        if (staged) {
            EXPECT_TRUE(g_readerSignalled) << "the reader was not staged: the back end works otherwise now";
        }
        g_armed = false;
        player->close();
    }
}

} // namespace
} // namespace video_player_test
