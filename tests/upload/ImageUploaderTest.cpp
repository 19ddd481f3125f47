/*
 * Uploads files through the image uploader and the lower upload manager to a local store, then
 * checks the reported URL or error, the bucket contents, the bytes downloaded again and the error
 * log. Uploads end asynchronously: a test passes a callback that writes into a local record, waits
 * until it has been called, and drains the main queue so that a second call would show. The
 * fixture provides the store, the settings and a directory for files. Pausing the store holds an
 * upload in flight, and a fake clock lets stall times pass without waiting.
 */
#include "UploadFixture.h"

#include "upload/CloudUploadManager.h"
#include "upload/GKImageUploader.h"
#include "upload/HeicConverter.h"
#include "support/FakeClock.h"

#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>

#include <libheif/heif.h>

#include <atomic>
#include <future>
#include <utility>

using namespace velune;
using velune::test::UploadFixture;

namespace {

// Counts calls besides keeping the last result, because a completion that runs twice would
// otherwise look the same as one that runs once.
struct Outcome {
    int calls = 0;
    std::optional<QString> url;
    std::optional<ImageUploadError> error;
};

// The callback refers to the outcome, which must stay alive until the upload has ended.
ImageUploadCompletion record(Outcome& outcome)
{
    return [&outcome](const std::optional<QString>& url, const std::optional<ImageUploadError>& error) {
        ++outcome.calls;
        outcome.url = url;
        outcome.error = error;
    };
}

// Waits for the completion, then a little longer so a second call would show.
void settle(const Outcome& outcome)
{
    // A failed assertion returns from this helper only, not from the test, so callers still check
    // the outcome themselves.
    ASSERT_TRUE(test::waitUntil([&] { return outcome.calls > 0; }, 10000));
    test::drainMainQueue();
}

QString keyOf(const QString& url)
{
    // The URL path begins with a slash that is no part of the key: "/IM/a.png" gives "IM/a.png".
    return QUrl(url).path().mid(1);
}

} // namespace

class ImageUploader : public UploadFixture {};

TEST_F(ImageUploader, StoresInTheBucketTheSwitchAndCheckChoose)
{
    // Not a real picture. Only the bytes matter here, as they must come back unchanged or decrypt
    // to the same.
    const QByteArray png = "\x89PNG fixture image bytes";
    struct Case {
        const char* encryptSwitch;
        bool checkEncrypt;
        const char* bucket;
        bool storedEncrypted;
    };
    // Encryption takes both the switch at "1" and the check flag. With either one missing, as in
    // the first and last rows, the bytes go to the general bucket as they are.
    const Case cases[] = {
        {"-1", true, "general", false},
        {"1", true, "encrypted", true},
        // The public copy of a custom emoticon: never encrypted, whatever the switch says.
        {"1", false, "general", false},
    };
    GKImageUploader uploader;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.encryptSwitch << " check " << c.checkEncrypt);
        UtilTools::setQiNiuEncryptSwitch(QLatin1String(c.encryptSwitch));
        // The key is derived from the name, so every case gets a number of its own; the first and
        // third share a bucket, and with one name the third would meet the first one's key.
        const QString path = writeFile(QStringLiteral("img%1.png").arg(++n), png);
        Outcome outcome;
        uploader.uploadImageAtFilePath(path, QStringLiteral("shot %1.png").arg(n), QString(), false, c.checkEncrypt,
                                       record(outcome));
        settle(outcome);
        ASSERT_EQ(outcome.calls, 1);
        ASSERT_TRUE(outcome.url) << (outcome.error ? outcome.error->description.toStdString() : "");
        EXPECT_FALSE(outcome.error);
        const QString key = keyOf(*outcome.url);
        EXPECT_EQ(key, UtilTools::qiNiuKeyByName(QStringLiteral("shot %1.png").arg(n)));
        // Each bucket has its own media host, so the host in the URL shows which one the uploader
        // chose.
        EXPECT_EQ(QUrl(*outcome.url).authority(), store.mediaHost(QLatin1String(c.bucket)));
        EXPECT_TRUE(store.contains(QLatin1String(c.bucket), key));

        const QByteArray stored = download(*outcome.url);
        if (c.storedEncrypted) {
            // Differing from the original is not enough, since damaged bytes would differ too;
            // decrypting with the user's id has to give the picture back.
            EXPECT_NE(stored, png);
            EXPECT_EQ(UtilTools::qiNiuRc4DencryptorWithKeyByUserid(QStringLiteral("uc-77"), stored), png);
        } else {
            EXPECT_EQ(stored, png);
        }
    }
}

