// The transfer queue with transfers the test ends by hand, and the per-user, per-group
// history behind it.

#include "GroupFilesFixture.h"

#include "core/NotificationCenter.h"
#include "core/util/FileCopy.h"
#include "core/util/FileSaves.h"
#include "core/util/UtilToolsFiles.h"
#include "support/TestUtil.h"
#include "support/FakeClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velune::test {
namespace {

namespace gf = groupfiletexts;

// A download that does nothing by itself. It keeps the request for inspection and lets the test
// call the manager's callbacks at the moment it chooses.
class HandJob : public DownloadJob {
public:
    explicit HandJob(DownloadRequest r) : request(std::move(r)) {}
    void start() override { started = true; }
    // The completion arrives before cancel() returns, so the manager must bear being called back
    // in the middle of its own cancelling.
    void cancel() override
    {
        if (onFinished)
            onFinished({DownloadOutcome::Cancelled, {}, {}}); // reports inside cancel()
    }
    // Ends the job with the given outcome; a path matters for a finished download.
    void finish(DownloadOutcome::Kind kind, const QString& path = {})
    {
        if (onFinished)
            onFinished({kind, path, {}});
    }
    DownloadRequest request;
    bool started = false;
};

class TransferQueueTest : public GroupFilesFixture {
protected:
    void SetUp() override
    {
        GroupFilesFixture::SetUp();
        // Needs the manager that the base SetUp has just made. Downloads alone are replaced:
        // uploads in these tests still go to the loopback store.
        manager->setDownloadJobs([this](const DownloadRequest& r) -> std::unique_ptr<DownloadJob> {
            auto job = std::make_unique<HandJob>(r);
            // The manager owns the job and the list keeps a bare pointer. Once a job has finished
            // and settle() has run, it may be gone, so tests turn to the next one.
            jobs << job.get();
            return job;
        });
    }
    // Lets queued completions run.
    static void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }
    QList<HandJob*> jobs;
};

TEST_F(TransferQueueTest, DownloadsRunOneAtATimeInTheirOrderAndABadAddressFreesTheSlot)
{
    manager->addDownloadByDic(record(1, "a.txt", "http://127.0.0.2:1/a.txt", 10));
    manager->addDownloadByDic(record(2, "b.txt", "not an address", 10));
    manager->addDownloadByDic(record(3, "c.txt", "http://127.0.0.2:1/c%20d.txt", 10));
    // Three are queued, but a job is made just when its turn comes.
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_TRUE(jobs[0]->started);
    EXPECT_EQ(jobs[0]->request.tempPath, dir.filePath("Downloads/a.txt.qeltdownload"));
    EXPECT_TRUE(jobs[0]->request.rc4Key.isEmpty()) << "not on the encrypted host";
    EXPECT_EQ(lastState("not an address"), gf::state::waitDown) << "shown waiting at once";
    EXPECT_EQ(manager->taskCountBId("group_9"), 3);
    EXPECT_TRUE(manager->isFileQueueManagerDowning());

    jobs[0]->finish(DownloadOutcome::Done, dir.filePath("Downloads/a.txt"));
    // Completions are handled from the event loop, so the next job does not exist before this.
    settle();
    ASSERT_EQ(jobs.size(), 2);
    // A bad address still passes through a job, with an empty URL. Its failure then takes the
    // ordinary completion path, which is what frees the slot.
    EXPECT_TRUE(jobs[1]->request.url.isEmpty()) << "no request for a bad address";
    jobs[1]->finish(DownloadOutcome::Failed);
    settle();
    EXPECT_EQ(lastState("not an address"), gf::state::downFail);
    ASSERT_EQ(jobs.size(), 3) << "the slot is free again";
    // The escaped blank stays %20 and is not escaped again to %2520.
    EXPECT_EQ(jobs[2]->request.url.toString(QUrl::FullyEncoded), "http://127.0.0.2:1/c%20d.txt");
    // Three queued, one done and one failed, leaves one.
    EXPECT_EQ(manager->taskCountBId("group_9"), 1);

    // The same file queued twice is one task.
    manager->addDownloadByDic(record(3, "c.txt", "http://127.0.0.2:1/c%20d.txt", 10));
    EXPECT_EQ(manager->taskCountBId("group_9"), 1);
}

