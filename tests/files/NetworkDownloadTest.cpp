// Downloads over the loopback cloud store: ranged continuation, deciphering, status checks,
// cancellation and names from the peer.

#include "FilesFixture.h"

#include "core/DispatchQueue.h"
#include "core/crypto/Rc4.h"
#include "core/util/UtilToolsFiles.h"
#include "devserver/HttpServer.h"
#include "files/VLDownFileQueueManager.h"

#include <QDir>
#include <QFileInfo>

namespace velune::test {
namespace {

// Runs download jobs against the loopback store or a small local HTTP server and compares the
// files they leave with the bytes that were served. Most tests fill a DownloadRequest and pass it
// to run(), which starts the job and waits for its outcome; they then check the outcome's kind and
// path and look for leftovers at the temporary path. Tests about cancelling, dropping or callbacks
// hold the job themselves, since run() keeps it until it ends. Encrypted objects are made by
// enciphering the bytes of sample() with rc4() before they are stored, so the plain bytes stay at
// hand as the expected result.
class NetworkDownloadTest : public FilesFixture {
protected:
    // The i / 7 term stops the pattern from repeating every 256 bytes: it repeats only after 896
    // (7 × 128). No power of two is a multiple of 896, so a block of such a size written at the
    // wrong place shows in a comparison. The first bytes are 0, 131 and 6 (262 & 0xff).
    QByteArray sample(int size)
    {
        QByteArray data(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            data[i] = char((i * 131 + i / 7) & 0xff);
        return data;
    }
    // Enciphers from stream position 0, as a whole object is stored. RC4 XORs the data with a
    // keystream, so the length stays the same and the same call would also decipher.
    static QByteArray rc4(const QByteArray& data, const QString& key)
    {
        const QByteArray k = EPRC4Cryptor::byteArr(key);
        auto state = rc4_cryptor_new(reinterpret_cast<const std::uint8_t*>(k.constData()), k.size());
        // Shares its bytes with data until the non-const data() call below detaches it, so the
        // caller's plain bytes are not overwritten.
        QByteArray out = data;
        rc4_cryptor_process_at(state.get(), reinterpret_cast<std::uint8_t*>(out.data()), 0, quint64(out.size()));
        return out;
    }
    // The job is declared after the outcome its callback writes to, so it is destroyed first on
    // return. When nothing arrives in 15 seconds the expectation fails and a default outcome is
    // returned, so the caller does not read an empty optional.
    DownloadOutcome run(const DownloadRequest& request)
    {
        std::optional<DownloadOutcome> outcome;
        auto job = networkDownloadJobs()(request);
        job->onFinished = [&](const DownloadOutcome& o) { outcome = o; };
        job->start();
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 15000));
        return outcome.value_or(DownloadOutcome{});
    }
    // A file that cannot be opened reads as empty, so comparing the result with non-empty bytes
    // also fails when the file is missing.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString folder() { return dir.filePath("down"); }
};

TEST_F(NetworkDownloadTest, AnEncryptedObjectIsDecipheredAlsoWhenAPartialFileIsContinued)
{
    const QByteArray plain = sample(300'000);
    const QString key = UtilTools::qiNiuEPRc4SetSecretKeyByUserid("uc-42");
    // The object is one cipher stream from its first byte. A continued download must therefore
    // decipher its first received byte with the keystream at that byte's offset in the object, not
    // at 0.
    ASSERT_TRUE(store.put("encrypted", "IM/MAC/202612/report.bin", rc4(plain, key)));
    const QUrl url(store.downloadUrl("encrypted", "IM/MAC/202612/report.bin"));

    DownloadRequest whole{url, folder(), "report.bin", dir.filePath("down/.whole.part"), key};
    DownloadOutcome outcome = run(whole);
    ASSERT_EQ(outcome.kind, DownloadOutcome::Done) << outcome.error.toStdString();
    EXPECT_EQ(read(outcome.path), plain);

    // A broken earlier attempt left the first 123,457 plain bytes; the rest comes with a Range.
    QDir().mkpath(folder());
    const QString partial = dir.filePath("down/.resumed.part");
    QFile part(partial);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    // Leaves 300,000 - 123,457 = 176,543 bytes to fetch. The offset is odd, so a cipher started at
    // a rounded block position would give wrong bytes from there on.
    part.write(plain.left(123'457));
    part.close();
    outcome = run({url, folder(), "report.bin", partial, key});
    ASSERT_EQ(outcome.kind, DownloadOutcome::Done) << outcome.error.toStdString();
    EXPECT_EQ(QFileInfo(outcome.path).fileName(), "report-1.bin") << "the first copy keeps its name";
    EXPECT_EQ(read(outcome.path), plain);
    EXPECT_FALSE(QFileInfo::exists(partial));
}

TEST_F(NetworkDownloadTest, ALargeEncryptedObjectIsDecipheredWhateverSizeWasExpected)
{
    // Several blocks of stream, with the size the caller expected unknown, too small or right.
    const QByteArray plain = sample(3'500'001);
    const QString key = UtilTools::qiNiuEPRc4SetSecretKeyByUserid("uc-7");
    ASSERT_TRUE(store.put("encrypted", "IM/MAC/202612/large.bin", rc4(plain, key)));
    const QUrl url(store.downloadUrl("encrypted", "IM/MAC/202612/large.bin"));
    for (const qint64 expected : {qint64(-1), qint64(1000), qint64(plain.size())}) {
        DownloadRequest request{url, folder(), "large.bin", dir.filePath("down/.large.part"), key, expected};
        const DownloadOutcome outcome = run(request);
        ASSERT_EQ(outcome.kind, DownloadOutcome::Done) << expected << " " << outcome.error.toStdString();
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of both arrays.
        EXPECT_TRUE(read(outcome.path) == plain) << expected;
        // Frees the name large.bin, so each round starts from the same state as the first.
        QFile::remove(outcome.path);
    }
}

TEST_F(NetworkDownloadTest, APlainAnswerToARangedRequestStartsOverAndErrorPagesAreNeverKept)
{
    const QByteArray body = sample(5000);
    // The handler chooses by path alone: 404 for /gone, 500 for /broken and the full body for
    // everything else.
    devserver::HttpServer server([&](const devserver::HttpRequest& r) {
        if (r.path == "/gone")
            return devserver::HttpResponse::text(404, "no such object");
        if (r.path == "/broken")
            return devserver::HttpResponse::text(500, "storage error");
        devserver::HttpResponse response;
        response.body = body; // ignores Range
        return response;
    });
    // Port 0 lets the system pick a free port; the address is built afterwards from server.port().
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    QDir().mkpath(folder());
    const QString partial = dir.filePath("down/.x.part");
    QFile part(partial);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    // These 30 bytes make the job ask for a continuation. If they were kept in front of the full
    // answer, the file would have 5,030 bytes instead of 5,000.
    part.write("stale bytes of another attempt");
    part.close();

    DownloadOutcome outcome = run({QUrl(base + "/whole"), folder(), "x.bin", partial, {}});
    ASSERT_EQ(outcome.kind, DownloadOutcome::Done);
    EXPECT_EQ(read(outcome.path), body);

    for (const char* path : {"/gone", "/broken"}) {
        // The round before must have removed the partial file, so it is written anew for each
        // error status.
        QFile again(partial);
        ASSERT_TRUE(again.open(QIODevice::WriteOnly));
        again.write("partial");
        again.close();
        outcome = run({QUrl(base + path), folder(), "y.bin", partial, {}});
        // Only the 404 is told apart as NotFound; the 500 ends as Failed. In both cases the
        // partial file goes too, and the text of the error page does not become y.bin.
        EXPECT_EQ(outcome.kind, QByteArray(path) == "/gone" ? DownloadOutcome::NotFound : DownloadOutcome::Failed);
        EXPECT_FALSE(QFileInfo::exists(partial)) << path;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("down/y.bin"))) << path;
    }
}

TEST_F(NetworkDownloadTest, ACancelledDownloadLeavesNoFile)
{
    ASSERT_TRUE(store.put("general", "IM/big.bin", sample(4'000'000)));
    DownloadRequest request{QUrl(store.downloadUrl("general", "IM/big.bin")), folder(), "big.bin",
                            dir.filePath("down/.big.part"), {}};
    std::optional<DownloadOutcome> outcome;
    auto job = networkDownloadJobs()(request);
    job->onFinished = [&](const DownloadOutcome& o) { outcome = o; };
    job->start();
    // Called straight after start(), with no wait in between. The end is still reported through
    // onFinished, so the test waits for it rather than looking right after the call.
    job->cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 15000));
    EXPECT_EQ(outcome->kind, DownloadOutcome::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("down/big.bin")));
    EXPECT_FALSE(QFileInfo::exists(request.tempPath));
}

