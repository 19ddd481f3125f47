// The upload queue against the loopback cloud store, with the IM send stood in for.

#include "FilesFixture.h"

#include "db/MTDatabaseUtil.h"
#include "files/FilesInstall.h"
#include "files/VLFileUpLoadManager.h"
#include "core/util/UtilToolsFiles.h"
#include "core/util/FileCopy.h"
#include "support/FakeClock.h"
#include "support/StoreHold.h"

#include <QFile>

namespace velune::test {
namespace {

class UploadQueueTest : public FilesFixture {
protected:
    // Builds the message as the queue expects it: the file id in "file_unique" and an empty
    // "file_url" that the upload fills in later. QFileInfo gives size 0 for a file that does not
    // exist, so a message for a missing file can be built too.
    MTMessageEntityPtr outgoing(const QString& fileId, const QString& path,
                                const QString& session = QStringLiteral("20002"))
    {
        const QJsonObject content{{"content", "x"}, {"exttyp", "10"}, {"file_name", QFileInfo(path).fileName()},
                                  {"file_size", QString::number(QFileInfo(path).size())}, {"file_unique", fileId},
                                  {"file_url", ""}};
        const QString text = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
        auto m = MTMessageEntity::initWithServerMessageIDType(0, 1, MsgContentFile, 1, session, "1001", session, text, 0);
        m->setJsonMsgContent(text);
        return m;
    }
    // Empty while the message has no address, and also when its content is not valid JSON.
    static QString urlOf(const MTMessageEntityPtr& m)
    {
        return QJsonDocument::fromJson(m->jsonMsgContent().toUtf8()).object().value("file_url").toString();
    }
    // Collects how a message's upload ended: 1 for success, 0 for a failure or a cancel. Comparing
    // with a list of one value also checks that the end was posted once.
    QList<QVariant> endsOf(const MTMessageEntityPtr& m)
    {
        QList<QVariant> out;
        for (const Posted& p : postedNamed(filetexts::kUploadProgress))
            if (p.message() == m && p.info.value(filetexts::kCompleted).typeId() == QMetaType::Int)
                out << p.info.value(filetexts::kCompleted);
        return out;
    }
    // The signed-in user's database in place of the records' stand-in, with the stored
    // copy of a sent message written as the client writes it.
    void useTheStore()
    {
        // The provider has to be in place before the database is opened, since opening asks for
        // the current account.
        MTDatabaseUtil::instance().setAccountProvider([] {
            MTDatabaseAccount a;
            a.cUserId = QStringLiteral("uc-77");
            a.imId = QStringLiteral("1001");
            return a;
        });
        MTDatabaseUtil::instance().openCurrentUserDB();
        ASSERT_TRUE(MTDatabaseUtil::instance().currentQueue());
        // A copy, because reset() below changes the shared instance. The live functions are read
        // after the reset, then the fakes are put back and only changeRecord and recordSent are
        // replaced.
        const FileServicesSeams fakes = FileServicesSeams::instance();
        FileServicesSeams::reset();
        const FileServicesSeams live = FileServicesSeams::instance();
        auto& seams = FileServicesSeams::instance();
        seams = fakes;
        seams.changeRecord = live.changeRecord;
        // Calls the live function and then notes the message, so `stored` still tells a test when
        // the send was recorded. `live` is captured by value, as the local ends with this method.
        seams.recordSent = [this, live](const MTMessageEntityPtr& m) {
            live.recordSent(m);
            stored << m;
        };
        storeOpened = true;
    }
    void TearDown() override
    {
        // Closes only what useTheStore() opened, and before the fixture's own teardown. The
        // provider is cleared so that a later test does not find this account.
        if (storeOpened) {
            MTDatabaseUtil::instance().closeCurrentUserDB();
            MTDatabaseUtil::instance().setAccountProvider({});
        }
        FilesFixture::TearDown();
    }
    // An empty string means that there is no record with this id.
    static QString storedState(const QString& fileId)
    {
        const auto record = MTDatabaseUtil::instance().getFileInfoWithFileid(fileId);
        return record ? record->fileState() : QString();
    }
    // The test's own queue, separate from VLFileUpLoadManager::instance(), so nothing queued here
    // passes to another test.
    VLFileUpLoadManager uploads;
    bool storeOpened = false;
};

TEST_F(UploadQueueTest, FilesGoUpOneAtATimeAndEachMessageIsSentWithItsAddress)
{
    const auto first = outgoing("u1", writeFile("one.txt", QByteArray(200'000, 'a')));
    const auto second = outgoing("u2", writeFile("two.txt", "second file"));
    uploads.addFilePath(dir.filePath("one.txt"), first, sessions.value("20002"));
    uploads.addFilePath(dir.filePath("two.txt"), second, sessions.value("20002"));
    // Checked before anything waits: the first file is marked as uploading within addFilePath()
    // itself, and the second finds the place taken.
    EXPECT_EQ(recordState("u1"), filestate::uploading);
    EXPECT_EQ(recordState("u2"), filestate::waitUpload);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }, 15000));
    EXPECT_EQ(sent.at(0), first);
    EXPECT_EQ(sent.at(1), second);
    EXPECT_EQ(recordState("u1"), filestate::uploaded);
    EXPECT_EQ(recordState("u2"), filestate::uploaded);
    EXPECT_EQ(endsOf(first), QList<QVariant>{1});
    EXPECT_FALSE(urlOf(second).isEmpty());
    // Fetches the object through the address in the message, which shows that the address belongs
    // to this file and not to the one before.
    EXPECT_EQ(download(urlOf(second)), "second file") << urlOf(second).toStdString();
    EXPECT_EQ(stored.size(), 2);
    EXPECT_EQ(postedNamed(filetexts::kFileMessageSendComplete).size(), 2);
    EXPECT_FALSE(uploads.isFileUpManagerSending());
}

// The file records and the sent message's copy are written on the store's queue: with the
// store busy, queueing files and sending one does not wait for it, and the store ends up
// with what the sends did, in their order.
TEST_F(UploadQueueTest, TheSendDoesNotWaitForABusyStore)
{
    useTheStore();
    const auto first = outgoing("b1", writeFile("b1.txt", "first"));
    const auto second = outgoing("b2", writeFile("b2.txt", "second"));
    // Keeps the first upload unfinished, so the two states checked after the release cannot have
    // moved on.
    store.setUploadsPaused(true);
    // Occupies the store's queue. `outwaited` would be true if a call had been stuck behind the
    // hold, so it is read before release().
    auto hold = holdStore();
    uploads.addFilePath(dir.filePath("b1.txt"), first, sessions.value("20002"));
    uploads.addFilePath(dir.filePath("b2.txt"), second, sessions.value("20002"));
    EXPECT_FALSE(*hold->outwaited) << "queueing a file waited for the store's queue";
    // Released before the reads below, which need the same queue. They see the writes queued ahead
    // of them, so no further waiting is needed.
    hold->release();
    EXPECT_EQ(storedState("b1"), filestate::uploading);
    EXPECT_EQ(storedState("b2"), filestate::waitUpload);
    ASSERT_TRUE(waitUntil([&] { return store.uploadBytesWaiting() > 0; }, 15000));

    // A second hold, now across the end of the upload: the record's change to uploaded and the
    // message's copy are both handed over while the queue is busy.
    hold = holdStore();
    store.setUploadsPaused(false);
    ASSERT_TRUE(waitUntil([&] { return stored.size() == 1; }, 15000));
    EXPECT_FALSE(*hold->outwaited) << "the sent file's record or message waited for the store's queue";
    hold->release();

    ASSERT_TRUE(waitUntil([&] { return stored.size() == 2; }, 15000));
    ASSERT_EQ(sent, (QList<MTMessageEntityPtr>{first, second}));
    // Each record must end as uploaded with its address. If a write made on queueing ran after one
    // made on sending, an older state would be left here.
    for (const auto& [id, message] : {std::pair{"b1", first}, {"b2", second}}) {
        const auto record = MTDatabaseUtil::instance().getFileInfoWithFileid(id);
        ASSERT_TRUE(record) << id;
        EXPECT_EQ(record->fileState(), filestate::uploaded) << id;
        EXPECT_EQ(record->fileUrl(), urlOf(message)) << id;
        EXPECT_EQ(record->savepath(), dir.filePath(QStringLiteral("%1.txt").arg(id))) << id;
        EXPECT_EQ(record->sessionId(), "20002") << id;
        const auto copy = MTDatabaseUtil::instance().getMessageForMessageID(message->messageServerID(), "20002");
        ASSERT_TRUE(copy) << id;
        EXPECT_EQ(urlOf(copy), urlOf(message)) << id;
    }
    EXPECT_EQ(download(urlOf(second)), "second");
}

TEST_F(UploadQueueTest, CancellingTheRunningFileLetsTheNextStartOnlyAfterItsEnd)
{
    // Three million bytes keep this upload running while the cancels below are made.
    const auto running = outgoing("c1", writeFile("big.bin", QByteArray(3'000'000, 'b')));
    const auto waiting = outgoing("c2", writeFile("w.txt", "w"));
    const auto third = outgoing("c3", writeFile("t.txt", "t"));
    for (const auto& [m, name] : {std::pair{running, "big.bin"}, {waiting, "w.txt"}, {third, "t.txt"}})
        uploads.addFilePath(dir.filePath(name), m, sessions.value("20002"));

    uploads.cancelUpFileWithFileid("c2");
    EXPECT_EQ(recordState("c2"), filestate::cancelUpload);
    // The file that had not started is settled within the call, and its send state stays 0. The
    // running one gets 2, and only after its upload has ended.
    EXPECT_EQ(waiting->sendState(), 0u);
    EXPECT_EQ(endsOf(waiting), QList<QVariant>{0});

    uploads.cancelUpFileWithFileid("c1");
    EXPECT_TRUE(uploads.isFileUpManagerSending()) << "until the cancelled upload has ended";
    // c2 is already out of the queue, so c3 is next in line, yet it must not start beside the
    // upload that is still ending.
    EXPECT_EQ(recordState("c3"), filestate::waitUpload);
    ASSERT_TRUE(waitUntil([&] { return recordState("c1") == filestate::cancelUpload; }, 15000));
    EXPECT_EQ(running->sendState(), 2u);
    EXPECT_EQ(endsOf(running), QList<QVariant>{0});
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }, 15000));
    EXPECT_EQ(sent.first(), third);

    uploads.cancelUpFileWithFileid("unknown");
    EXPECT_TRUE(records.isEmpty() || !records.contains("unknown"));
}

