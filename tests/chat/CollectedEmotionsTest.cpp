/*
 * Tests the set of collected emotions held by one shared module: its order, the merging of server
 * changes, the background read of the user's store, and the web calls with the picker on top. A
 * new module takes its records from the installed source, or from the store when the source is
 * empty. Tests therefore set the source and drop the module before asking for the shared instance
 * again. Announcements arrive on the main queue, which has to be drained before they are counted.
 * In the web tests a sync carries server changes into the set and the store, and the sync mark
 * follows once the rows are in.
 */
#include "chat/ChatTexts.h"
#include "chat/emotion/EmotionPopoverViewMangager.h"
#include "chat/emotion/GKCustomEmotionsModule.h"
#include "ui/VLTextPopoverManager.h"

#include <QLabel>
#include "core/NotificationCenter.h"
#include "login/VLUserConfig.h"
#include "support/MainThreadWaitGuard.h"
#include "support/StoreHold.h"
#include "support/TestUtil.h"
#include "web/MTSysConfigModule.h"
#include "web/UserData.h"
#include "web/WebFixture.h"

#include <QObject>

namespace collected_emotions_test {

using namespace velune;
using namespace velune::test;

namespace {

// Keeps the order of the records, so one comparison checks both membership and sorting.
QStringList ids(const QList<GKEmotionCollecModel>& records)
{
    QStringList out;
    for (const auto& r : records)
        out << r.idStr;
    return out;
}

// Counts "upDataCustomEmotion" as observers see it (on the main queue).
struct Announcements : QObject {
    // The count moves when the main queue runs, so a test drains the queue before reading it.
    Announcements()
    {
        NotificationCenter::defaultCenter().addObserver(this, GKCustomEmotionsModule::upDataCustomEmotion,
                                                        [this](const Notification&) { ++count; });
    }
    // The callback captures this object, so it must be unregistered before the object is gone.
    ~Announcements() override { NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
};

class CollectedEmotionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The source reads the member when it is called, not now, so a test can change the records
        // and drop the module to have the new ones loaded.
        GKCustomEmotionsModule::setRecordSource([this] { return stored; });
        GKCustomEmotionsModule::removeEmotions();
    }
    void TearDown() override
    {
        GKCustomEmotionsModule::removeEmotions();
        // The source captures the fixture and must not outlive it.
        GKCustomEmotionsModule::setRecordSource({});
        drainMainQueue();
    }
    // The ids tell numeric from text order: compared as text, largest first, they would stay 9,
    // 100, 10, while by number they become 100, 10, 9.
    QList<GKEmotionCollecModel> stored{{"9", "/a/9.png", 0}, {"100", "/a/100.png", 0}, {"10", "https://h.example/10.gif", 0}};
};

TEST_F(CollectedEmotionsTest, TheSetIsOrderedByNumericIdLargestFirst)
{
    EXPECT_EQ(ids(GKCustomEmotionsModule::shareInstance().getAllEmotions()), (QStringList{"100", "10", "9"}));
}

TEST_F(CollectedEmotionsTest, TheMergeRemovesStateTwoReplacesOthersAndAlwaysAnnounces)
{
    auto& module = GKCustomEmotionsModule::shareInstance();
    Announcements heard;
    module.updataEmotions({QVariantMap{{"id", "77"}, {"url", "/x.png"}, {"state", 2}}});
    drainMainQueue();
    EXPECT_EQ(heard.count, 1) << "an unknown removal still tells the picker";
    EXPECT_EQ(module.getAllEmotions().size(), 3);

    // Ids and states come as numbers or as strings. The number 9 matches the stored "9" and
    // replaces its record, so the old url is gone; state "2" removes 100, which leaves 10 and 9.
    module.updataEmotions({QVariantMap{{"id", 9}, {"url", "/a/new.png"}, {"state", "1"}},
                           QVariantMap{{"id", "100"}, {"url", "/a/100.png"}, {"state", "2"}}});
    // An empty list changes nothing but still announces, which makes three announcements for three
    // merges.
    module.updataEmotions({});
    drainMainQueue();
    EXPECT_EQ(heard.count, 3);
    EXPECT_EQ(ids(module.getAllEmotions()), (QStringList{"10", "9"}));
    EXPECT_TRUE(module.isExistEmotionByUrl("/a/new.png"));
    EXPECT_FALSE(module.isExistEmotionByUrl("/a/9.png"));

    // Removal posts nothing; nil arguments are ignored.
    module.delEmotionWithId("10");
    module.delEmotionWithId(QString());
    module.addEmotionWithModel(std::nullopt);
    drainMainQueue();
    EXPECT_EQ(heard.count, 3);
    EXPECT_EQ(ids(module.getAllEmotions()), QStringList{"9"});
}

TEST_F(CollectedEmotionsTest, UrlsCompareExactlyAndTheNextUserGetsOnlyHisRecords)
{
    auto& module = GKCustomEmotionsModule::shareInstance();
    EXPECT_TRUE(module.isExistEmotionByUrl("/a/9.png"));
    EXPECT_FALSE(module.isExistEmotionByUrl("https://img.velune.example/a/9.png"));

    GKCustomEmotionsModule::removeEmotions();
    // Has to change before the next shareInstance call, because that call builds the new set from
    // the source.
    stored = {{"5", "/b/5.png", 0}};
    EXPECT_EQ(ids(GKCustomEmotionsModule::shareInstance().getAllEmotions()), QStringList{"5"});
}

// A new module reads the user's store on the store's queue: the GUI thread does not wait for
// it, and what the server changed meanwhile is newer than the rows.
TEST(StoredEmotionsTest, ANewModuleReadsTheStoreWithoutWaitingAndKeepsWhatChangedMeanwhile)
{
    velune::test::OwnStore own(QStringLiteral("100061"), QStringLiteral("20061"));
    MTDatabaseUtil& store = MTDatabaseUtil::instance();
    // Locals are destroyed in reverse order, so this runs before the store declared above it goes,
    // also when a failed ASSERT leaves the test early.
    struct Close {
        ~Close()
        {
            GKCustomEmotionsModule::removeEmotions();
            drainMainQueue();
        }
    } close; // before the store closes
    // With no source set, the new module reads its rows from the store.
    GKCustomEmotionsModule::setRecordSource({});
    GKCustomEmotionsModule::removeEmotions();
    // Each row meets a different fate while the read is held: 5 is removed, 8 gets a new url and 7
    // is left alone.
    ASSERT_TRUE(store.inserCustomEmoticons({QVariantMap{{"id", "5"}, {"url", "/s/5.png"}, {"state", 1}},
                                            QVariantMap{{"id", "7"}, {"url", "/s/7.png"}, {"state", 1}},
                                            QVariantMap{{"id", "8"}, {"url", "/s/8.png"}, {"state", 1}}}));

    Announcements heard;
    MainThreadWaitFails guard;
    // The hold comes before the module is made; otherwise the rows could arrive before the changes
    // below.
    auto hold = holdStore();
    auto& module = GKCustomEmotionsModule::shareInstance();
    // Row 5 is not in the set yet, so the module has to remember the removal and apply it to the
    // rows when they come.
    module.delEmotionWithId("5");
    module.updataEmotions({QVariantMap{{"id", "8"}, {"url", "/s/8-new.png"}, {"state", 1}}});
    module.addEmotionWithModel(GKEmotionCollecModel{"9", "/s/9.png", 1});
    EXPECT_EQ(ids(module.getAllEmotions()), (QStringList{"9", "8"})) << "the rows cannot have arrived yet";
    hold->release();
    // The set holds 9 and 8 already, so a size of three means that the untouched row 7 has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return module.getAllEmotions().size() == 3; }));
    EXPECT_FALSE(hold->outwaited->load()) << "the GUI thread waited for the store";
    EXPECT_EQ(ids(module.getAllEmotions()), (QStringList{"9", "8", "7"}));
    EXPECT_TRUE(module.isExistEmotionByUrl("/s/8-new.png"));
    EXPECT_FALSE(module.isExistEmotionByUrl("/s/5.png")) << "removed meanwhile";
    drainMainQueue();
    EXPECT_GE(heard.count, 3) << "the picker hears of the stored set";

    // A read that arrives after the logout fills nothing of the next user's set.
    GKCustomEmotionsModule::removeEmotions();
    hold = holdStore();
    // Starts a read that waits behind the hold; the module is dropped before that read can answer.
    GKCustomEmotionsModule::shareInstance();
    GKCustomEmotionsModule::removeEmotions();
    GKCustomEmotionsModule::setRecordSource([] { return QList<GKEmotionCollecModel>{{"1", "/n/1.png", 0}}; });
    EXPECT_EQ(ids(GKCustomEmotionsModule::shareInstance().getAllEmotions()), QStringList{"1"});
    hold->release();
    // The empty job queues behind the held read, and the drain then runs what that read left for
    // the main thread. The last check thus comes after the late rows had their chance to get in.
    store.currentQueue()->inDatabase([](DbConnection&) {});
    drainMainQueue();
    EXPECT_EQ(ids(GKCustomEmotionsModule::shareInstance().getAllEmotions()), QStringList{"1"});
    GKCustomEmotionsModule::setRecordSource({});
}

// The three web calls against the development back end.
class CollectedEmotionsWebTest : public WebClientTest {
protected:
    void SetUp() override
    {
        WebClientTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be checked here before going on.
        if (HasFatalFailure())
            return;
        // An empty source means that whatever the set holds later came through the web calls.
        GKCustomEmotionsModule::setRecordSource([] { return QList<GKEmotionCollecModel>{}; });
        GKCustomEmotionsModule::removeEmotions();
        // The sync marker moves only once the store took the rows, so the user's store is open.
        MTDatabaseUtil::instance().setAccountProvider([] {
            MTDatabaseAccount account;
            account.cUserId = QStringLiteral("100001");
            account.imId = QStringLiteral("20001");
            return account;
        });
        // Opened after the provider is set, since the provider names the account whose store is
        // meant.
        MTDatabaseUtil::instance().openCurrentUserDB();
        MTSysConfigModule::removeSysConfig();
        VLUserConfig::sharedInstance().saveUserLoginInfo(QStringLiteral("wangxiaoming"), {{"userName", "wangxiaoming"}});
        VLUserConfig::sharedInstance().setCurrentUserNameProvider([] { return QStringLiteral("wangxiaoming"); });
        GKCustomEmotionsModule::setSyncMark(QString());
        signInClient();
    }
    // The module, store and configuration are shared between tests, so what SetUp put into them is
    // taken back here, with the base class last.
    void TearDown() override
    {
        GKCustomEmotionsModule::setSyncMark(QString());
        MTSysConfigModule::removeSysConfig();
        MTDatabaseUtil::instance().closeCurrentUserDB();
        MTDatabaseUtil::instance().setAccountProvider({});
        VLUserConfig::sharedInstance().setCurrentUserNameProvider({});
        VLUserConfig::sharedInstance().deleteUserByName(QStringLiteral("wangxiaoming"));
        GKCustomEmotionsModule::removeEmotions();
        GKCustomEmotionsModule::setRecordSource({});
        WebClientTest::TearDown();
    }
    // Makes the asynchronous call blocking. Either callback ends the wait, and a failure leaves
    // the id empty, which is what callers check.
    QString add(const QString& path)
    {
        QString id;
        bool done = false;
        GKCustomEmotionsModule::addEmotionOnServer(
            path, [&](const QString& newId) { id = newId, done = true; }, [&](const std::optional<QString>&) { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return id;
    }
    // Returns nullopt when the server accepted. A failure that brings no message gets a fixed text
    // instead, so it cannot be mistaken for acceptance.
    std::optional<QString> remove(const QString& id)
    {
        std::optional<QString> refusal;
        bool done = false;
        GKCustomEmotionsModule::deleteEmotionOnServer(
            id, [&] { done = true; }, [&](const std::optional<QString>& m) { refusal = m.value_or("<failed>"), done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return refusal;
    }
    void sync()
    {
        GKCustomEmotionsModule::loadEmoticonListData();
        // The queue is drained inside the condition, so work waiting on the main thread runs
        // between two looks at the number of live calls.
        EXPECT_TRUE(waitUntil([] {
            drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        }));
        storeDone();
    }
    // The rows go in on the store's queue; the mark follows on the main thread.
    static void storeDone()
    {
        // The first drain lets the answer's handler queue its rows, the empty job waits behind
        // them, and the second drain runs the step that moves the mark.
        drainMainQueue();
        MTDatabaseUtil::instance().inDatabase([](DbConnection&) {});
        drainMainQueue();
    }
};

TEST_F(CollectedEmotionsWebTest, AdditionsAndRemovalsReachTheSetThroughTheIncrementalSync)
{
    const QString first = add("/emo/first.png");
    const QString second = add("/emo/second.gif");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_NE(first, second);
    sync();
    auto& module = GKCustomEmotionsModule::shareInstance();
    // The second emotion stands in front because the set puts the larger id first and the server
    // is expected to number upwards.
    EXPECT_EQ(ids(module.getAllEmotions()), (QStringList{second, first}));
    const QString mark = GKCustomEmotionsModule::syncMark();
    EXPECT_FALSE(mark.isEmpty());

    EXPECT_EQ(remove(first), std::nullopt);
    EXPECT_EQ(remove(first), std::optional<QString>(QStringLiteral("表情不存在"))) << "the server's message";
    sync();
    EXPECT_EQ(ids(module.getAllEmotions()), QStringList{second});
    // A removal is a change too, so it moves the mark just as the additions did.
    EXPECT_NE(GKCustomEmotionsModule::syncMark(), mark);

    // Nothing changed: the mark stays.
    const QString latest = GKCustomEmotionsModule::syncMark();
    sync();
    EXPECT_EQ(GKCustomEmotionsModule::syncMark(), latest);
}

// A list asked for by one account and answered after another signed in belongs to nobody now.
TEST_F(CollectedEmotionsWebTest, AListAnsweredAfterTheAccountChangedIsDropped)
{
    ASSERT_FALSE(add("/emo/theirs.png").isEmpty());
    const QString asker = UserData::instance().cUserId;
    ASSERT_FALSE(asker.isEmpty());
    // Called directly instead of through sync(), which would wait for the answer; the account has
    // to change before that.
    GKCustomEmotionsModule::loadEmoticonListData();
    // The next account is signed in before the answer comes.
    UserData::instance().cUserId = QStringLiteral("100002");
    EXPECT_TRUE(waitUntil([] {
        drainMainQueue();
        return GKHttpModule::liveCalls() == 0;
    }));
    // Waits for the store as well, so that a list taken by mistake would show in the set and the
    // mark by now.
    storeDone();
    EXPECT_TRUE(GKCustomEmotionsModule::shareInstance().getAllEmotions().isEmpty());
    EXPECT_TRUE(GKCustomEmotionsModule::syncMark().isEmpty()) << "the next account's mark is untouched";

    // The asker's own later sync takes it.
    UserData::instance().cUserId = asker;
    // The dropped answer moved no mark, so this sync still brings the emotion added at the start.
    sync();
    EXPECT_EQ(GKCustomEmotionsModule::shareInstance().getAllEmotions().size(), 1);
    EXPECT_FALSE(GKCustomEmotionsModule::syncMark().isEmpty());
}

// The picker's removal: the server first, then the set and the page; a refusal shows the
// server's message and changes nothing.
TEST_F(CollectedEmotionsWebTest, ThePickerRemovesAnEmotionOnlyAfterTheServerAccepted)
{
    const QString id = add("/emo/gone.png");
    // The emotion has to be in the set before the picker loads, as its page is expected to start
    // with that one entry.
    sync();
    EmotionViewController picker;
    picker.viewDidLoad();
    EmotionCollectionController* page = picker.collectedPage();
    ASSERT_EQ(page->datas().size(), 1);
    // Created after the sync, so the announcements of that sync are not counted.
    Announcements heard;

    page->clickDeleEmotion(0);
    // The page empties only after the server's answer, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return page->datas().isEmpty(); }));
    EXPECT_TRUE(GKCustomEmotionsModule::shareInstance().getAllEmotions().isEmpty());
    drainMainQueue();
    EXPECT_EQ(heard.count, 0) << "a removal posts nothing";

    // The server no longer has it: its refusal is shown and the page keeps what it shows.
    page->setDatas({QVariantMap{{"urlKey", "/emo/gone.png"}, {"id", id}}});
    // The entry was put back by hand with the id the server has just removed, so this request is
    // refused.
    page->clickDeleEmotion(0);
    ASSERT_TRUE(waitUntil([] { return VLTextPopoverManager::instance().popText()->text() == QStringLiteral("表情不存在"); }));
    EXPECT_EQ(page->datas().size(), 1);
}

} // namespace
} // namespace collected_emotions_test
