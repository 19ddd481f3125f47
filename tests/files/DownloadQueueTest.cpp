// The download queue's rules over transfers the test ends by hand.

#include "FilesFixture.h"

#include "db/MTDatabaseUtil.h"
#include "files/VLDownFileQueueManager.h"
#include "support/FakeClock.h"
#include "support/MainThreadWaitGuard.h"
#include "support/StoreHold.h"

#include <QFile>

namespace velune::test {
namespace {

class DownloadQueueTest : public FilesFixture {
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        queue.setJobFactory(fakeJobs());
    }
    void TearDown() override
    {
        if (storeOpened) {
            MTDatabaseUtil::instance().closeCurrentUserDB();
            MTDatabaseUtil::instance().setAccountProvider({});
        }
        FilesFixture::TearDown();
    }
    // The signed-in user's database in place of the records' stand-in.
    void useTheStore()
    {
        MTDatabaseUtil::instance().setAccountProvider([] {
            MTDatabaseAccount a;
            a.cUserId = QStringLiteral("uc-77");
            a.imId = QStringLiteral("1001");
            return a;
        });
        MTDatabaseUtil::instance().openCurrentUserDB();
        ASSERT_TRUE(MTDatabaseUtil::instance().currentQueue());
        const FileServicesSeams fakes = FileServicesSeams::instance();
        FileServicesSeams::reset();
        const auto live = FileServicesSeams::instance().changeRecord;
        FileServicesSeams::instance() = fakes;
        FileServicesSeams::instance().changeRecord = live;
        storeOpened = true;
    }
    static VLFileEntityPtr stored(const QString& fileId) { return MTDatabaseUtil::instance().getFileInfoWithFileid(fileId); }
    static QString storedState(const QString& fileId)
    {
        const auto record = stored(fileId);
        return record ? record->fileState() : QString();
    }
    VLDownFileQueueManager queue;
    bool storeOpened = false;
};

// A click on a file while the store is busy leaves the window free: the record is read and
// written on the store's queue and the download starts when it comes back; clicks and cancels
// made meanwhile keep their order.
TEST_F(DownloadQueueTest, ClicksWhileTheStoreIsBusyDoNotWaitAndKeepTheirOrder)
{
    useTheStore();
    MainThreadWaitFails guard;
    const QString kept = writeFile("kept.txt", "kept");
    auto done = std::make_shared<VLFileEntity>();
    done->setFileID("k1");
    done->setSessionId("20002");
    done->setFileState(filestate::downed);
    done->setSavepath(kept);
    ASSERT_TRUE(MTDatabaseUtil::instance().inserFileInfo(done));

    auto hold = holdStore();
    const auto first = fileMessage("f1");
    queue.addMessageInfoToDownManager(first);
    queue.addMessageInfoToDownManager(fileMessage("f1")); // a second click on the same file
    queue.addMessageInfoToDownManager(fileMessage("f2", "b.txt"));
    queue.addMessageInfoToDownManager(fileMessage("k1", "kept.txt"));
    EXPECT_TRUE(queue.isInDownQueue("f1")) << "asked, before its record is read";
    queue.removeDownFileWithFileid("f2");
    EXPECT_FALSE(queue.isInDownQueue("f2"));
    drainMainQueue();
    EXPECT_TRUE(jobs.isEmpty()) << "nothing starts before the record is read";
    EXPECT_TRUE(postedNamed(filetexts::kDownloadCompletion).isEmpty());
    hold->release();

    ASSERT_TRUE(waitUntil([&] { return postedNamed(filetexts::kDownloadCompletion).size() == 2; }, 10000));
    EXPECT_FALSE(hold->outwaited->load());
    ASSERT_EQ(jobs.size(), 1) << "f1 once; f2 was cancelled; k1 is on disk";
    EXPECT_EQ(jobs.first()->request.fileName, "a.txt");
    // In the order asked: k1's look, then f2's cancel.
    const Posted answered = postedNamed(filetexts::kDownloadCompletion).first();
    EXPECT_EQ(answered.info.value(filetexts::kPath).toString(), kept);
    EXPECT_EQ(answered.info.value(filetexts::kState).toString(), filestate::downed);
    const Posted cancelled = postedNamed(filetexts::kDownloadCompletion).last();
    EXPECT_EQ(cancelled.info.value(filetexts::kCompleted).toString(), "0");
    EXPECT_EQ(cancelled.info.value(filetexts::kState).toString(), filestate::cancelDown);
    EXPECT_EQ(tasking, QList<MTMessageEntityPtr>{first});
    EXPECT_EQ(storedState("f1"), filestate::downing);
    EXPECT_EQ(storedState("f2"), filestate::cancelDown) << "the cancel lands after the first write";
    EXPECT_EQ(storedState("k1"), filestate::downed);

    const QString path = writeFile("a.txt", "bytes");
    jobs.first()->finish(DownloadOutcome::Done, path);
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).size(), 2) << "the page hears once the record is written";
    ASSERT_TRUE(waitUntil([&] { return postedNamed(filetexts::kDownloadCompletion).size() == 3; }, 10000));
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).last().info.value(filetexts::kState).toString(),
              filestate::downed);
    EXPECT_EQ(stored("f1")->savepath(), path) << "a read after the end finds it written";
    EXPECT_EQ(storedState("f1"), filestate::downed);
    EXPECT_FALSE(queue.isFileQueueManagerDowning());
}