TEST_F(UploadQueueTest, EncryptionStoresTheCiphertextAndAMissingFileFailsWithoutSending)
{
    // The switch is read for this upload: with "1" the object goes up enciphered with a key made
    // from the signed-in user's id, here uc-77.
    UtilTools::setQiNiuEncryptSwitch("1");
    const QByteArray plain = "confidential figures";
    const auto secret = outgoing("e1", writeFile("secret.txt", plain));
    uploads.addFilePath(dir.filePath("secret.txt"), secret, sessions.value("20002"));
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }, 15000));
    const QString url = urlOf(secret);
    EXPECT_TRUE(UtilTools::isQiNiuEncryptURL(QUrl(url))) << url.toStdString();
    const QByteArray stored = download(url);
    EXPECT_NE(stored, plain);
    EXPECT_EQ(UtilTools::qiNiuRc4DencryptorWithKeyByUserid("uc-77", stored), plain);

    // outgoing() only describes the file; nothing is written at this path, so the upload fails
    // when it comes to read it.
    const auto gone = outgoing("e2", dir.filePath("never-written.txt"));
    uploads.addFilePath(dir.filePath("never-written.txt"), gone, sessions.value("20002"));
    ASSERT_TRUE(waitUntil([&] { return recordState("e2") == filestate::uploadFail; }, 15000));
    EXPECT_EQ(gone->sendState(), 2u);
    // Still the one message from before: a failed upload does not reach the send.
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(UploadQueueTest, AFailedSendOfAStoredFileShowsTheMessageAsFailed)
{
    // Lets the upload succeed and only the send after it fail.
    sendFails = true;
    const auto message = outgoing("s1", writeFile("s.txt", "s"));
    uploads.addFilePath(dir.filePath("s.txt"), message, sessions.value("20002"));
    // The notification comes for a failed send as well, so it marks the end of the attempt, not
    // its success.
    ASSERT_TRUE(waitUntil([&] { return !postedNamed(filetexts::kFileMessageSendComplete).isEmpty(); }, 15000));
    EXPECT_EQ(recordState("s1"), filestate::uploaded) << "the file is in the store";
    // File record and message are kept apart: the record says uploaded while the message carries
    // the failed state 2.
    EXPECT_EQ(message->sendState(), 2u);
}

