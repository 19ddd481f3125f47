/*
 * Drives a VLChatWebController through opening chat records, saving messages as favourites,
 * deleting and paging favourites, and looking up messages the page does not show. What the
 * controller asks of its host lands in the lists of a CollectHost, which answers some requests
 * inside the call and keeps the completions of others for the case to answer. The fixture puts
 * that host in force before it creates the controller, and releases the controller before the base
 * fixture is taken down. The last two cases open a store of their own and check that neither the
 * copy of a file nor reads and writes make the GUI thread wait.
 */
#include "MsgViewFixture.h"

#include "db/MTDatabaseUtil.h"
#include "support/MainThreadWaitGuard.h"
#include "support/StoreHold.h"

#include "core/AppFolder.h"
#include "core/NotificationCenter.h"
#include "core/util/FileCopy.h"
#include "model/MTGroupEntity.h"
#include "support/TestUtil.h"
#include "msgview/MsgViewTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace velune;
using namespace velune::test;

namespace {

namespace mt = msgview::texts;

// A host that answers the favourites and record requests as each case wants.
struct CollectHost : FakeHost {
    QStringList tips;
    QList<QJsonObject> saved;
    // Record fetches by bundle key; answered by the case.
    QList<std::pair<QString, BundleCompletion>> bundles;
    // The messages and the dictionary of each record window asked for; an empty list means that no
    // window was opened.
    QList<std::pair<QList<MTMessageEntityPtr>, QVariantMap>> windows;
    // The start index of each page request with its completion. A request stays pending until the
    // case calls the completion, which is what lets a case ask twice before the first answer.
    QList<std::pair<qint64, CollectCompletion>> pages;
    QMap<QString, std::shared_ptr<VLCollectMessage>> favourites;
    QList<std::shared_ptr<VLCollectMessage>> deleted;
    // The button code handed back by askQuestion. In the deletion case 1000 lets the deletion go
    // through and 1001 stops it.
    int answer = 1000;
    QStringList questions;

    void showTip(QWidget*, const QString& text) override { tips << text; }
    void requestCollectMessage(const QJsonObject& record, QWidget*) override { saved << record; }
    void loadMessagesByBundleKey(const QString& key, BundleCompletion done) override { bundles.append({key, done}); }
    void showMsgRecordWindow(VLChatWebController&, const QList<MTMessageEntityPtr>& m, const QVariantMap& d) override
    {
        windows.append({m, d});
    }
    void loadCollectPage(qint64 index, int, CollectCompletion done) override { pages.append({index, done}); }
    // An id missing from the map gives a null pointer, which is how a case plays a favourite that
    // is no longer stored.
    void readCollectMessageForId(const QString& id, FavouriteFound done) override { done(favourites.value(id)); }
    // The question is flattened to title|text|buttons for one comparison, and the answer is given
    // inside the call, so a case must set answer before it triggers the question.
    void askQuestion(const QString& title, const QString& text, const QStringList& buttons,
                     std::function<void(int)> done) override
    {
        questions << (title + "|" + text + "|" + buttons.join(","));
        done(answer);
    }
    // Success is reported at once, but the favourites map is left as it is, so the same id can
    // still be read after its deletion.
    void deleteCollectMessage(const std::shared_ptr<VLCollectMessage>& f, QWidget*, std::function<void()> success) override
    {
        deleted << f;
        success();
    }
};

class CollectRecordTest : public MsgViewTest {
protected:
    void SetUp() override
    {
        MsgViewTest::SetUp();
        // Set after the base set-up and before the controller exists, so that collect is the host
        // in force from the controller's first request on.
        MsgViewServices::setHost(&collect);
        view = std::make_unique<VLChatWebController>(&sink);
        view->module = VLChatWebModule::initWithSession(session("2001", 40));
        view->reloadWebViewByHtmlPath("/pages/html/message.html", false);
        view->pageLoadFinished(true);
    }
    void TearDown() override
    {
        // The controller was built on the address of sink, so it goes before the base tear-down.
        view.reset();
        MsgViewTest::TearDown();
    }