TEST_F(ImageUploader, AnExistingKeyCompletesWithItsUrl)
{
    // Given explicitly, this key is used in place of one derived from the file name. The store
    // already holds it, and the uploader must report that as success, with the older content left
    // in place.
    const QString key = QStringLiteral("IM/MAC/202612/emoticon.png");
    ASSERT_TRUE(store.put(QStringLiteral("general"), key, "the first copy"));
    GKImageUploader uploader;
    Outcome outcome;
    uploader.uploadImageAtFilePath(writeFile("e.png", "second copy"), "emoticon.png", key, false, false,
                                   record(outcome));
    settle(outcome);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.url);
    EXPECT_EQ(keyOf(*outcome.url), key); // the public copy keeps the existing key
    EXPECT_EQ(download(*outcome.url), QByteArray("the first copy"));
}

TEST_F(ImageUploader, FailuresEndOnceAsAnErrorEntry)
{
    // Accepts the request and closes the connection before answering.
    QTcpServer dropper;
    ASSERT_TRUE(dropper.listen(QHostAddress::LocalHost));
    QObject::connect(&dropper, &QTcpServer::newConnection, [&] {
        // One signal can stand for several waiting connections, so they are taken until none is
        // left. Each is aborted as soon as the first bytes of its request arrive.
        while (QTcpSocket* s = dropper.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->abort(); });
        }
    });
    const QString dropped = QStringLiteral("http://127.0.0.1:%1/").arg(dropper.serverPort());

    struct Case {
        const char* name;
        bool fileExists;
        bool badToken;
        bool dropConnection;
        int code;
    };
    // Three different points of failure: no bytes to send, an answer from the store that refuses
    // the token, and a connection that ends without an answer. Each has to reach the caller with
    // its own code.
    const Case cases[] = {
        {"missing file", false, false, false, CloudUploadStatus::kEmptyData},
        {"bad token", true, true, false, 401},
        {"dropped connection", true, false, true, CloudUploadStatus::kNetworkError},
    };
    GKImageUploader uploader;
    int entries = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings change between uploads of the same uploader, so it has to read them for
        // each upload. A dropped connection keeps the right secret, leaving only one thing wrong
        // per case.
        useSettings(c.dropConnection ? dropped : store.uploadUrl(),
                    c.badToken ? QStringLiteral("not-the-secret") : general.secretKey);
        const QString path = c.fileExists ? writeFile(QLatin1String(c.name), "bytes") : dir.filePath("absent.png");
        Outcome outcome;
        uploader.uploadImageAtFilePath(path, "a.png", QString(), false, false, record(outcome));
        settle(outcome);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.url);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, c.code);
        EXPECT_FALSE(outcome.error->description.isEmpty());

        const QJsonArray log = errorLog();
        // The log grows over the loop, so exactly one new entry is expected for each failure: 1,
        // 2, then 3.
        ASSERT_EQ(log.size(), ++entries);
        const QJsonObject entry = log.last().toObject();
        EXPECT_EQ(entry.value("path").toString(), path);
        EXPECT_EQ(entry.value("statusCode").toInt(), c.code);
        // Marks only the connection that broke; a refusal the store did answer, such as 401, is
        // not one.
        EXPECT_EQ(entry.value("broken").toBool(), c.dropConnection);
    }
    // All three cases used the name "a.png" and therefore the same key, so this one check covers
    // them together.
    EXPECT_FALSE(store.contains(QStringLiteral("general"), UtilTools::qiNiuKeyByName("a.png")));
}

TEST_F(ImageUploader, EncryptionWithNobodySignedInNeverStoresTheClearBytes)
{
    // The switch asks for encryption while the empty user id leaves nothing to make a key from.
    // The upload has to end as an error and must not fall back to sending the picture unencrypted.
    UtilTools::setQiNiuEncryptSwitch(QStringLiteral("1"));
    UtilTools::setUserCenterIdSource([] { return QString(); });
    GKImageUploader uploader;
    Outcome outcome;
    uploader.uploadImageAtFilePath(writeFile("p.png", "secret picture"), "p.png", record(outcome));
    settle(outcome);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.url);
    EXPECT_TRUE(outcome.error);
    EXPECT_FALSE(store.contains(QStringLiteral("encrypted"), UtilTools::qiNiuKeyByName("p.png")));
}

