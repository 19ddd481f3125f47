#include "StoreFixture.h"
#include "core/GKClientState.h"
#include "db/StoreTexts.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/SmallRecords.h"
#include "core/DeploymentSettings.h"
#include "core/MainQueue.h"
#include "support/TestUtil.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

using namespace velune;

namespace {

// Builds a message from 1001 in session 1002. The server id starts at 0, so the row is known by
// its local id until a test calls setMessageServerID.
MTMessageEntityPtr outgoing(quint64 localId, const QString& text, quint64 state)
{
    auto m = MTMessageEntity::initWithServerMessageIDLocalMessageID(0, localId, 1, 0, 1'700'000'000, "1002", "1001",
                                                                    "1002", text, state);
    // The text is pasted in without JSON escaping, so callers must pass text free of quotes and
    // backslashes.
    m->setJsonMsgContent(QStringLiteral("{\"content\":\"%1\"}").arg(text));
    return m;
}

// Records what the store asked the message module, and on which thread.
class RecordingFlow : public StoreMessageFlow {
public:
    // The hook changes the message it is given: the src_id put into its info here is read back
    // from the stored row later, which shows that the hook runs before the row is written.
    void analysisMTMessageEntity(const MTMessageEntityPtr& message) override
    {
        analysed << message->messageContent();
        // The flag is never reset, so one call on the store's queue during a test is enough to be
        // noticed at its end.
        if (queue && queue->isCurrent())
            ranOnQueue = true;
        message->mutableInfo().insert("src_id", "s1");
    }
    std::optional<qint64> getLastMessageIDForSessionID(const QString& sessionId) const override
    {
        // An unknown session gives nullopt rather than 0, which keeps "no entry" apart from a last
        // id of 0.
        return lastIds.contains(sessionId) ? std::optional(lastIds.value(sessionId)) : std::nullopt;
    }
    QStringList analysed;
    std::shared_ptr<DbQueue> queue;
    bool ranOnQueue = false;
    QHash<QString, qint64> lastIds;
};

} // namespace

class MessageStore : public test::StoreFixture {
protected:
    // The client state is shared by the whole process, so it is reset before the user id is set.
    // That id must equal the fixture's imId, since the expected session ids and bundle keys
    // contain it.
    void SetUp() override
    {
        StoreFixture::SetUp();
        GKClientState::shareInstance().resetForTesting();
        GKClientState::shareInstance().setUserID("1001");
        openStore();
        // The queue exists only once a store is open, so this has to follow openStore.
        flow.queue = store().currentQueue();
        store().setMessageFlow(&flow);
    }
    // The base goes first because it drains and deletes the store, which was given a plain pointer
    // to flow. As a member of this class, flow would otherwise be destroyed before the store.
    void TearDown() override
    {
        StoreFixture::TearDown();
        GKClientState::shareInstance().resetForTesting();
    }
    RecordingFlow flow;
};

TEST_F(MessageStore, StoresNormalisedMessagesAndReadsThemBackByState)
{
    // State 2 with server id 0: the row can only be found by its local id, 1000000001.
    auto failed = outgoing(1000000001, "hello", 2);
    ASSERT_TRUE(store().insertMessages({failed}));
    auto failedRead = store().getMessageForMessageID(1000000001, "1002");
    ASSERT_TRUE(failedRead);
    EXPECT_EQ(failedRead->messageID(), 1000000001u);
    EXPECT_EQ(failedRead->messageServerID(), 0u);
    EXPECT_EQ(failedRead->sendState(), 2u);

    // Acknowledged: the server id replaces the local row.
    failed->setSendState(1);
    failed->setMessageServerID(88);
    ASSERT_TRUE(store().insertMessages({failed}));
    EXPECT_EQ(store().getMessagesCountForSessionID("1002"), 1u);
    auto acked = store().getLastestMessageForSessionID("1002");
    ASSERT_TRUE(acked);
    EXPECT_EQ(acked->messageServerID(), 88u);
    // The local id is not kept beside the new one: after the second insert the row has server id
    // 88 and message id 0.
    EXPECT_EQ(acked->messageID(), 0u);
    EXPECT_EQ(acked->messageContent(), "hello");
    EXPECT_EQ(acked->jsonMsgContent(), "{\"content\":\"hello\"}");
    EXPECT_EQ(acked->info().value("src_id").toString(), "s1");
    // One entry for each insert, so storing the same message again asks the message module again,
    // and both times outside the store's queue.
    EXPECT_EQ(flow.analysed, (QStringList{"hello", "hello"}));
    EXPECT_FALSE(flow.ranOnQueue);

    // Empty text is stored as a single space. The lookup below also shows that
    // getMessageForMessageID accepts a server id, here 89, as well as a local one.
    auto empty = outgoing(1000000002, QString(), 1);
    empty->setMessageServerID(89);
    ASSERT_TRUE(store().insertMessages({empty}));
    EXPECT_EQ(store().getMessageForMessageID(89, "1002")->messageContent(), " ");
}