// A job dropped mid-transfer does not hold the caller for its queues: what they still hold finds
// the transfer stopped, and what they post back finds the job gone.
TEST_F(NetworkDownloadTest, AJobDroppedMidTransferLetsItsQueuesGoAndHearsNothingMore)
{
    const QByteArray plain = sample(6'000'000);
    const QString key = UtilTools::qiNiuEPRc4SetSecretKeyByUserid("uc-9");
    ASSERT_TRUE(store.put("encrypted", "IM/MAC/202612/dropped.bin", rc4(plain, key)));
    for (const qint64 partialBytes : {qint64(0), qint64(1000)}) { // a keystream made ahead, or a cipher at an offset
        SCOPED_TRACE(partialBytes);
        const QString partial = dir.filePath("down/.dropped.part");
        QDir().mkpath(folder());
        QFile part(partial);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(plain.left(partialBytes));
        part.close();
        // Shared with the callbacks by value: a callback that ran after the job was dropped would
        // still write to live memory, and the test would see the count change.
        auto progress = std::make_shared<int>(0);
        auto finished = std::make_shared<bool>(false);
        auto job = networkDownloadJobs()(
            {QUrl(store.downloadUrl("encrypted", "IM/MAC/202612/dropped.bin")), folder(), "dropped.bin", partial, key});
        job->onProgress = [progress](qint64, qint64) { ++*progress; };
        job->onFinished = [finished](const DownloadOutcome&) { *finished = true; };
        job->start();
        // Ends on the finish as well, so a transfer that completes without telling progress does
        // not run into the timeout.
        ASSERT_TRUE(waitUntil([&] { return *progress > 0 || *finished; }, 15000));
        job.reset();
        const int heard = *progress;
        const bool ended = *finished;
        // The order matters: first the released queues run out, which may post blocks to the main
        // queue, then the main queue is drained. The other way round, a late post would be missed
        // by the two checks below.
        DispatchQueue::waitForReleased();
        drainMainQueue();
        EXPECT_EQ(*progress, heard);
        EXPECT_EQ(*finished, ended);
        // A transfer that had ended may still have been moved into place, whole; never a part.
        const QString target = dir.filePath("down/dropped.bin");
        if (QFileInfo::exists(target)) {
            EXPECT_TRUE(read(target) == plain);
        }
        // Removes the partial file and a possible target, so the second round starts from its own
        // 1,000 bytes alone.
        QDir(folder()).removeRecursively();
    }
}

