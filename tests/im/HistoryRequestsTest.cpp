/*
 * Checks the requests that read message history: unread counts, a page of messages, the latest
 * message id, messages by id and a bundle of messages. Each test sends its request through
 * exchange, compares the body with hex bytes and inspects the result made from a prepared reply;
 * broken or empty replies go directly to analysisReturnData. messagesOf and serverIds turn a
 * result into entities and ids, so that order and completeness can be compared in one step.
 */
#include "MessageTestSupport.h"

#include "im/requests/message/HistoryRequests.h"
#include "im/requests/message/MessageRequests.h"
#include "model/MTMessageEntity.h"
#include "proto/PbMessage.h"
#include "proto/message.pb.h"

#include <QJsonArray>

using namespace velune;
using namespace velune::test;

namespace {

class HistoryRequestsTest : public MessageRequestTest {};

// An element that holds no message entity becomes a null pointer and keeps its place, so the list
// stays as long as the result.
QList<MTMessageEntityPtr> messagesOf(const QVariant& result)
{
    QList<MTMessageEntityPtr> out;
    for (const QVariant& v : result.toList())
        out.append(v.value<MTMessageEntityPtr>());
    return out;
}

QList<quint64> serverIds(const QList<MTMessageEntityPtr>& messages)
{
    QList<quint64> ids;
    // A null entry counts as 0, so a bad element shows up as a wrong id instead of a crash.
    for (const auto& m : messages)
        ids.append(m ? m->messageServerID() : 0);
    return ids;
}

// Fills a whole record, since one left incomplete fails the entire reply. The latest message data
// is empty but set, which counts as present.
pb::UnreadInfo unread(quint32 session, pb::SessionType type, quint32 count)
{
    pb::UnreadInfo info;
    info.set_sessionid(session);
    info.set_sessiontype(type);
    info.set_unreadcnt(count);
    info.set_latestmsgid(1);
    info.set_latestmsgdata("");
    info.set_latestmsgtype(pb::MsgTypeSingleText);
    info.set_latestmsgfromuserid(1);
    return info;
}

} // namespace

TEST_F(HistoryRequestsTest, UnreadCountsAreKeyedBySessionAndTheLaterRecordWins)
{
    pb::IMUnreadMsgCntRsp rsp;
    rsp.set_userid(300);
    // The total does not match the records, whose counts add up to 9, and it leaves no trace in
    // the result.
    rsp.set_totalcnt(99);
    *rsp.add_unreadinfolist() = unread(1001, pb::SessionTypeSingle, 3);
    *rsp.add_unreadinfolist() = unread(12, pb::SessionTypeGroup, 0);
    *rsp.add_unreadinfolist() = unread(3000000000u, pb::SessionTypeSingle, 1);
    *rsp.add_unreadinfolist() = unread(1001, pb::SessionTypeSingle, 5);
    auto ex = exchange(std::make_shared<GKUnreadMessageAPI>(), 300, pb::encode(rsp).value());
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 AC 02"));
    // Group sessions get the "group_" prefix, single ones the bare id. Session 1001 comes twice,
    // and the 5 replaces the 3; a count of 0 keeps its entry.
    EXPECT_EQ(ex.outcome->result.toMap(), (QVariantMap{{"1001", 5u}, {"group_12", 0u}, {"3000000000", 1u}}));

    // An incomplete record fails the whole reply; no records is an empty map.
    GKUnreadMessageAPI api;
    pb::IMUnreadMsgCntRsp bad = rsp;
    bad.mutable_unreadinfolist(1)->clear_latestmsgdata();
    EXPECT_FALSE(api.analysisReturnData(QByteArray::fromStdString(bad.SerializePartialAsString())).isValid());
    const QVariant empty = api.analysisReturnData(hex("08 AC 02 10 00"));
    EXPECT_TRUE(empty.isValid());
    EXPECT_TRUE(empty.toMap().isEmpty());
}

TEST_F(HistoryRequestsTest, HistoryPageAsksFifteenAndKeepsTheServersOrder)
{
    // The reply names group 12 although the request below asks for session 1001. The messages take
    // their session from the reply, hence "group_12".
    pb::IMGetMsgListRsp rsp;
    rsp.set_userid(1001);
    rsp.set_sessiontype(pb::SessionTypeGroup);
    rsp.set_sessionid(12);
    rsp.set_msgidbegin(0);
    *rsp.add_msglist() = msgInfo(40, 1002, QStringLiteral(R"({"content":"a"})"));
    *rsp.add_msglist() = msgInfo(39, 1001, QStringLiteral(R"({"content":"b"})"));
    auto ex = exchange(std::make_shared<GKHistoryMessageAPI>(),
                       QVariantList{300, 1, 1001, 0, GKHistoryMessageAPI::kPageSize}, pb::encode(rsp).value());
    // 28 0F is the page size, 15, and 20 00 the starting message id of 0.
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 AC 02 10 01 18 E9 07 20 00 28 0F"));
    const auto messages = messagesOf(ex.outcome->result);
    EXPECT_EQ(serverIds(messages), (QList<quint64>{40, 39}));
    for (const auto& m : messages)
        EXPECT_EQ(m->sessionID(), QStringLiteral("group_12"));
    EXPECT_EQ(messages[0]->messageContent(), QStringLiteral(R"({"content":"a"})"));

    // One incomplete record, or a message type outside the set, fails the whole page.
    GKHistoryMessageAPI api;
    pb::IMGetMsgListRsp bad = rsp;
    bad.mutable_msglist(1)->clear_msgdata();
    // Partial serialization skips the check for required fields, so the incomplete record really
    // reaches the reader.
    EXPECT_FALSE(api.analysisReturnData(QByteArray::fromStdString(bad.SerializePartialAsString())).isValid());
    const QByteArray good = pb::encode(rsp).value();
    // The type is patched in the encoded bytes because the generated setter is meant for values of
    // the enum only. 20 11 is message type 17, and 2A opens the field after it.
    QByteArray badType = good;
    badType.replace(hex("20 11 2A"), hex("20 13 2A")); // MsgType 19 inside a record
    // Makes sure the pattern was found; otherwise the check below would be run on an unchanged
    // reply.
    ASSERT_NE(badType, good);
    EXPECT_FALSE(api.analysisReturnData(badType).isValid());
}

