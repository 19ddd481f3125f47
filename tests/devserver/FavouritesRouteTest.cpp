/*
 * Drives the favourites calls of the business host: adding, listing changes, deleting and reading
 * back a saved chat record. Parameters travel as compact JSON, encrypted with the envelope key, in
 * the form field c_data, and a reply tells success by the text "true" or "false" in its result.
 * The calls in a test build on each other: the id returned by add.do feeds delete.do and
 * detail.do, and the date in one diffList.do reply is the mark sent with the next.
 */
#include "DevServerFixture.h"
#include "core/crypto/Aes.h"
#include "core/crypto/CryptoTools.h"

#include <QJsonArray>

namespace favourites_route_test {

using namespace velune::devserver;
using namespace velune::devserver::test;

namespace {

using FavouritesRouteTest = DevServerTest;

QString envelope(const QJsonObject& params)
{
    return velune::aesEncryptString(QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)), kEnvelopeKey);
}

TEST_F(FavouritesRouteTest, AddedAndDeletedFavouritesComeBackAsChangesSinceAMark)
{
    const auto call = [&](const char* path, const QJsonObject& params) {
        return post(WebHost::Business, QStringLiteral("velune/allow/collect/") + path, {{"c_data", envelope(params)}}).json();
    };
    const auto first = call("add.do", {{"uid", "100001"}, {"simpleMsg", "cipher-1"}});
    ASSERT_EQ(first.value("result").toString(), "true");
    const QString firstId = first.value("data").toString();
    const auto second = call("add.do", {{"uid", "100001"}, {"simpleMsg", "cipher-2"}, {"msgList", QJsonArray{"7", "8"}}});
    const QString secondId = second.value("data").toString();
    EXPECT_NE(firstId, secondId);
    // Without simpleMsg nothing may be saved. The size of 2 checked next shows that the refused
    // call left no entry behind.
    EXPECT_EQ(call("add.do", {{"uid", "100001"}}).value("result").toString(), "false");
    EXPECT_EQ(server.favourites().entries("100001").size(), 2);
    EXPECT_EQ(server.favourites().entries("100001").last().msgList, (QJsonArray{"7", "8"}));

    // Everything from "0", nothing deleted yet; another user sees none of it.
    const auto all = call("diffList.do", {{"uid", "100001"}, {"date", "0"}}).value("data").toObject();
    // Changes come oldest first, which is why "cipher-1" is expected at index 0.
    ASSERT_EQ(all.value("add").toArray().size(), 2);
    EXPECT_EQ(all.value("add").toArray().at(0).toObject().value("simpleMsg").toString(), "cipher-1");
    EXPECT_TRUE(all.value("del").toArray().isEmpty());
    EXPECT_TRUE(call("diffList.do", {{"uid", "100002"}, {"date", "0"}}).value("data").toObject().value("add").toArray().isEmpty());

    // Only the owner deletes; a deleted favourite shows as deleted after the mark.
    EXPECT_EQ(call("delete.do", {{"uid", "100002"}, {"id", firstId}}).value("result").toString(), "false");
    const auto deleted = call("delete.do", {{"uid", "100001"}, {"id", firstId}});
    EXPECT_EQ(deleted.value("result").toString(), "true");
    // Deleting is not repeatable: the same id is refused the second time, with a message to show.
    const auto again = call("delete.do", {{"uid", "100001"}, {"id", firstId}});
    EXPECT_EQ(again.value("result").toString(), "false");
    EXPECT_FALSE(again.value("message").toString().isEmpty());

    // The date of the earlier reply goes back as the mark. Both additions lie before it and are
    // not listed again, while the deletion lies after it. The reply must carry a new date, or the
    // client would be told of the same deletion each time.
    const auto changes = call("diffList.do", {{"uid", "100001"}, {"date", all.value("date").toString()}}).value("data").toObject();
    EXPECT_TRUE(changes.value("add").toArray().isEmpty());
    EXPECT_EQ(changes.value("del").toArray(), (QJsonArray{firstId}));
    EXPECT_NE(changes.value("date").toString(), all.value("date").toString());
}

TEST_F(FavouritesRouteTest, ASavedChatRecordGivesBackItsMessagesEnciphered)
{
    const auto call = [&](const char* path, const QJsonObject& params) {
        return post(WebHost::Business, QStringLiteral("velune/allow/collect/") + path, {{"c_data", envelope(params)}}).json();
    };
    // The saved list mixes a plain message object with a string. Only the object has to be
    // enciphered on the way out; the string counts as enciphered already and must come back
    // unchanged.
    const QJsonObject message{{"msgId", 7}, {"msgContent", QJsonObject{{"content", "开会"}}}};
    const QString id = call("add.do", {{"uid", "100001"}, {"simpleMsg", "cipher"}, {"msgList", QJsonArray{message, "already-cipher"}}})
                           .value("data")
                           .toString();
    // An empty id would slip through the next check, since toLongLong() gives 0 for it and ""
    // differs from "0". An id of digits only, such as "12", would turn back into "12" and fail
    // there.
    ASSERT_FALSE(id.isEmpty());
    // Favourite ids are not plain numbers, so pages tell them from message ids.
    EXPECT_NE(id, QString::number(id.toLongLong()));
    const auto detail = call("detail.do", {{"uid", "100001"}, {"id", id}});
    ASSERT_EQ(detail.value("result").toString(), "true");
    const QJsonArray list = detail.value("data").toObject().value("msgList").toArray();
    ASSERT_EQ(list.size(), 2);
    // Decrypted and parsed before comparing, so the order of keys and the spacing of the JSON text
    // do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(velune::UtilTools::getDecryptMsg(list[0].toString()).toUtf8()).object(), message);
    EXPECT_EQ(list[1].toString(), "already-cipher");
    // Knowing the id is not enough: another user is refused the record.
    EXPECT_EQ(call("detail.do", {{"uid", "100002"}, {"id", id}}).value("result").toString(), "false");
}

} // namespace
} // namespace favourites_route_test
