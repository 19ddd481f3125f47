#include "SendManagerFixture.h"

#include "core/crypto/CryptoTools.h"
#include "db/MTDatabaseUtil.h"
#include "sessions/MessageSendTexts.h"
#include "sessions/VLCollectDiffSync.h"
#include "web/MTSysConfigModule.h"

using namespace velune;
using namespace velune::test;

namespace {

// The favourites' diff sync against the business host, with the user's store open.
class CollectDiffSync : public SendManagerServerTest {
protected:
    void SetUp() override
    {
        SendManagerServerTest::SetUp();
        if (HasFatalFailure())
            return;
        UtilTools::setHudPresenter([](const QString&, QObject*) {});
        auto& store = MTDatabaseUtil::instance();
        store.setAccountProvider([] {
            MTDatabaseAccount a;
            a.cUserId = UserData::instance().cUserId;
            a.imId = GKClientState::shareInstance().userID();
            return a;
        });
        store.openCurrentUserDB();
        MTSysConfigModule::removeSysConfig();
    }
    void TearDown() override
    {
        MTSysConfigModule::removeSysConfig();
        MTDatabaseUtil::instance().closeCurrentUserDB();
        SendManagerServerTest::TearDown();
    }

    QString save(const QString& text)
    {
        const QJsonObject saved{{"msgContent", QJsonObject{{"content", text}}}, {"fromId", 20002}, {"fromName", "李静"},
                                {"msgId", 12}, {"msgTime", 1772440215}, {"msgType", 1}};
        const auto before = server.favourites().entries(uid()).size();
        processClock().advance(1000); // saved one after the other
        manager.requestCollectMessage(saved, std::nullopt, &view);
        EXPECT_TRUE(waitUntil([&] { return server.favourites().entries(uid()).size() == before + 1; }, 10000));
        return server.favourites().entries(uid()).last().id;
    }
    void drop(const QString& id)
    {
        bool done = false;
        GKHttpModule::httpsPostWithUrl(GKHttpModule::baseUrl(WebHostKind::Business) + sendtexts::kCollectDeletePath,
                                       GKHttpModule::envelope({{"uid", uid()}, {"id", id}}),
                                       [&](const QJsonObject&) { done = true; }, [&](const WebError&) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 10000));
    }
    // One sync to its end.
    void sync(VLCollectDiffSync& s)
    {
        bool done = false;
        s.requestCollectDiff([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 10000));
    }
    QStringList storedIds()
    {
        QStringList ids;
        bool done = false;
        MTDatabaseUtil::instance().getCollectMessagePageCount("-1", 15, 0, [&](QList<VLCollectMessagePtr> rows) {
            for (const auto& r : rows)
                ids << r->collectId();
            done = true;
        });
        waitUntil([&] { return done; }, 5000);
        return ids;
    }
    static QString uid() { return UserData::instance().cUserId; }
    static QString storedMark()
    {
        const auto e = MTSysConfigModule::shareInstance().getSysConfigEntity(VLCollectDiffSync::markName());
        return e ? e->sysConfigValue() : QString();
    }

    QObject view;
};

TEST_F(CollectDiffSync, AddsAndDeletesReachTheStoreAndTheMarkFollowsOnlyStoredChanges)
{
    EXPECT_EQ(VLCollectDiffSync::markName(), QString::number(kXiaoming) + "collectMsgLastUpdataTime");
    EXPECT_EQ(VLCollectDiffSync::currentMark(), "0");
    const QString first = save("季度计划");
    const QString second = save("周会纪要");

    VLCollectDiffSync s;
    sync(s);
    EXPECT_EQ(storedIds(), (QStringList{second, first})); // newest saved first
    const QString afterAdds = storedMark();
    EXPECT_FALSE(afterAdds.isEmpty());
    EXPECT_NE(afterAdds, "0");

    // Nothing changed: no write at all, the mark stays.
    int writes = 0;
    s.setWriter([&](const QVariantList& rows, auto done) {
        ++writes;
        MTDatabaseUtil::instance().inserCollectMessage(rows, done);
    });
    sync(s);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(storedMark(), afterAdds);

    // A deletion elsewhere: the row goes, the mark moves on.
    drop(first);
    sync(s);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(storedIds(), QStringList{second});
    const QString afterDelete = storedMark();
    EXPECT_NE(afterDelete, afterAdds);

    // The store refuses the batch: the mark stays, so the same range is asked again and
    // stored once the store takes it.
    const QString third = save("报销单");
    s.setWriter([](const QVariantList&, auto done) { done(MTDatabaseError{"refused", 1}); });
    sync(s);
    EXPECT_EQ(storedMark(), afterDelete);
    EXPECT_EQ(storedIds(), QStringList{second});
    s.setWriter({});
    sync(s);
    EXPECT_EQ(storedIds(), (QStringList{third, second}));
    EXPECT_NE(storedMark(), afterDelete);

    // A failing back end: the store's favourites stay and the page still draws.
    server.web().route(devserver::WebHost::Business, sendtexts::kCollectDiffListPath,
                       [](const devserver::WebCall&) { return QJsonObject{{"result", "false"}, {"message", "忙"}}; });
    const QString mark = storedMark();
    sync(s);
    EXPECT_EQ(storedMark(), mark);
    EXPECT_EQ(storedIds().size(), 2);
}

