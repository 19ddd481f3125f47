/*
 * Checks how the hub answers a request for a page of chat history: from the message store when the
 * stored ids are enough, otherwise by asking the scripted peer that plays the server. Tests seed
 * the store with storeIds(), ask through page(), which waits for the hub's callback, and compare
 * serverPages() before and after to see which way the answer came. What the peer sends is stored
 * too, so the order of requests within a test matters. Other tests cover the order of answers
 * while the store is held, a left group, the newest id, unreadable replies and unknown senders.
 */
#include "SessionsFixture.h"

#include "proto/base_define.pb.h"
#include "support/MainThreadWaitGuard.h"
#include "support/StoreHold.h"

using namespace velune;
using namespace velune::test;

namespace {

class HistoryPagingTest : public SessionsTest {
protected:
    // Both ends of the chat are in the roster, so a page needs no user look-up unless a test
    // stores a message from someone else.
    void SetUp() override
    {
        SessionsTest::SetUp();
        users.roster.insert(QStringLiteral("1002"), FakeUsers::user("1002", "李四"));
        users.roster.insert(QStringLiteral("1001"), FakeUsers::user("1001", "张三"));
        module().addSessions({MTSessionEntity::initWithOriginID(QStringLiteral("1002"), 1)}, false);
        // The server answers every page with ids 100 down to 86 from 1002.
        peer.onRequest(3, 777, [](LoopbackImPeer& p, const ImPacket& request) {
            const auto req = pb::parse<pb::IMGetMsgListReq>(request.body);
            pb::IMGetMsgListRsp rsp;
            rsp.set_userid(1001);
            rsp.set_sessiontype(pb::SessionTypeSingle);
            rsp.set_sessionid(1002);
            // An unreadable request gives a begin of 0, and with it a reply without messages.
            rsp.set_msgidbegin(req ? req->msgidbegin() : 0);
            // Counts down from the id asked for and stops after 15 messages or below id 1: a
            // request from 97 gets 97 to 83, one from 3 gets 3, 2, 1.
            for (quint32 id = req ? req->msgidbegin() : 0; id > 0 && rsp.msglist_size() < 15; --id) {
                auto* info = rsp.add_msglist();
                info->set_msgid(id);
                info->set_fromsessionid(1002);
                info->set_createtime(1700000000 + id);
                info->set_msgtype(pb::MsgTypeSingleText);
                info->set_msgdata(UtilTools::getEncryptMsg(QStringLiteral(R"({"content":"第%1条"})").arg(id)).toStdString());
            }
            p.reply(request, 3, 778, pb::encode(rsp).value());
        });
    }

    // Writes rows straight into the store, past the hub, so no message is announced or counted.
    // The creation time grows with the id, which keeps both orders the same. The assertion returns
    // from this helper alone; the calling test goes on after a failure.
    void storeIds(const QString& sessionId, const QList<quint64>& ids, const QString& from = QStringLiteral("1002"))
    {
        QList<MTMessageEntityPtr> list;
        for (quint64 id : ids)
            list << MTMessageEntity::initWithServerMessageIDType(
                id, 1, 0, 1700000000 + id, sessionId, from, QStringLiteral("1001"),
                QStringLiteral(R"({"content":"旧%1"})").arg(id), 1);
        ASSERT_TRUE(MTDatabaseUtil::instance().insertMessages(list));
    }

    QList<quint64> page(const QString& sessionId, qint64 from, qint64 count)
    {
        // The outer optional tells whether the callback ran, the inner one whether it brought a
        // page. A missing page and an empty one both come back as an empty list, so a test that
        // must tell them apart calls the hub itself.
        std::optional<std::optional<QList<MTMessageEntityPtr>>> got;
        hub().getHistoryMessage(sessionId, from, count, [&](std::optional<QList<MTMessageEntityPtr>> m) { got = m; });
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }));
        QList<quint64> ids;
        if (got && *got)
            for (const auto& m : **got)
                ids << m->messageServerID();
        return ids;
    }
    // A running count of page requests; tests use the difference around a call.
    int serverPages() const { return int(peer.received(3, 777).size()); }
};