    // A chat record whose JSON stands both as its JSON content and as its message content. Keys
    // such as boundle_key are therefore the same whichever of the two is read.
    static MTMessageEntityPtr record(quint64 serverId, const QJsonObject& content)
    {
        auto m = text(serverId, "");
        m->setMsgContentType(MsgContentChatRecord);
        const QString json = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
        m->setJsonMsgContent(json);
        m->setMessageContent(json);
        return m;
    }
    // A stored favourite with plain words as its message content and the same words wrapped as
    // {"content": ...} in its JSON, unlike record(), which puts the JSON in both places.
    static std::shared_ptr<VLCollectMessage> favourite(const QString& id, const QString& content = "记一下")
    {
        auto f = std::make_shared<VLCollectMessage>();
        f->setCollectId(id);
        f->setSessionID("collect_7");
        f->setMessageContent(content);
        f->setJsonMsgContent(QString::fromUtf8(QJsonDocument(QJsonObject{{"content", content}}).toJson(QJsonDocument::Compact)));
        return f;
    }

    // Declared before view, so that even without TearDown the controller would be destroyed first.
    CollectHost collect;
    std::unique_ptr<VLChatWebController> view;
};

TEST_F(CollectRecordTest, FavouriteIdsAreTheOnesThatAreNotPlainNumbers)
{
    // The expected values fit a round trip through a number: "-3" reads as -3 and prints the same,
    // so it is a number, while "012" would print as "12" and counts as a favourite id. The empty
    // string counts as a favourite id too.
    const std::pair<const char*, bool> cases[] = {{"12", false},       {"0", false},       {"c00000001", true},
                                                  {"5f2a9c", true},    {"012", true},      {"12abc", true},
                                                  {"-3", false},       {"", true}};
    for (auto [id, favourite] : cases)
        EXPECT_EQ(VLChatWebController::isCollectMsgIDById(id), favourite) << id;

    // A favourite id goes to the favourites, a number to the messages.
    collect.favourites.insert("c00000001", favourite("c00000001"));
    QList<MTMessageEntityPtr> found;
    for (const char* id : {"c00000001", "c00000002"})
        view->findMsgFromShowMessagesOrDBById(id, [&](const MTMessageEntityPtr& m) { found << m; });
    // The unknown id still gets its callback, with a null message, so a caller hears back either
    // way. Both answers are there already because CollectHost answers inside the call.
    EXPECT_EQ(found, (QList<MTMessageEntityPtr>{collect.favourites.value("c00000001"), nullptr}));
}

TEST_F(CollectRecordTest, ARecordFromTheServerOpensOnlyWithMessagesLeft)
{
    // The key is what the host is asked for, and the title has to reach the window's dictionary
    // unchanged.
    const QJsonObject keyed{{"exttyp", 21}, {"boundle_key", "k-1"}, {"boundle_title", "李静"}};
    auto deleted = text(5, "");
    deleted->setMsgContentType(MsgContentRecalledRemoved);
    auto reply = text(6, "");
    reply->setMsgContentType(MsgContentReply);
    reply->setJsonMsgContent(R"({"exttyp":24,"content":"好的","reply_msgid":3,"reply_summary":"那","reply_imid":"2002","reply_name":"李静"})");

    const struct {
        const char* name;
        bool ok;
        QList<MTMessageEntityPtr> messages;
        QString tip; // empty: the window opens
    } cases[] = {
        {"failed", false, {}, mt::kRecordFetchFailed},
        {"empty", true, {}, mt::kRecordInvalid},
        {"all deleted", true, {deleted}, mt::kRecordAllDeleted},
        {"some left", true, {deleted, text(4, "开会"), reply}, QString()},
    };
    // The lists are emptied for each row, so that the sizes checked below count this row's
    // requests and windows alone.
    for (const auto& c : cases) {
        collect.tips.clear();
        collect.windows.clear();
        collect.bundles.clear();
        view->x_clickLookMsgRecord(QVariant::fromValue(record(9, keyed)));
        ASSERT_EQ(collect.bundles.size(), 1) << c.name;
        EXPECT_EQ(collect.bundles[0].first, "k-1");
        // Playing the server's answer: the flag tells whether the fetch worked. An empty list with
        // true is an invalid record, not a failed fetch, and each has its own tip.
        collect.bundles[0].second(c.ok, c.messages);
        if (c.tip.isEmpty()) {
            EXPECT_TRUE(collect.tips.isEmpty()) << c.name;
            ASSERT_EQ(collect.windows.size(), 1) << c.name;
            const auto& shown = collect.windows[0].first;
            // Of the three messages fetched, the deleted one (5) is dropped and the other two keep
            // their order: 4, then the reply 6.
            ASSERT_EQ(shown.size(), 2);
            EXPECT_EQ(shown[0]->messageServerID(), 4u);
            // A reply inside a record is plain text without its quote.
            EXPECT_EQ(shown[1]->msgContentType(), quint64(MsgContentText));
            EXPECT_EQ(shown[1]->messageContent(), "好的");
            // Changing the type is not enough: keys such as reply_msgid and reply_summary must
            // leave the JSON as well.
            EXPECT_FALSE(shown[1]->jsonMsgContent().contains("reply_"));
            EXPECT_EQ(collect.windows[0].second.value("boundle_title").toString(), "李静");
        } else {
            EXPECT_EQ(collect.tips, QStringList{c.tip}) << c.name;
            EXPECT_TRUE(collect.windows.isEmpty()) << c.name;
        }
    }

    // Without a bundle key nothing is asked.
    collect.tips.clear();
    collect.bundles.clear();
    view->x_clickLookMsgRecord(QVariant::fromValue(record(9, {{"exttyp", 21}})));
    EXPECT_TRUE(collect.bundles.isEmpty());
    EXPECT_EQ(collect.tips, QStringList{mt::kRecordInvalid});

    // From the page: the record is found by its id among the stored messages.
    collect.bundles.clear();
    view->msgRecordDic = {{"boundle_session_id", "2001"}, {"boundle_session_type", 1}};
    // The id comes from the page as the string "9" and has to match the server id 9 of this
    // message.
    view->showMessages = {record(9, keyed)};
    view->userContentControllerDidReceiveScriptMessage(
        mt::kHandlerName, QVariantMap{{"body", "clickLookMsgRecord"}, {"data", R"({"ServerID":"9"})"}});
    ASSERT_EQ(collect.actions.size(), 1); // the page action goes to the feature that handles it
    // The same method took a message itself above; here it gets what the page action carried and
    // has to find the message first.
    view->x_clickLookMsgRecord(collect.actions[0].second);
    EXPECT_EQ(collect.bundles.size(), 1);
}

TEST_F(CollectRecordTest, SavingSendsTheChatsNameAndTheMessagesOwnWords)
{
    addUser("2001", "李静");
    auto reply = text(12, "");
    reply->setMsgContentType(MsgContentReply);
    // The empty at_imid is deliberate: it has to survive into the saved content, while the reply_
    // keys must not.
    reply->setJsonMsgContent(R"({"exttyp":24,"content":"收到","at_imid":"","reply_msgid":3,"reply_summary":"那"})");
    view->module->session()->setName("李静");
    view->collectMessageEntity(reply);
    ASSERT_EQ(collect.saved.size(), 1);
    const QJsonObject r = collect.saved[0];
    EXPECT_EQ(r.value("fromName").toString(), "李静");
    EXPECT_EQ(r.value("fromId").toInteger(), 2001);
    EXPECT_EQ(r.value("msgId").toInteger(), 12);
    // A reply is saved as type 1, not under its own type.
    EXPECT_EQ(r.value("msgType").toInt(), 1);
    // The whole object is compared, so a leftover exttyp or reply_ key would fail here just as a
    // missing name would.
    EXPECT_EQ(r.value("msgContent").toObject(), (QJsonObject{{"content", "收到"}, {"at_imid", ""}, {"name", "李静"}}));

    // A group without a name of its own is "群聊"; a group left is the session's name without the mark.
    const struct {
        const char* groupName;
        // When false the group is not put among the known groups, and the name has to come from
        // the session.
        bool known;
        QString sessionName;
        QString fromName;
    } groupsCases[] = {{"default_group_name", true, "", "群聊"},
                       {"", true, "", "群聊"},
                       {"攻坚组", true, "", "攻坚组"},
                       {"", false, "攻坚组(已退出)", "攻坚组"}};
    for (const auto& c : groupsCases) {
        // Without this the group of the row before would still be found, and the last row would
        // not reach the session's name.
        groups.groups.clear();
        if (c.known) {
            auto g = std::make_shared<MTGroupEntity>();
            g->setName(c.groupName);
            groups.groups.insert("30002", g);
        }
        auto s = session("group_30002");
        // The origin id is the same "30002" under which the group was inserted; it ties the
        // session to its group.
        s->setOriginID("30002");
        s->setName(c.sessionName);
        view->module = VLChatWebModule::initWithSession(s);
        EXPECT_EQ(view->collectFromName(), c.fromName) << c.groupName << c.sessionName.toStdString();
    }

    // Nothing to save without the message's content.
    collect.saved.clear();
    auto bare = text(13, "x");
    // The message still has the content "x", so it is the empty JSON alone that stops the save.
    bare->setJsonMsgContent("");
    view->collectMessageEntity(bare);
    view->collectMessageEntity(nullptr);
    EXPECT_TRUE(collect.saved.isEmpty());
}

TEST_F(CollectRecordTest, DeletingAsksFirstAndTellsThePageWithAnEscapedId)
{
    // Put into a script as it is, the first quote would end the string early and the rest would
    // run as code. The script expected below has a backslash before both quotes.
    const QString id = "c1');alert('x";
    collect.favourites.insert(id, favourite(id));
    // The second favourite shows that the deletion takes out the one with the given id and leaves
    // its neighbours.
    view->showMessages = {favourite("other"), collect.favourites.value(id)};
    int told = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, mt::kCollectShowNoData, [&](const Notification&) { ++told; });