TEST_F(MessageStore, LocalIdsOfAnEarlierRunAreNeverHandedOutAgain)
{
    ASSERT_TRUE(store().insertMessages({outgoing(1500000000, "pending", 0)}));
    EXPECT_EQ(store().getMaxLocalMessageID(), 1500000000);
    // Reopening plays the part of a restart. The id counter is static, so the open has to lift it
    // above the highest local id in the file, here 1500000000.
    store().openCurrentUserDB();
    store().inDatabase([](DbConnection&) {}); // the open has run on the queue
    EXPECT_GT(MTMessageEntity::nextLocalMessageID(), 1500000000u);
}

// Both rows exist before the update. An update of content type 14 is stored as it is, while type
// 24 ends up as 13.
TEST_F(MessageStore, RecallKeepsRemovedAndMarksEverythingElseRecalled)
{
    for (quint64 id : {1u, 2u}) {
        auto m = outgoing(0, "text", 1);
        m->setMessageServerID(id);
        ASSERT_TRUE(store().insertMessages({m}));
    }
    auto removed = outgoing(0, "", 1);
    removed->setMessageServerID(1);
    removed->setMsgContentType(14);
    ASSERT_TRUE(store().updateCancelMessageForMessage(removed, "1002"));
    auto recalled = outgoing(0, "", 1);
    recalled->setMessageServerID(2);
    recalled->setMsgContentType(24);
    ASSERT_TRUE(store().updateCancelMessageForMessage(recalled, "1002"));
    EXPECT_EQ(store().getMessageForMessageID(1, "1002")->msgContentType(), 14u);
    EXPECT_EQ(store().getMessageForMessageID(2, "1002")->msgContentType(), 13u);
}

