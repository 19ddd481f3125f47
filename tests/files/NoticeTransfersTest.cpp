// The one-shot transfers of notice attachments against the loopback cloud store: what an upload
// stores and answers, its progress throttle, and downloads into the Downloads folder.

#include "FilesFixture.h"

#include "core/NotificationCenter.h"
#include "core/util/FileSaves.h"
#include "files/FileDesktop.h"
#include "files/NoticeAttachmentTransfers.h"
#include "ui/Alerts.h"
#include "support/FakeClock.h"

#include <QDate>
#include <QElapsedTimer>

namespace velune::test {
namespace {

// Sends and fetches attachments through the shared NoticeAttachmentTransfers and judges it by what
// comes out: notifications, alerts, opened addresses, stored objects and files on disk. SetUp()
// moves HOME under the test's temporary folder and puts recorders in place of the alert answers
// and the URL opener, while an observer keeps upload notifications with their time. Upload tests
// call completion() with the file id and read the address from the result; download tests wait for
// the callback they pass in. The recorders hold a pointer to the fixture, so TearDown() must
// remove them from the shared objects before the fixture is destroyed.
class NoticeTransfersTest : public UploadFixture {
protected:
    void SetUp() override
    {
        UploadFixture::SetUp();
        previousHome = qgetenv("HOME");
        // downloads() builds its path from this same folder, so HOME must point here before a test
        // asks for a download.
        qputenv("HOME", dir.filePath("home").toUtf8());
        // With the bus off, showing a saved file goes through the URL opener, where the next line
        // records it.
        FileDesktop::setUseFileManagerBus(false);
        FileDesktop::setUrlOpener([this](const QUrl& url) { revealed << url; });
        Alerts::instance().setAnswerer([this](const AlertRequest& request) {
            alerts << request.title + u'|' + request.text;
            // Answers at once with the first button, so an alert does not wait for a user.
            return Alerts::kFirstButton;
        });
        auto& center = NotificationCenter::defaultCenter();
        for (const QString& name : {NoticeAttachmentTransfers::kUploadProgress, NoticeAttachmentTransfers::kUploadComplete})
            center.addObserver(&observer, name, [this](const Notification& note) {
                QVariantMap info = note.userInfo;
                // Milliseconds since SetUp(), added to a copy of the notification's data; the
                // progress test measures the gaps between posts with it.
                info.insert("at", started.elapsed());
                posted << Posted{note.name, info};
            });
        started.start();
    }
    void TearDown() override
    {
        // One call removes the observer for both names, as they were registered with the same
        // object.
        NotificationCenter::defaultCenter().removeObserver(&observer);
        Alerts::instance().setAnswerer({});
        FileDesktop::setUrlOpener({});
        qputenv("HOME", previousHome);
        UploadFixture::TearDown();
    }
    // The completion posted for the file so far; empty when none yet.
    QVariantMap completed(const QString& fileId) const
    {
        QVariantMap info;
        // The loop does not stop at a match, so the latest completion wins. "oldurl" holds the id
        // that was passed to the upload.
        for (const Posted& p : posted)
            if (p.name == NoticeAttachmentTransfers::kUploadComplete && p.info.value("oldurl") == fileId)
                info = p.info;
        return info;
    }
    // After ten seconds without a completion the map is empty. A failed upload's completion is not
    // empty but has no "url", so a test can tell the two apart.
    QVariantMap completion(const QString& fileId)
    {
        QVariantMap info;
        waitUntil([&] { return !(info = completed(fileId)).isEmpty(); }, 10000);
        return info;
    }
    QString downloads() const { return dir.filePath("home/Downloads"); }