    // Cancelled: the question is asked, but nothing reaches the host's deletion.
    collect.answer = 1001;
    view->x_clickToDeleteCollectMsg(id);
    EXPECT_EQ(collect.questions, QStringList{"Velune|是否确定删除此项收藏？|确定,取消"});
    EXPECT_TRUE(collect.deleted.isEmpty());

    collect.answer = 1000;
    view->x_clickToDeleteCollectMsg(id);
    ASSERT_EQ(collect.deleted.size(), 1);
    EXPECT_TRUE(sink.scripts.contains("removeCollectMsgById('c1\\');alert(\\'x')"));
    ASSERT_EQ(view->showMessages.size(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<VLCollectMessage>(view->showMessages[0])->collectId(), "other");
    // The notification may arrive after the call has returned, so it is waited for, up to 2000 ms.
    EXPECT_TRUE(waitUntil([&] { return told == 1; }, 2000));

    // A favourite no longer stored is not deleted.
    view->x_clickToDeleteCollectMsg("gone");
    // The answer is still 1000 here, so it is the missing favourite and not the question that
    // keeps the count at one.
    EXPECT_EQ(collect.deleted.size(), 1);
}

TEST_F(CollectRecordTest, OnePageAtATimeFromWhatIsShown)
{
    view->webType = 3;
    view->x_loadMoreCollectMessagePullUpCompletion();
    view->x_loadMoreCollectMessagePullUpCompletion();
    // The second call came while the first request was unanswered, so it was dropped rather than
    // queued.
    ASSERT_EQ(collect.pages.size(), 1);
    EXPECT_EQ(collect.pages[0].first, 0);
    QList<std::shared_ptr<VLCollectMessage>> page;
    // Fifteen favourites are handed over, and the next request then starts at index 15: the index
    // follows the number of favourites shown.
    for (int i = 0; i < 15; ++i)
        page << favourite(QStringLiteral("c%1").arg(i));
    collect.pages[0].second(page);
    EXPECT_FALSE(view->collectMsgCanNotLoad);

    QList<MTMessageEntityPtr> handed;
    view->x_loadMoreCollectMessagePullUpCompletion([&](QList<MTMessageEntityPtr> p) { handed = p; });
    ASSERT_EQ(collect.pages.size(), 2);
    EXPECT_EQ(collect.pages[1].first, 15);
    // Nothing more: paging stays blocked until the page is reset.
    collect.pages[1].second({});
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_TRUE(view->collectMsgCanNotLoad);
    view->x_loadMoreCollectMessagePullUpCompletion();
    // With collectMsgCanNotLoad set, the call asks the host for nothing, so the count stays at
    // two.
    EXPECT_EQ(collect.pages.size(), 2);
}

// A favourite of a file keeps a copy of its own: the favourite is sent at once, the copy is made
// off the GUI thread and its record stored without waiting for the store.
TEST_F(CollectRecordTest, AFileFavouriteIsCopiedOffTheGuiThreadAndItsRecordStoredWithoutWaiting)
{
    OwnStore own(QStringLiteral("100080"), QStringLiteral("20080"));
    MTDatabaseUtil& db = MTDatabaseUtil::instance();
    // A failed ASSERT leaves the case early, so the hold is lifted by a destructor. It is declared
    // after own and therefore runs first, while that store still exists.
    struct Release {
        ~Release() { FileCopy::holdForTesting(false); }
    } release;
    const QString kept = applicationSupportDirectory() + "/files/plan.pdf";
    QDir().mkpath(QFileInfo(kept).path());
    {
        // The inner block closes the file, so its bytes are on disk before anything copies them.
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plan bytes");
    }
    auto original = std::make_shared<VLFileEntity>();
    original->setFileID("plan-id");
    original->setFilename("plan.pdf");
    original->setFileUrl("http://127.0.0.2/plan");
    original->setSavepath(kept);
    original->setFileState(filestate::downed);
    store.files.insert("plan-id", original);
    ASSERT_TRUE(db.inserFileInfo(original)); // for the page's look-ups, whichever store answers them
    auto message = text(30, "");
    message->setMsgContentType(MsgContentFile);
    const QString content =
        R"({"exttyp":"10","file_name":"plan.pdf","file_size":"10","file_unique":"plan-id","file_url":"http://127.0.0.2/plan"})";
    message->setJsonMsgContent(content);
    message->setMessageContent(content);

    // Placed after the insert above, whose result is awaited, so that only the collecting and what
    // follows it are watched.
    MainThreadWaitFails guard;
    // The hold comes before the collecting; otherwise the copy could be finished before the checks
    // that it has not been made yet.
    FileCopy::holdForTesting(true);
    view->collectMessageEntity(message);
    ASSERT_EQ(collect.saved.size(), 1) << "the favourite is sent at once";
    // The favourite carries a new file id, which is also the key under which the copy's record is
    // looked up below.
    const QString id = collect.saved[0].value("msgContent").toObject().value("file_unique").toString();
    EXPECT_NE(id, "plan-id");
    // Work queued for the GUI thread runs now, while copies are held. A record present after this
    // would have been made on that thread.
    drainMainQueue();
    EXPECT_FALSE(db.cachedFileInfo(id)) << "the copy was made on the GUI thread";
    FileCopy::holdForTesting(false);
    ASSERT_TRUE(waitUntil([&] { return db.cachedFileInfo(id) != nullptr; }));
    const auto copy = db.cachedFileInfo(id);
    EXPECT_EQ(copy->sessionId(), "collect_7");
    EXPECT_EQ(copy->filename(), "plan.pdf");
    EXPECT_EQ(copy->fileState(), filestate::downed);
    // The copy has a path of its own but the same bytes, so the favourite does not depend on the
    // chat's file.
    EXPECT_NE(copy->savepath(), kept);
    QFile f(copy->savepath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "plan bytes");
}

// Messages and favourites the page does not show are read from the store without waiting: the
// answers, and the actions that need them, come in the order asked once the store is free; a
// favourite batch is written the same way, and a page gone meanwhile hears nothing.
TEST_F(CollectRecordTest, LookUpsAndFavouriteWritesDoNotWaitForTheStoreAndKeepTheirOrder)
{
    // CollectHost answers look-ups of favourites from its map; this case needs a host that goes to
    // the store.
    FakeHost plain; // the store's own look-ups and writes
    MsgViewServices::setHost(&plain);
    // Declared after plain, so it puts collect back before plain is destroyed, also when an ASSERT
    // ends the case early. The services would otherwise keep a pointer to a host that is gone.
    struct Restore {
        CollectHost* host;
        ~Restore() { MsgViewServices::setHost(host); }
    } restore{&collect};
    OwnStore own(QStringLiteral("100078"), QStringLiteral("20078"));
    MTDatabaseUtil& store = MTDatabaseUtil::instance();
    // Inserted before the store is held, since this call returns its result directly.
    ASSERT_TRUE(store.insertMessages({text(801, "第一条"), text(802, "第二条")}));

    MainThreadWaitFails guard;
    auto hold = holdStore();
    QStringList answers;
    const auto note = [&](const MTMessageEntityPtr& m) { answers << (m ? m->messageContent() : QStringLiteral("none")); };
    view->findMsgFromShowMessagesOrDBById("802", note);
    view->x_forwardMessages(QVariantList{"801"},
                            [&](QWidget*, const MTMessageEntityPtr& m) { answers << "forward " + m->messageContent(); });
    view->findMsgFromShowMessagesOrDBById("999", note);
    // Empty until the write is answered, which keeps "not yet" apart from "failed".
    std::optional<bool> written;
    const QVariantMap row{{"ID", "c9_801_1"}, {"detailId", "c9"}, {"state", "1"}, {"msgContent", QVariantMap{{"content", "记下"}}},
                          {"fromId", "2001"}, {"msgId", 801}, {"msgType", 1}, {"time", 1700000900}};
    plain.storeCollectRows({row}, [&](bool ok) { written = ok; });
    // Asked after the write of the same id and before the store is free: it finds the favourite
    // only if the write is carried out first.
    view->findMsgFromShowMessagesOrDBById("c9_801_1", [&](const MTMessageEntityPtr& m) {
        const auto favourite = std::dynamic_pointer_cast<VLCollectMessage>(m);
        answers << (favourite ? "favourite " + favourite->collectId() : QStringLiteral("none"));
    });
    drainMainQueue();
    EXPECT_TRUE(answers.isEmpty()) << "nothing waits for the store";
    EXPECT_FALSE(written.has_value());
    hold->release();
    // Four answers are due: 802, the forward of 801, the unknown 999 as "none", and the favourite.
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 4; }));
    EXPECT_FALSE(hold->outwaited->load());
    EXPECT_EQ(answers, (QStringList{"第二条", "forward 第一条", "none", "favourite c9_801_1"})) << "a read after the write sees it";
    EXPECT_EQ(written, true);

    bool heard = false;
    hold = holdStore();
    view->findMsgFromShowMessagesOrDBById("801", [&](const MTMessageEntityPtr&) { heard = true; });
    // The controller goes while its read is still waiting behind the hold.
    view.reset();
    hold->release();
    bool idle = false;
    // An empty load queued behind the dropped read. Once it is answered the store has passed that
    // read, so heard has had its chance to change.
    store.loadMessagesForMessageIDs({}, [&](QList<MTMessageEntityPtr>) { idle = true; });
    ASSERT_TRUE(waitUntil([&] { return idle; }));
    EXPECT_FALSE(heard);
}

} // namespace