TEST_F(MessageStore, PagesAndSearchesCompleteOnTheMainQueueEvenWithoutADatabase)
{
    for (quint64 id = 1; id <= 20; ++id) {
        // Only %1 is a placeholder; the last percent sign stays in the text, giving "msg 1%" to
        // "msg 20%".
        auto m = outgoing(0, QStringLiteral("msg %1%").arg(id), 1);
        m->setMessageServerID(id);
        ASSERT_TRUE(store().insertMessages({m}));
    }
    QList<MTMessageEntityPtr> page;
    bool delivered = false;
    store().loadMessageForSessionIDMessageID("1002", 20, true, 0, [&](QList<MTMessageEntityPtr> list) {
        EXPECT_TRUE(MainQueue::isCurrent());
        page = list;
        delivered = true;
    });
    // The answer is posted, not given inside the call, so it arrives only while waitUntil lets the
    // main queue run. The callbacks write to locals by reference, so each wait must end before the
    // test returns.
    EXPECT_FALSE(delivered);
    ASSERT_TRUE(test::waitUntil([&] { return delivered; }));
    ASSERT_EQ(page.size(), 15);
    // The starting id belongs to the page: asking from 20 gives 15 messages with 20 itself first.
    EXPECT_EQ(page.first()->messageServerID(), 20u);

    QList<MTSearchHit> hits;
    store().searchHistory("5%", [&](QList<MTSearchHit> list) { hits = list; });
    ASSERT_TRUE(test::waitUntil([&] { return !hits.isEmpty(); }));
    // Hits are grouped by session, so two matching messages in 1002 make one hit with a count of
    // 2.
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].count, 2u); // "msg 5%" and "msg 15%"

    // No usable account: nothing opens, and callers still hear back.
    m_account.imId = "../x";
    // The store asks the fixture for the account through a callback, so changing m_account is
    // enough for this open to see the new id.
    store().openCurrentUserDB();
    ASSERT_FALSE(store().currentQueue());
    int answers = 0;
    store().loadMessageForSessionIDAfterMessage("1002", 0, true, [&](QList<MTMessageEntityPtr> list) {
        EXPECT_TRUE(list.isEmpty());
        ++answers;
    });
    store().searchHistoryBySessionId("1002", "x", [&](QList<MTMessageEntityPtr>) { ++answers; });
    store().loadMessagesForMessageIDs({{5, "1002"}, {6, "1002"}}, [&](QList<MTMessageEntityPtr> list) {
        // The answer keeps one place for each requested id, null where nothing was found, so
        // callers can match results by position.
        EXPECT_EQ(list, (QList<MTMessageEntityPtr>{nullptr, nullptr}));
        ++answers;
    });
    store().loadFileInfosWithFileids({"f"}, [&](QList<VLFileEntityPtr> list) {
        EXPECT_EQ(list, QList<VLFileEntityPtr>{nullptr});
        ++answers;
    });
    store().getGroupUsersNickTimeWithGroupid("group_1", [&](QString time) {
        EXPECT_EQ(time, "0");
        ++answers;
    });
    std::optional<MTDatabaseError> error;
    store().inserCollectMessage({QVariantMap{{"ID", "c"}}}, [&](std::optional<MTDatabaseError> e) { error = e; });
    // Checked without waiting: with no database this error is delivered before the call returns,
    // so it is not among the five answers counted below.
    ASSERT_TRUE(error.has_value());
    ASSERT_TRUE(test::waitUntil([&] { return answers == 5; }));
}

namespace {

// The message time has a fraction on purpose: 90.7 must be read back as 90.
QVariantMap favourite(const QString& id, const QJsonObject& content, double time = 100)
{
    return {{"ID", id},           {"msgContent", content.toVariantMap()}, {"fromId", "1002"}, {"fromName", "Li"},
            {"time", time},       {"detailId", "-1"},                     {"msgId", 7},        {"msgTime", 90.7},
            {"msgType", 1},       {"state", 1}};
}

} // namespace

TEST_F(MessageStore, FavouritesGetTheirKindAndReadableContent)
{
    const QString marker = "&$#@~^@[{:http://i/1.png:}]&$~@#@";
    struct Case {
        QString id;
        QJsonObject content;
        quint64 kind;
        quint64 contentType;
        QString text;
    };
    // The expected kind follows the content. An image marker inside plain text makes kind 1, and a
    // keyed bundle is kind 5 without preview_media, 6 when it holds an imgUrl and 7 when it is
    // empty. The stored content type can differ from exttyp, as with 10 becoming 21.
    const std::vector<Case> cases = {
        {"text", {{"content", "hi"}}, 0, 0, "hi"},
        {"image", {{"content", "look " + marker}}, 1, 200, "look " + marker},
        {"reply", {{"content", "yes"}, {"exttyp", 24}, {"reply_msgid", 3}, {"reply_name", "Li"}}, 0, 0, "yes"},
        {"notice", {{"type", 6}, {"notice_content", QJsonObject{{"title", "Rules"}}}, {"notice_id", 1}}, 0, 0,
         "[群公告]Rules"},
        {"file", {{"exttyp", 10}, {"file_name", "a.pdf"}}, 3, 21, ""},
        {"video", {{"exttyp", 16}}, 2, 16, ""},
        {"place", {{"exttyp", 17}}, 4, 17, ""},
        {"bundle", {{"exttyp", 21}, {"boundle_key", "k"}, {"preview_media", QJsonObject{{"imgUrl", "u"}}}}, 6, 22, ""},
        {"bundle2", {{"exttyp", 21}, {"boundle_key", "k"}, {"preview_media", QJsonObject{}}}, 7, 22, ""},
        {"bundle3", {{"exttyp", 21}, {"boundle_key", "k"}}, 5, 22, ""},
    };
    QVariantList items;
    for (const auto& c : cases)
        items << favourite(c.id, c.content);
    bool onQueue = false;
    // Starts out holding an error, so finding it empty afterwards proves that the callback ran and
    // reported success.
    std::optional<MTDatabaseError> error{MTDatabaseError{}};
    store().inserCollectMessage(items, [&](std::optional<MTDatabaseError> e) {
        onQueue = store().currentQueue()->isCurrent();
        error = e;
    });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(error.has_value());
    for (const auto& c : cases) {
        const auto f = store().getCollectMessage(c.id);
        ASSERT_TRUE(f) << c.id.toStdString();
        EXPECT_EQ(f->collectType(), c.kind) << c.id.toStdString();
        EXPECT_EQ(f->msgContentType(), c.contentType) << c.id.toStdString();
        EXPECT_EQ(f->messageContent(), c.text) << c.id.toStdString();
        EXPECT_EQ(f->collectId(), c.id);
        EXPECT_EQ(f->collectTitle(), "Li");
        EXPECT_EQ(f->sessionID(), "collect_1001");
        EXPECT_EQ(f->messageTime(), 90u);
        EXPECT_EQ(f->messageServerID(), 7u);
    }
    // Only the content survives in the stored JSON; the reply fields and exttyp are dropped.
    const auto reply = QJsonDocument::fromJson(store().getCollectMessage("reply")->jsonMsgContent().toUtf8()).object();
    EXPECT_EQ(reply, (QJsonObject{{"content", "yes"}}));
}