TEST_F(UploadQueueTest, CancellingEverythingEmptiesTheQueueAtOnce)
{
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("all%1.txt").arg(i);
        uploads.addFilePath(dir.filePath(name), outgoing(QStringLiteral("a%1").arg(i), writeFile(name, "x")),
                            sessions.value("20002"));
    }
    // The first file is already uploading and the other two wait, so both kinds are cancelled in
    // one call.
    uploads.cancelAll();
    EXPECT_FALSE(uploads.isFileUpManagerSending());
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(recordState(QStringLiteral("a%1").arg(i)), filestate::cancelUpload);
    // The upload that was running ends in its own time; then it is known whether it sent.
    ASSERT_TRUE(waitUntil([&] { return !uploads.isUpdataing(); }, 15000));
    // Delivers what the ended upload may still have posted, so a late send would show in the check
    // below.
    drainMainQueue();
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(UploadQueueTest, AStoreThatStopsAnsweringFailsTheUploadWithinTheStallTimeAndTheNextGoesUp)
{
    // The stall watch runs on this clock, so only advance() makes the 30 seconds pass.
    FakeClock clock;
    setStallTimeout(30);
    UtilTools::setQiNiuEncryptSwitch("1");
    store.setUploadsPaused(true);
    // Larger than what the connection buffers, so the store stops it part way.
    const auto stalled = outgoing("t1", writeFile("stalled.bin", QByteArray(24 * 1024 * 1024, 't')));
    // 3 MiB and 5 bytes, 3,145,733 in all, so the last piece is a short one when the file is
    // enciphered in blocks of a round size.
    const QByteArray plain(3 * 1024 * 1024 + 5, 'n');
    const auto next = outgoing("t2", writeFile("next.bin", plain));
    uploads.addFilePath(dir.filePath("stalled.bin"), stalled, sessions.value("20002"));
    uploads.addFilePath(dir.filePath("next.bin"), next, sessions.value("20002"));
    ASSERT_TRUE(waitUntil([&] { return store.uploadBytesWaiting() > 0; }, 15000));

    // 31 seconds against a limit of 30.
    clock.advance(30'000 + 1'000);
    ASSERT_TRUE(waitUntil([&] { return recordState("t1") == filestate::uploadFail; }, 15000));
    EXPECT_EQ(stalled->sendState(), 2u);
    EXPECT_EQ(endsOf(stalled), QList<QVariant>{0});
    // The cloud store is still paused, so the second file cannot have finished and its uploading
    // state can be seen.
    EXPECT_EQ(recordState("t2"), filestate::uploading) << "the next file starts at once";

    store.setUploadsPaused(false);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }, 15000));
    EXPECT_EQ(sent.first(), next);
    EXPECT_EQ(recordState("t2"), filestate::uploaded);
    // What went up is the whole-buffer ciphertext of the file.
    EXPECT_EQ(download(urlOf(next)), *UtilTools::qiNiuRc4EncryptData(plain));
    // The user's id alone is enough to get the plain bytes back, which is how a receiver's key is
    // derived as well.
    EXPECT_EQ(UtilTools::qiNiuRc4DencryptorWithKeyByUserid("uc-77", download(urlOf(next))), plain);
    EXPECT_TRUE(uploads.isFileUpManagerSending() == false);
}