namespace {

// A small HEIC image made with the library's own encoder; empty when it has none.
QByteArray makeHeic(int width, int height)
{
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    QByteArray out;
    // A libheif built without an HEVC encoder fails here; the result stays empty and the callers
    // skip their test.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok) {
        heif_image* image = nullptr;
        heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
        // The library may pad its rows, so a row starts at y * stride and not at y * width * 3.
        int stride = 0;
        uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* px = p + y * stride + x * 3;
                // Green rises with x to give the picture some content. For the width of 64 used
                // here it ends at 63 * 4 = 252, still within a byte.
                px[0] = 200, px[1] = uint8_t(x * 4), px[2] = 40;
            }
        heif_context_encode_image(ctx, image, encoder, nullptr, nullptr);
        // The library takes a plain C callback, so the lambda captures nothing and reaches the
        // output array through the user data pointer, which heif_context_write passes on. It
        // appends, because the data may come in more than one piece.
        heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* userdata) {
                               static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data),
                                                                          qsizetype(size));
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                           }};
        heif_context_write(ctx, &writer, &out);
        heif_image_release(image);
        heif_encoder_release(encoder);
    }
    heif_context_free(ctx);
    return out;
}

} // namespace

TEST_F(ImageUploader, HeicIsUploadedAsJpeg)
{
    const QByteArray heic = makeHeic(64, 48);
    if (heic.isEmpty())
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    ASSERT_TRUE(HeicConverter::isHeic(heic));
    // The type is told from the content: bytes that begin like a JPEG are not taken for HEIC.
    EXPECT_FALSE(HeicConverter::isHeic("\xff\xd8\xff\xe0 jpeg"));

    GKImageUploader uploader;
    Outcome outcome;
    uploader.uploadImageAtFilePath(writeFile("IMG_1.HEIC", heic), "IMG_1.HEIC", QString(), false, false,
                                   record(outcome));
    settle(outcome);
    ASSERT_TRUE(outcome.url);
    // The key follows the converted file, so IMG_1.HEIC is stored under the key for IMG_1.jpg.
    EXPECT_EQ(keyOf(*outcome.url), UtilTools::qiNiuKeyByName("IMG_1.jpg"));
    // Naming the format makes the decode fail if the stored bytes are anything but JPEG.
    const QImage stored = QImage::fromData(download(*outcome.url), "JPEG");
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.size(), QSize(64, 48));

    // A damaged HEIC fails instead of uploading bytes nobody can show.
    Outcome broken;
    // The first forty bytes keep the start of the file, which is where a HEIC names its type, but
    // not the picture, so the failure comes from decoding.
    uploader.uploadImageAtFilePath(writeFile("bad.heic", heic.left(40)), "bad.heic", QString(), false, false,
                                   record(broken));
    settle(broken);
    EXPECT_FALSE(broken.url);
    EXPECT_TRUE(broken.error);
}

// The decode runs on a worker: with every worker busy, a HEIC upload waits while a plain
// picture after it goes up, and once a worker is free the HEIC goes up as JPEG.
TEST_F(ImageUploader, HeicIsDecodedOffTheCallingThread)
{
    const QByteArray heic = makeHeic(64, 48);
    if (heic.isEmpty())
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    QThreadPool& pool = *QThreadPool::globalInstance();
    std::promise<void> freed;
    // A shared future lets one promise release all the blocked workers, each of them waiting on
    // its own copy.
    const std::shared_future<void> free = freed.get_future().share();
    // Releases the workers even when an assertion leaves the test early; otherwise they would
    // block the global pool for good. It is built before the first worker starts.
    struct Freer {
        std::promise<void>& promise;
        bool done = false;
        void now()
        {
            // Setting a promise twice throws, and the destructor calls this again after the test's
            // own call, so only the first call counts.
            if (!std::exchange(done, true))
                promise.set_value();
        }
        ~Freer()
        {
            now();
            // Waits until the pool has run dry, so no task is carried over into the next test.
            QThreadPool::globalInstance()->waitForDone();
        }
    } freer{freed};
    std::atomic<int> busy = 0;
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        pool.start([free, &busy] {
            ++busy;
            free.wait();
        });
    // Starting the tasks only queues them. The pool is full once every one of them has reported
    // that it is running.
    ASSERT_TRUE(test::waitUntil([&] { return busy == pool.maxThreadCount(); }));

    GKImageUploader uploader;
    Outcome photo, plain;
    uploader.uploadImageAtFilePath(writeFile("IMG_2.HEIC", heic), "IMG_2.HEIC", QString(), false, false, record(photo));
    // Waiting for a decode already counts as uploading, although nothing has been sent yet.
    EXPECT_TRUE(uploader.isUploading());
    uploader.uploadImageAtFilePath(writeFile("p.png", "\x89PNG after the photo"), "p.png", QString(), false, false,
                                   record(plain));
    settle(plain);
    ASSERT_TRUE(plain.url);
    // Waiting for the plain picture kept the event loop running the whole time, so the photo had
    // every chance to finish had it not needed a worker.
    EXPECT_EQ(photo.calls, 0) << "the photo waits for a worker";
    EXPECT_FALSE(store.contains(QStringLiteral("general"), UtilTools::qiNiuKeyByName("IMG_2.jpg")));
    // The plain picture is done, so it is the waiting photo alone that keeps this true.
    EXPECT_TRUE(uploader.isUploading());

    freer.now();
    settle(photo);
    ASSERT_TRUE(photo.url);
    EXPECT_EQ(keyOf(*photo.url), UtilTools::qiNiuKeyByName("IMG_2.jpg"));
    EXPECT_EQ(QImage::fromData(download(*photo.url), "JPEG").size(), QSize(64, 48));
    EXPECT_FALSE(uploader.isUploading());
}