TEST(CollectDiffReply, OnlyADiffShapedSuccessfulReplyGivesChanges)
{
    const QJsonObject data{{"date", "9"}, {"add", QJsonArray{}}, {"del", QJsonArray{}}};
    const struct {
        const char* name;
        QJsonObject reply;
        bool changes;
    } cases[] = {
        {"refused", {{"result", "false"}, {"data", data}}, false},
        {"no data", {{"result", "true"}}, false},
        {"data not an object", {{"result", "true"}, {"data", "x"}}, false},
        {"add not a list", {{"result", "true"}, {"data", QJsonObject{{"date", "9"}, {"add", 1}, {"del", QJsonArray{}}}}}, false},
        {"mark not text", {{"result", "true"}, {"data", QJsonObject{{"date", 9}, {"add", QJsonArray{}}, {"del", QJsonArray{}}}}}, false},
        {"empty diff", {{"result", "true"}, {"data", data}}, true},
    };
    for (const auto& c : cases) {
        const auto changes = VLCollectDiffSync::changesOfReply(c.reply);
        EXPECT_EQ(changes.has_value(), c.changes) << c.name;
        if (changes) {
            EXPECT_TRUE(changes->rows.isEmpty()) << c.name;
        }
    }
}

TEST(CollectDiffReply, BadEntriesAreSkippedAndTheRestKeepsItsOrder)
{
    const auto entry = [](const QJsonValue& id, const QString& plain) {
        return QJsonObject{{"id", id}, {"time", 1772440215000.0}, {"simpleMsg", UtilTools::getEncryptMsg(plain)}};
    };
    const QJsonArray added{entry("c1", R"({"msgContent":{"content":"a"},"msgId":3})"),
                           entry("c2", "not json"),
                           entry("c3", "{}"),
                           entry("c4", "[1,2]"),
                           QJsonObject{{"id", "c5"}, {"time", 1}},
                           entry(6, R"({"msgContent":{"content":"b"}})")};
    const QJsonObject reply{{"result", "true"},
                            {"data", QJsonObject{{"date", "42"}, {"add", added}, {"del", QJsonArray{"c9", 10}}}}};
    const auto changes = VLCollectDiffSync::changesOfReply(reply);
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->mark, "42");
    ASSERT_EQ(changes->rows.size(), 4);
    const QVariantMap a = changes->rows[0].toMap();
    EXPECT_EQ(a.value("ID").toString(), "c1");
    EXPECT_EQ(a.value("detailId").toString(), "-1");
    EXPECT_EQ(a.value("state").toString(), "1");
    EXPECT_EQ(a.value("time").toDouble(), 1772440215000.0);
    EXPECT_EQ(a.value("msgId").toInt(), 3);
    EXPECT_EQ(changes->rows[1].toMap().value("ID").toString(), "6");
    EXPECT_EQ(changes->rows[2].toMap(), (QVariantMap{{"state", "2"}, {"ID", "c9"}}));
    EXPECT_EQ(changes->rows[3].toMap(), (QVariantMap{{"state", "2"}, {"ID", "10"}}));
}

} // namespace