TEST_F(TransferQueueTest, CancellingAndRemovingAll)
{
    manager->addDownloadByDic(record(1, "a.txt", "http://127.0.0.2:1/a.txt", 10));
    manager->addDownloadByDic(record(2, "b.txt", "http://127.0.0.2:1/b.txt", 10));
    // Uploads have a slot of their own: u.txt runs beside a.txt, while v.txt and b.txt wait. Each
    // direction thus has one running and one waiting task.
    manager->uploadFileByPath(writeFile("u.txt", "x"), "group_7", 0, 1);
    manager->uploadFileByPath(writeFile("v.txt", "y"), "group_7", 0, 1);
    ASSERT_TRUE(manager->haveTask());

    // A waiting download leaves at once.
    manager->removeDownFileWithFileid("http://127.0.0.2:1/b.txt");
    // No settle() in between: a waiting task has no job whose end must be awaited.
    EXPECT_EQ(lastState("http://127.0.0.2:1/b.txt"), gf::state::cancelDown);
    EXPECT_FALSE(manager->isInDownQueue("http://127.0.0.2:1/b.txt"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Downloads/b.txt.qeltdownload"))) << "its empty file goes";

    notes.clear();
    manager->removeAllTask();
    // One note covers everything, and its empty group id means that the change is not about a
    // single group.
    QList<Note> counts = named(gf::kTaskCountChange);
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts.first().info.value("groupid").toString(), "");
    // The job of a.txt reports inside cancel(), yet its failure is not among the notes here,
    // because the manager handles completions later, from the event loop. The waiting v.txt has
    // none and is reported at once.
    EXPECT_EQ(named(gf::kDownFail).size(), 1) << "the waiting upload";
    ASSERT_TRUE(waitUntil([&] { return !manager->haveTask(); }, 15000)) << "the running ones end by their completions";
    EXPECT_EQ(lastState("http://127.0.0.2:1/a.txt"), gf::state::cancelDown);
    EXPECT_FALSE(manager->isFileQueueManagerDowning());
}

TEST_F(TransferQueueTest, ProgressIsPostedAtMostEveryThreeHundredMilliseconds)
{
    // Made before the download is queued, so that the first interval is measured on this clock
    // too.
    FakeClock clock;
    manager->addDownloadByDic(record(5, "big.bin", "http://127.0.0.2:1/big.bin", 1000));
    HandJob* job = jobs.first();
    // Each case moves the clock, reports bytes and gives the posts so far. The times add up to 0,
    // 299, 300, 400 and 600 ms: 300 ms after the start brings the first post, and 600 the second,
    // because the interval runs anew from the post at 300.
    for (const auto& [advanceMs, received, posts] : {std::tuple{0, 100, 0}, {299, 200, 0}, {1, 300, 1}, {100, 400, 1},
                                                      {200, 500, 2}}) {
        clock.advance(advanceMs);
        job->onProgress(received, 1000);
        EXPECT_EQ(named(gf::kCellProgress).size(), posts) << received;
    }
    const QVariantMap last = named(gf::kCellProgress).last().info;
    EXPECT_DOUBLE_EQ(last.value("percent").toDouble(), 0.5);
    EXPECT_EQ(last.value("id").toInt(), 5);

    // A size of 0 never divides by zero.
    job->finish(DownloadOutcome::Done, dir.filePath("Downloads/big.bin"));
    settle();
    manager->addDownloadByDic(record(6, "empty.bin", "http://127.0.0.2:1/empty.bin", 0));
    // Past the interval, so the report below is posted and its percent can be seen.
    clock.advance(400);
    // Qt gives -1 for a total that is not known. With a record size of 0 as well there is nothing
    // to divide by, and the percent stays 0.
    jobs.last()->onProgress(10, -1);
    EXPECT_DOUBLE_EQ(named(gf::kCellProgress).last().info.value("percent").toDouble(), 0.0);
}

TEST_F(TransferQueueTest, HistoryEntriesPerUserAndGroup)
{
    GroupFileHistory& history = manager->history();
    // load() starts the read and returns what is in memory, so the entries on disk can be relied
    // on just after isRead turns true.
    const auto readIn = [&](const QString& group) {
        history.load(group);
        return waitUntil([&] { return history.isRead(group); });
    };
    history.add(record(1, "a.txt", "u1", 1));
    history.add(record(2, "b.txt", "u2", 1));
    history.add(record(1, "a.txt", "u1", 1)); // the same entry moves to the top
    ASSERT_TRUE(readIn("group_9"));
    QVariantList list = history.load("group_9");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.first().toMap().value("name").toString(), "a.txt");
    // save() updates an entry that exists; unlike add() it does not create one.
    EXPECT_FALSE(history.save(record(9, "z.txt", "u9", 1))) << "no entry, nothing written";

    // A running state without a live task reads as cancelled.
    QVariantMap running = record(3, "c.txt", "u3", 1);
    running.insert("currentState", gf::state::downing);
    history.add(running);
    // The entry was added as downing, but the manager has no task for "u3", so the state is
    // corrected when the list is handed out.
    EXPECT_EQ(history.current("group_9").first().toMap().value("currentState").toString(), gf::state::cancelDown);
    // Dropping the memory forces the next load to take the list from disk, where the correction
    // must hold as well.
    history.clearCache();
    ASSERT_TRUE(readIn("group_9"));
    EXPECT_EQ(history.load("group_9").first().toMap().value("currentState").toString(), gf::state::cancelDown);

    // Another account on the same computer sees none of it.
    GKClientState::shareInstance().setUserID("1002");
    history.clearCache();
    ASSERT_TRUE(readIn("group_9"));
    EXPECT_TRUE(history.load("group_9").isEmpty());
    // The path depends on the signed-in user, and looking at an empty history does not create a
    // file for user 1002.
    EXPECT_FALSE(FileSaves::exists(UtilTools::getGroupFileHistoryWithSessionId("group_9")));
    GKClientState::shareInstance().setUserID("1001");
    // No clearCache() here: what was read for 1002 must not be served to 1001.
    ASSERT_TRUE(readIn("group_9"));
    EXPECT_EQ(history.load("group_9").size(), 3);

    // Remove-all keeps what is still queued.
    manager->addDownloadByDic(record(4, "d.txt", "http://127.0.0.2:1/d.txt", 1));
    notes.clear();
    // Four entries are there, and d.txt is the one with a task in the queue. The three others go
    // with a single kDeleteItem, not one for each.
    history.removeAll("group_9");
    list = history.load("group_9");
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().toMap().value("name").toString(), "d.txt");
    EXPECT_EQ(named(gf::kDeleteItem).size(), 1);

    // Saves reach the disk off the calling thread; whatever is read meanwhile is the newest.
    const QString file = UtilTools::getGroupFileHistoryWithSessionId("group_9");
    EXPECT_TRUE(waitUntil([&] {
        QFile f(file);
        // A file that is missing or not yet readable as JSON counts as an empty list, so the wait
        // simply tries again.
        const QJsonArray onDisk = f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).array() : QJsonArray();
        return onDisk.size() == 1 && onDisk.first().toObject().value("name").toString() == "d.txt";
    }));
    history.clearCache();
    ASSERT_TRUE(readIn("group_9"));
    EXPECT_EQ(history.load("group_9").size(), 1);
}