class CloudUpload : public UploadFixture {};

TEST_F(CloudUpload, ReportsProgressAndHonoursCancellation)
{
    // The token is signed for the general bucket with its own key pair, so the manager is tested
    // without the uploader's choice of bucket.
    const QString token = UtilTools::makeToken(general.accessKey, general.secretKey, general.name);
    CloudUploadManager manager;
    const QByteArray big(4 * 1024 * 1024, 'x');

    double last = 0;
    int calls = 0;
    std::optional<QJsonObject> body;
    CloudUploadOption option;
    // Progress may repeat a value but must not fall, and it has to stand at exactly 1.0 once the
    // upload has completed.
    option.progressHandler = [&](const QString& key, double fraction) {
        EXPECT_EQ(key, "big.bin");
        EXPECT_GE(fraction, last);
        last = fraction;
    };
    manager.putData(big, "big.bin", token,
                    [&](const UtilTools::UploadResponseInfo& info, const QString&, const std::optional<QJsonObject>& b) {
                        ++calls;
                        EXPECT_EQ(info.statusCode, 200);
                        body = b;
                    },
                    option);
    ASSERT_TRUE(test::waitUntil([&] { return calls > 0; }, 10000));
    EXPECT_DOUBLE_EQ(last, 1.0);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->value("key").toString(), "big.bin");
    // The store's hash is compared with one computed from the local bytes, which shows that the
    // whole body arrived unaltered.
    EXPECT_EQ(body->value("hash").toString(), devserver::CloudStore::etag(big));

    // The store reads nothing until the cancel has ended the upload: on loopback the whole body
    // is out within a poll of the cancel, and a store that has it whole would keep it. The body
    // is larger than the socket buffers can hold, which grow to megabytes on the connection the
    // first upload left open.
    const QByteArray huge(64 * 1024 * 1024, 'y');
    store.setUploadsPaused(true);
    calls = 0;
    UtilTools::UploadResponseInfo cancelled;
    bool cancel = false;
    CloudUploadOption stop;
    // The first progress report raises the flag, so the cancel always falls on an upload that is
    // under way and not on one still waiting to begin.
    stop.progressHandler = [&](const QString&, double) { cancel = true; };
    stop.cancellationSignal = [&] { return cancel; };
    manager.putData(huge, "cancelled.bin", token,
                    [&](const UtilTools::UploadResponseInfo& info, const QString&, const std::optional<QJsonObject>& b) {
                        ++calls;
                        cancelled = info;
                        EXPECT_FALSE(b);
                    },
                    stop);
    ASSERT_TRUE(test::waitUntil([&] { return calls > 0; }, 10000));
    test::drainMainQueue();
    // The queue was drained first, so a completion following the cancelled one would have been
    // counted.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cancelled.statusCode, CloudUploadStatus::kCancelled);
    EXPECT_EQ(cancelled.canceled, true);
    store.setUploadsPaused(false);
    // After the pause the store still has to read what had reached it. Until no bytes are waiting,
    // a missing key would prove nothing, as the object might yet be stored.
    ASSERT_TRUE(test::waitUntil([&] { return store.uploadBytesWaiting() == 0; }, 10000));
    test::drainMainQueue();
    EXPECT_FALSE(store.contains("general", "cancelled.bin"));
}