TEST_F(HistoryPagingTest, StoredRunsWithoutGapsAreAnsweredLocallyOthersByTheServer)
{
    // The cases share session 1002 and run in order, so rows stored or fetched by one are still
    // there for the next. Their id ranges are kept apart for that reason. "reaches the start" has
    // 3 rows for a count of 15 and still needs no server, because nothing is older than id 1; 55
    // and 54 stop short of both the count and the start.
    struct Case {
        const char* name;
        QString session;
        QList<quint64> stored;
        qint64 from, count;
        bool asksServer;
    } cases[] = {
        {"unbroken", QStringLiteral("1002"), {100, 99, 98}, 100, 3, false},
        {"a gap", QStringLiteral("1002"), {97, 95}, 97, 3, true},
        {"reaches the start", QStringLiteral("1002"), {3, 2, 1}, 3, 15, false},
        {"short of the start", QStringLiteral("1002"), {55, 54}, 55, 15, true},
    };
    for (const auto& c : cases) {
        storeIds(c.session, c.stored);
        const int before = serverPages();
        const auto ids = page(c.session, c.from, c.count);
        EXPECT_EQ(serverPages() - before, c.asksServer ? 1 : 0) << c.name;
        if (c.asksServer) {
            const auto req = pb::parse<pb::IMGetMsgListReq>(peer.received(3, 777).last().body);
            ASSERT_TRUE(req) << c.name;
            EXPECT_EQ(req->msgidbegin(), quint32(c.from)) << c.name;
            // The request asks for 15 messages even when the caller wanted 3, and the page handed
            // over then holds what the server sent, not the 3.
            EXPECT_EQ(req->msgcnt(), 15u) << c.name;
            // From 97 or 55 the peer can fill 15 messages; a start below 15 would give only as
            // many as there are ids down to 1.
            EXPECT_EQ(ids.size(), std::min<qint64>(15, c.from)) << c.name;
            EXPECT_EQ(ids.first(), quint64(c.from)) << c.name;
        } else {
            EXPECT_EQ(ids, c.stored) << c.name;
        }
    }
    // What the server sent is stored: the same page again needs no request.
    const int before = serverPages();
    // Id 96 was the gap in the second case, so it can only have come from the server's page.
    EXPECT_EQ(page(QStringLiteral("1002"), 97, 3), (QList<quint64>{97, 96, 95}));
    EXPECT_EQ(serverPages(), before);
}

// The stored page is read on the store's queue: pages asked one after another are answered
// in that order once it answers, and the window never waits for it.
TEST_F(HistoryPagingTest, AStoredPageIsReadWithoutWaitingAndAnsweredInTheOrderAsked)
{
    // Two unbroken runs, one for each of the pages asked below, so that neither needs the server.
    storeIds(QStringLiteral("1002"), {100, 99, 98, 50, 49});
    MainThreadWaitFails guard;
    // From this point the store's queue stands still until release(), so a page read from it
    // cannot be answered yet.
    auto hold = holdStore();
    QList<QList<quint64>> answers;
    const auto note = [&](std::optional<QList<MTMessageEntityPtr>> page) {
        QList<quint64> ids;
        // A missing page is noted as an empty list, so each callback adds one entry and the count
        // below stays right.
        for (const auto& m : page.value_or(QList<MTMessageEntityPtr>{}))
            ids << m->messageServerID();
        answers << ids;
    };
    hub().getHistoryMessage(QStringLiteral("1002"), 100, 3, note);
    hub().getHistoryMessage(QStringLiteral("1002"), 50, 2, note);
    // Lets an answer given without the store show itself before the check that there is none.
    drainMainQueue();
    EXPECT_TRUE(answers.isEmpty());
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    EXPECT_FALSE(hold->outwaited->load()) << "the main thread waited for the store";
    EXPECT_EQ(answers, (QList<QList<quint64>>{{100, 99, 98}, {50, 49}}));
    EXPECT_EQ(serverPages(), 0);
}