TEST_F(MessageStore, BundlesWithoutAKeyGetAStableOne)
{
    const QJsonObject single{{"boundle_session_id", "1002"}, {"boundle_session_type", "1"},
                             {"boundle_msgid_list", QJsonArray{5, 6}}};
    QJsonObject group = single;
    group["boundle_session_type"] = "2";
    group["preview_media"] = QJsonObject{{"imgUrl", "u"}};

    const auto keyFor = [&](const QJsonObject& dic) {
        return store().handleCollectMsgTypeByDic(dic).value("dic").toMap().value("boundle_key").toString();
    };
    const QString salt = DeploymentSettings::instance().string("db.bundleKeySalt");
    ASSERT_EQ(salt.size(), 32);
    const auto sha1 = [](const QString& s) {
        return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha1).toHex());
    };
    // The hashed text is salt, session id, session type, own user id, then the message ids: 1002,
    // 1, 1001, _5,6. For a group, 0 takes the place of the user id.
    EXPECT_EQ(keyFor(single), sha1(salt + "100211001_5,6"));
    EXPECT_EQ(keyFor(group), sha1(salt + "100220_5,6"));
    // Bundles that arrive without a key get kinds of their own: 8 and 9 here, where keyed ones
    // gave 5 and 6.
    EXPECT_EQ(store().handleCollectMsgTypeByDic(single).value("type").toInt(), 8);
    EXPECT_EQ(store().handleCollectMsgTypeByDic(group).value("type").toInt(), 9);

    // Only a one-to-one bundle's key depends on who is signed in.
    GKClientState::shareInstance().setUserID("1009");
    EXPECT_NE(keyFor(single), sha1(salt + "100211001_5,6"));
    EXPECT_EQ(keyFor(group), sha1(salt + "100220_5,6"));
}

TEST_F(MessageStore, AFailingFavouriteBatchReportsTheErrorAndStoresNothing)
{
    // The trigger makes SQLite refuse just the row with ID "bad". The valid row "a" comes first in
    // the batch, so its absence at the end shows that the whole batch was rolled back.
    store().inDatabase([](DbConnection& db) {
        db.executeUpdate("CREATE TRIGGER refuse BEFORE INSERT ON CollectMessages WHEN NEW.ID = 'bad' BEGIN SELECT "
                         "RAISE(ABORT, 'no'); END");
    });
    std::optional<MTDatabaseError> error;
    store().inserCollectMessage({favourite("a", {{"content", "x"}}), favourite("bad", {{"content", "y"}})},
                                [&](std::optional<MTDatabaseError> e) { error = e; });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, storetexts::collectBatchFailed);
    // The caller gets the store's own domain text with code 0, not SQLite's result code.
    EXPECT_EQ(error->code, 0);
    EXPECT_FALSE(store().getCollectMessage("a"));
}