    QByteArray previousHome;
    QElapsedTimer started;
    QObject observer;
    QList<Posted> posted;
    QList<QUrl> revealed;
    QStringList alerts;
};

TEST_F(NoticeTransfersTest, ANoticeAttachmentIsStoredPlainUnderItsKeyAndProgressWaitsItsInterval)
{
    // Switches the chat encryption off, so the stored bytes can be compared directly with the
    // file.
    UtilTools::setQiNiuEncryptSwitch(QStringLiteral("0"));
    const QByteArray data(2 * 1024 * 1024, 'n');
    const QString path = writeFile("清单.bin", data);
    NoticeAttachmentTransfers::instance().uploadSingleFileByPath(path, "abc-new.bin", true);
    const QVariantMap done = completion("abc-new.bin");
    const QString url = done.value("url").toString();
    // The object is named after the id passed in, in a folder for the year and month: in December
    // 2026 the key is MAC/IM/ATTACH/202612/abc-new.bin. The local name 清单.bin does not appear in
    // it.
    const QString key = QStringLiteral("MAC/IM/ATTACH/%1/abc-new.bin").arg(QDate::currentDate().toString("yyyyMM"));
    ASSERT_TRUE(url.endsWith(key)) << url.toStdString() << " " << key.toStdString();
    EXPECT_TRUE(url.contains(store.mediaHost("general")));
    EXPECT_EQ(download(url), data);
    // Progress, when told, comes at most once per interval and never as the whole.
    qint64 last = -NoticeAttachmentTransfers::kProgressIntervalMs;
    for (const Posted& p : posted) {
        if (p.name != NoticeAttachmentTransfers::kUploadProgress)
            continue;
        EXPECT_LT(p.info.value("percent").toDouble(), 1.0);
        const qint64 at = p.info.value("at").toLongLong();
        // The start value of minus one interval lets the first progress come at time 0. The 5 ms
        // allow for the gap between the sender's clock reading and the observer's.
        EXPECT_GE(at - last, NoticeAttachmentTransfers::kProgressIntervalMs - 5);
        last = at;
    }
}

TEST_F(NoticeTransfersTest, WithoutTheNoticeFlagTheChatEncryptionAndBucketApply)
{
    UtilTools::setQiNiuEncryptSwitch(QStringLiteral("1"));
    const QByteArray data("plain words of a chat file");
    NoticeAttachmentTransfers::instance().uploadSingleFileByPath(writeFile("a.txt", data), "chat-new.txt", false);
    const QString url = completion("chat-new.txt").value("url").toString();
    ASSERT_TRUE(url.contains(store.mediaHost("encrypted"))) << url.toStdString();
    const QByteArray stored = download(url);
    // A stream cipher keeps the length, so equal size with different bytes is what an enciphered
    // object looks like.
    EXPECT_EQ(stored.size(), data.size());
    EXPECT_NE(stored, data);
}

TEST_F(NoticeTransfersTest, AFailedUploadAnswersWithoutAUrl)
{
    // The wrong secret makes the store refuse the upload, so the failure comes from the server's
    // answer; the missing file further down fails on the client's side.
    useSettings(store.uploadUrl(), QStringLiteral("a wrong secret"));
    NoticeAttachmentTransfers::instance().uploadSingleFileByPath(writeFile("b.txt", "bytes"), "bad-new.txt", true);
    const QVariantMap done = completion("bad-new.txt");
    ASSERT_FALSE(done.isEmpty());
    EXPECT_FALSE(done.contains("url"));
    NoticeAttachmentTransfers::instance().uploadSingleFileByPath(dir.filePath("gone.txt"), "gone-new.txt", true);
    EXPECT_FALSE(completion("gone-new.txt").contains("url"));
}

TEST_F(NoticeTransfersTest, AStalledAttachmentEndsWithoutAUrlAndCanBeSentAgain)
{
    // Time for the stall watch now moves only when advance() is called, so the test does not wait
    // 30 real seconds.
    FakeClock clock;
    setStallTimeout(30);
    store.setUploadsPaused(true);
    const QString path = writeFile("minutes.pdf", QByteArray(2'000'000, 'm'));
    NoticeAttachmentTransfers::instance().uploadSingleFileByPath(path, "stall-new.pdf", true);
    // Makes sure that the upload is under way and the store holds some of it before time is moved
    // on.
    ASSERT_TRUE(waitUntil([&] { return store.uploadBytesWaiting() > 0; }, 15000));
    // Bytes still move into the socket's buffers for a while after the store holds the first
    // ones, and each move restarts the stall watch: time runs on until the link stalls.
    QVariantMap failed;
    ASSERT_TRUE(waitUntil([&] {
        // One second per look, with the event loop turning in between. A single jump of 30 seconds
        // could be followed by one more buffered write, which would restart the watch.
        clock.advance(1000);
        return !(failed = completed("stall-new.pdf")).isEmpty();
    }, 15000));
    EXPECT_FALSE(failed.contains("url"));

    // The client gave up, but the store may still carry out the abandoned request with the bytes
    // it holds: a send under the same key would then be refused as an existing object. Choosing
    // the file again gives it a new id, as the composer does.
    store.setUploadsPaused(false);
    posted.clear();
    NoticeAttachmentTransfers::instance().uploadSingleFileByPath(path, "stall-again.pdf", true);
    const QVariantMap done = completion("stall-again.pdf");
    ASSERT_TRUE(done.contains("url")) << QJsonDocument(errorLog()).toJson().toStdString();
    EXPECT_EQ(download(done.value("url").toString()).size(), 2'000'000);
}

TEST_F(NoticeTransfersTest, DownloadsTakeAFreeNameAndFailuresSaySo)
{
    ASSERT_TRUE(store.put("general", "MAC/IM/ATTACH/202612/report", "report bytes"));
    QDir().mkpath(downloads());
    // Takes the wanted name beforehand, so the download must move on to 报告-1.pdf and leave the
    // older file alone. The name comes from the argument; the object's key is just "report".
    writeFile("home/Downloads/报告.pdf", "older");
    const QString url = store.downloadUrl("general", "MAC/IM/ATTACH/202612/report");
    QString saved;
    NoticeAttachmentTransfers::instance().downloadSingleFileByUrl(url, QStringLiteral("报告.pdf"),
                                                                  [&](bool ok, const QString& p) { if (ok) saved = p; });
    ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }, 10000));
    EXPECT_EQ(saved, downloads() + QStringLiteral("/报告-1.pdf"));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "report bytes");
    EXPECT_FALSE(revealed.isEmpty()) << "the file is shown";

    // A name from another member stays inside Downloads.
    saved.clear();
    NoticeAttachmentTransfers::instance().downloadSingleFileByUrl(url, QStringLiteral("../../escape.sh"),
                                                                  [&](bool ok, const QString& p) { if (ok) saved = p; });
    ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }, 10000));
    // Compares the parent folder, so the steps upwards must be gone from the path and not merely
    // resolve to somewhere below the temporary folder.
    EXPECT_EQ(QFileInfo(saved).absolutePath(), downloads());

    struct Case {
        const char* what;
        QString url;
    };
    // One address fails at the store, the other names a file on this machine and must be refused,
    // although such a file may well be readable.
    const Case failures[] = {
        {"missing object", store.downloadUrl("general", "MAC/IM/ATTACH/202612/missing")},
        {"a local file", QStringLiteral("file:///etc/hostname")},
    };
    for (const Case& c : failures) {
        alerts.clear();
        std::optional<bool> outcome;
        NoticeAttachmentTransfers::instance().downloadSingleFileByUrl(c.url, QStringLiteral("x.txt"),
                                                                      [&](bool ok, const QString&) { outcome = ok; });
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000)) << c.what;
        EXPECT_FALSE(*outcome) << c.what;
        // Exactly one alert for each failure; the list is cleared at the top of each round.
        ASSERT_EQ(alerts.size(), 1) << c.what;
        EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("文件x.txt下载失败："))) << c.what;
        EXPECT_FALSE(QFile::exists(downloads() + "/x.txt")) << c.what;
    }
}