TEST_F(DownloadQueueTest, ThreeRunAtOnceAFourthWaitsAndStartsWhenOneEnds)
{
    for (int i = 1; i <= 4; ++i)
        queue.addMessageInfoToDownManager(fileMessage(QStringLiteral("f%1").arg(i)));
    drainMainQueue();
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(queue.runningCount(), 3);
    EXPECT_EQ(recordState("f4"), filestate::waitDown);
    const auto completions = postedNamed(filetexts::kDownloadCompletion);
    ASSERT_EQ(completions.size(), 1);
    EXPECT_EQ(completions.first().info.value(filetexts::kCompleted).toString(), "0");
    EXPECT_FALSE(completions.first().info.contains(filetexts::kState)) << "waiting is no end";

    jobs.at(1)->finish(DownloadOutcome::Failed);
    drainMainQueue();
    ASSERT_EQ(jobs.size(), 4) << "the freed slot goes to the waiting file";
    EXPECT_TRUE(jobs.at(3)->started);
    EXPECT_EQ(recordState("f4"), filestate::downing);
    EXPECT_EQ(recordState("f2"), filestate::downFail);
    EXPECT_EQ(queue.runningCount(), 3);
}

TEST_F(DownloadQueueTest, ATransferEndingAsTheApplicationQuitsIsStillDeleted)
{
    queue.addMessageInfoToDownManager(fileMessage("f1"));
    drainMainQueue();
    ASSERT_EQ(jobs.size(), 1);
    inTheLoopsLastTurn([this] { jobs.at(0)->finish(DownloadOutcome::Failed); });
    drainMainQueue();
    EXPECT_EQ(*deletedJobs, 1);
}

TEST_F(DownloadQueueTest, AskingAgainIsIgnoredButAStaleDowningRecordStartsAgain)
{
    const auto message = fileMessage("f1");
    queue.addMessageInfoToDownManager(message);
    drainMainQueue();
    queue.addMessageInfoToDownManager(message);
    drainMainQueue();
    queue.addMessageInfoToDownManager(fileMessage("f1")); // the same file in another entity
    EXPECT_EQ(jobs.size(), 1);

    // What a crash leaves behind: a record saying "downing" with no task.
    auto stale = std::make_shared<VLFileEntity>();
    stale->setFileID("f2");
    stale->setFileState(filestate::downing);
    records.insert("f2", stale);
    queue.addMessageInfoToDownManager(fileMessage("f2"));
    drainMainQueue();
    EXPECT_EQ(jobs.size(), 2);
}