// A group's list left by an earlier run is read off the GUI thread: asked for, it holds only
// what was asked since until the read lands; then the read list shows with those changes on
// top, the panel is told, and the whole is saved.
TEST_F(TransferQueueTest, AGroupsHistoryIsReadOffTheGuiThread)
{
    // An earlier run ended in the middle of this download, so its file still says downing.
    QVariantMap earlier = record(1, "a.txt", "u1", 1);
    earlier.insert("currentState", gf::state::downing);
    const QString file = UtilTools::getGroupFileHistoryWithSessionId("group_9");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonArray::fromVariantList({earlier})).toJson());
    f.close();

    GroupFileHistory& history = manager->history();
    // Forgets what memory holds for the group, so the file just written has to be read.
    history.clearCache();
    QObject owner;
    QStringList read;
    NotificationCenter::defaultCenter().addObserver(&owner, GroupFileHistory::kHistoryRead, [&](const Notification& n) {
        read << n.userInfo.value(gf::kGroupId).toString();
    });
    // Lifts the hold on every way out, a failed ASSERT included. The hold is a static switch and
    // would otherwise outlast this test.
    struct Release {
        ~Release() { FileCopy::holdForTesting(false); }
    } release;
    // Set before the first load, so the read cannot land before the state in between has been
    // looked at.
    FileCopy::holdForTesting(true);
    EXPECT_TRUE(history.load("group_9").isEmpty()) << "the GUI thread read the list";
    history.add(record(2, "b.txt", "u2", 1));
    EXPECT_EQ(history.load("group_9").size(), 1);
    // Even with the main queue emptied the group counts as unread, since the read itself is still
    // held back.
    drainMainQueue();
    EXPECT_FALSE(history.isRead("group_9"));

    FileCopy::holdForTesting(false);
    ASSERT_TRUE(waitUntil([&] { return history.isRead("group_9"); }));
    QStringList shown;
    for (const QVariant& entry : history.load("group_9"))
        shown << entry.toMap().value("name").toString() + ' ' + entry.toMap().value("currentState").toString();
    // b.txt was added while the read was pending and stands above the entry from disk. Its record
    // has no state, so the expected text ends in a blank; a.txt has no live task and reads as
    // cancelled.
    EXPECT_EQ(shown, (QStringList{"b.txt " + record(2, "b.txt", "u2", 1).value("currentState").toString(),
                                  "a.txt " + gf::state::cancelDown}));
    // One note for the one read, naming the group.
    EXPECT_EQ(read, QStringList{"group_9"});
    // The callback refers to a local list, so it is removed before that list goes.
    NotificationCenter::defaultCenter().removeObserver(&owner);
    // Both entries must reach the disk. Had b.txt been saved alone before the read landed, a.txt
    // would have been lost.
    EXPECT_TRUE(waitUntil([&] {
        QFile saved(file);
        return saved.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(saved.readAll()).array().size() == 2;
    }));
}

} // namespace
} // namespace velune::test
