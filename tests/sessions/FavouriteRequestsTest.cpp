/*
 * Checks how the send manager adds and deletes favourites, using the test server's business host
 * and an open user store. Results are read in three places: the entries the server holds, the rows
 * in the store, and the tips, which a presenter collects in `tips` with the view they belong to.
 * Deleting works on stored favourites, so that case first saves at the server, then calls sync()
 * to bring the entries into the store. Refusals are produced by replacing a route on the server.
 */
#include "SendManagerFixture.h"

#include "db/MTDatabaseUtil.h"
#include "model/SmallRecords.h"
#include "sessions/MessageSendTexts.h"
#include "core/util/UtilToolsFiles.h"
#include "upload/MTVideoCache.h"
#include "support/MainThreadWaitGuard.h"

using namespace velune;
using namespace velune::test;

namespace {

// The favourites requests against the business host, with the user's store open.
class FavouriteRequests : public SendManagerServerTest {
protected:
    // The base set-up comes first, as the account for the store is read from the signed-in user's
    // data. The provider must be in place before openCurrentUserDB(), which opens the store of
    // that account.
    void SetUp() override
    {
        SendManagerServerTest::SetUp();
        // A failed ASSERT in the base set-up returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure())
            return;
        UtilTools::setHudPresenter([this](const QString& text, QObject* view) { tips.append({text, view}); });
        auto& store = MTDatabaseUtil::instance();
        store.setAccountProvider([] {
            MTDatabaseAccount a;
            a.cUserId = UserData::instance().cUserId;
            a.imId = GKClientState::shareInstance().userID();
            a.cRealName = UserData::instance().cRealName;
            return a;
        });
        store.openCurrentUserDB();
    }
    void TearDown() override
    {
        // The store closes before the base tear-down, the reverse of the order in SetUp.
        MTDatabaseUtil::instance().closeCurrentUserDB();
        SendManagerServerTest::TearDown();
    }

    // Brings the store in step with the back end, as the favourites page does.
    void sync()
    {
        QJsonObject data;
        bool done = false;
        // An error also ends the wait, leaving `data` empty and so no rows to store. The case then
        // stops where it looks up its favourites.
        GKHttpModule::httpsPostWithUrl(
            GKHttpModule::baseUrl(WebHostKind::Business) + sendtexts::kCollectDiffListPath,
            GKHttpModule::envelope({{"uid", UserData::instance().cUserId}, {"date", "0"}}),
            [&](const QJsonObject& r) { data = r.value("data").toObject(); done = true; },
            [&](const WebError&) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 10000));
        QVariantList rows;
        for (const auto& v : data.value("add").toArray()) {
            const QJsonObject entry = v.toObject();
            // A row is the deciphered message with the server's fields laid over it; insert()
            // replaces a key of the same name, so the server's values win.
            QVariantMap row = jsonObject(UtilTools::getDecryptMsg(entry.value("simpleMsg").toString())).toVariantMap();
            row.insert("ID", entry.value("id").toString());
            row.insert("detailId", "-1");
            row.insert("state", "1");
            row.insert("time", entry.value("time").toVariant());
            rows << row;
        }
        bool stored = false;
        // `stored` is checked directly after the call, so this relies on the callback having run
        // by the time the call returns.
        MTDatabaseUtil::instance().inserCollectMessage(rows, [&](std::optional<MTDatabaseError> e) { stored = !e; });
        ASSERT_TRUE(stored);
    }

    // Only the last tip is compared, so a repeated text would match the earlier tip at once. Where
    // a case expects the same tip twice in a row, it waits for another effect instead.
    bool tipShown(const QString& text) { return waitUntil([&] { return !tips.isEmpty() && tips.last().first == text; }, 10000); }

    QList<QPair<QString, QObject*>> tips;
    QObject view;
};

