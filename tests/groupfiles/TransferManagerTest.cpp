// Group-file transfers against the loopback cloud store: ranged continuation of a broken
// download with deciphering, the store ignoring the range, missing objects, and uploads whose
// cancellation frees the slot for the next one.

#include "GroupFilesFixture.h"

#include "core/cloud/CloudTools.h"
#include "support/FakeClock.h"

#include <QDir>

namespace velune::test {
namespace {

namespace gf = groupfiletexts;
using TransferManagerTest = GroupFilesFixture;

TEST_F(TransferManagerTest, ABrokenDownloadResumesWithARangeAndDeciphersToTheOriginal)
{
    const QByteArray plain = sample(1'000'000);
    // The key is derived from the same "uc-9" that the record carries as srcid, which is what lets
    // the manager decipher the stored bytes.
    const QString key = UtilTools::qiNiuEPRc4SetSecretKeyByUserid("uc-9");
    ASSERT_TRUE(store.put("encrypted", "MAC/IM/GROUP/202612/report.bin", rc4(plain, key)));
    const QString url = store.downloadUrl("encrypted", "MAC/IM/GROUP/202612/report.bin");
    const QVariantMap file = record(41, "report.bin", url, plain.size(), "uc-9");

    // The store breaks the first answer off at 40 %.
    store.setDownloadCutAfter(400'000);
    manager->addDownloadByDic(file);
    ASSERT_TRUE(waitUntil([&] { return ended(url); }, 15000));
    EXPECT_EQ(lastState(url), gf::state::downFail);
    // The history lists the newest entry first, so first() is the broken download. It remembers
    // where the kept part lies.
    const QVariantMap failed = manager->history().load("group_9").first().toMap();
    const QString partial = failed.value(gf::kTempPath).toString();
    EXPECT_EQ(QFileInfo(partial).fileName(), "report.bin.qeltdownload");
    ASSERT_EQ(QFileInfo(partial).size(), 400'000);
    EXPECT_EQ(read(partial), plain.left(400'000)) << "the kept part is already plain";

    // Queued again, the download asks for the rest and deciphers it at its offset.
    store.setDownloadCutAfter(-1);
    // Without this, ended(url) would be true at once because of the failure already noted.
    notes.clear();
    manager->addDownloadByDic(file);
    ASSERT_TRUE(waitUntil([&] { return ended(url); }, 15000));
    // The part on disk decides the range: 400,000 bytes are kept, so the request starts at byte
    // 400,000 and is open at its end. The remaining 600,000 bytes must be deciphered from that
    // stream position, not from 0.
    EXPECT_EQ(store.downloadLog().last().range, "bytes=400000-");
    ASSERT_EQ(lastState(url), gf::state::downed);
    const QString saved = manager->history().downloadedPath(url);
    // The finished file has lost the ".qeltdownload" ending, and the part under its former name is
    // gone.
    EXPECT_EQ(saved, QDir(dir.filePath("Downloads")).filePath("report.bin"));
    EXPECT_EQ(read(saved), plain);
    EXPECT_FALSE(QFileInfo::exists(partial));
    // The list was cleared before the second attempt, so this counts that attempt alone.
    EXPECT_EQ(named(gf::kDownSuccess).size(), 1);
    EXPECT_FALSE(manager->haveTask());
}

TEST_F(TransferManagerTest, WhatTheStoreAnswersDecidesTheEnd)
{
    // No srcid and the general bucket: the bytes arrive plain and are compared without a key.
    const QByteArray body = sample(200'000);
    ASSERT_TRUE(store.put("general", "MAC/IM/GROUP/202612/plan.txt", body));
    const QString url = store.downloadUrl("general", "MAC/IM/GROUP/202612/plan.txt");
    const QString missing = store.downloadUrl("general", "MAC/IM/GROUP/202612/gone.txt");

    // A broken attempt leaves a part; the store then ignores the range and sends it all (200).
    store.setDownloadCutAfter(50'000);
    manager->addDownloadByDic(record(7, "plan.txt", url, body.size()));
    ASSERT_TRUE(waitUntil([&] { return ended(url); }, 15000));
    store.setDownloadCutAfter(-1);
    // A range was asked for, but the whole body comes back. Appending it to the part would give
    // 50,000 + 200,000 bytes; the manager has to notice the full answer and begin the file anew.
    store.setIgnoreRange(true);
    notes.clear();
    manager->addDownloadByDic(record(7, "plan.txt", url, body.size()));
    ASSERT_TRUE(waitUntil([&] { return ended(url); }, 15000));
    EXPECT_EQ(store.downloadLog().last().range, "bytes=50000-");
    ASSERT_EQ(lastState(url), gf::state::downed);
    EXPECT_EQ(read(manager->history().downloadedPath(url)), body) << "started again at byte 0";

    // A missing object is invalid and leaves nothing behind.
    manager->addDownloadByDic(record(8, "gone.txt", missing, 10));
    // The notes need no clearing here, as this address has not been used before.
    ASSERT_TRUE(waitUntil([&] { return ended(missing); }, 15000));
    EXPECT_EQ(lastState(missing), gf::state::downInvalid);
    EXPECT_EQ(named(gf::kDownFail).last().info.value("url").toString(), missing);
    // Listing the folder shows that neither a finished file nor a temporary one remains for the
    // missing object.
    const QStringList left = QDir(dir.filePath("Downloads")).entryList(QDir::Files);
    EXPECT_EQ(left, QStringList{"plan.txt"});
    EXPECT_TRUE(manager->history().downloadedPath(missing).isEmpty());
}

TEST_F(TransferManagerTest, ACancelledUploadFreesItsSlotForTheNext)
{
    UtilTools::setQiNiuEncryptSwitch("1"); // an employee's uploads go enciphered
    const QString first = writeFile("first.pdf", sample(300'000));
    const QString second = writeFile("second.txt", "minutes of the meeting");
    // Paused uploads keep the first one in its slot for as long as the test needs.
    store.setUploadsPaused(true);
    manager->uploadFileByPath(first, "group_9", 0, 1);
    manager->uploadFileByPath(second, "group_9", 12, 2);
    ASSERT_EQ(manager->taskCountBId("group_9"), 2);
    const QList<QVariant> history = manager->history().load("group_9");
    // Newest first again: index 1 is the upload queued first. Before an upload is done its "url"
    // holds a temporary id, which is the handle for asking about it or cancelling it.
    const QString firstId = history.at(1).toMap().value("url").toString();
    const QString secondId = history.at(0).toMap().value("url").toString();
    // 8 stands for the running upload, 7 for the one still waiting.
    EXPECT_EQ(manager->isInDownState(firstId), 8);
    EXPECT_EQ(manager->isInDownState(secondId), 7) << "one upload at a time";

    // A running upload ends through its completion, so the cancelled state is waited for. The
    // store is still paused, which means the second upload can start just because the slot was
    // freed.
    manager->removeDownFileWithFileid(firstId);
    ASSERT_TRUE(waitUntil([&] { return lastState(firstId) == gf::state::cancelUpload; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return manager->isInDownState(secondId) == 8; }, 15000)) << "the next upload starts";
    store.setUploadsPaused(false);
    ASSERT_TRUE(waitUntil([&] { return !named(gf::kUploadSuccess).isEmpty(); }, 15000));

    const QVariantMap done = named(gf::kUploadSuccess).last().info;
    EXPECT_TRUE(done.value("success").toBool());
    EXPECT_EQ(done.value("currentState").toString(), gf::state::uploaded);
    // One registration for two uploads: the cancelled one was never announced to the back end.
    ASSERT_EQ(registered.size(), 1);
    const QJsonObject params = registered.first();
    EXPECT_EQ(params.value("name").toString(), "second.txt");
    // 0 marks a file; parent 12 and level 2 are the last two arguments of the upload call, passed
    // through unchanged.
    EXPECT_EQ(params.value("folder").toInt(), 0);
    EXPECT_EQ(params.value("parent").toInt(), 12);
    EXPECT_EQ(params.value("level").toInt(), 2);
    EXPECT_EQ(params.value("creator").toString(), "1001");
    // The uploader's cloud id travels with the record, because whoever downloads the file derives
    // the key from it.
    EXPECT_EQ(params.value("srcid").toString(), "uc-77");
    const QString url = params.value("url").toString();
    EXPECT_TRUE(url.contains("/MAC/IM/GROUP/")) << url.toStdString();
    // Stored enciphered with the uploader's key; the map points at the local file.
    EXPECT_EQ(download(url), rc4("minutes of the meeting", UtilTools::qiNiuEPRc4SetSecretKeyByUserid("uc-77")));
    EXPECT_EQ(manager->history().downloadedPath(url), second);
    // The temporary id still leads to the final state, since the closing note names it as
    // "oldurl".
    EXPECT_EQ(lastState(secondId), gf::state::uploaded) << "found by its former id";
    EXPECT_FALSE(manager->haveTask());
}

TEST_F(TransferManagerTest, AStalledUploadFailsWithinTheStallTimeAndTheNextGoesUp)
{
    FakeClock clock;
    // 30 seconds are allowed without progress. The clock is later moved by 31,000 ms, just past
    // that, so the test does not wait in real time.
    setStallTimeout(30);
    UtilTools::setQiNiuEncryptSwitch("1");
    const QString first = writeFile("first.bin", sample(2'000'000));
    // An odd size, so that no even block size divides it and the last piece is a short one.
    const QByteArray plain = sample(1'000'003);
    const QString second = writeFile("second.bin", plain);
    store.setUploadsPaused(true);
    manager->uploadFileByPath(first, "group_9", 0, 1);
    manager->uploadFileByPath(second, "group_9", 0, 1);
    const QList<QVariant> history = manager->history().load("group_9");
    const QString firstId = history.at(1).toMap().value("url").toString();
    const QString secondId = history.at(0).toMap().value("url").toString();
    // The clock may jump only when bytes are waiting at the store; the idle time then counts
    // against an upload that is truly under way.
    ASSERT_TRUE(waitUntil([&] { return store.uploadBytesWaiting() > 0; }, 15000));

    clock.advance(31'000);
    ASSERT_TRUE(waitUntil([&] { return lastState(firstId) == gf::state::uploadFail; }, 15000));
    // Checked without a further wait: by the time the failure is seen, the slot has already passed
    // on.
    EXPECT_EQ(manager->isInDownState(secondId), 8) << "the next upload starts";
    store.setUploadsPaused(false);
    ASSERT_TRUE(waitUntil([&] { return !named(gf::kUploadSuccess).isEmpty(); }, 15000));
    // The stalled upload left no registration behind.
    ASSERT_EQ(registered.size(), 1);
    EXPECT_EQ(registered.first().value("name").toString(), "second.bin");
    EXPECT_EQ(download(registered.first().value("url").toString()),
              rc4(plain, UtilTools::qiNiuEPRc4SetSecretKeyByUserid("uc-77")));
}

TEST_F(TransferManagerTest, ARefusedRegistrationKeepsTheUploadedFileAndSaysWhy)
{
    const QString path = writeFile("notes.txt", "some notes");
    // Each case holds the reply, the key under which the reason is reported and its text. A
    // refusal passes on the back end's own "message"; no reply at all gives an "error". Note that
    // "result" is a string, not a boolean.
    for (const auto& [reply, key, text] :
         {std::tuple{std::optional<QJsonObject>(QJsonObject{{"result", "false"}, {"message", "名称不符合要求"}}),
                     "message", "名称不符合要求"},
          std::tuple{std::optional<QJsonObject>(), "error", "联网请求失败"}}) {
        // Cleared for each round, or the second would find the note of the first.
        notes.clear();
        registrationReply = reply;
        manager->uploadFileByPath(path, "group_9", 0, 1);
        ASSERT_TRUE(waitUntil([&] { return !named(gf::kUploadSuccess).isEmpty(); }, 15000));
        const QVariantMap info = named(gf::kUploadSuccess).last().info;
        // kUploadSuccess is posted in these cases too. It tells that the bytes are up, while
        // "success" tells whether the registration went through, so the state remains uploaded.
        EXPECT_FALSE(info.value("success").toBool());
        EXPECT_EQ(info.value(QLatin1String(key)).toString(), QString::fromUtf8(text));
        EXPECT_EQ(info.value("currentState").toString(), gf::state::uploaded);
    }
}

} // namespace
} // namespace velune::test