TEST_F(UploadQueueTest, AFileCopiedOffTheGuiThreadGoesUpInItsTurnAndAFailedCopyFailsItsMessage)
{
    QStringList told;
    // Takes the place of the notice shown for a failed copy and keeps the message's content
    // together with the text.
    FileServicesSeams::instance().copyFailed = [&](const MTMessageEntityPtr& m, const QString& text) {
        told << m->jsonMsgContent() + u'|' + text;
    };
    // Only "cache" is made. The folder "gone" is not, so the copy of lost.txt fails with the
    // system's "No such file or directory".
    QDir().mkpath(dir.filePath("cache"));
    const QByteArray bytes(5 * 1024 * 1024 + 3, 'c');
    const auto copied = outgoing("k1", writeFile("report.bin", bytes));
    // The chat's folder went away (cache cleaned) before the copy could be made.
    const auto lost = outgoing("k2", writeFile("lost.txt", "lost"));
    const auto last = outgoing("k3", writeFile("last.txt", "last"));
    // What each callback was told: true when the copy was made and the source is no longer needed,
    // false when the source must stay.
    QMap<QString, bool> released;
    uploads.addFileCopy(dir.filePath("report.bin"), dir.filePath("cache/report.bin"), copied, sessions.value("20002"),
                        [&](bool ok) { released.insert("k1", ok); });
    uploads.addFileCopy(dir.filePath("lost.txt"), dir.filePath("gone/lost.txt"), lost, sessions.value("20002"),
                        [&](bool ok) { released.insert("k2", ok); });
    uploads.addFileCopy(dir.filePath("last.txt"), dir.filePath("cache/last.txt"), last, sessions.value("20002"));
    EXPECT_TRUE(uploads.isFileUpManagerSending());
    // Unlike addFilePath(), which marks the first file as uploading at once: here the upload has
    // nothing to read until the copy is there.
    EXPECT_EQ(recordState("k1"), filestate::waitUpload) << "it waits for its copy";

    ASSERT_TRUE(waitUntil([&] { return recordState("k2") == filestate::uploadFail; }, 15000));
    EXPECT_EQ(lost->sendState(), 2u);
    EXPECT_EQ(endsOf(lost), QList<QVariant>{0});
    // The failed message must also leave the list of running tasks, or it would look as if it were
    // still being sent.
    EXPECT_FALSE(tasking.contains(lost));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().endsWith(filetexts::kCopyFailed.arg(QStringLiteral("No such file or directory"))))
        << told.first().toStdString();
    // The source stays, and a re-send takes it: a file the chat wrote for the message (a long
    // text's PDF) is its only copy.
    EXPECT_EQ(released.value("k2", true), false);
    EXPECT_EQ(records.value("k2")->savepath(), dir.filePath("lost.txt"));

    // The failed file in the middle neither holds up nor reorders the others: k1 goes first, then
    // k3.
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }, 15000));
    EXPECT_EQ(sent.at(0), copied);
    EXPECT_EQ(sent.at(1), last);
    // After a good copy the record points at the copy in the cache; after the failed one above it
    // points at the source.
    EXPECT_EQ(records.value("k1")->savepath(), dir.filePath("cache/report.bin"));
    QFile copy(dir.filePath("cache/report.bin"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes);
    EXPECT_EQ(download(urlOf(copied)), bytes);
    EXPECT_EQ(told.size(), 1);
    // The default is the opposite of the expected value, so a callback that never came fails the
    // check too.
    EXPECT_EQ(released.value("k1", false), true);
}