TEST_F(FavouriteRequests, AMessageIsSavedAtTheBackEndEnciphered)
{
    const QJsonObject saved{{"msgContent", compactJson({{"content", "记一下"}})}, {"fromId", "20002"}, {"fromName", "李静"},
                            {"msgId", "12"}, {"msgTime", 1772440215}, {"msgType", 0}};
    manager.requestCollectMessage(saved, std::nullopt, &view);
    ASSERT_TRUE(tipShown(sendtexts::kCollectSucceeded));
    EXPECT_EQ(tips.last().second, &view);
    const auto entries = server.favourites().entries("100001");
    ASSERT_EQ(entries.size(), 1);
    // The entry must differ from the plain JSON and still decipher to the same object; either
    // check alone would miss plain storage or a damaged text.
    EXPECT_NE(entries[0].simpleMsg, compactJson(saved));
    EXPECT_EQ(jsonObject(UtilTools::getDecryptMsg(entries[0].simpleMsg)), saved);
    EXPECT_TRUE(entries[0].msgList.isEmpty());

    manager.requestCollectMessage(saved, QJsonArray{"3", "4"}, &view);
    // The success tip of the first save is still the last one, so the second save is awaited by
    // the server's entry count.
    ASSERT_TRUE(waitUntil([&] { return server.favourites().entries("100001").size() == 2; }, 10000));
    EXPECT_EQ(server.favourites().entries("100001")[1].msgList, (QJsonArray{"3", "4"}));

    // The back end's refusal shows its message; a broken back end the fixed text.
    server.web().route(devserver::WebHost::Business, sendtexts::kCollectAddPath, [](const devserver::WebCall&) {
        return QJsonObject{{"result", "false"}, {"message", "收藏已达上限"}};
    });
    manager.requestCollectMessage(saved, std::nullopt, &view);
    ASSERT_TRUE(tipShown("收藏已达上限"));
    server.web().route(devserver::WebHost::Business, sendtexts::kCollectAddPath,
                       [](const devserver::WebCall&) { return QJsonObject{{"result", "false"}}; });
    manager.requestCollectMessage(saved, std::nullopt, &view);
    ASSERT_TRUE(tipShown(sendtexts::kCollectFailed));

    // Nobody signed in at the user centre: nothing is asked.
    const int before = int(tips.size());
    // Earlier requests must have finished, or the count of live calls below would include them.
    ASSERT_TRUE(waitUntil([] { return GKHttpModule::liveCalls() == 0; }, 10000));
    UserData::instance().cUserId.clear();
    manager.requestCollectMessage(saved, std::nullopt, &view);
    // Checked before the queue is drained, while a request just started would still be counted.
    // Draining afterwards shows that no tip follows either.
    EXPECT_EQ(GKHttpModule::liveCalls(), 0) << "a request went out";
    drainMainQueue();
    EXPECT_EQ(tips.size(), before);
}