TEST_F(DownloadQueueTest, EachOutcomeEndsInItsState)
{
    const struct {
        DownloadOutcome::Kind kind;
        QString state;
        QString count;
    } cases[] = {
        {DownloadOutcome::Done, filestate::downed, "1000"},
        {DownloadOutcome::NotFound, filestate::downInvalid, "0"},
        {DownloadOutcome::Cancelled, filestate::cancelDown, "0"},
        {DownloadOutcome::Failed, filestate::downFail, "0"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("o%1").arg(++n);
        queue.addMessageInfoToDownManager(fileMessage(id));
        drainMainQueue();
        const QString path = c.kind == DownloadOutcome::Done ? dir.filePath("a.txt") : QString();
        jobs.last()->finish(c.kind, path);
        drainMainQueue();
        const Posted end = postedNamed(filetexts::kDownloadCompletion).last();
        EXPECT_EQ(end.info.value(filetexts::kState).toString(), c.state);
        EXPECT_EQ(end.info.value(filetexts::kCompleted).toString(), c.count);
        EXPECT_EQ(end.info.value(filetexts::kPath).toString(), path);
        EXPECT_EQ(recordState(id), c.state);
        EXPECT_EQ(records.value(id)->savepath(), path);
    }
    EXPECT_FALSE(queue.isFileQueueManagerDowning());
    EXPECT_EQ(queue.runningCount(), 0);
    EXPECT_TRUE(tasking.isEmpty()) << "every message left the pane's in-flight list";
}

TEST_F(DownloadQueueTest, CancellingAWaitingTaskEndsItAtOnceARunningOneWhenItsTransferStops)
{
    for (int i = 1; i <= 4; ++i)
        queue.addMessageInfoToDownManager(fileMessage(QStringLiteral("f%1").arg(i)));
    drainMainQueue();
    posted.clear();
    queue.removeDownFileWithFileid("f4");
    drainMainQueue();
    ASSERT_EQ(postedNamed(filetexts::kDownloadCompletion).size(), 1);
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).first().info.value(filetexts::kCompleted).toString(), "0");
    EXPECT_EQ(recordState("f4"), filestate::cancelDown);
    EXPECT_FALSE(queue.isInDownQueue("f4"));

    queue.removeDownFileWithFileid("f1");
    drainMainQueue();
    EXPECT_TRUE(jobs.at(0)->cancelAsked);
    EXPECT_TRUE(queue.isInDownQueue("f1")) << "a running task stays until its transfer reports";
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).size(), 1);
    jobs.at(0)->finish(DownloadOutcome::Cancelled);
    drainMainQueue();
    EXPECT_EQ(recordState("f1"), filestate::cancelDown);
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).size(), 2);

    // A recalled file that is running ends without any completion.
    const auto recall = fileMessage("f2");
    recall->setMsgContentType(MsgContentRecalled);
    queue.removeDownFileWithFileid("f2", recall);
    drainMainQueue();
    jobs.at(1)->finish(DownloadOutcome::Cancelled);
    drainMainQueue();
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).size(), 2);
}

TEST_F(DownloadQueueTest, CancellingEverythingKeepsTheSlotsUntilTheTransfersEnd)
{
    for (int i = 1; i <= 5; ++i)
        queue.addMessageInfoToDownManager(fileMessage(QStringLiteral("f%1").arg(i)));
    drainMainQueue();
    queue.cancelAll();
    drainMainQueue();
    EXPECT_EQ(queue.runningCount(), 3);
    queue.addMessageInfoToDownManager(fileMessage("late"));
    drainMainQueue();
    EXPECT_EQ(jobs.size(), 3) << "no fourth transfer while three wind down";
    for (int i = 0; i < 3; ++i)
        jobs.at(i)->finish(DownloadOutcome::Cancelled);
    drainMainQueue();
    EXPECT_EQ(jobs.size(), 4);
    EXPECT_EQ(jobs.last()->request.fileName, "a.txt");
    EXPECT_EQ(recordState("f5"), filestate::cancelDown);
}