// A file still being copied into the chat's folder is taken out of the queue (cancelled, or its
// chat cleared) while a file behind it is ready: the one behind goes up, and the name reserved
// for the copy is neither left empty in the folder nor what the record points at.
TEST_F(UploadQueueTest, AFileTakenOutWhileItIsCopiedLetsTheNextGoUpAndLeavesNoEmptyPlaceholder)
{
    QDir().mkpath(dir.filePath("cache"));
    for (const bool bySession : {false, true}) {
        SCOPED_TRACE(bySession);
        // Sets the second round's ids and file names apart from the first's ("c1" and "s1"),
        // because `sent` and `records` are not cleared between rounds.
        const QString tag = bySession ? "s" : "c";
        const QString big = writeFile(tag + "big.bin", QByteArray(2 * 1024 * 1024, 'g'));
        const QString placeholder = dir.filePath("cache/" + tag + "big.bin");
        QFile reserved(placeholder);
        // NewOnly makes the open fail if the name is already taken, so the placeholder is known to
        // be new and empty.
        ASSERT_TRUE(reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly)); // as the chat reserves it
        reserved.close();
        const auto copied = outgoing(tag + "1", big);
        // Belongs to another session, so clearing 20002 in the second round takes out only the
        // file being copied.
        const auto ready = outgoing(tag + "2", writeFile(tag + "again.txt", "again"), "group_9");
        QList<bool> released;
        // With the copies held, the file is certain to be taken out before its copy is done,
        // whatever the speed of the disk.
        FileCopy::holdForTesting(true);
        uploads.addFileCopy(big, placeholder, copied, sessions.value("20002"), [&](bool ok) { released << ok; });
        uploads.addFilePath(dir.filePath(tag + "again.txt"), ready, sessions.value("group_9"));
        if (bySession)
            uploads.removeUpFileWithSessionID("20002");
        else
            uploads.cancelUpFileWithFileid(tag + "1");
        FileCopy::holdForTesting(false);

        // Looks for this message rather than a count, since the message sent in the first round is
        // still in the list.
        ASSERT_TRUE(waitUntil([&] { return sent.contains(ready); }, 15000));
        EXPECT_EQ(recordState(tag + "2"), filestate::uploaded);
        EXPECT_FALSE(sent.contains(copied));
        ASSERT_TRUE(waitUntil([&] { return !released.isEmpty(); }, 15000));
        EXPECT_EQ(released, QList<bool>{false}) << "the source is still the only copy";
        // Runs what the ended copy left on the main queue before the placeholder is looked for.
        drainMainQueue();
        EXPECT_FALSE(QFileInfo::exists(placeholder)) << "an empty placeholder stays behind";
        ASSERT_TRUE(records.contains(tag + "1"));
        EXPECT_EQ(records.value(tag + "1")->savepath(), big) << "a re-send would upload the placeholder";
        EXPECT_FALSE(uploads.isFileUpManagerSending());
    }
}