TEST_F(HistoryPagingTest, ALeftGroupIsNeverAskedAndTheNewestIdIsFetchedOnce)
{
    // Group 40 gets a session but is not put among the known groups, which is what makes it a left
    // one.
    module().addSessions({MTSessionEntity::initWithOriginID(QStringLiteral("40"), 2)}, false);
    storeIds(QStringLiteral("group_40"), {9, 7});
    // Id 8 is missing and the run stops above 1, which for session 1002 would mean a request; here
    // the stored rows are handed over with their gap.
    EXPECT_EQ(page(QStringLiteral("group_40"), 9, 15), (QList<quint64>{9, 7}));
    EXPECT_EQ(serverPages(), 0);

    pb::IMGetLatestMsgIdRsp latest;
    latest.set_userid(1001);
    latest.set_sessiontype(pb::SessionTypeSingle);
    latest.set_sessionid(1002);
    latest.set_latestmsgid(30);
    peer.replyTo(3, 779, 3, 780, pb::encode(latest).value());
    // A start of 0 asks for the newest messages: the hub first gets the latest id, 30, by command
    // 779 and then the page that begins there.
    const auto ids = page(QStringLiteral("1002"), 0, 15);
    EXPECT_EQ(peer.received(3, 779).size(), 1);
    EXPECT_EQ(ids.first(), 30u);
    EXPECT_EQ(hub().getLastMessageIDForSessionID(QStringLiteral("1002")), 30);
    // The last id is now known as 30, so the second call sends no further 779.
    page(QStringLiteral("1002"), 0, 15);
    EXPECT_EQ(peer.received(3, 779).size(), 1);

    // An unknown session that needs its newest id gets no page.
    std::optional<bool> none;
    // The result is checked right after the call without waiting, so the callback has to run
    // before getHistoryMessage() returns.
    hub().getHistoryMessage(QStringLiteral("1777"), 0, 15, [&](auto m) { none = !m.has_value(); });
    EXPECT_TRUE(none.value_or(false));
}

// A reply that cannot be read is taken as no reply: the page shows what is stored, as after a
// time-out, instead of an empty page.
TEST_F(HistoryPagingTest, AnUnreadableReplyShowsTheStoredPage)
{
    pb::IMGetMsgListRsp typed;
    typed.set_userid(1001);
    typed.set_sessiontype(pb::SessionTypeSingle);
    typed.set_sessionid(1002);
    typed.set_msgidbegin(10);
    auto* info = typed.add_msglist();
    info->set_msgid(8);
    info->set_fromsessionid(1002);
    info->set_createtime(1700000008);
    info->set_msgdata("x");
    // A type the schema does not list: the message, and so the reply, does not parse.
    info->GetReflection()->SetEnumValue(info, info->GetDescriptor()->FindFieldByName("msgType"), 19);
    const struct {
        const char* what;
        QByteArray body;
    } replies[] = {
        {"a message of type 19", QByteArray::fromStdString(typed.SerializePartialAsString())},
        {"not a reply at all", QByteArray("\x0a\xff\xff", 3)},
    };
    // Id 8 is missing, so a page of 6 from 10 has to ask the server, and the reply that cannot be
    // read leaves that gap.
    storeIds(QStringLiteral("1002"), {10, 9, 7, 6, 5});
    for (const auto& r : replies) {
        SCOPED_TRACE(r.what);
        peer.replyTo(3, 777, 3, 778, r.body);
        const int before = serverPages();
        EXPECT_EQ(page(QStringLiteral("1002"), 10, 6), (QList<quint64>{10, 9, 7, 6, 5}));
        // The second reply is asked for as well: the first failure filled nothing and did not mark
        // the page as complete.
        EXPECT_EQ(serverPages() - before, 1);
    }
}

TEST_F(HistoryPagingTest, UnknownSendersOfAPageAreLookedUpOnceBeforeItIsHandedOver)
{
    // The ids 3 to 1 reach the start, so the page comes from the store and the look-up of 1888 is
    // the only thing it can wait for.
    storeIds(QStringLiteral("1002"), {3, 2}, QStringLiteral("1002"));
    storeIds(QStringLiteral("1002"), {1}, QStringLiteral("1888"));
    EXPECT_EQ(page(QStringLiteral("1002"), 3, 15), (QList<quint64>{3, 2, 1}));
    // Checked without a further wait: the look-up must have been made by the time the page
    // arrives.
    EXPECT_EQ(users.fetched, QStringList{QStringLiteral("1888")});
}

} // namespace