// An owner may drop a job's callbacks from inside one, as the group files list does when a
// finished task leaves it; the callback that runs must live until it returns.
TEST_F(NetworkDownloadTest, CallbacksThatTheirOwnerDropsWhileTheyRunLiveUntilTheyReturn)
{
    ASSERT_TRUE(store.put("general", "IM/small.bin", sample(200'000)));
    DownloadRequest request{QUrl(store.downloadUrl("general", "IM/small.bin")), folder(), "small.bin",
                            dir.filePath("down/.small.part"), {}};
    // Its destructor sets a flag outside the callback. Held through a shared_ptr in the capture,
    // it tells when the last copy of that callback is destroyed.
    struct Capture {
        explicit Capture(bool* g) : gone(g) {}
        ~Capture() { *gone = true; }
        bool* gone;
    };
    bool progressGone = false;
    bool finishedGone = false;
    std::optional<bool> progressGoneInside;
    std::optional<bool> finishedGoneInside;
    auto job = networkDownloadJobs()(request);
    DownloadJob* raw = job.get();
    job->onProgress = [raw, &progressGoneInside, &progressGone, c = std::make_shared<Capture>(&progressGone)](qint64, qint64) {
        // Clears the job's own function object while it is running. If the job called that object
        // directly, Capture would be destroyed here and the next line would record true.
        raw->onProgress = nullptr;
        progressGoneInside = progressGone;
    };
    job->onFinished = [raw, &finishedGoneInside, &finishedGone, c = std::make_shared<Capture>(&finishedGone)](const DownloadOutcome&) {
        raw->onFinished = nullptr;
        finishedGoneInside = finishedGone;
    };
    job->start();
    ASSERT_TRUE(waitUntil([&] { return finishedGoneInside.has_value(); }, 30000));
    ASSERT_TRUE(progressGoneInside.has_value());
    EXPECT_FALSE(*progressGoneInside);
    EXPECT_FALSE(*finishedGoneInside);
    // The job still exists at this point, so the captures went because the callbacks were dropped,
    // not because the job was destroyed.
    EXPECT_TRUE(progressGone);
    EXPECT_TRUE(finishedGone);
}

TEST_F(NetworkDownloadTest, APeersFileNameNeverLeavesTheDownloadFolder)
{
    ASSERT_TRUE(store.put("general", "IM/evil.txt", "payload"));
    const QString url = store.downloadUrl("general", "IM/evil.txt");
    VLDownFileQueueManager queue;
    const QStringList hostile = {"../../../evil.txt", "/etc/passwd", "..\\..\\win.ini", "..", "a\nb\x01.txt"};
    for (const QString& name : hostile) {
        // Without this, last() below could return the completion of the name before.
        posted.clear();
        queue.addMessageInfoToDownManager(fileMessage(QUuid::createUuid().toString(), name, url));
        ASSERT_TRUE(waitUntil([&] { return !postedNamed(filetexts::kDownloadCompletion).isEmpty(); }, 15000));
        const Posted end = postedNamed(filetexts::kDownloadCompletion).last();
        ASSERT_EQ(end.info.value(filetexts::kState).toString(), filestate::downed) << name.toStdString();
        const QString path = end.info.value(filetexts::kPath).toString();
        const QString downloads = UtilTools::getFilePathwithSessionId("20002", false, filetexts::kFileCache);
        // Compares the file's parent folder, so a file in a subfolder would fail as well as one
        // outside. Both sides are canonical, so a symbolic link in the temporary path makes no
        // difference.
        EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath(), QFileInfo(downloads).canonicalFilePath())
            << name.toStdString() << " -> " << path.toStdString();
        EXPECT_EQ(read(path), "payload");
    }
}

TEST_F(NetworkDownloadTest, SafeNamesKeepOneComponent)
{
    // The cases cover parent steps, absolute paths, backslashes as separators, names with nothing
    // usable left (which become "file"), control characters and DEL dropped from the middle, and a
    // non-ASCII name with a space kept whole.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"../../x.txt", "x.txt"}, {"/etc/passwd", "passwd"}, {"..", "file"}, {"", "file"},
        {"a\tb\x7f.txt", "ab.txt"}, {"dir\\name.doc", "name.doc"}, {"报告 2026.pdf", "报告 2026.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filemessage::safeName(c.in), c.out) << c.in.toStdString();
    // The limit is in bytes, not characters: 300 characters of three UTF-8 bytes plus ".pdf" make
    // 904 bytes. With the extension kept, at most 83 of them fit: 83 × 3 + 4 = 253.
    const QString longName = QString(300, QChar(u'长')) + ".pdf";
    const QString cut = filemessage::safeName(longName);
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_TRUE(cut.endsWith(".pdf"));
}

} // namespace
} // namespace velune::test