TEST_F(HistoryRequestsTest, LatestIdCarriesTheSignedInUserAndStaysUnsigned)
{
    auto ex = exchange(std::make_shared<GKGetLastMessageIDAPI>(), QVariantList{2, QStringLiteral("12")},
                       hex("08 E9 07 10 02 18 0C 20 80 80 80 80 08"));
    // The argument holds only the session type and id; the leading 1001, E9 07, is added by the
    // request. The id in the reply is 2^31, which a signed 32-bit number would show as negative.
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 E9 07 10 02 18 0C"));
    EXPECT_EQ(ex.outcome->result, QVariant(2147483648u));
}

TEST_F(HistoryRequestsTest, MessagesByIdAreAskedOneKeyEachAndComeBackSent)
{
    pb::IMGetMsgByIdRsp rsp;
    rsp.set_userid(0);
    rsp.set_sessiontype(pb::SessionTypeGroup);
    rsp.set_sessionid(12);
    *rsp.add_msglist() = msgInfo(7, 1002, QStringLiteral(R"({"content":"a"})"));
    *rsp.add_msglist() = msgInfo(9, 1003, QStringLiteral(R"({"content":"b"})"));
    // Three ids are asked for and two messages come back. The missing 12 is simply absent from the
    // result and does not fail it.
    auto ex = exchange(std::make_shared<GKGetMsgByMsgIDsAPI>(), QVariantList{2, 12, QVariantList{7, 9, 12}},
                       pb::encode(rsp).value());
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 00 10 02 18 0C 20 07 20 09 20 0C"));
    const auto messages = messagesOf(ex.outcome->result);
    EXPECT_EQ(serverIds(messages), (QList<quint64>{7, 9}));
    for (const auto& m : messages) {
        EXPECT_EQ(m->sessionID(), QStringLiteral("group_12"));
        EXPECT_EQ(m->sendState(), 1u);
    }
    GKGetMsgByMsgIDsAPI api;
    EXPECT_EQ(api.requestTimeOutTimeInterval(), 5);
    // An empty reply is an empty list, which the chat page reads as "no permission".
    const QVariant empty = api.analysisReturnData(hex("08 00 10 01 18 0C"));
    EXPECT_TRUE(empty.isValid());
    EXPECT_TRUE(empty.toList().isEmpty());
}

TEST_F(HistoryRequestsTest, BundleComesBackReversedWithItsMarkersInInfo)
{
    // The server lists the bundle as 7, 8, 9 and the result turns it round. The contents differ in
    // their extra keys, and the last is no JSON at all, so each shows another case of filling
    // info.
    pb::IMGetMsgByBundelIdRsp rsp;
    rsp.set_userid(1001);
    rsp.set_boudlekey("k-1");
    rsp.set_sessionid(12);
    rsp.set_sessiontype(pb::SessionTypeGroup);
    *rsp.add_msglist() = msgInfo(7, 1002, QStringLiteral(R"({"content":"a","w_h":"10_20"})"));
    *rsp.add_msglist() = msgInfo(8, 1002, QStringLiteral(R"({"content":"b","src_id":"s1","at_imid":[0]})"));
    *rsp.add_msglist() = msgInfo(9, 1002, QStringLiteral("not json"));
    auto ex = exchange(std::make_shared<GetMessageMultipleAPI>(), QVariantList{QStringLiteral("1001"), "k-1"},
                       pb::encode(rsp).value());
    EXPECT_EQ(hexOf(ex.request.body), QStringLiteral("08 E9 07 12 03 6B 2D 31"));
    const auto messages = messagesOf(ex.outcome->result);
    ASSERT_EQ(serverIds(messages), (QList<quint64>{9, 8, 7}));
    // Content that is not JSON leaves info empty but keeps the message in the list.
    EXPECT_TRUE(messages[0]->info().isEmpty());
    // The marker keys are copied with their JSON types, while "content" itself stays out of info.
    EXPECT_EQ(messages[1]->info(), (QJsonObject{{"src_id", "s1"}, {"at_imid", QJsonArray{0}}}));
    EXPECT_EQ(messages[2]->info(), (QJsonObject{{"w_h", "10_20"}}));
    for (const auto& m : messages) {
        EXPECT_EQ(m->sessionID(), QStringLiteral("group_12"));
        EXPECT_EQ(m->sendState(), 1u);
    }
}