TEST_F(FavouriteRequests, DeletingRemovesTheRowAndWhatTheFavouriteLeftBehind)
{
    // A file favourite with its transfer entry, a video favourite with its cached video.
    const QString fileJson = compactJson({{"exttyp", "10"}, {"file_name", "a.pdf"}, {"file_unique", "f-1"}, {"file_url", "http://x/a.pdf"}});
    const QString videoJson = compactJson({{"exttyp", "16"}, {"videourl", "http://media/v.mp4"}});
    for (const QString& content : {fileJson, videoJson})
        manager.requestCollectMessage({{"msgContent", content}, {"fromId", "20002"}, {"fromName", "李静"},
                                       {"msgId", "1"}, {"msgTime", 1}, {"msgType", 0}},
                                      std::nullopt, &view);
    ASSERT_TRUE(waitUntil([&] { return server.favourites().entries("100001").size() == 2; }, 10000));
    sync();
    // The index relies on the server keeping the order of the two saves; the content type checks
    // below confirm which is which.
    const QString fileId = server.favourites().entries("100001")[0].id;
    const QString videoId = server.favourites().entries("100001")[1].id;
    auto file = MTDatabaseUtil::instance().getCollectMessage(fileId);
    auto video = MTDatabaseUtil::instance().getCollectMessage(videoId);
    ASSERT_TRUE(file && video);
    // Both favourites were saved with msgType 0, so the type can only come from exttyp inside the
    // content: "10" gives a file, "16" a video.
    ASSERT_EQ(file->msgContentType(), quint64(MsgContentFile));
    ASSERT_EQ(video->msgContentType(), quint64(MsgContentVideo));

    auto transfer = std::make_shared<VLFileEntity>();
    // The same value as file_unique in the favourite's content, which ties the transfer entry to
    // the favourite being deleted.
    transfer->setFileID("f-1");
    transfer->setSessionId("20002");
    transfer->setFileUrl("http://x/a.pdf");
    transfer->setFilename("a.pdf");
    transfer->setSavepath(dir.filePath("a.pdf"));
    transfer->setFileState("1");
    MTDatabaseUtil::instance().inserFileInfo(transfer);
    ASSERT_TRUE(MTDatabaseUtil::instance().getFileInfoWithFileid("f-1"));

    auto& videos = MTVideoCache::shareInstance();
    const QString folder = UtilTools::getCurrentUserSessionPathWithSessionId(video->sessionID(), "VideoCache");
    ASSERT_FALSE(folder.isNull()) << video->sessionID().toStdString();
    QDir().mkpath(folder);
    const QString videoFile = folder + "/v.mp4";
    // Opening a temporary QFile for writing creates an empty file and closes it again at the end
    // of the statement. That is enough, as only its existence is checked later.
    QFile(videoFile).open(QIODevice::WriteOnly);
    videos.cacheVideoPath(videoFile, "http://media/v.mp4", video->sessionID());
    ASSERT_EQ(videos.videoPathWithKey("http://media/v.mp4", video->sessionID()), videoFile);

    int deleted = 0;
    {
        // The transfer entry goes without the window waiting for the store.
        MainThreadWaitFails guard;
        manager.deleteCollectMessage(file, &view, [&] { ++deleted; });
        ASSERT_TRUE(tipShown(sendtexts::kCollectDeleted));
    }
    EXPECT_EQ(deleted, 1);
    // The store lookups stay outside the guarded block, so the guard covers the deletion alone.
    EXPECT_FALSE(MTDatabaseUtil::instance().getCollectMessage(fileId));
    EXPECT_FALSE(MTDatabaseUtil::instance().getFileInfoWithFileid("f-1"));
    EXPECT_EQ(server.favourites().entries("100001").size(), 1);

    manager.deleteCollectMessage(video, &view, {});
    // The delete tip from the file is already showing, so the missing row marks the end of this
    // deletion. The empty callback is allowed.
    ASSERT_TRUE(waitUntil([&] { return !MTDatabaseUtil::instance().getCollectMessage(videoId); }, 10000));
    EXPECT_TRUE(videos.videoPathWithKey("http://media/v.mp4", video->sessionID()).isNull());
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(videoFile); })) << "deleted on the file worker";

    // Deleting again: the back end no longer has it; the tip says so and nothing changes.
    manager.deleteCollectMessage(file, &view, [&] { ++deleted; });
    ASSERT_TRUE(tipShown("收藏不存在"));
    // The callback runs only after a successful deletion, so the count stays at 1 through both
    // refusals.
    EXPECT_EQ(deleted, 1);

    // A refusal without a message shows the fixed text.
    auto again = std::make_shared<VLCollectMessage>();
    // The id alone is enough here, because the replaced route refuses every request.
    again->setCollectId("999");
    server.web().route(devserver::WebHost::Business, sendtexts::kCollectDeletePath,
                       [](const devserver::WebCall&) { return QJsonObject{{"result", "false"}}; });
    manager.deleteCollectMessage(again, &view, [&] { ++deleted; });
    ASSERT_TRUE(tipShown(sendtexts::kCollectDeleteFailed));
    EXPECT_EQ(deleted, 1);
}

} // namespace