TEST_F(DownloadQueueTest, ADownloadedFileIsAnsweredAtOnceAndAMessageWithoutAddressGetsZero)
{
    const QString path = writeFile("kept.txt", "kept");
    auto done = std::make_shared<VLFileEntity>();
    done->setFileID("f1");
    done->setFileState(filestate::downed);
    done->setSavepath(path);
    records.insert("f1", done);
    queue.addMessageInfoToDownManager(fileMessage("f1"));
    drainMainQueue();
    EXPECT_TRUE(jobs.isEmpty());
    ASSERT_EQ(postedNamed(filetexts::kDownloadCompletion).size(), 1);
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).first().info.value(filetexts::kPath).toString(), path);

    QFile::remove(path);
    queue.addMessageInfoToDownManager(fileMessage("f1"));
    drainMainQueue();
    EXPECT_EQ(jobs.size(), 1) << "a deleted file comes down again";

    queue.addMessageInfoToDownManager(fileMessage("f2", "b.txt", QString()));
    drainMainQueue();
    EXPECT_EQ(jobs.size(), 1);
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).last().info.value(filetexts::kCompleted).toString(), "0");
}

TEST_F(DownloadQueueTest, AReceiptGoesBackOnlyWhenTheRulesHold)
{
    const struct {
        const char* what;
        QString session;
        QString sender;
        bool asked;
        qint64 age;
        bool receipt;
    } cases[] = {
        {"a peer's file in a single chat", "20002", "20002", true, 60, true},
        {"a group's file", "group_9", "20002", true, 60, false},
        {"one's own file", "20002", "1001", true, 60, false},
        {"no receipt asked (chat records)", "20002", "20002", false, 60, false},
        {"a file older than a week", "20002", "20002", true, 604'801, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        sent.clear();
        posted.clear();
        const auto message =
            fileMessage(QStringLiteral("r%1").arg(++n), "报告.pdf", "http://127.0.0.2/x", c.session, c.sender, c.age);
        queue.addMessageInfoToDownManager(message, false, c.asked);
        drainMainQueue();
        jobs.last()->finish(DownloadOutcome::Done, dir.filePath("报告.pdf"));
        drainMainQueue();
        ASSERT_EQ(sent.size(), c.receipt ? 1 : 0) << c.what;
        if (!c.receipt)
            continue;
        const MTMessageEntityPtr receipt = sent.first();
        EXPECT_EQ(receipt->msgContentType(), MsgContentFileReceipt);
        const QJsonObject content = QJsonDocument::fromJson(receipt->messageContent().toUtf8()).object();
        EXPECT_EQ(content.value("content").toString(), QStringLiteral("已成功接收文件\"报告.pdf\""));
        EXPECT_EQ(content.value("exttyp").toString(), "15");
        EXPECT_EQ(receipt->sessionID(), "20002");
        ASSERT_EQ(postedNamed(filetexts::kFileReceipt).size(), 1);
        EXPECT_EQ(postedNamed(filetexts::kFileReceipt).first().info.value(filetexts::kOriMsgId).toLongLong(), 77);
    }
}

TEST_F(DownloadQueueTest, ProgressIsPostedAtMostEveryThreeHundredMillisecondsAndAtTheEnd)
{
    FakeClock clock;
    queue.addMessageInfoToDownManager(fileMessage("p1"));
    drainMainQueue();
    auto progress = [&](qint64 done) {
        jobs.first()->onProgress(done, 1000);
        return postedNamed(filetexts::kDownloadProgress).size();
    };
    clock.advance(100);
    EXPECT_EQ(progress(100), 0);
    clock.advance(250);
    EXPECT_EQ(progress(400), 1);
    EXPECT_EQ(postedNamed(filetexts::kDownloadProgress).last().info.value(filetexts::kCompleted).toString(), "400");
    clock.advance(10);
    EXPECT_EQ(progress(500), 1);
    EXPECT_EQ(progress(1000), 2) << "the full count always goes out";
}

} // namespace
} // namespace velune::test
