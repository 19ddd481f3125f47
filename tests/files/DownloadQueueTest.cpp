// The download queue's rules over transfers the test ends by hand.

#include "FilesFixture.h"

#include "files/VLDownFileQueueManager.h"
#include "support/FakeClock.h"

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
    VLDownFileQueueManager queue;
};

TEST_F(DownloadQueueTest, ThreeRunAtOnceAFourthWaitsAndStartsWhenOneEnds)
{
    for (int i = 1; i <= 4; ++i)
        queue.addMessageInfoToDownManager(fileMessage(QStringLiteral("f%1").arg(i)));
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(queue.runningCount(), 3);
    EXPECT_EQ(recordState("f4"), filestate::waitDown);
    const auto completions = postedNamed(filetexts::kDownloadCompletion);
    ASSERT_EQ(completions.size(), 1);
    EXPECT_EQ(completions.first().info.value(filetexts::kCompleted).toString(), "0");
    EXPECT_FALSE(completions.first().info.contains(filetexts::kState)) << "waiting is no end";

    jobs.at(1)->finish(DownloadOutcome::Failed);
    ASSERT_EQ(jobs.size(), 4) << "the freed slot goes to the waiting file";
    EXPECT_TRUE(jobs.at(3)->started);
    EXPECT_EQ(recordState("f4"), filestate::downing);
    EXPECT_EQ(recordState("f2"), filestate::downFail);
    EXPECT_EQ(queue.runningCount(), 3);
}

TEST_F(DownloadQueueTest, ATransferEndingAsTheApplicationQuitsIsStillDeleted)
{
    queue.addMessageInfoToDownManager(fileMessage("f1"));
    ASSERT_EQ(jobs.size(), 1);
    inTheLoopsLastTurn([this] { jobs.at(0)->finish(DownloadOutcome::Failed); });
    EXPECT_EQ(*deletedJobs, 1);
}

TEST_F(DownloadQueueTest, AskingAgainIsIgnoredButAStaleDowningRecordStartsAgain)
{
    const auto message = fileMessage("f1");
    queue.addMessageInfoToDownManager(message);
    queue.addMessageInfoToDownManager(message);
    queue.addMessageInfoToDownManager(fileMessage("f1")); // the same file in another entity
    EXPECT_EQ(jobs.size(), 1);

    // What a crash leaves behind: a record saying "downing" with no task.
    auto stale = std::make_shared<VLFileEntity>();
    stale->setFileID("f2");
    stale->setFileState(filestate::downing);
    records.insert("f2", stale);
    queue.addMessageInfoToDownManager(fileMessage("f2"));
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
        const QString path = c.kind == DownloadOutcome::Done ? dir.filePath("a.txt") : QString();
        jobs.last()->finish(c.kind, path);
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
    posted.clear();
    queue.removeDownFileWithFileid("f4");
    ASSERT_EQ(postedNamed(filetexts::kDownloadCompletion).size(), 1);
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).first().info.value(filetexts::kCompleted).toString(), "0");
    EXPECT_EQ(recordState("f4"), filestate::cancelDown);
    EXPECT_FALSE(queue.isInDownQueue("f4"));

    queue.removeDownFileWithFileid("f1");
    EXPECT_TRUE(jobs.at(0)->cancelAsked);
    EXPECT_TRUE(queue.isInDownQueue("f1")) << "a running task stays until its transfer reports";
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).size(), 1);
    jobs.at(0)->finish(DownloadOutcome::Cancelled);
    EXPECT_EQ(recordState("f1"), filestate::cancelDown);
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).size(), 2);

    // A recalled file that is running ends without any completion.
    const auto recall = fileMessage("f2");
    recall->setMsgContentType(MsgContentRecalled);
    queue.removeDownFileWithFileid("f2", recall);
    jobs.at(1)->finish(DownloadOutcome::Cancelled);
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).size(), 2);
}

TEST_F(DownloadQueueTest, CancellingEverythingKeepsTheSlotsUntilTheTransfersEnd)
{
    for (int i = 1; i <= 5; ++i)
        queue.addMessageInfoToDownManager(fileMessage(QStringLiteral("f%1").arg(i)));
    queue.cancelAll();
    EXPECT_EQ(queue.runningCount(), 3);
    queue.addMessageInfoToDownManager(fileMessage("late"));
    EXPECT_EQ(jobs.size(), 3) << "no fourth transfer while three wind down";
    for (int i = 0; i < 3; ++i)
        jobs.at(i)->finish(DownloadOutcome::Cancelled);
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
    EXPECT_TRUE(jobs.isEmpty());
    ASSERT_EQ(postedNamed(filetexts::kDownloadCompletion).size(), 1);
    EXPECT_EQ(postedNamed(filetexts::kDownloadCompletion).first().info.value(filetexts::kPath).toString(), path);

    QFile::remove(path);
    queue.addMessageInfoToDownManager(fileMessage("f1"));
    EXPECT_EQ(jobs.size(), 1) << "a deleted file comes down again";

    queue.addMessageInfoToDownManager(fileMessage("f2", "b.txt", QString()));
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
        jobs.last()->finish(DownloadOutcome::Done, dir.filePath("报告.pdf"));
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