// The attachment is written off the GUI thread: while the disk is busy the window goes on,
// and the user hears of the file once it is on disk; downloads end in the order they came.
TEST_F(NoticeTransfersTest, AnAttachmentIsWrittenOffTheGuiThreadAndAnsweredOnceOnDisk)
{
    ASSERT_TRUE(store.put("general", "MAC/IM/ATTACH/202612/first", "first bytes"));
    ASSERT_TRUE(store.put("general", "MAC/IM/ATTACH/202612/second", "second bytes"));
    FileSaves::holdForTesting(true);
    // Lifts the hold also when an ASSERT returns early; otherwise the writes of later tests would
    // stay held. On the normal way out the hold has already been lifted and this call changes
    // nothing.
    struct Release {
        ~Release() { FileSaves::holdForTesting(false); }
    } release;
    QStringList saved;
    for (const char* key : {"first", "second"})
        NoticeAttachmentTransfers::instance().downloadSingleFileByUrl(
            store.downloadUrl("general", QStringLiteral("MAC/IM/ATTACH/202612/%1").arg(key)),
            QStringLiteral("%1.txt").arg(key), [&](bool ok, const QString& p) { saved << (ok ? p : QStringLiteral("failed")); });
    // One write is held, not two: the second file waits behind the first.
    ASSERT_TRUE(waitUntil([] { return FileSaves::heldForTesting() == 1; }, 10000)) << "the write waits for the disk";
    // Both downloads have reached the store by now, so the empty list below is not due to a
    // request that was never made.
    ASSERT_TRUE(waitUntil([&] { return store.downloadLog().size() >= 2; }, 10000));
    drainMainQueue();
    EXPECT_TRUE(saved.isEmpty()) << "nobody is told before the file is on disk";
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_FALSE(QFile::exists(downloads() + "/first.txt"));

    FileSaves::holdForTesting(false);
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 2; }, 10000));
    // The list holds the paths in the order of the callbacks, and a failure would appear in it as
    // "failed".
    EXPECT_EQ(saved, (QStringList{downloads() + "/first.txt", downloads() + "/second.txt"}));
    QFile file(saved.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "first bytes");
    EXPECT_EQ(revealed.size(), 2);
    EXPECT_TRUE(alerts.isEmpty());
}

// A download whose host stops answering fails once nothing has moved for the stall time.
TEST_F(NoticeTransfersTest, AStalledDownloadFailsWithinTheStallTime)
{
    FakeClock clock;
    ASSERT_TRUE(store.put("general", "MAC/IM/ATTACH/202612/slow", "slow bytes"));
    store.setDownloadsPaused(true);
    std::optional<bool> outcome;
    NoticeAttachmentTransfers::instance().downloadSingleFileByUrl(
        store.downloadUrl("general", "MAC/IM/ATTACH/202612/slow"), QStringLiteral("slow.txt"),
        [&](bool ok, const QString&) { outcome = ok; });
    drainMainQueue();
    // Stops one second short of the limit; the later step of 1,000 ms reaches exactly
    // kDownloadStallMs. Draining after each step lets a timer that is due run before the check.
    clock.advance(NoticeAttachmentTransfers::kDownloadStallMs - 1'000);
    drainMainQueue();
    EXPECT_FALSE(outcome.has_value()) << "inside the stall time";
    clock.advance(1'000);
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000));
    EXPECT_FALSE(*outcome);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("文件slow.txt下载失败："))) << alerts.first().toStdString();
    store.setDownloadsPaused(false);
    EXPECT_FALSE(QFile::exists(downloads() + "/slow.txt"));
}

} // namespace
} // namespace velune::test