TEST_F(CloudUpload, AStoreThatStopsAnsweringEndsTheUploadWithinTheStallTimeButTheTimeTakenDoesNot)
{
    // Created before any upload starts, so that advancing it is what makes the stall times below
    // run out.
    test::FakeClock clock;
    // The total limit an older deployment file may still name is not one any more.
    setStallTimeout(20, {{"transferTimeoutSeconds", 60}});
    const QString token = UtilTools::makeToken(general.accessKey, general.secretKey, general.name);
    CloudUploadManager manager;
    struct Run {
        double sent = 0;
        int calls = 0;
        // Tells whether the completion came with an answer body, not whether the bucket holds the
        // key.
        bool stored = false;
        UtilTools::UploadResponseInfo info;
    };
    // Works on a copy of the given options, so a caller can set a stall time while the progress
    // handler is always the one that fills the run. The run is held by reference and has to
    // outlive its upload.
    const auto start = [&](Run& run, const QString& key, const CloudUploadOption& base = {}) {
        CloudUploadOption option = base;
        option.progressHandler = [&run](const QString&, double fraction) { run.sent = fraction; };
        manager.putData(QByteArray(64 * 1024, 's'), key, token,
                        [&run](const UtilTools::UploadResponseInfo& info, const QString&, const std::optional<QJsonObject>& b) {
                            ++run.calls;
                            run.info = info;
                            run.stored = b.has_value();
                        },
                        option);
    };

    // The whole body is out, and the store never answers.
    store.setUploadsPaused(true);
    Run stalled;
    start(stalled, "stalled.bin");
    // The clock moves only after the whole body is out, so no further progress can interfere with
    // the count of the stall time.
    ASSERT_TRUE(test::waitUntil([&] { return stalled.sent == 1.0; }, 10000));
    // 19,000 ms leave the upload alone and the next 1,000 complete the 20 seconds from the
    // settings, which pins the limit from both sides.
    clock.advance(20'000 - 1'000);
    test::drainMainQueue();
    EXPECT_EQ(stalled.calls, 0) << "still inside the stall time";
    clock.advance(1'000);
    ASSERT_TRUE(test::waitUntil([&] { return stalled.calls > 0; }, 10000));
    EXPECT_EQ(stalled.info.statusCode, CloudUploadStatus::kTimedOut);
    // A timeout is reported as itself and must not look like a cancel made by the user.
    EXPECT_NE(stalled.info.canceled, true);
    EXPECT_FALSE(stalled.stored);

    // However long a transfer has taken, only a stall ends it (a large file over a slow line):
    // one still inside its stall time after ten minutes goes up once the store answers.
    Run slow;
    CloudUploadOption longStall;
    // One hour for this upload alone, in place of the 20 seconds from the settings.
    longStall.stallTimeoutMs = 3'600'000;
    start(slow, "slow.bin", longStall);
    ASSERT_TRUE(test::waitUntil([&] { return slow.sent == 1.0; }, 10000));
    // Ten minutes are far beyond both the 20-second stall setting and the 60 seconds named in
    // transferTimeoutSeconds, so an upload that obeyed either would have ended here.
    clock.advance(600'000);
    test::drainMainQueue();
    EXPECT_EQ(slow.calls, 0) << "cut by the time it took";
    store.setUploadsPaused(false);
    ASSERT_TRUE(test::waitUntil([&] { return slow.calls > 0; }, 20000));
    EXPECT_EQ(slow.info.statusCode, 200);
    EXPECT_TRUE(slow.stored);

    // The store, answering again, takes the next one.
    Run next;
    int stored = 0;
    manager.putData("next", "next.bin", token,
                    [&](const UtilTools::UploadResponseInfo& info, const QString&, const std::optional<QJsonObject>& b) {
                        // One number shows both how many completions came and of what kind: a
                        // single success gives 1, a second one would give 2, and any failure adds
                        // 100.
                        stored += info.statusCode == 200 && b ? 1 : 100;
                    });
    ASSERT_TRUE(test::waitUntil([&] { return stored > 0; }, 10000));
    EXPECT_EQ(stored, 1);
    // One completion each: neither earlier upload reported again while the last one ran.
    EXPECT_EQ(stalled.calls + slow.calls, 2);
    EXPECT_TRUE(store.contains("general", "slow.bin"));
}