// Sending a file from the chat makes the chat's folder, looks at the file and takes its name
// off the GUI thread; the message follows once the name is taken.
TEST_F(UploadQueueTest, SendingAFileFromTheChatTouchesNoDiskOnTheGuiThread)
{
    const QString source = writeFile("report.txt", "report");
    // Only works out the path: the check below, made while the copies are held, expects that the
    // folder does not exist yet.
    const QString folder = UtilTools::sessionFilesFolder("20002", true, "FileCache");
    ASSERT_FALSE(folder.isEmpty());
    QList<bool> copied;
    // Ends the hold also when an ASSERT leaves the test early, so that copies in later tests are
    // not stuck.
    struct Release {
        ~Release() { FileCopy::holdForTesting(false); }
    } release;
    FileCopy::holdForTesting(true);
    // True says only that the file was accepted for sending. Whether it was taken comes later
    // through the callback.
    EXPECT_TRUE(files::sendFileIntoSession(source, "20002", [&](bool ok) { copied << ok; }));
    // Gives the GUI thread its chance to do all it has queued; a folder made there would be found
    // by the next check.
    drainMainQueue();
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the GUI thread made the chat's folder";
    FileCopy::holdForTesting(false);
    ASSERT_TRUE(waitUntil([&] { return !copied.isEmpty(); }, 15000));
    EXPECT_EQ(copied, QList<bool>{true});
    QFile kept(folder + "/report.txt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "report");

    // A file gone by the time it is looked at is not taken, and the caller hears so.
    copied.clear();
    // True again, although the file does not exist: looking at it here would mean touching the
    // disk on the calling thread.
    EXPECT_TRUE(files::sendFileIntoSession(dir.filePath("gone.txt"), "20002", [&](bool ok) { copied << ok; }));
    ASSERT_TRUE(waitUntil([&] { return !copied.isEmpty(); }, 15000));
    EXPECT_EQ(copied, QList<bool>{false});
    EXPECT_FALSE(QFileInfo::exists(folder + "/gone.txt"));
    EXPECT_FALSE(files::sendFileIntoSession(source, "")) << "no chat folder for no chat";
    // sendFileIntoSession() uses the shared queue, which outlives this test. Leaving before it is
    // idle would let its upload run on after the fixture's store and folder are gone.
    ASSERT_TRUE(waitUntil([] { return !VLFileUpLoadManager::instance().isFileUpManagerSending(); }, 15000));
}

} // namespace
} // namespace velune::test
